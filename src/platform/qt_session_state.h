#pragma once
// Inside the platform layer only: all that the platform keeps from one call to the next. The
// PlatformSession (runtime.h) owns it, so it begins with the session and goes with it, and
// nothing of one session is left for the next.

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/event_queue.h"
#include "platform/qt_windows.h"
#include "platform/window_system.h"

namespace tavimo {

struct SessionState {
    // Qt's own message handler, which the session's passes messages on to (runtime.cpp).
    QtMessageHandler qtDefaultHandler = nullptr;

    // The window registry (windows.cpp) and what wants to hear of a window's closing.
    std::map<WindowId, WindowRecord> windows;
    WindowId nextWindowId = 1;
    std::vector<std::function<void(WindowId)>> windowClosed;

    // The window into which new controls go (controls.cpp).
    WindowId controlTarget = 0;

    // The program's event queue and the tests' hook into waiting (event_queue.cpp).
    std::deque<Event> events;
    std::function<void()> waitHook;

    // The application-wide key filter and each window's shortcuts: window → Qt key → command
    // (shortcuts.cpp).
    std::unique_ptr<QObject> shortcutFilter;
    std::map<WindowId, std::map<int, std::int32_t>> shortcuts;

    // Qt's choosers, made at first use, and the provider that tests put in their place
    // (dialogs.cpp).
    std::unique_ptr<DialogProvider> qtDialogs;
    DialogProvider* installedDialogs = nullptr;

    // The screen saver's inhibition while the show runs (screensaver.cpp).
    bool screenSaverHeld = false;
    std::uint32_t screenSaverCookie = 0;

    // What the window system is, advertises and was seen to do (window_system.h), and whether
    // a watch is looking where the keyboard goes (window_system_session.cpp).
    WindowSystem windowSystem;
    bool keyboardWatchRunning = false;

    // The X server's atoms by name, asked once each (x11_window_manager.cpp).
    std::map<std::string, std::uint32_t> x11Atoms;
};

// The state of the session that runs now. Using the platform outside a session is a fault of
// the program; it ends with a message.
SessionState& sessionState();

}  // namespace tavimo
