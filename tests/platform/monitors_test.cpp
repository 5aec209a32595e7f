#include <gtest/gtest.h>

#include "platform/monitors.h"

namespace tavimo {
namespace {

// Areas as listMonitors gives them: the place where the desktop puts each monitor, its size in
// device pixels. On Wayland a scaled output fills less of the layout than its device size, so
// areas can overlap, and a monitor must be found by its own area first.
TEST(Monitors, FindMonitorComparesAreasBeforeCentres)
{
    const std::vector<ScreenArea> unscaled = {{0, 0, 1920, 1080}, {1920, 0, 800, 600}};
    // 1920 × 1080 at scale 2 fills 960 × 540 of the layout; the other output lies beside it.
    const std::vector<ScreenArea> scaledPrimary = {{0, 0, 1920, 1080}, {960, 0, 800, 600}};
    const std::vector<ScreenArea> leftOfPrimary = {{0, 0, 1920, 1080}, {-1280, -200, 1280, 1024}};
    struct Case {
        const char* what;
        const std::vector<ScreenArea>& areas;
        ScreenArea wanted;
        std::size_t found;
    } cases[] = {
        {"first of two", unscaled, {0, 0, 1920, 1080}, 0},
        {"second of two", unscaled, {1920, 0, 800, 600}, 1},
        {"scaled primary", scaledPrimary, {0, 0, 1920, 1080}, 0},
        {"beside a scaled primary, centre inside the primary's area", scaledPrimary, {960, 0, 800, 600}, 1},
        {"negative place", leftOfPrimary, {-1280, -200, 1280, 1024}, 1},
        {"not listed, centre on the second", unscaled, {2000, 100, 400, 300}, 1},
        {"not listed, centre on the first", leftOfPrimary, {0, 0, 10, 10}, 0},
        {"nowhere", unscaled, {5000, 5000, 10, 10}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findMonitor(c.areas, c.wanted), c.found) << c.what;
    EXPECT_EQ(findMonitor({}, ScreenArea{0, 0, 1, 1}), 0u);
}

}  // namespace
}  // namespace tavimo
