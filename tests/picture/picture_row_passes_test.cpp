// The vector versions of the reduction passes against the plain loops they stand in for: the
// area pass must give the very same bytes, the Mitchell passes sums within float error and
// bytes within 1, on sizes and ratios that put the last pixel, the padding and the largest
// sums to work.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
                                           RowCase{7, 3, 7}, RowCase{8, 3, 9}, RowCase{33, 32, 2}, RowCase{97, 41, 61},
                                           RowCase{300, 7, 200}, RowCase{1000, 3, 1000}, RowCase{64, 1, 64},
                                           RowCase{2250, 1620, 1500}, RowCase{3000, 1620, 2000},
                                           RowCase{5120, 1920, 2880}, RowCase{4001, 1999, 8421504},
                                           RowCase{41, 13, 8421505}, RowCase{17, 9, 16843009}),
                         [](const ::testing::TestParamInfo<RowCase>& param) {
                             const RowCase& c = param.param;
                             return std::to_string(c.sourceWidth) + "To" + std::to_string(c.targetWidth) + "Height" +
                                    std::to_string(c.sourceHeight);
                         });

class MitchellRowPassVectors : public ::testing::TestWithParam<RowCase> {};

// The vector versions add the same products in another order (AVX2 also fuses them), so
// their sums stay within float error of the plain loop's.
TEST_P(MitchellRowPassVectors, StayWithinFloatErrorOfThePlainLoop)
{
    const RowCase& c = GetParam();
    const picture::MitchellRowPass pass(c.sourceWidth, c.targetWidth);
    std::mt19937 random(static_cast<unsigned>(c.sourceWidth * 17 + c.targetWidth));
    const std::size_t n = static_cast<std::size_t>(c.sourceWidth) * 4;
    std::vector<float> row(n + picture::kRowPadding);
    const std::size_t outFloats = static_cast<std::size_t>(c.targetWidth) * 4;
    constexpr float kGuardFloat = -12345.0f;
    for (int trial = 0; trial < 16; ++trial) {
        for (std::size_t i = 0; i < n; ++i)
            row[i] = trial == 0 ? 255.0f : static_cast<float>(std::uniform_int_distribution<int>(0, 255)(random));
        std::vector<float> expected(outFloats + kGuard, kGuardFloat);
        pass.run(expected.data(), row.data(), Simd::None);
        for (const Simd simd : vectorVersions()) {
            std::vector<float> got(outFloats + kGuard, kGuardFloat);
            pass.run(got.data(), row.data(), simd);
            for (std::size_t i = 0; i < outFloats; ++i)
                ASSERT_NEAR(got[i], expected[i], 1e-3) << nameOf(simd) << ", trial " << trial << ", value " << i;
            ASSERT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(outFloats), got.end(),
                                    [](float v) { return v == kGuardFloat; }))
                << nameOf(simd) << " wrote past the row";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Picture, MitchellRowPassVectors,
                         ::testing::Values(RowCase{1, 1, 1}, RowCase{2, 1, 1}, RowCase{3, 2, 1}, RowCase{5, 5, 1},
                                           RowCase{9, 4, 1}, RowCase{40, 13, 1}, RowCase{97, 41, 1}, RowCase{60, 13, 1},
                                           RowCase{150, 10, 1}, RowCase{300, 7, 1}, RowCase{5120, 1920, 1},
                                           RowCase{4000, 1439, 1}),
                         [](const ::testing::TestParamInfo<RowCase>& param) {
                             return std::to_string(param.param.sourceWidth) + "To" +
                                    std::to_string(param.param.targetWidth);
                         });

struct BlendCase {
    std::size_t rows, values;
};

class MitchellBlendVectors : public ::testing::TestWithParam<BlendCase> {};

// The vertical pass: bytes within 1 of the plain loop, nothing written past the row; and the
// widening of bytes to floats on the same lengths, exact.
TEST_P(MitchellBlendVectors, StayWithinOneOfThePlainLoop)
{
    const BlendCase& c = GetParam();
    std::mt19937 random(static_cast<unsigned>(c.rows * 131 + c.values));
    std::vector<std::vector<float>> rows(c.rows, std::vector<float>(c.values));
    std::vector<const float*> rowPointers;
    for (auto& row : rows) {
        // Filtered across: 0…255 and, from the negative lobes, somewhat beyond.
        for (float& value : row)
            value = std::uniform_real_distribution<float>(-40.0f, 295.0f)(random);
        rowPointers.push_back(row.data());
    }
    std::vector<float> weights(c.rows);
    float total = 0;
    for (float& weight : weights)
        total += weight = std::uniform_real_distribution<float>(-0.1f, 1.0f)(random);
    for (float& weight : weights)
        weight /= total;
    std::vector<std::uint8_t> expected(c.values + kGuard, kGuardByte);
    picture::blendRows(expected.data(), rowPointers.data(), weights.data(), c.rows, c.values, Simd::None);
    const std::vector<std::uint8_t> bytes(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(c.values));
    std::vector<float> plainWide(c.values);
    picture::widenRow(plainWide.data(), bytes.data(), c.values, Simd::None);
    for (std::size_t i = 0; i < c.values; ++i)
        ASSERT_EQ(plainWide[i], static_cast<float>(bytes[i]));
    for (const Simd simd : vectorVersions()) {
        std::vector<std::uint8_t> got(c.values + kGuard, kGuardByte);
        picture::blendRows(got.data(), rowPointers.data(), weights.data(), c.rows, c.values, simd);
        for (std::size_t i = 0; i < c.values; ++i)
            ASSERT_LE(std::abs(got[i] - expected[i]), 1) << nameOf(simd) << ", byte " << i;
        ASSERT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(c.values), got.end(),
                               expected.begin() + static_cast<std::ptrdiff_t>(c.values)))
            << nameOf(simd) << " wrote past the row";
        std::vector<float> wide(c.values + kGuard, -1.0f);
        picture::widenRow(wide.data(), bytes.data(), c.values, simd);
        ASSERT_TRUE(std::equal(plainWide.begin(), plainWide.end(), wide.begin())) << nameOf(simd);
        ASSERT_EQ(wide[c.values], -1.0f) << nameOf(simd) << " widened past the row";
    }
}

// Lengths around the vector widths (4, 8, 16, 32 values) and a wide row; one row to many.
INSTANTIATE_TEST_SUITE_P(Picture, MitchellBlendVectors,
                         ::testing::Values(BlendCase{1, 4}, BlendCase{2, 8}, BlendCase{3, 12}, BlendCase{5, 28},
                                           BlendCase{4, 32}, BlendCase{11, 36}, BlendCase{7, 68}, BlendCase{12, 7680},
                                           BlendCase{41, 100}),
                         [](const ::testing::TestParamInfo<BlendCase>& param) {
                             return std::to_string(param.param.rows) + "RowsOf" + std::to_string(param.param.values);
                         });

}  // namespace
}  // namespace tavimo
