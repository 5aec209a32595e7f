#pragma once
// The program's top-level windows and their timers. Each window is known by its id; its close
// requests and timer ticks become events of the program's one event queue (event_queue.h).

#include <cstdint>
#include <string>

namespace tavimo {

using WindowId = std::int32_t;  // 0: no window

struct WindowRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A top-level window without caption or frame covering the monitor at rect (a monitor's area as
// listMonitors gives it), shown and activated: full screen on that monitor, and on X11 also
// exactly at rect. 0 when it cannot be opened.
WindowId openBorderlessWindow(const WindowRect& rect, const std::string& title);
// Moves the window onto the monitor at rect, without activating it where the window system
// lets the program choose (a Wayland compositor may give it the keyboard).
void moveWindow(WindowId window, const WindowRect& rect);
// An owned tool window: caption with title and close box only, fixed inner size, no task-bar
// entry, centred over the owner (on Wayland placed by the compositor), shown and activated.
// A full-screen owner stays full screen behind it. 0 when it cannot be opened.
WindowId openToolWindow(WindowId owner, const std::string& title, std::int32_t innerWidth,
                        std::int32_t innerHeight);
// Destroys the window with its controls, shortcuts and timers and drops its queued events;
// activation goes back to its owner.
void closeWindow(WindowId window);
void closeAllWindows();
bool windowExists(WindowId window);

// Periodic window timers by number; arming a running number restarts its period.
void armTimer(WindowId window, std::int32_t number, std::int32_t periodMilliseconds);
void stopTimer(WindowId window, std::int32_t number);

}  // namespace tavimo
