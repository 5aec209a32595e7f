// The vector versions of the horizontal passes against the plain loops they stand in for: the
// area pass must give the very same bytes, the Mitchell pass bytes within 1, on sizes and
// ratios that put the last pixel, the padding and the largest sums to work.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "picture/row_passes.h"

namespace tavimo {
namespace {

using picture::Simd;

std::vector<Simd> vectorVersions()
{
    std::vector<Simd> versions;
    if (picture::bestSimd() != Simd::None)
        versions.push_back(Simd::Sse2);
    if (picture::bestSimd() == Simd::Avx2)
        versions.push_back(Simd::Avx2);
    return versions;
}

const char* nameOf(Simd simd)
{
    return simd == Simd::Avx2 ? "AVX2" : simd == Simd::Sse2 ? "SSE2" : "plain";
}

// Bytes beyond the row that no version may touch.
constexpr std::size_t kGuard = 8;
constexpr std::uint8_t kGuardByte = 0xA5;

struct RowCase {
    std::int32_t sourceWidth, targetWidth, sourceHeight;
};

class AreaRowPassVectors : public ::testing::TestWithParam<RowCase> {};

TEST_P(AreaRowPassVectors, GiveThePlainLoopsBytes)
{
    const RowCase& c = GetParam();
    const picture::AreaRowPass pass(c.sourceWidth, c.targetWidth, c.sourceHeight);
    const auto most = static_cast<std::uint32_t>(std::min<std::uint64_t>(255ull * c.sourceHeight, UINT32_MAX));
    std::mt19937 random(static_cast<unsigned>(c.sourceWidth * 31 + c.targetWidth));
    const std::size_t n = static_cast<std::size_t>(c.sourceWidth) * 3;
    std::vector<std::uint32_t> sums(n + picture::kRowPadding);
    const std::size_t outBytes = static_cast<std::size_t>(c.targetWidth) * 3;
    for (int row = 0; row < 24; ++row) {
        // Random sums, then rows at both ends of the range, then small values whose averages
        // land on exact halves more often.
        for (std::size_t i = 0; i < n; ++i) {
            switch (row) {
            case 0: sums[i] = most; break;
            case 1: sums[i] = 0; break;
            case 2: sums[i] = i % 2 ? most : 0; break;
            default:
                sums[i] = row % 3 ? std::uniform_int_distribution<std::uint32_t>(0, most)(random)
                                  : static_cast<std::uint32_t>(c.sourceHeight) *
                                        std::uniform_int_distribution<std::uint32_t>(0, 3)(random);
            }
        }
        std::vector<std::uint8_t> expected(outBytes + kGuard, kGuardByte);
        pass.run(expected.data(), sums.data(), Simd::None);
        for (const Simd simd : vectorVersions()) {
            std::vector<std::uint8_t> got(outBytes + kGuard, kGuardByte);
            pass.run(got.data(), sums.data(), simd);
            ASSERT_TRUE(got == expected) << nameOf(simd) << ", row " << row;
        }
        ASSERT_TRUE(std::all_of(expected.begin() + static_cast<std::ptrdiff_t>(outBytes), expected.end(),
                                [](std::uint8_t b) { return b == kGuardByte; }));
    }
}

// Widths from a single pixel to a photo's, ratios from 1 (only the height reduced) to
// hundreds, taps from 1 to many, and sums up to the largest the vector versions take.
INSTANTIATE_TEST_SUITE_P(Picture, AreaRowPassVectors,
                         ::testing::Values(RowCase{1, 1, 2}, RowCase{2, 1, 1}, RowCase{3, 2, 5}, RowCase{5, 5, 3},
                                           RowCase{7, 3, 7}, RowCase{8, 3, 9}, RowCase{33, 32, 2},
                                           RowCase{97, 41, 61}, RowCase{300, 7, 200}, RowCase{1000, 3, 1000},
                                           RowCase{64, 1, 64}, RowCase{2250, 1620, 1500}, RowCase{3000, 1620, 2000},
                                           RowCase{5120, 1920, 2880}, RowCase{4001, 1999, 8421504},
                                           RowCase{41, 13, 8421505}, RowCase{17, 9, 16843009}),
                         [](const ::testing::TestParamInfo<RowCase>& param) {
                             const RowCase& c = param.param;
                             return std::to_string(c.sourceWidth) + "To" + std::to_string(c.targetWidth) + "Height" +
                                    std::to_string(c.sourceHeight);
                         });

class MitchellRowPassVectors : public ::testing::TestWithParam<RowCase> {};

TEST_P(MitchellRowPassVectors, StayWithinOneOfThePlainLoop)
{
    const RowCase& c = GetParam();
    const picture::MitchellRowPass pass(c.sourceWidth, c.targetWidth);
    std::mt19937 random(static_cast<unsigned>(c.sourceWidth * 17 + c.targetWidth));
    const std::size_t n = static_cast<std::size_t>(c.sourceWidth) * 4;
    std::vector<float> sums(n + picture::kRowPadding);
    const std::size_t outBytes = static_cast<std::size_t>(c.targetWidth) * 4;
    for (int row = 0; row < 16; ++row) {
        // Vertical sums of bytes: 0…255 and, from the negative lobes, somewhat beyond.
        for (std::size_t i = 0; i < n; ++i)
            sums[i] = row == 0 ? 255.0f : std::uniform_real_distribution<float>(-40.0f, 295.0f)(random);
        std::vector<std::uint8_t> expected(outBytes + kGuard, kGuardByte);
        pass.run(expected.data(), sums.data(), Simd::None);
        for (const Simd simd : vectorVersions()) {
            std::vector<std::uint8_t> got(outBytes + kGuard, kGuardByte);
            pass.run(got.data(), sums.data(), simd);
            for (std::size_t i = 0; i < outBytes; ++i)
                ASSERT_LE(std::abs(got[i] - expected[i]), 1) << nameOf(simd) << ", row " << row << ", byte " << i;
            ASSERT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(outBytes), got.end(),
                                   expected.begin() + static_cast<std::ptrdiff_t>(outBytes)))
                << nameOf(simd) << " wrote past the row";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Picture, MitchellRowPassVectors,
                         ::testing::Values(RowCase{1, 1, 1}, RowCase{2, 1, 1}, RowCase{3, 2, 1}, RowCase{5, 5, 1},
                                           RowCase{9, 4, 1}, RowCase{40, 13, 1}, RowCase{97, 41, 1},
                                           RowCase{300, 7, 1}, RowCase{5120, 1920, 1}, RowCase{4000, 1439, 1}),
                         [](const ::testing::TestParamInfo<RowCase>& param) {
                             return std::to_string(param.param.sourceWidth) + "To" +
                                    std::to_string(param.param.targetWidth);
                         });

}  // namespace
}  // namespace tavimo
