#pragma once
// Long work on the one user-interface thread: a folder search or a list file on a slow network
// share can take minutes. A desktop offers to force-quit a program whose windows leave its pings
// unanswered for a few seconds, and windows that are not repainted look dead. So while a
// BusyWork lives the busy cursor shows over the program's windows, and the work calls
// stayResponsive() (system/stay_responsive.h) often; now and then that lets the window system in:
// windows are repainted, pings answered, timer ticks join the program's event queue, to be
// handled after the work like everything else. Key presses, clicks and close requests stay with
// the window system until the work is done, and come in order afterwards.

namespace tavimo {

class BusyWork {
public:
    BusyWork();
    ~BusyWork();
    BusyWork(const BusyWork&) = delete;
    BusyWork& operator=(const BusyWork&) = delete;

private:
    bool cursorSet_ = false;
};

}  // namespace tavimo
