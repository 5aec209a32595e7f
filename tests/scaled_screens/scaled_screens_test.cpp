#include <gtest/gtest.h>

#include "platform/drawing.h"
#include "platform/image_view.h"
#include "platform/monitors.h"
#include "platform/testing/ui_testing.h"
#include "platform/windows.h"

namespace tavimo {
namespace {

// Screen A: 960 × 540 logical pixels at ratio 2, that is 1920 × 1080 device pixels; screen B:
// 800 × 600 at ratio 1 beside it.
TEST(ScaledScreens, MonitorsAreListedInDevicePixelsWhereTheDesktopPutsThem)
{
    const std::vector<PixelRect> monitors = listMonitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0], (PixelRect{0, 0, 1920, 1080}));
    EXPECT_EQ(monitors[1], (PixelRect{960, 0, 800, 600}));
}

TEST(ScaledScreens, TheCanvasIsShownOneToOneInDevicePixels)
{
    // One-pixel checkerboard: every picture pixel that became 2 × 2 shows.
    Canvas canvas(1920, 1080);
    {
        DrawingContext context(canvas);
        ASSERT_TRUE(context.isOpen());
        for (std::int32_t y = 0; y < 64; ++y)
            for (std::int32_t x = y % 2; x < 64; x += 2)
                context.fillBox(x, y, 1, 1, Rgb{255, 255, 255});
        context.fillBox(1919, 1079, 1, 1, Rgb{255, 0, 0});
        context.close();
    }
    const PixelRect monitor{0, 0, 1920, 1080};
    const WindowId window = openBorderlessWindow(monitor, "Tavimo");
    ASSERT_NE(window, 0);
    createImageView(window, 1, monitor, canvas);
    testing::processPending();

    // The window covers screen A's 960 × 540 and has as many device pixels as the platform
    // gives it: Qt 6.4's offscreen platform draws it at its screen's ratio 2, as a compositor
    // does at scale 2; from Qt 6.6 on it gives every window ratio 1, whatever its screen's.
    const double ratio = testing::windowPixelRatio(window);
    const testing::WindowPixels shown = testing::grabWindow(window);
    ASSERT_EQ(shown.width, static_cast<std::int32_t>(960 * ratio));
    ASSERT_EQ(shown.height, static_cast<std::int32_t>(540 * ratio));
    auto pixel = [&](std::int32_t x, std::int32_t y) {
        return shown.rgb[static_cast<std::size_t>(y * shown.width + x)];
    };
    int differing = 0;
    for (std::int32_t y = 0; y < 64; ++y)
        for (std::int32_t x = 0; x < 64; ++x)
            differing += pixel(x, y) != ((x + y) % 2 == 0 ? 0xFFFFFFu : 0u);
    EXPECT_EQ(differing, 0);
    if (ratio != 2.0) {
        closeAllWindows();
        GTEST_SKIP()
            << "the offscreen platform draws this window at ratio " << ratio
            << ", not at its screen's 2: the whole canvas is seen only on a scaled output (the e2e_sway_scaled tests)";
    }
    EXPECT_EQ(pixel(1919, 1079), 0xFF0000u);  // the whole canvas, not its top-left quarter
    closeAllWindows();
}

}  // namespace
}  // namespace tavimo
