/*
 * Checks the shared records after initialiseSharedState() and the order in which primaryFirst()
 * puts monitors. The first two tests call the initialiser themselves and then read the global
 * records; the third passes in plain rectangles and reads no shared record.
 */
#include <gtest/gtest.h>

#include "app/startup.h"
#include "platform/monitors.h"
#include "state/shared_state.h"

namespace tavimo {
namespace {

TEST(StartUp, SharedRecordsHoldTheirDefaultsWhenTheShowStarts)
{
    // Every setting starts away from its expected value, such as 99 against 7 seconds, so a
    // default left unwritten would show.
    showSettings = ShowSettings{false, false, false, 99, 3};
    setImageList({"x"});
    initialiseSharedState();

    EXPECT_TRUE(showSettings.randomOrder);
    EXPECT_TRUE(showSettings.showNames);
    EXPECT_TRUE(showSettings.autoAdvance);
    EXPECT_EQ(showSettings.intervalSeconds, 7);
    EXPECT_EQ(showSettings.monitorIndex, 0);
    EXPECT_TRUE(imageList.paths.empty());
    EXPECT_EQ(imageList.imageCount, 0);
    EXPECT_EQ(cellMetrics.cellWidth, 0);
    EXPECT_EQ(cellMetrics.cellHeight, 0);

    const ImagePatterns expected = {".JPG", ".jpg", "JPEG",  ".jpeg", ".PNG", ".png",
                                    ".TIF", ".tif", ".TIFF", ".tiff", ".TGA", ".tga"};
    EXPECT_EQ(imagePatterns, expected);
}

TEST(StartUp, MonitorTableHasOneRowPerScreenPrimaryFirst)
{
    initialiseSharedState();
    // The offscreen platform offers one 800 × 800 screen at the origin.
    ASSERT_EQ(monitorTable.lastMonitor, 0);
    // lastMonitor is an index, so 0 goes with one row.
    ASSERT_EQ(monitorTable.rows.size(), 1u);
    EXPECT_EQ(monitorTable.rows[0].x, 0);
    EXPECT_EQ(monitorTable.rows[0].y, 0);
    EXPECT_GT(monitorTable.rows[0].width, 0);
    EXPECT_GT(monitorTable.rows[0].height, 0);
}

TEST(Monitors, PrimaryMovesToRowZeroOthersKeepTheirOrder)
{
    const std::vector<PixelRect> listed = {
        {-1280, 0, 1280, 1024}, {0, -768, 1024, 768}, {0, 0, 1920, 1080}, {1920, 0, 800, 600}};
    // Index 2 is the primary, so the rows come out as inputs 2, 0, 1, 3.
    const auto rows = primaryFirst(listed, 2);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].x, 0);
    EXPECT_EQ(rows[0].width, 1920);
    EXPECT_EQ(rows[1].x, -1280);  // left of the primary
    EXPECT_EQ(rows[2].y, -768);   // above the primary
    EXPECT_EQ(rows[3].x, 1920);
}

}  // namespace
}  // namespace tavimo
