#include "platform/busy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "platform/event_queue.h"
#include "platform/testing/ui_testing.h"
#include "platform/windows.h"
#include "system/stay_responsive.h"

namespace tavimo {
namespace {

int queuedTicks(WindowId window)
{
    int ticks = 0;
    while (eventPending()) {
        const Event event = waitEvent();
        if (event.kind == EventKind::Timer && event.window == window)
            ++ticks;
    }
    return ticks;
}

// Long work calls stayResponsive() far more often than the window system needs to come in. The
// turns that do come let a timer's ticks into the program's queue, where they wait for the work
// to end; outside long work nothing comes in, and the cursor is the normal one again.
TEST(BusyWork, TurnsComeNowAndThenAndLeaveWhatTheyLetInQueued)
{
    clearEvents();
    const WindowId window = openBorderlessWindow(PixelRect{0, 0, 320, 240}, "Tavimo");
    ASSERT_NE(window, 0);
    armTimer(window, 1, 0);  // a tick at every pass of the event loop
    stayResponsive();
    EXPECT_FALSE(eventPending()) << "a turn outside long work";

    std::int64_t calls = 0;
    {
        const BusyWork busy;
        EXPECT_TRUE(testing::busyCursorShown());
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < end) {
            stayResponsive();
            ++calls;
        }
    }
    EXPECT_FALSE(testing::busyCursorShown());
    stopTimer(window, 1);
    const int ticks = queuedTicks(window);
    EXPECT_GE(ticks, 2);
    EXPECT_LT(std::int64_t{ticks} * 1000, calls);

    closeAllWindows();
    clearEvents();
}

}  // namespace
}  // namespace tavimo
