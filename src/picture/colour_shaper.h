#pragma once
// The fast conversion between two matrix/curve ("shaper") profiles: a curve per input channel as
// a table from 8-bit values to linear light, one 3×3 matrix from source to destination light,
// clipping, and a table per output channel back to 8-bit values. Plain C++, no colour engine.

#include <cstddef>
#include <cstdint>

namespace tavimo::picture {

// The output tables are indexed by linear light v in [0, 1] through min(65536 v, 3840 + 4096 v):
// steps of 1/65536 below 1/16, where curves with a pure power law are steepest, and 1/4096 above.
inline constexpr float kShaperFineScale = 65536.0f;
inline constexpr float kShaperCoarseStart = 3840.0f;
inline constexpr float kShaperCoarseRatio = 1.0f / 16.0f;  // coarse steps per fine step
inline constexpr std::size_t kShaperOutputEntries = 3840 + 4096 + 1;

// The linear light that output table entry `index` stands for.
double shaperOutputLight(std::size_t index);

struct ShaperTables {
    float input[3][256];  // 8-bit value → linear light, one table per input channel
    // Row-major, destination light from source light, scaled by kShaperFineScale. A grey source
    // has its weights in the first column and zeros in the others.
    float matrix[9];
    std::uint8_t output[3][kShaperOutputEntries];  // linear light (by the index above) → 8 bits
};

// Converts `count` pixels of `channels` (3 or 4) bytes in place; a fourth byte is not touched.
void convertWithShaper(const ShaperTables& tables, std::uint8_t* pixels, std::size_t count, int channels);

}  // namespace tavimo::picture
