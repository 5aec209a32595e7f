// Smooth reduction: exact area averages for three channels, the Mitchell–Netravali filter
// (B = C = 1/3) for four, with shapes that a wrong filter, a wrong support or a wrong
// normalisation would not produce.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "picture_test_support.h"
#include "picture/picture.h"

namespace tavimo {
namespace {

using namespace tavimo::testing;
using Pixel = std::array<std::uint8_t, 4>;

Picture randomPicture(std::int32_t width, std::int32_t height, std::int32_t channels, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 255);
    return makePicture(width, height, channels, [&](std::int32_t, std::int32_t) {
        return Pixel{static_cast<std::uint8_t>(value(random)), static_cast<std::uint8_t>(value(random)),
                     static_cast<std::uint8_t>(value(random)), static_cast<std::uint8_t>(value(random))};
    });
}

struct SizeCase {
    std::int32_t channels;
    std::int32_t fromWidth, fromHeight, toWidth, toHeight;
};

class UniformPicture : public ::testing::TestWithParam<SizeCase> {};

TEST_P(UniformPicture, StaysUniform)
{
    const SizeCase& c = GetParam();
    const Pixel color{200, 17, 99, 140};
    const Picture source =
        makePicture(c.fromWidth, c.fromHeight, c.channels, [&](std::int32_t, std::int32_t) { return color; });
    const Picture result = resizePicture(source, c.toWidth, c.toHeight);
    ASSERT_EQ(result.width, c.toWidth);
    ASSERT_EQ(result.height, c.toHeight);
    ASSERT_EQ(result.channels, c.channels);
    ASSERT_EQ(result.pixels.size(), static_cast<std::size_t>(c.toWidth) * c.toHeight * c.channels);
    for (std::size_t i = 0; i < result.pixels.size(); ++i)
        ASSERT_EQ(result.pixels[i], color[i % static_cast<std::size_t>(c.channels)]) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Picture, UniformPicture,
                         ::testing::Values(SizeCase{3, 97, 61, 41, 29}, SizeCase{4, 97, 61, 41, 29},
                                           SizeCase{3, 1000, 7, 3, 2}, SizeCase{4, 1000, 7, 3, 2},
                                           SizeCase{3, 5, 4, 9, 7}, SizeCase{4, 5, 4, 9, 7}, SizeCase{4, 64, 64, 1, 1}),
                         [](const ::testing::TestParamInfo<SizeCase>& param) {
                             const SizeCase& c = param.param;
                             return std::to_string(c.channels) + "Channels" + std::to_string(c.fromWidth) + "x" +
                                    std::to_string(c.fromHeight) + "To" + std::to_string(c.toWidth) + "x" +
                                    std::to_string(c.toHeight);
                         });

// Exact averages, halves rounded up.
Picture blockAverages(const Picture& source, std::int32_t blockWidth, std::int32_t blockHeight)
{
    return makePicture(source.width / blockWidth, source.height / blockHeight, 3, [&](std::int32_t x, std::int32_t y) {
        Pixel p{0, 0, 0, 255};
        for (int c = 0; c < 3; ++c) {
            int sum = 0;
            for (std::int32_t dy = 0; dy < blockHeight; ++dy)
                for (std::int32_t dx = 0; dx < blockWidth; ++dx)
                    sum += pixelOf(source, x * blockWidth + dx, y * blockHeight + dy)[c];
            const int n = blockWidth * blockHeight;
            p[c] = static_cast<std::uint8_t>((2 * sum + n) / (2 * n));
        }
        return p;
    });
}

struct BlockCase {
    std::int32_t blockWidth, blockHeight;
};

class AreaAverage : public ::testing::TestWithParam<BlockCase> {};

TEST_P(AreaAverage, WholeFactorReductionGivesTheBlockAverages)
{
    const BlockCase& c = GetParam();
    const Picture source = randomPicture(12 * c.blockWidth, 7 * c.blockHeight, 3, 7);
    const Picture result = resizePicture(source, 12, 7);
    EXPECT_EQ(result.pixels, blockAverages(source, c.blockWidth, c.blockHeight).pixels);
}

INSTANTIATE_TEST_SUITE_P(Picture, AreaAverage,
                         ::testing::Values(BlockCase{2, 2}, BlockCase{3, 3}, BlockCase{2, 3}, BlockCase{1, 2},
                                           BlockCase{5, 1}),
                         [](const ::testing::TestParamInfo<BlockCase>& param) {
                             return "Blocks" + std::to_string(param.param.blockWidth) + "x" +
                                    std::to_string(param.param.blockHeight);
                         });

TEST(PictureResize, FractionalEdgesAreWeighedByTheirShare)
{
    // Columns alternate black and white; at 3:2 each target pixel covers one whole column and
    // half of the next: 1 × 0 + 0.5 × 255 over 1.5 is 85, 1 × 255 + 0.5 × 0 over 1.5 is 170.
    const Picture stripes = makePicture(30, 2, 3, [](std::int32_t x, std::int32_t) {
        const std::uint8_t v = x % 2 ? 255 : 0;
        return Pixel{v, v, v, 255};
    });
    const Picture result = resizePicture(stripes, 20, 2);
    for (std::int32_t x = 0; x < 20; ++x)
        EXPECT_EQ(pixelOf(result, x, 1)[0], (x / 2) % 2 ? 170 : 85) << "column " << x;
}

TEST(PictureResize, NonWholeFactorKeepsTheMeanColour)
{
    const Picture source = randomPicture(97, 61, 3, 11);
    const Picture result = resizePicture(source, 41, 29);
    for (int c = 0; c < 3; ++c) {
        double before = 0;
        double after = 0;
        for (std::size_t i = static_cast<std::size_t>(c); i < source.pixels.size(); i += 3)
            before += source.pixels[i];
        for (std::size_t i = static_cast<std::size_t>(c); i < result.pixels.size(); i += 3)
            after += result.pixels[i];
        EXPECT_NEAR(after / (41 * 29), before / (97 * 61), 0.1) << "channel " << c;
    }
}

// Mitchell–Netravali, B = C = 1/3, written out from its definition.
double mitchell(double x)
{
    x = std::fabs(x);
    if (x < 1)
        return (7 * x * x * x - 12 * x * x + 16.0 / 3) / 6;
    if (x < 2)
        return (-7.0 / 3 * x * x * x + 12 * x * x - 20 * x + 32.0 / 3) / 6;
    return 0;
}

TEST(PictureResize, FourChannelResponseToOneBrightPixelIsTheMitchellKernel)
{
    // A bright pixel on grey, reduced 2:1 both ways. Away from the edges the kernel stretched
    // by 2 sums to 2 over the source pixels (B + 2C = 1), so the normalised weight of the
    // bright pixel is k(d / 2) / 2 per direction, d being its distance from the target centre.
    // The negative lobes pull nearby pixels below the grey.
    constexpr std::int32_t side = 40;
    constexpr std::int32_t bright = 20;
    const Picture source = makePicture(side, side, 4, [](std::int32_t x, std::int32_t y) {
        const std::uint8_t v = x == bright && y == bright ? 255 : 100;
        return Pixel{v, v, v, v};
    });
    const Picture result = resizePicture(source, side / 2, side / 2);
    int belowGrey = 0;
    for (std::int32_t ty = 4; ty < 16; ++ty)
        for (std::int32_t tx = 4; tx < 16; ++tx) {
            const double wx = mitchell((bright + 0.5 - (2 * tx + 1)) / 2) / 2;
            const double wy = mitchell((bright + 0.5 - (2 * ty + 1)) / 2) / 2;
            const double expected = 100 + 155 * wx * wy;
            const Pixel got = pixelOf(result, tx, ty);
            EXPECT_NEAR(got[0], expected, 0.51) << "at (" << tx << ", " << ty << ")";
            EXPECT_EQ(got[3], got[0]) << "alpha filtered like colour at (" << tx << ", " << ty << ")";
            belowGrey += got[0] < 100;
        }
    EXPECT_GT(belowGrey, 0);
}

// The weights of one direction, plainly from the kernel: stretched by the reduction factor
// (never below 1), reaching 2 stretched pixels each side of the target centre, normalised to
// a sum of 1; a side that keeps its length is copied.
std::vector<std::vector<double>> mitchellWeights(std::int32_t source, std::int32_t target)
{
    std::vector<std::vector<double>> weights(static_cast<std::size_t>(target),
                                             std::vector<double>(static_cast<std::size_t>(source), 0.0));
    const double scale = static_cast<double>(source) / target;
    const double stretch = std::max(scale, 1.0);
    for (std::int32_t i = 0; i < target; ++i) {
        auto& row = weights[static_cast<std::size_t>(i)];
        if (source == target) {
            row[static_cast<std::size_t>(i)] = 1;
            continue;
        }
        const double center = (i + 0.5) * scale;
        double total = 0;
        for (std::int32_t j = 0; j < source; ++j)
            total += row[static_cast<std::size_t>(j)] = mitchell((j + 0.5 - center) / stretch);
        for (double& w : row)
            w /= total;
    }
    return weights;
}

// The four-channel reduction in doubles, across then down, rounded to nearest.
Picture mitchellReference(const Picture& source, std::int32_t width, std::int32_t height)
{
    const auto across = mitchellWeights(source.width, width);
    const auto down = mitchellWeights(source.height, height);
    std::vector<double> filtered(static_cast<std::size_t>(source.height) * static_cast<std::size_t>(width) * 4, 0.0);
    for (std::int32_t y = 0; y < source.height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            for (std::int32_t j = 0; j < source.width; ++j)
                for (int c = 0; c < 4; ++c)
                    filtered[(static_cast<std::size_t>(y) * width + x) * 4 + c] +=
                        across[static_cast<std::size_t>(x)][static_cast<std::size_t>(j)] * pixelOf(source, j, y)[c];
    return makePicture(width, height, 4, [&](std::int32_t x, std::int32_t y) {
        Pixel p{};
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (std::int32_t j = 0; j < source.height; ++j)
                sum += down[static_cast<std::size_t>(y)][static_cast<std::size_t>(j)] *
                       filtered[(static_cast<std::size_t>(j) * width + x) * 4 + c];
            p[c] = static_cast<std::uint8_t>(std::clamp(std::floor(sum + 0.5), 0.0, 255.0));
        }
        return p;
    });
}

class MitchellReference : public ::testing::TestWithParam<SizeCase> {};

// Float sums in another order than the reference's round a value near a half either way.
TEST_P(MitchellReference, StaysWithinOneOfThePlainFilter)
{
    const SizeCase& c = GetParam();
    const Picture source = randomPicture(c.fromWidth, c.fromHeight, 4, 23);
    const Picture result = resizePicture(source, c.toWidth, c.toHeight);
    const Picture expected = mitchellReference(source, c.toWidth, c.toHeight);
    ASSERT_EQ(result.pixels.size(), expected.pixels.size());
    int largest = 0;
    for (std::size_t i = 0; i < result.pixels.size(); ++i)
        largest = std::max(largest, std::abs(result.pixels[i] - expected.pixels[i]));
    EXPECT_LE(largest, 1);
}

// A wallpaper's ratio (5120 × 2880 to 1920 × 1080) at a small size, odd widths that leave a
// part of a vector over, reductions of many taps (more than the vector versions unroll, more
// than they take), one side kept, and an enlargement.
INSTANTIATE_TEST_SUITE_P(Picture, MitchellReference,
                         ::testing::Values(SizeCase{4, 160, 90, 60, 34}, SizeCase{4, 97, 61, 41, 29},
                                           SizeCase{4, 33, 17, 32, 16}, SizeCase{4, 300, 200, 7, 5},
                                           SizeCase{4, 1000, 7, 3, 2}, SizeCase{4, 40, 3, 13, 3},
                                           SizeCase{4, 50, 51, 49, 50}, SizeCase{4, 5, 4, 9, 7},
                                           SizeCase{4, 17, 80, 17, 9}, SizeCase{4, 150, 40, 10, 9}),
                         [](const ::testing::TestParamInfo<SizeCase>& param) {
                             const SizeCase& c = param.param;
                             return std::to_string(c.fromWidth) + "x" + std::to_string(c.fromHeight) + "To" +
                                    std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight);
                         });

TEST(PictureResize, AlphaIsFilteredLikeColourNotPremultiplied)
{
    // Colour under fully transparent pixels still counts, as it would for any other channel.
    const Picture source = makePicture(16, 16, 4, [](std::int32_t x, std::int32_t y) {
        const bool red = (x / 4 + y / 4) % 2 == 0;
        return red ? Pixel{255, 0, 0, 0} : Pixel{0, 0, 255, 255};
    });
    Picture colorAsAlpha = source;
    for (std::size_t i = 0; i < colorAsAlpha.pixels.size(); i += 4)
        colorAsAlpha.pixels[i + 3] = colorAsAlpha.pixels[i + 2];
    const Picture result = resizePicture(source, 5, 3);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 5; ++x) {
            const Pixel p = pixelOf(result, x, y);
            EXPECT_EQ(p[3], p[2]);
            EXPECT_NEAR(p[0] + p[2], 255, 2);
        }
}

TEST(PictureResize, UnchangedSideIsNotFiltered)
{
    const Pixel rows[3] = {{10, 10, 10, 10}, {200, 200, 200, 200}, {50, 50, 50, 50}};
    const Picture source = makePicture(40, 3, 4, [&](std::int32_t, std::int32_t y) { return rows[y]; });
    const Picture result = resizePicture(source, 13, 3);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 13; ++x)
            ASSERT_EQ(pixelOf(result, x, y), rows[y]);
}

TEST(PictureResize, PresentSizeLeavesThePictureUntouched)
{
    for (std::int32_t channels : {3, 4}) {
        const Picture source = randomPicture(9, 5, channels, 3);
        const Picture result = resizePicture(source, 9, 5);
        EXPECT_EQ(result.pixels, source.pixels);
    }
}

TEST(PictureResize, EmptyOrImpossibleSizesGiveNoPixels)
{
    const Picture source = randomPicture(9, 5, 3, 5);
    for (const auto& [width, height] :
         std::vector<std::pair<std::int32_t, std::int32_t>>{{800, 0}, {0, 5}, {0, 0}, {-3, 5}, {70000, 70000}}) {
        const Picture result = resizePicture(source, width, height);
        EXPECT_FALSE(result.hasPixels()) << width << " x " << height;
        EXPECT_TRUE(result.pixels.empty());
    }
    Picture malformed = source;
    malformed.pixels.pop_back();
    EXPECT_FALSE(resizePicture(malformed, 4, 2).hasPixels());
}

}  // namespace
}  // namespace tavimo
