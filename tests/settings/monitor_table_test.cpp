/*
 * Checks how the table of monitors and the index of the chosen one follow a changing set of
 * attached screens. A case sets the screens, has the table read, sets other screens and reads it
 * again, then compares the shared rows and index with what it expects. Screens, event queue and
 * shared state outlive a test, so both tests reset the state first and put all three back at the
 * end.
 */
#include <gtest/gtest.h>

#include "platform/event_queue.h"
#include "platform/testing/ui_testing.h"
#include "settings/monitor_table.h"
#include "state/shared_state.h"

namespace tavimo {
namespace {

const PixelRect kFirst{0, 0, 1920, 1080};
// Starts at x 1920, where the first ends, and the third at 1920 + 800 = 2720, so the three stand
// side by side without overlapping.
const PixelRect kSecond{1920, 0, 800, 600};
const PixelRect kThird{2720, 0, 1024, 768};

// The table was read with the first and the second monitor attached and the second chosen; then
// monitors came and went.
TEST(MonitorTable, TheChosenMonitorStaysChosenWhileItIsAttachedElseTheFirstIs)
{
    struct Case {
        const char* what;
        std::vector<PixelRect> now;
        bool attached;              // chosenMonitorAttached before the table is read again
        std::int32_t monitorIndex;  // after it
        std::int32_t lastMonitor;
    } cases[] = {
        {"nothing changed", {kFirst, kSecond}, true, 1, 1},
        {"a third plugged in", {kFirst, kSecond, kThird}, true, 1, 2},
        {"the first unplugged: the second moves up", {kSecond, kThird}, true, 0, 1},
        {"the chosen one unplugged", {kFirst, kThird}, false, 0, 1},
        {"the chosen one got another mode", {kFirst, {1920, 0, 1024, 768}}, false, 1, 1},
        {"the chosen one went elsewhere", {kFirst, {0, 1080, 800, 600}}, false, 0, 1},
    };
    for (const Case& c : cases) {
        resetSharedState();
        ASSERT_TRUE(testing::setScreens({kFirst, kSecond}));
        readMonitorTable();
        showSettings.monitorIndex = 1;
        ASSERT_TRUE(chosenMonitorAttached());

        ASSERT_TRUE(testing::setScreens(c.now));
        // Must come before the second read: the table still holds the old rows, so the old
        // rectangle is looked up among the new screens. Position and size both count here, while
        // the index afterwards stays at 1 for a monitor that changed its size but kept its corner.
        EXPECT_EQ(chosenMonitorAttached(), c.attached) << c.what;
        readMonitorTable();
        EXPECT_EQ(showSettings.monitorIndex, c.monitorIndex) << c.what;
        EXPECT_EQ(monitorTable.lastMonitor, c.lastMonitor) << c.what;
        ASSERT_EQ(monitorTable.rows.size(), c.now.size()) << c.what;
        for (std::size_t i = 0; i < c.now.size(); ++i) {
            const MonitorRect& row = monitorTable.rows[i];
            EXPECT_EQ(row.x, c.now[i].x) << c.what;
            EXPECT_EQ(row.y, c.now[i].y) << c.what;
            EXPECT_EQ(row.width, c.now[i].width) << c.what;
            EXPECT_EQ(row.height, c.now[i].height) << c.what;
        }
        EXPECT_TRUE(chosenMonitorAttached()) << c.what;
    }
    testing::restoreScreens();
    clearEvents();
    resetSharedState();
}

// Start-up: nothing chosen yet, so the primary monitor is.
TEST(MonitorTable, AnEmptyTableChoosesThePrimaryMonitor)
{
    resetSharedState();
    // The monitor at x 1920 is listed first, so index 0 means first in the list and not leftmost.
    ASSERT_TRUE(testing::setScreens({kSecond, kFirst}));
    EXPECT_FALSE(chosenMonitorAttached());
    readMonitorTable();
    EXPECT_EQ(showSettings.monitorIndex, 0);
    ASSERT_EQ(monitorTable.rows.size(), 2u);
    EXPECT_EQ(monitorTable.rows[0].x, kSecond.x);
    testing::restoreScreens();
    clearEvents();
    resetSharedState();
}

}  // namespace
}  // namespace tavimo
