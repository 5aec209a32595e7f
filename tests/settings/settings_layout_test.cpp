// The options window's geometry in character cells, without any window.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "settings/settings_dialog.h"

namespace tavimo {
namespace {

using Rect = std::array<std::int32_t, 4>;  // x, y, width, height

// Flattens a PixelRect into a std::array, which brings == and is printed element by element by
// GoogleTest, so one comparison covers all four values and a failure shows them together.
Rect rect(const PixelRect& r)
{
    return Rect{r.x, r.y, r.width, r.height};
}

// Pins one complete layout as the reference for the tests that vary the cell height or the
// monitors. The second argument is the index of the last monitor, not a count, so 0 means one
// monitor.
TEST(SettingsLayout, ExampleColumnForEightBySixteenAndOneMonitor)
{
    const SettingsLayout layout = computeSettingsLayout(CellMetrics{8, 16}, 0);
    EXPECT_EQ(layout.buttonWidth, 160);
    EXPECT_EQ(layout.rowHeight, 24);
    EXPECT_EQ(layout.innerWidth, 200);
    EXPECT_EQ(layout.innerHeight, 365);
    EXPECT_EQ(rect(layout.frameBox), (Rect{8, 16, 184, 336}));
    EXPECT_EQ(rect(layout.buttonChooseFolder), (Rect{8, 16, 160, 24}));
    EXPECT_EQ(rect(layout.buttonLoadOrder), (Rect{8, 48, 160, 24}));
    // ASSERT rather than EXPECT, since a wrong size must end the test before the element is
    // accessed.
    ASSERT_EQ(layout.monitorOptions.size(), 1u);
    EXPECT_EQ(rect(layout.monitorOptions[0]), (Rect{8, 72, 160, 24}));
    EXPECT_EQ(rect(layout.checkRandomOrder), (Rect{8, 96, 160, 24}));
    EXPECT_EQ(rect(layout.checkAutoAdvance), (Rect{8, 120, 160, 24}));
    EXPECT_EQ(rect(layout.listInterval), (Rect{56, 144, 40, 32}));
    EXPECT_EQ(rect(layout.labelAfter), (Rect{24, 155, 32, 24}));
    EXPECT_EQ(rect(layout.labelSeconds), (Rect{104, 155, 120, 24}));
    EXPECT_EQ(rect(layout.checkShowNames), (Rect{8, 180, 160, 24}));
    EXPECT_EQ(rect(layout.buttonStart), (Rect{8, 207, 160, 24}));
    EXPECT_EQ(rect(layout.buttonQuit), (Rect{8, 240, 160, 24}));
}

// A row is one and a half cells high, rounded: 15 gives 22.5 and then 22, 17 gives 25.5 and then
// 26. The inner height is 15.2 times the row height after that rounding, then rounded again: 22 *
// 15.2 = 334.4 gives 334, while the unrounded 22.5 would give 342.
TEST(SettingsLayout, RowHeightAndInnerHeightFollowTheCellHeight)
{
    struct Case {
        std::int32_t cellHeight, rowHeight, innerHeight;
    };
    for (const Case c :
         {Case{16, 24, 365}, Case{15, 22, 334}, Case{17, 26, 395}, Case{13, 20, 304}, Case{14, 21, 319}}) {
        const SettingsLayout layout = computeSettingsLayout(CellMetrics{8, c.cellHeight}, 0);
        EXPECT_EQ(layout.rowHeight, c.rowHeight) << "cellHeight " << c.cellHeight;
        EXPECT_EQ(layout.innerHeight, c.innerHeight) << "cellHeight " << c.cellHeight;
        EXPECT_EQ(layout.innerWidth, 200) << "cellHeight " << c.cellHeight;
    }
}

// Sums that end on a half go to the even neighbour, which is up for one count of monitors
// and down for the next.
TEST(SettingsLayout, HalvesGoToTheEvenNeighbour)
{
    struct Case {
        std::int32_t cellHeight, lastMonitor;
        // A pointer to member lets each table row name the control whose y it checks.
        PixelRect SettingsLayout::*control;
        std::int32_t y;
    };
    // At cell height 13 a row is 20, so one more monitor keeps the whole part even and both sums
    // go down. At 14 a row is 21, the whole part changes from odd to even, and the direction
    // flips.
    const Case cases[] = {
        {13, 0, &SettingsLayout::buttonStart, 172},     // 172.5
        {13, 1, &SettingsLayout::buttonStart, 192},     // 192.5
        {14, 0, &SettingsLayout::checkShowNames, 158},  // 157.5
        {14, 1, &SettingsLayout::checkShowNames, 178},  // 178.5
    };
    for (const Case& c : cases) {
        const SettingsLayout layout = computeSettingsLayout(CellMetrics{8, c.cellHeight}, c.lastMonitor);
        EXPECT_EQ((layout.*c.control).y, c.y) << "cellHeight " << c.cellHeight << ", lastMonitor " << c.lastMonitor;
    }
}

// Controls below the options move down a row per further monitor; the rest stays.
TEST(SettingsLayout, EachFurtherMonitorMovesTheLowerControlsDownOneRow)
{
    const CellMetrics cell{8, 16};
    const SettingsLayout one = computeSettingsLayout(cell, 0);
    for (std::int32_t lastMonitor : {1, 2, 5}) {
        SCOPED_TRACE(lastMonitor);
        const SettingsLayout more = computeSettingsLayout(cell, lastMonitor);
        EXPECT_EQ(more.innerWidth, one.innerWidth);
        // The inner size does not depend on the number of monitors; added rows use up the space
        // below the controls instead.
        EXPECT_EQ(more.innerHeight, one.innerHeight);
        EXPECT_EQ(rect(more.frameBox), rect(one.frameBox));
        EXPECT_EQ(rect(more.buttonChooseFolder), rect(one.buttonChooseFolder));
        EXPECT_EQ(rect(more.buttonLoadOrder), rect(one.buttonLoadOrder));
        ASSERT_EQ(more.monitorOptions.size(), static_cast<std::size_t>(lastMonitor + 1));
        // Option i starts at row i + 3, so the first is at 3 * 24 = 72 and the others follow
        // without a gap.
        for (std::int32_t i = 0; i <= lastMonitor; ++i)
            EXPECT_EQ(rect(more.monitorOptions[static_cast<std::size_t>(i)]), (Rect{8, (i + 3) * 24, 160, 24}));
        for (auto control :
             {&SettingsLayout::checkRandomOrder, &SettingsLayout::checkAutoAdvance, &SettingsLayout::listInterval,
              &SettingsLayout::labelAfter, &SettingsLayout::labelSeconds, &SettingsLayout::checkShowNames,
              &SettingsLayout::buttonStart, &SettingsLayout::buttonQuit}) {
            // Works on a copy, so the one-monitor layout stays intact as the base for the next
            // count.
            PixelRect moved = one.*control;
            moved.y += lastMonitor * 24;
            EXPECT_EQ(rect(more.*control), rect(moved));
        }
    }
    // Literal results that do not rely on the arithmetic in the loop: 96 + 24 and 240 + 24.
    EXPECT_EQ(computeSettingsLayout(cell, 1).checkRandomOrder.y, 120);
    EXPECT_EQ(computeSettingsLayout(cell, 1).buttonQuit.y, 264);
}

// With four monitors Quit starts at 240 + 3 * 24 = 312 and ends at 336, exactly the frame's
// height. A fifth moves its top edge to 336.
TEST(SettingsLayout, FourMonitorsReachTheFrameBottomAndFivePassIt)
{
    const SettingsLayout four = computeSettingsLayout(CellMetrics{8, 16}, 3);
    EXPECT_EQ(four.buttonQuit.y + four.buttonQuit.height, four.frameBox.height);
    const SettingsLayout five = computeSettingsLayout(CellMetrics{8, 16}, 4);
    EXPECT_GE(five.buttonQuit.y, five.frameBox.height);
}

TEST(SettingsLayout, NearestEvenRoundsHalvesToEvenAndStaysInRange)
{
    struct Case {
        double x;
        std::int32_t nearest;
    };
    // 364.8 and 334.4 are inner heights before rounding, 15.2 * 24 and 15.2 * 22. Values beyond
    // the 32-bit range stop at its limits, and NaN becomes 0.
    const Case cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {364.8, 365},
        {334.4, 334},
        {2.4999, 2},
        {2.5001, 3},
        {-2.6, -3},
        {1e12, std::numeric_limits<std::int32_t>::max()},
        {-1e12, std::numeric_limits<std::int32_t>::min()},
        {std::nan(""), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearestEven(c.x), c.nearest) << c.x;
}

TEST(SettingsLayout, MonitorOptionTextAndIntervalValue)
{
    // The index counts from 0 but the text from 1. Only the size is shown, so a monitor placed at
    // x = -800 leaves no trace of its position.
    EXPECT_EQ(monitorOptionText(0, MonitorRect{0, 0, 1920, 1080}), "Bildschirm 1 (1920*1080)");
    EXPECT_EQ(monitorOptionText(1, MonitorRect{-800, 0, 800, 600}), "Bildschirm 2 (800*600)");

    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Digits are read from the start up to the first other character. Text without leading digits
    // gives 0, and a number too large for 32 bits stops at the maximum.
    for (const Case c : {Case{"13", 13}, Case{"53", 53}, Case{"", 0}, Case{"7 s", 7}, Case{"x3", 0},
                         Case{"99999999999", std::numeric_limits<std::int32_t>::max()}})
        EXPECT_EQ(leadingNumber(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace tavimo
