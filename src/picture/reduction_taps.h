#pragma once
// The weights of one direction of a separable reduction: for each target index, the run of
// source indices it draws from and how much each counts.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavimo::picture {

template <typename Weight>
struct Taps {
    std::vector<std::int32_t> first;     // first source index
    std::vector<std::int32_t> count;     // number of source indices
    std::vector<std::size_t> weightsAt;  // offset of the target's weights in `weights`
    std::vector<Weight> weights;
};

// Area averaging in exact integers. Lengths are measured in units of 1/(source × target) of
// the whole side: a source pixel is `target` units long, a target pixel `source` units, so
// every overlap is a whole number and each target's weights add up to `source`.
Taps<std::uint32_t> areaTaps(std::int32_t source, std::int32_t target);

// Mitchell–Netravali (B = C = 1/3), stretched by the reduction factor, each target's weights
// normalised to a sum of 1. A side that keeps its length gets one weight of 1 per target.
Taps<float> mitchellTaps(std::int32_t source, std::int32_t target);

// The same taps, each target given the same number of them (the most any has), padded with
// zero weights and moved left where they would reach past the end: the horizontal passes then
// run loops of one length. Zero weights change no sum.
template <typename Weight>
Taps<Weight> uniformTaps(Taps<Weight> taps, std::int32_t source);

extern template Taps<std::uint32_t> uniformTaps(Taps<std::uint32_t>, std::int32_t);
extern template Taps<float> uniformTaps(Taps<float>, std::int32_t);

}  // namespace tavimo::picture
