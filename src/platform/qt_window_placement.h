#pragma once
// Inside the platform layer only: where the program's top-level windows go. X11 lets a program
// place its windows but its window manager may tile or frame them; Wayland places every window
// itself and answers requests later, so some requests wait for the answer to the last one.

#include <QRect>
#include <QWidget>

#include <optional>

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

// The program's windows other than full-screen ones that lie on no attached monitor any more
// (where a monitor was unplugged and nothing moved them) go over the middle of their owner's
// monitor or of the primary one. Full-screen windows are the program's to move.
void keepWindowsOnAttachedMonitors();

// Takes window out of full screen; on Wayland once the compositor has answered.
void leaveFullScreen(QWidget& window);

// The program's window that covers a monitor, when one is shown.
QWidget* fullScreenWindow();

// Whether the middle of area lies on an attached monitor.
bool onAttachedScreen(const QRect& area);

// From now on the window stays on the monitor at rect where the window system moves it by
// itself (monitor_following.cpp); a later call only changes the monitor. Made by showOnMonitor.
void keepOnChosenMonitor(QWidget& window, const PixelRect& rect);

// The monitor window is kept on, when it has a keeper.
std::optional<PixelRect> chosenMonitorOf(const QWidget& window);

// A rectangle in device pixels inside window, in the logical pixels its widgets use.
QRect logicalRect(const QWidget& window, const PixelRect& rect);

}  // namespace tavimo
