#pragma once
// The program's top-level windows and their timers. Each window is known by its id; its close
// requests and timer ticks become events of the program's one event queue (event_queue.h).

#include <cstdint>
#include <string>

#include "state/pixel_rect.h"

namespace tavimo {

using WindowId = std::int32_t;  // 0: no window

// A top-level window without caption or frame covering the monitor at rect (a monitor's area as
// listMonitors gives it), shown and activated: full screen on that monitor, and on X11 also
// exactly at rect. 0 when it cannot be opened.
WindowId openBorderlessWindow(const PixelRect& rect, const std::string& title);
// Moves the window onto the monitor at rect, without activating it where the window system
// lets the program choose (a Wayland compositor may give it the keyboard).
void moveWindow(WindowId window, const PixelRect& rect);
// An owned tool window: caption with title and close box only, fixed inner size, no task-bar
// entry, centred over the owner's monitor (on Wayland placed by the compositor), shown and
// activated. A full-screen window of the program stays full screen behind it, except where the
// window system was seen to keep the keyboard at a full-screen window (sway): there it leaves
// full screen meanwhile, and moveWindow puts it back. 0 when it cannot be opened.
WindowId openToolWindow(WindowId owner, const std::string& title, std::int32_t innerWidth, std::int32_t innerHeight);
// Destroys the window with its controls, shortcuts and timers and drops its queued events;
// activation goes back to its owner.
void closeWindow(WindowId window);
void closeAllWindows();
bool windowExists(WindowId window);

// Periodic window timers by number; arming a running number restarts its period.
void armTimer(WindowId window, std::int32_t number, std::int32_t periodMilliseconds);
void stopTimer(WindowId window, std::int32_t number);

}  // namespace tavimo
