#pragma once
// The passes of the two reductions that run in vectors. Area averaging: one target row made
// from one row of vertical sums. Mitchell: each source row filtered across once, then the
// target rows made from those. Each pass has a plain loop and vector versions for SSE2 (every
// x86-64 CPU) and AVX2, and runs the best one the CPU has. The area pass gives the same
// pixels in every version; the Mitchell passes round as the plain loops do, within 1 of them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/reduction_taps.h"

namespace tavimo::picture {

enum class Simd { None, Sse2, Avx2 };

// The best vector version this CPU runs; None where there is none.
Simd bestSimd();

// Elements after the last of a row that a pass may read and ignore: a vector load of the
// last pixel, or the zero-weighted tap that evens out the Mitchell taps, reaches into them.
// They must hold finite numbers.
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
    Taps<std::uint32_t> taps_;     // uniform: taps_.count[x] is the same for every x
    std::vector<double> weights_;  // taps_.weights as doubles, for the vector versions
    std::int32_t width_;
    double inverse_;
    double nudge_;
    bool narrowTotals_;  // every target's sum fits 32 bits, which is quicker
    bool vectorsExact_;  // the sums fit signed 32 bits and every total a double's mantissa
};

// Mitchell–Netravali across one source row of 4 channels, in floats: each target pixel's
// weighted sum, not yet rounded, for the vertical pass to add up.
class MitchellRowPass {
public:
    MitchellRowPass(std::int32_t sourceWidth, std::int32_t targetWidth);

    // row: sourceWidth × 4 values, then kRowPadding readable ones; out: targetWidth × 4 values.
    void run(float* out, const float* row, Simd simd) const;

private:
    Taps<float> taps_;  // uniform
    // For the vector versions: the taps of each target pixel made an even number with a zero
    // weight, so that AVX2 takes two source pixels a step, and each weight repeated for the
    // four channels, so that a step loads its weights instead of spreading them. Only up to
    // kMostWideTaps (reductions up to about 15:1): the repeated weights take four times the
    // memory of the taps, and a reduction of more taps is rare and runs the plain loop, which
    // takes a pixel's four channels in one vector too.
    static constexpr std::int32_t kMostWideTaps = 64;
    std::int32_t evenTaps_;
    std::vector<float> wideWeights_;
    std::int32_t width_;
};

// n bytes as n floats, for the Mitchell row pass.
void widenRow(float* out, const std::uint8_t* in, std::size_t n, Simd simd);

// The vertical Mitchell pass over rows the row pass made: out[i] is Σ weights[k] × rows[k][i]
// over count rows, plus 0.5, clamped to 0…255 and truncated. Rounding differs between the
// versions by float error only, so their bytes are within 1 of each other.
void blendRows(std::uint8_t* out, const float* const* rows, const float* weights, std::size_t count, std::size_t n,
               Simd simd);

}  // namespace tavimo::picture
