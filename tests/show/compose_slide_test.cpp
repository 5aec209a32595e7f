/*
 * Checks how an entry of the image list becomes a slide: decoded and fitted, drawn centred on
 * black, covered with text overlays, shown in the view and followed by the timers. The first group
 * runs composeSlide against a window, a view and a canvas made by the fixture, and steers it
 * through the shared showSettings and imageList, which a test must set before composing. Results
 * are compared pixel by pixel with a canvas drawn separately. The second group calls drawSlide
 * directly with pictures made in memory, so it needs neither files nor a window.
 */
#include <gtest/gtest.h>

#include <array>

#include "picture/picture.h"
#include "platform/event_queue.h"
#include "platform/image_view.h"
#include "platform/testing/ui_testing.h"
#include "show/compose_slide.h"
#include "show_test_support.h"
#include "system/clock.h"

namespace tavimo {
namespace {

using testing::TempTree;

constexpr Rgb kRed{200, 30, 40};
constexpr Rgb kBlack{0, 0, 0};
constexpr std::int32_t W = 800;
constexpr std::int32_t H = 600;

// Gives each test its own folder, window, view and canvas, all W by H, so that canvas coordinates
// in the tests are also window coordinates.
class ComposeSlideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::setUpMonitor(W, H);
        clearEvents();
        window = openBorderlessWindow(PixelRect{0, 0, W, H}, "Tavimo");
        // A fatal failure in SetUp keeps the test body from running without a window.
        ASSERT_NE(window, 0);
        // The view needs the window to exist first. Making it already counts as one refresh, which
        // the tests that expect exact refresh counts include.
        createImageView(window, view.number, PixelRect{0, 0, W, H}, canvas);
        view.window = window;
    }
    void TearDown() override { closeAllWindows(); }

    // Returns composeSlide's result, a clock reading in seconds that comes back even when the
    // entry cannot be shown.
    std::int32_t compose(std::int32_t position) { return composeSlide(position, canvas, view, window); }
    int refreshes() const { return testing::viewRefreshes(window, view.number); }

    // What the canvas must hold: the picture area in colour, text boxes drawn by the same
    // drawing calls at their places, black elsewhere.
    Canvas expected(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, Rgb colour,
                    const std::vector<std::pair<std::string, std::pair<int, int>>>& texts = {})
    {
        Canvas result(W, H);
        DrawingContext context(result);
        // A width and height of 0 leave the canvas black, which the tests without a visible
        // picture use.
        context.fillBox(x, y, w, h, colour);
        for (const auto& [text, at] : texts)
            context.drawText(text, at.first, at.second);
        return result;
    }

    // Stops after five differing pixels to keep a failure readable. The message shows only the red
    // channel, so two equal numbers in it mean that another channel differs.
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
    // Switches off the position and the countdown as well as the path, so only the picture and
    // black remain to compare.
    showSettings.showNames = false;
    struct Case {
        std::int32_t width, height, x, y, fittedWidth, fittedHeight;
    };
    // Pictures shrink to fit but never grow: 640 by 480 stays as it is. For 900 by 100 the width
    // becomes 800 and 100 * 800 / 900 = 88.9 is cut to 88, leaving 512 rows and a y of 256. For
    // 801 by 604, cutting to whole numbers after each step gives 604 * 800 / 801 = 603 and then
    // 800 * 600 / 603 = 796; a single cut of 801 * 600 / 604 would give 795.
    const Case cases[] = {
        {999, 901, 67, 0, 665, 600}, {801, 604, 2, 0, 796, 600},   {801, 601, 0, 0, 800, 600},
        {900, 100, 0, 256, 800, 88}, {500, 900, 233, 0, 333, 600}, {640, 480, 80, 60, 640, 480},
        {800, 600, 0, 0, 800, 600},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same path, so the slide must be decoded anew every time.
        setImageList({testsupport::writeSolidPng(folder, "p.png", c.width, c.height, kRed)});
        compose(0);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        expectSameCanvas(canvas, expected(c.x, c.y, c.fittedWidth, c.fittedHeight, kRed));
    }
}

TEST_F(ComposeSlideTest, OverlaysShowPathPositionAndCountdown)
{
    // Both numbers in the position text are indexes: entry 12 of 42 reads "(12 / 41)", because the
    // last index is 41. A file of its own at index 12 shows that the path comes from the entry
    // composed.
    std::vector<std::string> paths(42, testsupport::writeSolidPng(folder, "full.png", W, H, kRed));
    paths[12] = testsupport::writeSolidPng(folder, "zwölf.png", W, H, kRed);
    setImageList(paths);
    compose(12);
    // The lower texts start one cell height plus 5 pixels above the bottom edge. The countdown
    // starts three cell widths from the right edge.
    const std::int32_t bottom = H - cellMetrics.cellHeight - 5;
    expectSameCanvas(
        canvas,
        expected(0, 0, W, H, kRed,
                 {{paths[12], {5, 5}}, {"(12 / 41)", {5, bottom}}, {"07", {W - 3 * cellMetrics.cellWidth, bottom}}}));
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
    // Puts the overlays on the canvas first; the second pass over the same canvas must then remove
    // them.
    compose(0);
    showSettings.showNames = false;
    compose(0);
    expectSameCanvas(canvas, expected(0, 0, W, H, kRed));
}

TEST_F(ComposeSlideTest, DrawSlideAloneGivesTheShowsSlideWithoutAWindow)
{
    setImageList({testsupport::writeSolidPng(folder, "wide.png", 900, 100, kRed)});
    compose(0);
    // With every window closed, what follows can depend only on the canvas and the picture.
    closeAllWindows();

    DecodeRequest request;
    // Fitting happens while decoding: drawSlide receives a picture already scaled to 800 by 88 and
    // only places it.
    request.fitInto = PictureSize{W, H};
    const auto loaded = loadPicture(imageList.paths[0], request);
    ASSERT_TRUE(loaded);
    Canvas alone(W, H);
    ASSERT_TRUE(drawSlide(alone, loaded->picture, slideOverlays(0)));
    expectSameCanvas(alone, canvas);

    // A canvas without pixels is reported by the return value instead of being drawn on.
    Canvas noPixels;
    EXPECT_FALSE(drawSlide(noPixels, loaded->picture, {}));
}

TEST_F(ComposeSlideTest, FailingEntryDrawsRefreshesAndArmsNothingButReturnsTheClock)
{
    const std::string good = testsupport::writeSolidPng(folder, "good.png", 100, 100, kRed);
    const std::string text = folder.writeFile("text.jpg", {'k', 'e', 'i', 'n', ' ', 'B', 'i', 'l', 'd'});
    const std::string empty = folder.writeFile("empty.png", {});
    setImageList({good, folder.path("missing.png"), folder.path(""), empty, text, ""});
    // The good entry leaves a picture on the canvas and arms both timers. They are stopped again
    // so that a failing entry that armed one would be noticed, and the refresh count is taken as
    // the baseline.
    compose(0);
    stopTimer(window, kAdvanceTimer);
    stopTimer(window, kCountdownTimer);
    const int refreshed = refreshes();

    for (std::int32_t position = 1; position < imageList.imageCount; ++position) {
        SCOPED_TRACE(position);
        // Reading the clock before and after brackets the returned time without assuming how long
        // composing takes.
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
    // The interval is in seconds and the timer period in milliseconds, so 13 becomes 13000. The
    // countdown ticks every 1000 whatever the interval.
    showSettings.intervalSeconds = 13;
    compose(0);
    EXPECT_EQ(refreshes(), 2);  // one when the view was made, one for the slide
    EXPECT_TRUE(testing::timerArmed(window, kAdvanceTimer));
    EXPECT_EQ(testing::timerPeriodMs(window, kAdvanceTimer), 13000);
    EXPECT_TRUE(testing::timerArmed(window, kCountdownTimer));
    EXPECT_EQ(testing::timerPeriodMs(window, kCountdownTimer), 1000);

    // Without autoAdvance nothing is armed, and running timers are neither stopped nor restarted.
    showSettings.autoAdvance = false;
    // The changed interval makes a restart visible: had composing armed the timer again, its
    // period would be 5000 instead of 13000.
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
    // Fitting 900 by 1 into the canvas gives a height of 800 / 900 = 0.9, cut to 0. That is not a
    // failure: the slide is still refreshed and its timers armed, unlike an entry that cannot be
    // decoded.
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
    // Pixel 400,300 lies inside each of these centred pictures, so it tells whether the picture or
    // the background was drawn.
    showSettings.showNames = false;
    setImageList({testsupport::writeSolidPng(folder, "clear.png", 64, 64, kRed, 4, 0),
                  folder.writeFile("clear.ico", testsupport::iconBytes(32, 32, kRed, 0)),
                  folder.writeFile("solid.ico", testsupport::iconBytes(32, 32, kRed, 255))});
    compose(0);
    EXPECT_EQ(canvas.pixel(400, 300), kRed);  // transparent PNG: colour values as decoded
    compose(1);
    EXPECT_EQ(canvas.pixel(400, 300), kBlack);  // transparent icon: the background shows
    compose(2);
    // Centring 32 by 32 gives (800 - 32) / 2 = 384 and (600 - 32) / 2 = 284.
    expectSameCanvas(canvas, expected(384, 284, 32, 32, kRed));  // icons keep their size
}

TEST_F(ComposeSlideTest, CountdownIsAtLeastTwoCharacters)
{
    // A minus sign counts as a character, so -1 gets no zero in front. Longer text keeps the same
    // starting point and grows to the right.
    const std::pair<std::int32_t, std::string> cases[] = {{7, "07"}, {0, "00"}, {-1, "-1"}, {11, "11"}, {-12, "-12"}};
    const std::int32_t bottom = H - cellMetrics.cellHeight - 5;
    for (const auto& [value, text] : cases) {
        Canvas got(W, H);
        DrawingContext context(got);
        drawCountdown(context, value);
        // Ends the drawing before the pixels are read for the comparison.
        context.close();
        SCOPED_TRACE(text);
        expectSameCanvas(got, expected(0, 0, 0, 0, kRed, {{text, {W - 3 * cellMetrics.cellWidth, bottom}}}));
    }
}

// drawSlide on its own, with pictures made in memory: every pixel of the result is known.
namespace slides {

constexpr std::int32_t kCanvasWidth = 160;
constexpr std::int32_t kCanvasHeight = 120;

// Colours that differ from pixel to pixel in every channel, alpha included (0 and 255 among
// them), so that a row or column drawn from the wrong place shows.
std::array<std::uint8_t, 4> patternAt(std::int32_t x, std::int32_t y)
{
    // The casts keep the low eight bits, so large sums wrap round. Alpha depends on the column: 0
    // in columns 0, 3, 6 and so on, 255 in the column after each, and 9 * y in the third, which
    // makes rows differ there.
    return {static_cast<std::uint8_t>(7 * x + 3 * y + 1), static_cast<std::uint8_t>(5 * x + 11 * y + 40),
            static_cast<std::uint8_t>(x * y + 13),
            static_cast<std::uint8_t>(x % 3 == 0   ? 0
                                      : x % 3 == 1 ? 255
                                                   : 9 * y)};
}

Picture patternPicture(std::int32_t width, std::int32_t height, std::int32_t channels, bool icon = false)
{
    Picture picture{width, height, channels, icon, {}};
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const auto colour = patternAt(x, y);
            // Takes only the first bytes of each colour, so three channels drop the alpha. Pixels
            // lie row after row without padding; channels must not exceed 4.
            picture.pixels.insert(picture.pixels.end(), colour.begin(), colour.begin() + channels);
        }
    return picture;
}

struct Named {
    std::string name;
    Picture picture;
};

// Every way a picture can sit on the canvas: filling it, with margins left and right or above
// and below, with margins all round, larger than the canvas (cut off on every side), without
// pixels, and an icon that lets the background show through.
std::vector<Named> pictures()
{
    // Several sizes leave an odd remainder, so the halving shows: a width of 61 leaves 99 columns,
    // 49 to the left and 50 to the right.
    std::vector<Named> all;
    all.push_back({"full RGB", patternPicture(kCanvasWidth, kCanvasHeight, 3)});
    all.push_back({"tall RGB", patternPicture(61, kCanvasHeight, 3)});
    all.push_back({"wide RGBA", patternPicture(kCanvasWidth, 21, 4)});
    all.push_back({"small RGBA", patternPicture(100, 81, 4)});
    all.push_back({"larger RGB", patternPicture(203, 151, 3)});
    all.push_back({"larger RGBA", patternPicture(201, 150, 4)});
    all.push_back({"no pixels", Picture{kCanvasWidth, 0, 3, false, {}}});
    all.push_back({"icon", patternPicture(16, 16, 4, true)});
    return all;
}

Canvas slideOnFreshCanvas(const Picture& picture)
{
    Canvas canvas(kCanvasWidth, kCanvasHeight);
    EXPECT_TRUE(drawSlide(canvas, picture, {}));
    return canvas;
}

// Returns a count instead of reporting each pixel, so a failing pair of slides gives one message.
int differingPixels(const Canvas& got, const Canvas& want)
{
    int differing = 0;
    for (std::int32_t y = 0; y < kCanvasHeight; ++y)
        for (std::int32_t x = 0; x < kCanvasWidth; ++x)
            differing += got.pixel(x, y) == want.pixel(x, y) ? 0 : 1;
    return differing;
}

TEST(DrawSlide, PicturesAreCopiedExactlyOntoBlackAlphaIgnoredAndCutOffAtTheEdges)
{
    for (const auto& [name, picture] : pictures()) {
        if (picture.isIcon)
            continue;
        SCOPED_TRACE(name);
        const Canvas canvas = slideOnFreshCanvas(picture);
        // Negative for a picture larger than the canvas. Division cuts towards zero: (160 - 203) /
        // 2 is -21, so canvas column 0 shows picture column 21 and 22 columns are lost on the
        // right.
        const std::int32_t left = (kCanvasWidth - picture.width) / 2;
        const std::int32_t top = (kCanvasHeight - picture.height) / 2;
        int differing = 0;
        for (std::int32_t y = 0; y < kCanvasHeight; ++y)
            for (std::int32_t x = 0; x < kCanvasWidth; ++x) {
                const std::int32_t px = x - left;
                const std::int32_t py = y - top;
                const bool inside =
                    picture.hasPixels() && px >= 0 && py >= 0 && px < picture.width && py < picture.height;
                // Also computed for positions outside the picture, where px or py may be negative;
                // the value is then ignored in favour of black.
                const auto colour = patternAt(px, py);
                const Rgb want = inside ? Rgb{colour[0], colour[1], colour[2]} : kBlack;
                // Counts every mismatch but prints just the first three; the check after the loops
                // reports the total.
                if (!(canvas.pixel(x, y) == want) && ++differing <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST(DrawSlide, IconsBlendOverBlack)
{
    const Picture icon = patternPicture(16, 16, 4, true);
    const Canvas canvas = slideOnFreshCanvas(icon);
    const std::int32_t left = (kCanvasWidth - 16) / 2;
    const std::int32_t top = (kCanvasHeight - 16) / 2;
    for (std::int32_t y = 0; y < 16; ++y)
        for (std::int32_t x = 0; x < 16; ++x) {
            // Fully transparent and opaque pixels have exact results. For those in between only an
            // upper limit on red is checked, which leaves the rounding of the blend open.
            const auto colour = patternAt(x, y);
            const Rgb got = canvas.pixel(left + x, top + y);
            if (colour[3] == 0)
                EXPECT_EQ(got, kBlack) << x << "," << y;
            else if (colour[3] == 255)
                EXPECT_EQ(got, (Rgb{colour[0], colour[1], colour[2]})) << x << "," << y;
            else  // partly transparent: darker than the colour, never lighter
                EXPECT_LE(got.red, colour[0]) << x << "," << y;
        }
    EXPECT_EQ(canvas.pixel(left - 1, top), kBlack);
}

// Only the margins are cleared, so whatever the previous slide left there (its picture, its
// overlays) must still disappear, under a transparent icon and around a picture without
// pixels as much as around a small picture.
TEST(DrawSlide, ASlideOverAnyPreviousSlideEqualsItOnAFreshCanvas)
{
    const std::vector<SlideText> overlays{{"Pfad/zum/Bild.jpg", 5, 5}, {"(3 / 41)", 5, 90}, {"07", 112, 90}};
    const std::vector<Named> all = pictures();
    // Tries every ordered pair, a slide after itself included. The earlier slide carries overlays
    // and the later one none, so any text or picture left behind makes the canvas differ from the
    // fresh one.
    for (const auto& next : all) {
        const Canvas fresh = slideOnFreshCanvas(next.picture);
        for (const auto& previous : all) {
            SCOPED_TRACE(previous.name + " then " + next.name);
            Canvas canvas(kCanvasWidth, kCanvasHeight);
            ASSERT_TRUE(drawSlide(canvas, previous.picture, overlays));
            ASSERT_TRUE(drawSlide(canvas, next.picture, {}));
            EXPECT_EQ(differingPixels(canvas, fresh), 0);
        }
    }
}

}  // namespace slides

}  // namespace
}  // namespace tavimo
