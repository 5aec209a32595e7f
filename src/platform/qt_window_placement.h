#pragma once
// Inside the platform layer only: where the program's top-level windows go. X11 lets a program
// place its windows but its window manager may tile or frame them; Wayland places every window
// itself and answers requests later, so some requests wait for the answer to the last one.

#include <QRect>
#include <QWidget>

#include "platform/windows.h"

namespace tavimo {

// Shows the window full screen on the monitor at rect (as listMonitors gives it), or moves it
// there when it is shown already. On X11 it also gets rect exactly, which is all a bare X server
// does with it. Returns once the window system has put it there, or after a bounded wait.
void showOnMonitor(QWidget& window, const PixelRect& rect);

// Shows an owned window over the middle of its owner's monitor (of the primary monitor when
// the owner's has gone) and asks for the keyboard for it. A full-screen window of the program
// stays full screen behind it, unless the window system was seen to keep the keyboard there.
void showOverOwner(QWidget& window, QWidget* owner);

// A window just shown gets the keyboard: from the window manager by itself, or by request.
void takeKeyboardWhenShown(QWidget& window);

// After an owned window (closed, already hidden or gone) has closed: the keyboard goes back to
// window, where the window manager has not given it there by itself.
void returnKeyboard(QWidget& window, WId closed);

// Before a window of the program opens over its full-screen window: where the window system
// keeps the keyboard at a full-screen window over the program's own, the full-screen window
// leaves full screen; showOnMonitor puts it back. Elsewhere nothing happens.
void clearWayForOwnedWindow();

// The program's windows other than full-screen ones that lie on no attached monitor any more
// (where a monitor was unplugged and nothing moved them) go over the middle of their owner's
// monitor or of the primary one. Full-screen windows are the program's to move.
void keepWindowsOnAttachedMonitors();

// A rectangle in device pixels inside window, in the logical pixels its widgets use.
QRect logicalRect(const QWidget& window, const PixelRect& rect);

}  // namespace tavimo
