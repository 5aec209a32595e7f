#pragma once
// The fast conversion between two matrix/curve ("shaper") profiles: a curve per input channel as
// a table from 8-bit values to linear light, one 3×3 matrix from source to destination light,
// clipping, and a table per output channel back to 8-bit values. Plain C++, no colour engine.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tavimo {
class ColourConversion;
}

namespace tavimo::picture {

// The output tables are indexed by the bit pattern of linear light as a float, clipped to
// [2^-24, 1]: its exponent and the top nine bits of its mantissa, 512 steps per octave. The steps
// are finest in the dark, where curves with a pure power law are steepest, and none is worth more
// than a tenth of an 8-bit level; the index costs a shift and a subtraction, no arithmetic on
// the light.
inline constexpr float kShaperDarkest = 0x1p-24f;
inline constexpr int kShaperIndexShift = 23 - 9;  // float mantissa bits minus the bits kept
inline constexpr std::uint32_t kShaperFirstKey = std::bit_cast<std::uint32_t>(kShaperDarkest) >> kShaperIndexShift;
inline constexpr std::uint32_t kShaperLastKey = std::bit_cast<std::uint32_t>(1.0f) >> kShaperIndexShift;
inline constexpr std::size_t kShaperOutputEntries = kShaperLastKey - kShaperFirstKey + 1;

// The linear light, in [0, 1], that output table entry `index` stands for: black for the first,
// white for the last, the middle of its step for the others.
double shaperOutputLight(std::size_t index);

struct ShaperTables {
    // For each input channel and 8-bit value: the destination's red, green and blue light that
    // this channel contributes (its curve times its column of the matrix), and a zero. A pixel's
    // light is the sum of its three entries. A grey source has its contributions in the first
    // table and zeros in the others.
    alignas(16) float input[3][256][4];
    std::uint8_t output[3][kShaperOutputEntries];  // linear light (by the key above) → 8 bits
};

// Converts `count` pixels of `channels` (3 or 4) bytes in place; a fourth byte is not touched.
void convertWithShaper(const ShaperTables& tables, std::uint8_t* pixels, std::size_t count, int channels);
// The same one pixel at a time in plain C++, as on architectures without the vector version;
// gives the same bytes.
void convertWithShaperPlain(const ShaperTables& tables, std::uint8_t* pixels, std::size_t count, int channels);

// Whether a conversion from colourConversion takes this path rather than Little CMS's own
// transform; for tests and the benchmark.
bool usesShaper(const ColourConversion& conversion);

}  // namespace tavimo::picture
