// Fitting through loadFittedPicture, the show's own path: decode, fit by the width step and
// then the height step, reduce; pictures that fit keep their size and their pixels.

#include <gtest/gtest.h>

#include "picture_test_support.h"
#include "platform/picture.h"
#include "show/load_fitted_image.h"

namespace tavimo {
namespace {

using namespace tavimo::testing;
using Pixel = std::array<std::uint8_t, 4>;

// Each case is a picture size and the size expected after fitting. A case is written to disk as a
// three-channel and a four-channel file and loaded again, and the loaded sizes, channels and,
// where nothing was reduced, pixels are compared with the source.
struct FitCase {
    std::int32_t width, height;            // the picture
    std::int32_t fittedWidth, fittedHeight;  // on an 800 × 600 monitor
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of FitCase;
// failures then name the case as 999x901.
void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height;
}

// The casts wrap at 256: column 37 gives 259, stored as 3 in the first channel.
Picture pattern(std::int32_t width, std::int32_t height, std::int32_t channels)
{
    return makePicture(width, height, channels, [](std::int32_t x, std::int32_t y) {
        return Pixel{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 3),
                     static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(255 - x)};
    });
}

class FitOn800x600 : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitOn800x600, FitsByWidthThenHeight)
{
    const FitCase& c = GetParam();
    TempDir dir;
    // Three channels through BMP (area averaging), four through 32-bit TGA (Mitchell).
    for (const std::int32_t channels : {3, 4}) {
        const Picture source = pattern(c.width, c.height, channels);
        const std::string path = dir.path(channels == 3 ? "picture.bmp" : "picture.tga");
        writeFile(path, channels == 3 ? encodeBmp(source) : encodeTga(source));
        const auto loaded = loadFittedPicture(path, 800, 600);
        // Stops the case before the dereferences below; after a failure with three channels, four
        // are not tried.
        ASSERT_TRUE(loaded) << channels << " channels";
        EXPECT_EQ(loaded->fullSize.width, c.width);
        EXPECT_EQ(loaded->fullSize.height, c.height);
        EXPECT_EQ(loaded->picture.width, c.fittedWidth);
        EXPECT_EQ(loaded->picture.height, c.fittedHeight);
        EXPECT_EQ(loaded->picture.channels, channels);
        // A side may shrink to nothing: the load still succeeds, but the picture has no pixels.
        const bool empty = c.fittedWidth == 0 || c.fittedHeight == 0;
        EXPECT_EQ(loaded->picture.hasPixels(), !empty);
        if (c.fittedWidth == c.width && c.fittedHeight == c.height) {
            EXPECT_EQ(loaded->picture.pixels, source.pixels) << "a picture that fits is left as it is";
        }
    }
}

// Both steps round down, and the second starts from the first's result. 801 × 604 becomes 800 ×
// 603, then 796 × 600; scaling by height alone would give 795. 801 × 601 is done after the width
// step, at 800 × 600.
INSTANTIATE_TEST_SUITE_P(Picture, FitOn800x600,
                         ::testing::Values(FitCase{999, 901, 665, 600}, FitCase{801, 604, 796, 600},
                                           FitCase{801, 601, 800, 600}, FitCase{900, 100, 800, 88},
                                           FitCase{500, 900, 333, 600}, FitCase{900, 1, 800, 0},
                                           FitCase{800, 600, 800, 600}, FitCase{640, 480, 640, 480},
                                           FitCase{1, 1, 1, 1}));

TEST(PictureFit, NothingForWhatCannotBeLoaded)
{
    TempDir dir;
    // This file exists but holds no bytes, so it fails in decoding, unlike the missing one.
    writeFile(dir.path("empty.png"), ByteVector{});
    EXPECT_FALSE(loadFittedPicture("", 800, 600));
    EXPECT_FALSE(loadFittedPicture(dir.path("missing.png"), 800, 600));
    EXPECT_FALSE(loadFittedPicture(dir.path(""), 800, 600));
    EXPECT_FALSE(loadFittedPicture(dir.path("empty.png"), 800, 600));
}

}  // namespace
}  // namespace tavimo
