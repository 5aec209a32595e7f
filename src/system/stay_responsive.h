#pragma once
// Long work on the one user-interface thread (a folder search, a list file on a slow network
// share) calls stayResponsive() often. Outside busy work that does nothing; inside it (the
// platform's BusyWork, platform/busy.h) it now and then lets the window system in, so that
// windows are repainted and a desktop's pings are answered. This half decides when a turn is
// due and needs no windowing toolkit, so that the folder walk and the list reader stay free of
// it; the platform hands in the turn itself.

#include <functional>

namespace tavimo {

// Cheap enough for every folder entry and every line of a list file: outside busy work it does
// nothing; inside it reads a coarse clock, and takes a turn when the last one is a twentieth of
// a second ago.
void stayResponsive();

// Tests: inside busy work every stayResponsive() calls turn instead, without looking at the
// clock. An empty function restores the window system's turns.
void setBusyTurnForTesting(std::function<void()> turn);

namespace busy {

// Busy work begins; turn lets the window system in (null: nothing to let in). Nests.
void enter(void (*turn)());
void leave();

}  // namespace busy

}  // namespace tavimo
