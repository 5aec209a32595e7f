// The fast ways to a fitted picture must give the pixels of the plain way: rows reduced as
// they are decoded equal a whole decode followed by resizePicture, and a JPEG decoded at a
// reduced scale stays close to a full decode followed by area averaging.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>
#include <tuple>
#include <utility>

#include "picture_test_support.h"
#include "picture/picture.h"
#include "picture/row_reducer.h"
#include "picture/decoders.h"

namespace tavimo {
namespace {

using namespace tavimo::testing;

double meanAbsoluteDifference(const Picture& a, const Picture& b)
{
    double total = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        total += std::abs(a.pixels[i] - b.pixels[i]);
    return total / static_cast<double>(a.pixels.size());
}

Picture randomPicture(std::int32_t width, std::int32_t height, std::int32_t channels, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 255);
    return makePicture(width, height, channels, [&](std::int32_t, std::int32_t) {
        return std::array<std::uint8_t, 4>{
            static_cast<std::uint8_t>(value(random)), static_cast<std::uint8_t>(value(random)),
            static_cast<std::uint8_t>(value(random)), static_cast<std::uint8_t>(value(random))};
    });
}

struct ReduceCase {
    std::int32_t channels;
    std::int32_t fromWidth, fromHeight, toWidth, toHeight;
};

class RowByRow : public ::testing::TestWithParam<ReduceCase> {};

// Rows handed over in batches of every size give exactly the pixels of the whole picture.
TEST_P(RowByRow, EqualsTheWholePictureReduced)
{
    const ReduceCase& c = GetParam();
    const Picture source = randomPicture(c.fromWidth, c.fromHeight, c.channels, 7);
    const Picture whole = resizePicture(source, c.toWidth, c.toHeight);
    const std::size_t stride = static_cast<std::size_t>(c.fromWidth) * static_cast<std::size_t>(c.channels);
    std::mt19937 random(11);
    for (const std::size_t largestBatch : {std::size_t{1}, std::size_t{3}, std::size_t{17}}) {
        picture::RowReducer reducer;
        ASSERT_TRUE(reducer.begin({c.fromWidth, c.fromHeight}, c.channels, {c.toWidth, c.toHeight}, kMaxDecodedBytes));
        std::size_t row = 0;
        while (reducer.rowsLeft() > 0) {
            const std::size_t batch = std::uniform_int_distribution<std::size_t>(1, largestBatch)(random);
            const std::size_t count = std::min<std::size_t>(batch, static_cast<std::size_t>(reducer.rowsLeft()));
            reducer.addRows(source.pixels.data() + row * stride, count);
            row += count;
        }
        const Picture streamed = reducer.finish();
        ASSERT_EQ(streamed.width, c.toWidth);
        ASSERT_EQ(streamed.height, c.toHeight);
        EXPECT_TRUE(streamed.pixels == whole.pixels) << "batches of up to " << largestBatch << " rows";
    }
}

INSTANTIATE_TEST_SUITE_P(Picture, RowByRow,
                         ::testing::Values(ReduceCase{3, 97, 61, 41, 29}, ReduceCase{4, 97, 61, 41, 29},
                                           ReduceCase{3, 300, 200, 7, 5}, ReduceCase{4, 300, 200, 7, 5},
                                           ReduceCase{3, 40, 90, 40, 31}, ReduceCase{4, 40, 90, 40, 31},
                                           ReduceCase{3, 64, 64, 1, 1}, ReduceCase{4, 64, 64, 1, 1},
                                           ReduceCase{4, 50, 51, 49, 50}, ReduceCase{3, 9, 1000, 3, 999}),
                         [](const ::testing::TestParamInfo<ReduceCase>& param) {
                             const ReduceCase& c = param.param;
                             return std::to_string(c.channels) + "Channels" + std::to_string(c.fromWidth) + "x" +
                                    std::to_string(c.fromHeight) + "To" + std::to_string(c.toWidth) + "x" +
                                    std::to_string(c.toHeight);
                         });

TEST(PictureRowReducer, RefusesToEnlargeAndMissingRowsGiveNoPixels)
{
    picture::RowReducer reducer;
    EXPECT_FALSE(reducer.begin({10, 10}, 3, {11, 10}, kMaxDecodedBytes));
    EXPECT_FALSE(reducer.begin({10, 10}, 4, {10, 0}, kMaxDecodedBytes));
    EXPECT_FALSE(reducer.begin({10, 10}, 2, {5, 5}, kMaxDecodedBytes));
    ASSERT_TRUE(reducer.begin({10, 10}, 3, {5, 5}, kMaxDecodedBytes));
    const std::vector<std::uint8_t> rows(10 * 3 * 9, 128);
    reducer.addRows(rows.data(), 9);
    EXPECT_EQ(reducer.rowsLeft(), 1);
    EXPECT_FALSE(reducer.finish().hasPixels());
}

// Every fixture, fitted on the fast way, equals its decode at the decoder's chosen size
// reduced by resizePicture: the same filters, whatever order the rows came in.
class FastFit : public ::testing::TestWithParam<std::string> {};

TEST_P(FastFit, EqualsDecodeThenResize)
{
    const ByteVector bytes = readFixture(GetParam());
    for (const auto& [width, height] : {std::pair{7, 5}, std::pair{16, 9}, std::pair{300, 40}, std::pair{1, 1}}) {
        const auto plain = decodePicture(bytes, fitInto(width, height, false));
        const auto fast = decodePicture(bytes, fitInto(width, height));
        ASSERT_EQ(plain.has_value(), fast.has_value());
        if (!plain)
            continue;
        EXPECT_EQ(fast->format, plain->format);
        EXPECT_EQ(fast->fullSize.width, plain->fullSize.width);
        EXPECT_EQ(fast->fullSize.height, plain->fullSize.height);
        Picture expected = plain->picture;
        if (!expected.isIcon) {
            const PictureSize target = fittedSize(plain->fullSize, width, height);
            expected = resizePicture(std::move(expected), target.width, target.height);
        }
        ASSERT_EQ(fast->picture.width, expected.width) << width << "x" << height;
        ASSERT_EQ(fast->picture.height, expected.height) << width << "x" << height;
        ASSERT_EQ(fast->picture.channels, expected.channels);
        EXPECT_TRUE(fast->picture.pixels == expected.pixels) << width << "x" << height;
    }
}

INSTANTIATE_TEST_SUITE_P(Picture, FastFit, ::testing::ValuesIn(fixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             std::string name;
                             for (const char c : param.param)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Decoding a JPEG at a scale M/8 that covers the fitted size, then averaging the rest of the
// way, against a full decode averaged all the way: on a photo-like picture the two stay within
// 1.5 levels on average, at every scale the box sizes below call for.
TEST(PictureShrinkOnLoad, StaysCloseToFullDecodeThenAreaAveraging)
{
    const ByteVector photo = readFixture("jpeg-photo.jpg");  // 480 × 360
    const auto full = decodePicture(photo);
    ASSERT_TRUE(full);
    for (const auto& [width, height] : {std::pair{60, 45}, std::pair{100, 75}, std::pair{170, 128}, std::pair{200, 150},
                                        std::pair{290, 200}, std::pair{400, 300}}) {
        const auto fast = decodePicture(photo, fitInto(width, height));
        ASSERT_TRUE(fast);
        const PictureSize target = fittedSize(full->fullSize, width, height);
        const Picture direct = resizePicture(full->picture, target.width, target.height);
        ASSERT_EQ(fast->picture.width, direct.width);
        ASSERT_EQ(fast->picture.height, direct.height);
        EXPECT_LT(meanAbsoluteDifference(fast->picture, direct), 1.5) << width << "x" << height;
    }
}

// Among the scales that cover the fitted size the quickest is taken: libjpeg-turbo's vector
// scales 1/8, 2/8, 4/8 and 8/8 beat the plain-C ones 3/8, 5/8, 6/8 and 7/8 just below them.
TEST(PictureShrinkOnLoad, TakesTheQuickestCoveringScale)
{
    const ByteVector photo = readFixture("jpeg-photo.jpg");  // 480 × 360, 4:2:0
    for (const auto& [width, height, decodedWidth] :
         {std::tuple{60, 45, 60}, std::tuple{100, 75, 120}, std::tuple{170, 128, 240}, std::tuple{200, 150, 240},
          std::tuple{290, 200, 480}, std::tuple{400, 300, 480}}) {
        const auto decoded = picture::decodeJpeg(photo, fitInto(width, height, false));
        ASSERT_EQ(decoded.status, picture::DecodeStatus::Decoded);
        EXPECT_EQ(decoded.picture.width, decodedWidth) << width << "x" << height;
    }
}

TEST(PictureShrinkOnLoad, TurnedPictureIsReducedThenTurned)
{
    const ByteVector photo = readFixture("jpeg-photo.jpg");
    const ByteVector turned = withExifOrientation(photo, 6, false);
    const auto upright = decodePicture(photo, fitInto(100, 100));
    const auto fast = decodePicture(turned, fitInto(100, 100));
    ASSERT_TRUE(upright && fast);
    ASSERT_EQ(fast->picture.width, 75);
    ASSERT_EQ(fast->picture.height, 100);
    ASSERT_EQ(upright->picture.width, 100);
    // Orientation 6 turns the stored picture a quarter clockwise: upright (x, y) is stored (y, h − 1 − x).
    for (std::int32_t y = 0; y < 100; y += 7)
        for (std::int32_t x = 0; x < 75; x += 5)
            ASSERT_EQ(pixelOf(fast->picture, x, y), pixelOf(upright->picture, y, 74 - x)) << x << "," << y;
}

// JPEG 2000 is decoded at the lowest resolution level that still covers the fitted size.
TEST(PictureReducedResolution, PicksTheLowestLevelCoveringTheFittedSize)
{
    const ByteVector bytes = readFixture("jp2-smooth.jp2");  // 240 × 180, six levels
    for (const auto& [width, height, levelWidth] :
         {std::tuple{240, 180, 240}, std::tuple{200, 180, 240}, std::tuple{120, 90, 120}, std::tuple{110, 90, 120},
          std::tuple{62, 47, 120}, std::tuple{50, 40, 60}, std::tuple{8, 8, 8}, std::tuple{4, 3, 8}}) {
        const auto reduced = picture::decodeJpeg2000(bytes, fitInto(width, height, false));
        ASSERT_EQ(reduced.status, picture::DecodeStatus::Decoded);
        EXPECT_EQ(reduced.picture.width, levelWidth) << width << "x" << height;
        EXPECT_EQ(reduced.fullSize.width, 240);
        EXPECT_EQ(reduced.fullSize.height, 180);
    }
}

// A lower level holds what OpenJPEG's own tool decodes there: origin, sub-sampled components
// and colour conversion map onto the reduced grid as onto the full one.
TEST(PictureReducedResolution, LevelEqualsOpenJpegsOwnDecodeOfIt)
{
    struct Case {
        const char* fixture;
        std::int32_t fitWidth, fitHeight;
        int tolerance;  // the tool turns sYCC to RGB with its own rounding
    };
    for (const Case& c : {Case{"jp2-smooth.jp2", 55, 40, 0}, Case{"j2k-subsampled.j2k", 12, 9, 2}}) {
        const std::string level = c.fixture == std::string("jp2-smooth.jp2") ? ".level2" : ".level1";
        const ByteVector expected = readReference(c.fixture + level);
        const auto reduced = picture::decodeJpeg2000(readFixture(c.fixture), fitInto(c.fitWidth, c.fitHeight, false));
        ASSERT_EQ(reduced.status, picture::DecodeStatus::Decoded) << c.fixture;
        const Picture& p = reduced.picture;
        ASSERT_EQ(static_cast<std::size_t>(p.width) * p.height * 4, expected.size()) << c.fixture;
        int worst = 0;
        for (std::int32_t y = 0; y < p.height; ++y)
            for (std::int32_t x = 0; x < p.width; ++x)
                for (std::int32_t ch = 0; ch < p.channels; ++ch) {
                    const std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 4 + ch;
                    worst = std::max(worst, std::abs(pixelOf(p, x, y)[ch] - expected[at]));
                }
        EXPECT_LE(worst, c.tolerance) << c.fixture;
    }
}

}  // namespace
}  // namespace tavimo
