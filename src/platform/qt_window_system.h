#pragma once
// Inside the platform layer only: the session's record of the window system (window_system.h)
// and how the program learns what goes into it.

#include <QWidget>

#include <functional>

#include "platform/window_system.h"

namespace tavimo {

// The session's record. What the window manager advertises is read anew each time: a window
// manager may start, or be replaced, while the program runs.
WindowSystem& windowSystem();

// Puts what the window system was seen to do into the record; says so on the log category
// tavimo.windowsystem (QT_LOGGING_RULES="tavimo.windowsystem.info=true").
void learn(Seen& fact, Seen seen, const char* name);

// Runs the event loop until answered() holds, at most milliseconds long. Events that arrive
// meanwhile are handled as usual and reach the program's queue.
bool waitForAnswer(const std::function<bool()>& answered, int milliseconds);

// Watches, from the event loop, where the keyboard goes once window has opened over the full-
// screen window behind; what it sees goes into the record. Where the keyboard stays behind,
// window opens again with the full-screen window out of the way.
void learnWhereKeyboardGoesOverFullScreen(QWidget& window, QWidget& behind);

}  // namespace tavimo
