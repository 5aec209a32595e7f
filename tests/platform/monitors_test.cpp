#include <gtest/gtest.h>

#include "platform/event_queue.h"
#include "platform/monitors.h"
#include "platform/testing/ui_testing.h"
#include "platform/windows.h"

namespace tavimo {
namespace {

// Areas as listMonitors gives them: the place where the desktop puts each monitor, its size in
// device pixels. On Wayland a scaled output fills less of the layout than its device size, so
// areas can overlap, and a monitor must be found by its own area first.
TEST(Monitors, FindMonitorComparesAreasBeforeCentres)
{
    const std::vector<PixelRect> unscaled = {{0, 0, 1920, 1080}, {1920, 0, 800, 600}};
    // 1920 × 1080 at scale 2 fills 960 × 540 of the layout; the other output lies beside it.
    const std::vector<PixelRect> scaledPrimary = {{0, 0, 1920, 1080}, {960, 0, 800, 600}};
    const std::vector<PixelRect> leftOfPrimary = {{0, 0, 1920, 1080}, {-1280, -200, 1280, 1024}};
    struct Case {
        const char* what;
        const std::vector<PixelRect>& areas;
        PixelRect wanted;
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
    EXPECT_EQ(findMonitor({}, PixelRect{0, 0, 1, 1}), 0u);
}

// Monitors plugged in and out of a running desktop, on Qt's offscreen platform.
class AttachedMonitors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing::setScreens({first, second}));
        clearEvents();
    }
    void TearDown() override
    {
        closeAllWindows();
        testing::restoreScreens();
        clearEvents();
    }

    static bool centredIn(const PixelRect& inner, const PixelRect& area)
    {
        const std::int32_t x = inner.x + inner.width / 2;
        const std::int32_t y = inner.y + inner.height / 2;
        return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
    }

    const PixelRect first{0, 0, 1920, 1080};
    const PixelRect second{1920, 0, 800, 600};
    const PixelRect third{2720, 0, 1024, 768};
};

TEST_F(AttachedMonitors, EachChangeBecomesOneEventAndTheListFollows)
{
    struct Case {
        const char* what;
        std::vector<PixelRect> screens;
        std::vector<PixelRect> listed;
    } cases[] = {
        {"the second unplugged", {first}, {{0, 0, 1920, 1080}}},
        {"the second back, a third new",
         {first, second, third},
         {{0, 0, 1920, 1080}, {1920, 0, 800, 600}, {2720, 0, 1024, 768}}},
        {"the first resized, the third gone", {{0, 0, 1280, 1024}, second}, {{0, 0, 1280, 1024}, {1920, 0, 800, 600}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testing::setScreens(c.screens));
        const std::vector<Event> events = testing::takeQueuedEvents();
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(events[0].kind, EventKind::MonitorsChanged) << c.what;
        EXPECT_EQ(events[0].window, 0) << c.what;
        EXPECT_EQ(listMonitors(), c.listed) << c.what;
    }
}

// Where nothing moves windows off a monitor that went away (X11 without a window manager), the
// program's own windows other than the full-screen show come over the primary monitor, and a
// window opened over the show while the show is still stranded opens there too.
TEST_F(AttachedMonitors, OwnedWindowsStayOnAMonitorThatExists)
{
    const WindowId show = openBorderlessWindow(second, "Tavimo");
    const WindowId options = openToolWindow(show, "Startauswahl", 200, 300);
    ASSERT_NE(options, 0);
    testing::processPending();
    EXPECT_TRUE(centredIn(testing::inspectWindow(options).inner, second));

    ASSERT_TRUE(testing::setScreens({first}));
    testing::processPending();
    EXPECT_TRUE(centredIn(testing::inspectWindow(options).inner, first));
    const WindowId message = openToolWindow(show, "Fehler", 300, 100);
    EXPECT_TRUE(centredIn(testing::inspectWindow(message).inner, first));
}

}  // namespace
}  // namespace tavimo
