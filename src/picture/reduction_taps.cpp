/*
 * Works out, for each index along one side of the target, which source indices feed it and with
 * what weight. Both builders append each target's weights to one shared list and record the run's
 * start, length and offset, so runs may differ in length. uniformTaps takes such a result, with
 * the same source length it was built for, and lays it out again with one fixed stride.
 */
#include "picture/reduction_taps.h"

#include <algorithm>
#include <cmath>

namespace tavimo::picture {

namespace {

// Mitchell–Netravali with B = C = 1/3.
double mitchell(double x)
{
    constexpr double B = 1.0 / 3.0;
    constexpr double C = 1.0 / 3.0;
    x = std::fabs(x);
    if (x < 1.0)
        return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
    // Both pieces give 1/18 at x = 1, so the curve has no step there. This one dips below zero
    // (about −0.035 at 1.5), so weighted sums can leave 0…255.
    if (x < 2.0)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
    return 0.0;
}

}  // namespace

Taps<std::uint32_t> areaTaps(std::int32_t source, std::int32_t target)
{
    Taps<std::uint32_t> taps;
    taps.first.resize(static_cast<std::size_t>(target));
    taps.count.resize(static_cast<std::size_t>(target));
    taps.weightsAt.resize(static_cast<std::size_t>(target));
    const auto s = static_cast<std::uint64_t>(source);
    const auto t = static_cast<std::uint64_t>(target);
    for (std::uint64_t i = 0; i < t; ++i) {
        const std::uint64_t begin = i * s;
        const std::uint64_t end = begin + s;
        // For 5 to 2, target 0 spans units 0 to 5 and takes sources 0, 1, 2 with weights 2, 2, 1;
        // target 1 takes 2, 3, 4 with 1, 2, 2.
        const std::uint64_t firstSource = begin / t;
        // end is exclusive: without the −1, a source pixel starting exactly there would join with
        // weight 0, and for the last target it would lie past the source.
        const std::uint64_t lastSource = (end - 1) / t;
        taps.first[i] = static_cast<std::int32_t>(firstSource);
        taps.count[i] = static_cast<std::int32_t>(lastSource - firstSource + 1);
        taps.weightsAt[i] = taps.weights.size();
        for (std::uint64_t j = firstSource; j <= lastSource; ++j) {
            const std::uint64_t overlap = std::min(end, (j + 1) * t) - std::max(begin, j * t);
            taps.weights.push_back(static_cast<std::uint32_t>(overlap));
        }
    }
    return taps;
}

// The kernel reaches 2 source pixels each side at scale 1 and is stretched by the reduction
// factor; each target's weights are normalised to a sum of 1, which also keeps the edges
// right where the kernel is cut off. A side that keeps its length is left alone: the filter
// does not interpolate (its weight at ±1 is not 0) and would blur it.
Taps<float> mitchellTaps(std::int32_t source, std::int32_t target)
{
    Taps<float> taps;
    taps.first.resize(static_cast<std::size_t>(target));
    taps.count.resize(static_cast<std::size_t>(target));
    taps.weightsAt.resize(static_cast<std::size_t>(target));
    if (source == target) {
        for (std::int32_t i = 0; i < target; ++i) {
            taps.first[static_cast<std::size_t>(i)] = i;
            taps.count[static_cast<std::size_t>(i)] = 1;
            taps.weightsAt[static_cast<std::size_t>(i)] = static_cast<std::size_t>(i);
        }
        taps.weights.assign(static_cast<std::size_t>(target), 1.0f);
        return taps;
    }
    const double scale = static_cast<double>(source) / target;
    // A target longer than the source has a scale below 1; the kernel then keeps its own width.
    const double stretch = std::max(scale, 1.0);
    const double support = 2.0 * stretch;
    std::vector<double> raw;
    for (std::int32_t i = 0; i < target; ++i) {
        // Pixel j covers j to j + 1 with its centre at j + 0.5, so for 4 to 2 the target centres
        // fall at 1 and 3.
        const double center = (i + 0.5) * scale;
        const auto lo = static_cast<std::int32_t>(std::max(0.0, std::floor(center - support)));
        const auto hi = static_cast<std::int32_t>(std::min<double>(source - 1, std::ceil(center + support)));
        raw.clear();
        double sum = 0;
        for (std::int32_t j = lo; j <= hi; ++j) {
            const double w = mitchell((j + 0.5 - center) / stretch);
            raw.push_back(w);
            sum += w;
        }
        // Drop the zero weights at both ends of the window.
        std::size_t from = 0;
        std::size_t to = raw.size();
        // The + 1 in both loops keeps at least one tap, even if every weight is zero.
        while (from + 1 < to && raw[from] == 0.0)
            ++from;
        while (to > from + 1 && raw[to - 1] == 0.0)
            --to;
        taps.first[static_cast<std::size_t>(i)] = lo + static_cast<std::int32_t>(from);
        taps.count[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(to - from);
        taps.weightsAt[static_cast<std::size_t>(i)] = taps.weights.size();
        for (std::size_t k = from; k < to; ++k)
            taps.weights.push_back(static_cast<float>(sum != 0.0 ? raw[k] / sum : 1.0));
    }
    return taps;
}

template <typename Weight>
Taps<Weight> uniformTaps(Taps<Weight> taps, std::int32_t source)
{
    const std::int32_t most = taps.count.empty() ? 0 : *std::max_element(taps.count.begin(), taps.count.end());
    Taps<Weight> uniform;
    uniform.first.resize(taps.first.size());
    uniform.count.assign(taps.count.size(), most);
    uniform.weightsAt.resize(taps.first.size());
    uniform.weights.assign(taps.first.size() * static_cast<std::size_t>(most), Weight{0});
    for (std::size_t i = 0; i < taps.first.size(); ++i) {
        // For 5 to 3 the counts are 2, 3, 2. The last target starts at 3, where three taps would
        // overrun, so it starts at 2 and its weights become 0, 2, 3. No run is longer than the
        // source, so first stays at 0 or above.
        const std::int32_t first = std::min(taps.first[i], source - most);
        const std::size_t shift = static_cast<std::size_t>(taps.first[i] - first);
        uniform.first[i] = first;
        uniform.weightsAt[i] = i * static_cast<std::size_t>(most);
        std::copy_n(&taps.weights[taps.weightsAt[i]], taps.count[i], &uniform.weights[uniform.weightsAt[i] + shift]);
    }
    return uniform;
}

// The header declares these two instantiations extern, so they must be emitted here; another
// weight type would need its own pair of lines.
template Taps<std::uint32_t> uniformTaps(Taps<std::uint32_t>, std::int32_t);
template Taps<float> uniformTaps(Taps<float>, std::int32_t);

}  // namespace tavimo::picture
