#pragma once
// The horizontal passes of the two reductions: one target row made from one row of vertical
// sums. Each pass has a plain loop and vector versions for SSE2 (every x86-64 CPU) and AVX2,
// and runs the best one the CPU has. The area pass gives the same pixels in every version;
// the Mitchell pass rounds its float sums as the plain loop does, within 1 of it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/reduction_taps.h"

namespace tavimo::picture {

enum class Simd { None, Sse2, Avx2 };

// The best vector version this CPU runs; None where there is none.
Simd bestSimd();

// Elements after the last of a row of vertical sums that a pass may read and ignore: a
// vector load of the last pixel reaches into them.
inline constexpr std::size_t kRowPadding = 4;

// Area averaging across a row of 3-channel vertical sums: each target pixel the exact
// average of the source area it stands for, rounded to nearest with halves up.
class AreaRowPass {
public:
    // The vertical weights of each target row add up to sourceHeight, so no sum exceeds
    // 255 × sourceHeight.
    AreaRowPass(std::int32_t sourceWidth, std::int32_t targetWidth, std::int32_t sourceHeight);

    // sums: sourceWidth × 3 values, then kRowPadding readable ones; out: targetWidth × 3 bytes.
    void run(std::uint8_t* out, const std::uint32_t* sums, Simd simd) const;
    // Sums too large for 32 bits: the plain loop only.
    void run(std::uint8_t* out, const std::uint64_t* sums) const;

private:
    Taps<std::uint32_t> taps_;    // uniform: taps_.count[x] is the same for every x
    std::vector<double> weights_;  // taps_.weights as doubles, for the vector versions
    std::int32_t width_;
    double inverse_;
    double nudge_;
    bool narrowTotals_;  // every target's sum fits 32 bits, which is quicker
    bool vectorsExact_;  // the sums fit signed 32 bits and every total a double's mantissa
};

// Mitchell–Netravali across a row of 4-channel float vertical sums.
class MitchellRowPass {
public:
    MitchellRowPass(std::int32_t sourceWidth, std::int32_t targetWidth);

    // sums: sourceWidth × 4 values, then kRowPadding readable ones; out: targetWidth × 4 bytes.
    void run(std::uint8_t* out, const float* sums, Simd simd) const;

private:
    Taps<float> taps_;  // uniform
    std::int32_t width_;
};

}  // namespace tavimo::picture
