#pragma once
// Inside the platform layer only: which of the program's windows has the keyboard, and how it
// gets there. Window systems differ most here: some give a new window the keyboard by themselves,
// some only on request, some never over a full-screen window (see window_system.h).

#include <QWidget>

namespace tavimo {

// Whether window has the keyboard, by the window system's own answer.
bool hasKeyboard(const QWidget& window);

// A window just shown gets the keyboard: from the window manager by itself, or by request. Keys
// typed at the program's other windows until it has it are held and then handed on to it.
void takeKeyboardWhenShown(QWidget& window);

// Shows the window over the others and has it take the keyboard.
void showActive(QWidget& window);

// After an owned window (closed, already hidden or gone) has closed: the keyboard goes back to
// window, where the window manager has not given it there by itself.
void returnKeyboard(QWidget& window, WId closed);

// Where the keyboard has reached none of the program's windows a moment after it was asked for,
// and the window system maps a window again with the keyboard, the window is mapped anew, on
// the same monitor and full screen as it was.
void mapAgainForKeyboard(QWidget& window);

// Before a window of the program opens over its full-screen window: where the window system
// keeps the keyboard at a full-screen window over the program's own, the full-screen window
// leaves full screen; showOnMonitor puts it back. Elsewhere nothing happens.
void clearWayForOwnedWindow();

// The window opened over the full-screen one without the keyboard, which stayed behind: it
// opens again, with the full-screen window out of the way.
void reopenWithoutFullScreenBehind(QWidget& window);

}  // namespace tavimo
