// The shaper path's vector loop against its plain loop: the same bytes for every pixel, every
// group size and tail, with light far outside [0, 1] and not a number at all; nothing written
// beyond the pixels it was given, and no fourth byte touched.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "picture/colour_shaper.h"

namespace tavimo::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The seeds are fixed, so a failure comes back with the same tables on every run. Input light lies
// between -0.5 and 1.5, well past both ends of the range, and the first rows hold the extremes.
std::unique_ptr<ShaperTables> hostileTables()
{
    auto tables = std::make_unique<ShaperTables>();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> light(-0.5f, 1.5f);
    const float extremes[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1e30f,
                              -1e30f,
                              0.0f,
                              1.0f,
                              1e-30f};
    // Rows 0 to 7 take the extremes, shifted by one for each c: row 0 holds NaN, infinity, minus
    // infinity and 1e30, row 7 holds 1e-30, NaN, infinity and minus infinity. Roughly one random
    // pixel in eleven has a colour byte below 8, so the long run of 4099 pixels meets these rows
    // many times.
    for (auto& channel : tables->input)
        for (std::size_t v = 0; v < 256; ++v)
            for (int c = 0; c < 4; ++c)
                channel[v][c] = v < std::size(extremes) ? extremes[(v + c) % std::size(extremes)] : light(random);
    // Neighbouring entries are unrelated random bytes, so an index that is off by even one nearly
    // always changes the result.
    for (auto& channel : tables->output)
        for (auto& entry : channel)
            entry = static_cast<std::uint8_t>(random());
    return tables;
}

Bytes randomPixels(std::size_t bytes, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes pixels(bytes);
    for (auto& byte : pixels)
        byte = static_cast<std::uint8_t>(random());
    return pixels;
}

TEST(ColourShaper, VectorLoopGivesThePlainLoopsBytes)
{
    const auto tables = hostileTables();
    constexpr std::size_t kGuard = 8;
    for (int channels : {3, 4})
        for (std::size_t count : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 4099u}) {
            const std::size_t bytes = count * static_cast<std::size_t>(channels);
            const Bytes original = randomPixels(bytes + kGuard, static_cast<unsigned>(count * channels));
            Bytes vector = original, plain = original;
            convertWithShaper(*tables, vector.data(), count, channels);
            convertWithShaperPlain(*tables, plain.data(), count, channels);
            ASSERT_EQ(vector, plain) << count << " pixels of " << channels;
            // Comparing the two results is not enough here: both loops could overrun in the same
            // way and still agree, so the guard bytes are held against the original.
            for (std::size_t i = bytes; i < bytes + kGuard; ++i)
                ASSERT_EQ(vector[i], original[i]) << "written beyond the pixels, " << count << " of " << channels;
            // Alpha is compared with the original for the same reason.
            if (channels == 4) {
                for (std::size_t i = 3; i < bytes; i += 4)
                    ASSERT_EQ(vector[i], original[i]) << "alpha of pixel " << i / 4;
            }
        }
}

// Light at or beyond the ends reads the ends of the output tables: black below the darkest step
// (and for NaN), white from 1 up.
TEST(ColourShaper, LightOutsideTheRangeReadsTheTableEnds)
{
    auto tables = std::make_unique<ShaperTables>();
    const float lights[] = {-1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(),
                            1.0f,  7.0f, std::numeric_limits<float>::infinity()};
    for (auto& channel : tables->input)
        for (auto& row : channel)
            for (float& value : row)
                value = 0.0f;
    for (std::size_t v = 0; v < std::size(lights); ++v)
        for (int c = 0; c < 3; ++c)
            tables->input[0][v][c] = lights[v];
    // Every entry between the ends is 128, so a light that lands anywhere but on the first or last
    // entry shows up at once.
    for (auto& channel : tables->output) {
        std::fill(std::begin(channel), std::end(channel), 128);
        channel[0] = 1;
        channel[kShaperOutputEntries - 1] = 254;
    }
    Bytes pixels;
    // Pixel v is (v, 0, 0): its first byte picks the row holding lights[v], and the other two pick
    // rows of zeros that add nothing.
    for (std::size_t v = 0; v < std::size(lights); ++v)
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(v), 0, 0});
    Bytes plain = pixels;
    convertWithShaper(*tables, pixels.data(), std::size(lights), 3);
    convertWithShaperPlain(*tables, plain.data(), std::size(lights), 3);
    // The first three pixels (-1, 0 and NaN) read entry 0, which is 1; the last three (1, 7 and
    // infinity) read the last entry, which is 254.
    const Bytes expected{1, 1, 1, 1, 1, 1, 1, 1, 1, 254, 254, 254, 254, 254, 254, 254, 254, 254};
    EXPECT_EQ(pixels, expected);
    EXPECT_EQ(plain, expected);
}

}  // namespace
}  // namespace tavimo::picture
