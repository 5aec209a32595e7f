#pragma once
// Inside the platform layer only: what an X11 window manager offers by the EWMH standard, asked
// and answered through Qt's own connection to the X server. Off X11, or where the window manager
// does not list the facility in _NET_SUPPORTED, each function does nothing and answers 0 or
// false.

#include <QPoint>
#include <QWidget>

namespace tavimo::x11 {

// Whether a window manager runs that hands out the keyboard on request (_NET_ACTIVE_WINDOW).
bool managerActivates();

// Whether the X server has the keyboard at window (its input focus), whoever put it there.
bool hasInputFocus(const QWidget& window);

// The window the window manager last gave the keyboard; 0 when none or not known.
WId activeWindow();

// Makes the next request that Qt sends for window carry the X server's time of now, and not the
// time of the last event Qt has seen. A window manager's own focus change when a window closes
// may carry a later time than the user's last key, and the X server ignores a focus change that
// is older than the last one.
void refreshRequestTime(QWidget& window);

// Window managers that tie each desktop to one monitor (tiling ones such as i3) keep a window
// on its desktop's monitor wherever it asks to go; they list each desktop's viewport at the top
// left of its monitor. Moves the mapped window to the desktop whose viewport is topLeft, when
// its own desktop's is not, and shows that desktop. False when there was nothing to do.
bool moveToDesktopAt(QWidget& window, QPoint topLeft);

}  // namespace tavimo::x11
