#pragma once
// Inside the platform layer only: the Qt half of busy.h (the cursor and the window system's
// turn) hands its turn to the plain half, which decides when one is due. Kept apart so that
// code which calls stayResponsive() without ever being busy, such as the benchmarks, does not
// load the windowing toolkit.

namespace tavimo::busy {

// A BusyWork begins; turn lets the window system in (null: nothing to let in). Nests.
void enter(void (*turn)());
void leave();

}  // namespace tavimo::busy
