#include <gtest/gtest.h>

#include "picture/picture.h"
#include "platform/clock.h"
#include "platform/event_queue.h"
#include "platform/image_view.h"
#include "platform/testing/ui_testing.h"
#include "show/compose_slide.h"
#include "show_test_support.h"

namespace tavimo {
namespace {

using testing::TempTree;

constexpr Rgb kRed{200, 30, 40};
constexpr Rgb kBlack{0, 0, 0};
constexpr std::int32_t W = 800;
constexpr std::int32_t H = 600;

class ComposeSlideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::setUpMonitor(W, H);
        clearEvents();
        window = openBorderlessWindow(WindowRect{0, 0, W, H}, "Tavimo");
        ASSERT_NE(window, 0);
        createImageView(window, view.number, WindowRect{0, 0, W, H}, canvas);
        view.window = window;
    }
    void TearDown() override { closeAllWindows(); }

    std::int32_t compose(std::int32_t position) { return composeSlide(position, canvas, view, window); }
    int refreshes() const { return testing::viewRefreshes(window, view.number); }

    // What the canvas must hold: the picture area in colour, text boxes drawn by the same
    // drawing calls at their places, black elsewhere.
    Canvas expected(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, Rgb colour,
                    const std::vector<std::pair<std::string, std::pair<int, int>>>& texts = {})
    {
        Canvas result(W, H);
        DrawingContext context(result);
        context.fillBox(x, y, w, h, colour);
        for (const auto& [text, at] : texts)
            context.drawText(text, at.first, at.second);
        return result;
    }

    static void expectSameCanvas(const Canvas& got, const Canvas& want)
    {
        int differing = 0;
        for (int y = 0; y < H && differing < 5; ++y)
            for (int x = 0; x < W && differing < 5; ++x)
                if (!(got.pixel(x, y) == want.pixel(x, y))) {
                    ++differing;
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(got.pixel(x, y).red) << " want "
                                  << int(want.pixel(x, y).red);
                }
    }

    TempTree folder;
    WindowId window = 0;
    SlideView view{0, 200};
    Canvas canvas{W, H};
};

TEST_F(ComposeSlideTest, PicturesAreFittedAndCentredOnBlack)
{
    showSettings.showNames = false;
    struct Case {
        std::int32_t width, height, x, y, fittedWidth, fittedHeight;
    };
    const Case cases[] = {
        {999, 901, 67, 0, 665, 600}, {801, 604, 2, 0, 796, 600}, {801, 601, 0, 0, 800, 600},
        {900, 100, 0, 256, 800, 88}, {500, 900, 233, 0, 333, 600}, {640, 480, 80, 60, 640, 480},
        {800, 600, 0, 0, 800, 600},
    };
    for (const Case& c : cases) {
        setImageList({testsupport::writeSolidPng(folder, "p.png", c.width, c.height, kRed)});
        compose(0);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        expectSameCanvas(canvas, expected(c.x, c.y, c.fittedWidth, c.fittedHeight, kRed));
    }
}

TEST_F(ComposeSlideTest, OverlaysShowPathPositionAndCountdown)
{
    std::vector<std::string> paths(42, testsupport::writeSolidPng(folder, "full.png", W, H, kRed));
    paths[12] = testsupport::writeSolidPng(folder, "zwölf.png", W, H, kRed);
    setImageList(paths);
    compose(12);
    const std::int32_t bottom = H - cellMetrics.cellHeight - 5;
    expectSameCanvas(canvas, expected(0, 0, W, H, kRed,
                                      {{paths[12], {5, 5}},
                                       {"(12 / 41)", {5, bottom}},
                                       {"07", {W - 3 * cellMetrics.cellWidth, bottom}}}));
    // The boxes are opaque: nothing of the picture inside the countdown's box.
    EXPECT_EQ(canvas.pixel(W - 3 * cellMetrics.cellWidth, bottom), kBlack);
}

TEST_F(ComposeSlideTest, SinglePictureReadsZeroOfZeroAndIntervalElevenShowsEleven)
{
    setImageList({testsupport::writeSolidPng(folder, "one.png", W, H, kRed)});
    showSettings.intervalSeconds = 11;
    compose(0);
    const std::int32_t bottom = H - cellMetrics.cellHeight - 5;
    expectSameCanvas(canvas, expected(0, 0, W, H, kRed,
                                      {{imageList.paths[0], {5, 5}},
                                       {"(0 / 0)", {5, bottom}},
                                       {"11", {W - 3 * cellMetrics.cellWidth, bottom}}}));
}

TEST_F(ComposeSlideTest, ComposingAgainWithoutNamesClearsEveryOverlay)
{
    setImageList({testsupport::writeSolidPng(folder, "one.png", W, H, kRed)});
    compose(0);
    showSettings.showNames = false;
    compose(0);
    expectSameCanvas(canvas, expected(0, 0, W, H, kRed));
}

TEST_F(ComposeSlideTest, DrawSlideAloneGivesTheShowsSlideWithoutAWindow)
{
    setImageList({testsupport::writeSolidPng(folder, "wide.png", 900, 100, kRed)});
    compose(0);
    closeAllWindows();

    DecodeRequest request;
    request.fitInto = PictureSize{W, H};
    const auto loaded = loadPicture(imageList.paths[0], request);
    ASSERT_TRUE(loaded);
    Canvas alone(W, H);
    ASSERT_TRUE(drawSlide(alone, loaded->picture, slideOverlays(0)));
    expectSameCanvas(alone, canvas);

    Canvas noPixels;
    EXPECT_FALSE(drawSlide(noPixels, loaded->picture, {}));
}

TEST_F(ComposeSlideTest, FailingEntryDrawsRefreshesAndArmsNothingButReturnsTheClock)
{
    const std::string good = testsupport::writeSolidPng(folder, "good.png", 100, 100, kRed);
    const std::string text = folder.writeFile("text.jpg", {'k', 'e', 'i', 'n', ' ', 'B', 'i', 'l', 'd'});
    const std::string empty = folder.writeFile("empty.png", {});
    setImageList({good, folder.path("missing.png"), folder.path(""), empty, text, ""});
    compose(0);
    stopTimer(window, kAdvanceTimer);
    stopTimer(window, kCountdownTimer);
    const int refreshed = refreshes();

    for (std::int32_t position = 1; position < imageList.imageCount; ++position) {
        SCOPED_TRACE(position);
        const std::int32_t start = localClockSeconds();
        const std::int32_t shownAt = compose(position);
        EXPECT_GE(shownAt, start);
        EXPECT_LE(shownAt, localClockSeconds());
        EXPECT_EQ(refreshes(), refreshed);
        EXPECT_FALSE(testing::timerArmed(window, kAdvanceTimer));
        EXPECT_FALSE(testing::timerArmed(window, kCountdownTimer));
        EXPECT_EQ(canvas.pixel(400, 300), kRed);  // the previous slide stays
    }
}

TEST_F(ComposeSlideTest, TimersAreArmedOnlyWithAutoAdvance)
{
    setImageList({testsupport::writeSolidPng(folder, "one.png", 10, 10, kRed)});
    showSettings.intervalSeconds = 13;
    compose(0);
    EXPECT_EQ(refreshes(), 2);  // one when the view was made, one for the slide
    EXPECT_TRUE(testing::timerArmed(window, kAdvanceTimer));
    EXPECT_EQ(testing::timerPeriodMs(window, kAdvanceTimer), 13000);
    EXPECT_TRUE(testing::timerArmed(window, kCountdownTimer));
    EXPECT_EQ(testing::timerPeriodMs(window, kCountdownTimer), 1000);

    // Without autoAdvance nothing is armed, and running timers are neither stopped nor restarted.
    showSettings.autoAdvance = false;
    showSettings.intervalSeconds = 5;
    compose(0);
    EXPECT_TRUE(testing::timerArmed(window, kAdvanceTimer));
    EXPECT_EQ(testing::timerPeriodMs(window, kAdvanceTimer), 13000);
    stopTimer(window, kAdvanceTimer);
    stopTimer(window, kCountdownTimer);
    compose(0);
    EXPECT_FALSE(testing::timerArmed(window, kAdvanceTimer));
    EXPECT_FALSE(testing::timerArmed(window, kCountdownTimer));
}

TEST_F(ComposeSlideTest, PictureFittedToNothingStillGivesBackgroundOverlaysAndTimers)
{
    setImageList({testsupport::writeSolidPng(folder, "line.png", 900, 1, kRed)});
    compose(0);
    const std::int32_t bottom = H - cellMetrics.cellHeight - 5;
    expectSameCanvas(canvas, expected(0, 0, 0, 0, kRed,
                                      {{imageList.paths[0], {5, 5}},
                                       {"(0 / 0)", {5, bottom}},
                                       {"07", {W - 3 * cellMetrics.cellWidth, bottom}}}));
    EXPECT_EQ(refreshes(), 2);
    EXPECT_TRUE(testing::timerArmed(window, kAdvanceTimer));
}

TEST_F(ComposeSlideTest, AlphaIsIgnoredExceptForIcons)
{
    showSettings.showNames = false;
    setImageList({testsupport::writeSolidPng(folder, "clear.png", 64, 64, kRed, 4, 0),
                  folder.writeFile("clear.ico", testsupport::iconBytes(32, 32, kRed, 0)),
                  folder.writeFile("solid.ico", testsupport::iconBytes(32, 32, kRed, 255))});
    compose(0);
    EXPECT_EQ(canvas.pixel(400, 300), kRed);  // transparent PNG: colour values as decoded
    compose(1);
    EXPECT_EQ(canvas.pixel(400, 300), kBlack);  // transparent icon: the background shows
    compose(2);
    expectSameCanvas(canvas, expected(384, 284, 32, 32, kRed));  // icons keep their size
}

TEST_F(ComposeSlideTest, CountdownIsAtLeastTwoCharacters)
{
    const std::pair<std::int32_t, std::string> cases[] = {{7, "07"}, {0, "00"}, {-1, "-1"}, {11, "11"}, {-12, "-12"}};
    const std::int32_t bottom = H - cellMetrics.cellHeight - 5;
    for (const auto& [value, text] : cases) {
        Canvas got(W, H);
        DrawingContext context(got);
        drawCountdown(context, value);
        context.close();
        SCOPED_TRACE(text);
        expectSameCanvas(got, expected(0, 0, 0, 0, kRed, {{text, {W - 3 * cellMetrics.cellWidth, bottom}}}));
    }
}

}  // namespace
}  // namespace tavimo
