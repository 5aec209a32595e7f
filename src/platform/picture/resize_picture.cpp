// Smooth reduction. Both filters are separable: the weights of each direction are computed
// once per call, then every target row is made by a vertical pass over the source rows it
// needs (into one wide accumulator row) followed by a horizontal pass over that row. Nothing
// is allocated per pixel or per row.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/picture.h"
#include "platform/picture/checked.h"

namespace tavimo {

namespace {

using picture::pictureBytes;

// For each target index, the run of source indices it draws from and their weights.
template <typename Weight>
struct Taps {
    std::vector<std::int32_t> first;      // first source index
    std::vector<std::int32_t> count;      // number of source indices
    std::vector<std::size_t> weightsAt;   // offset of the target's weights in `weights`
    std::vector<Weight> weights;
};

// Area averaging in exact integers. Lengths are measured in units of 1/(source × target) of
// the whole side: a source pixel is `target` units long, a target pixel `source` units, so
// every overlap is a whole number and each target's weights add up to `source`.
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
        const std::uint64_t firstSource = begin / t;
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

// Mitchell–Netravali with B = C = 1/3.
double mitchell(double x)
{
    constexpr double B = 1.0 / 3.0;
    constexpr double C = 1.0 / 3.0;
    x = std::fabs(x);
    if (x < 1.0)
        return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
    if (x < 2.0)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
    return 0.0;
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
    const double stretch = std::max(scale, 1.0);
    const double support = 2.0 * stretch;
    std::vector<double> raw;
    for (std::int32_t i = 0; i < target; ++i) {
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

// The hot loops, built also for AVX2 on x86-64 and picked at run time by the CPU.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define TAVIMO_HOT_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define TAVIMO_HOT_LOOP
#endif

// sum[i] += w0 × a[i] + w1 × b[i]: two source rows per pass over the accumulator row.
template <typename Sum, typename Weight>
inline void addTwoRows(Sum* sum, const std::uint8_t* a, const std::uint8_t* b, std::size_t n, Weight w0, Weight w1)
{
    for (std::size_t i = 0; i < n; ++i)
        sum[i] += w0 * static_cast<Sum>(a[i]) + w1 * static_cast<Sum>(b[i]);
}

template <typename Sum, typename Weight>
inline void addRow(Sum* sum, const std::uint8_t* a, std::size_t n, Weight w)
{
    for (std::size_t i = 0; i < n; ++i)
        sum[i] += w * static_cast<Sum>(a[i]);
}

// The vertical pass of one target row: the weighted sum of its source rows.
template <typename Sum, typename Weight>
inline void sumRows(Sum* sum, std::size_t n, const Picture& src, std::int32_t first, std::int32_t count,
                    const Weight* weights)
{
    std::fill(sum, sum + n, Sum{0});
    auto row = [&](std::int32_t k) { return src.pixels.data() + static_cast<std::size_t>(first + k) * n; };
    std::int32_t k = 0;
    for (; k + 1 < count; k += 2)
        addTwoRows(sum, row(k), row(k + 1), n, static_cast<Sum>(weights[k]), static_cast<Sum>(weights[k + 1]));
    if (k < count)
        addRow(sum, row(k), n, static_cast<Sum>(weights[k]));
}

TAVIMO_HOT_LOOP void sumRowsU32(std::uint32_t* sum, std::size_t n, const Picture& src, std::int32_t first,
                                std::int32_t count, const std::uint32_t* weights)
{
    sumRows(sum, n, src, first, count, weights);
}

TAVIMO_HOT_LOOP void sumRowsU64(std::uint64_t* sum, std::size_t n, const Picture& src, std::int32_t first,
                                std::int32_t count, const std::uint32_t* weights)
{
    sumRows(sum, n, src, first, count, weights);
}

TAVIMO_HOT_LOOP void sumRowsFloat(float* sum, std::size_t n, const Picture& src, std::int32_t first,
                                  std::int32_t count, const float* weights)
{
    sumRows(sum, n, src, first, count, weights);
}

void sumRowsArea(std::uint32_t* sum, std::size_t n, const Picture& src, std::int32_t first, std::int32_t count,
                 const std::uint32_t* weights)
{
    sumRowsU32(sum, n, src, first, count, weights);
}

void sumRowsArea(std::uint64_t* sum, std::size_t n, const Picture& src, std::int32_t first, std::int32_t count,
                 const std::uint32_t* weights)
{
    sumRowsU64(sum, n, src, first, count, weights);
}

// The horizontal pass of one Mitchell target row.
TAVIMO_HOT_LOOP void filterRowFloat(std::uint8_t* out, const float* column, const Taps<float>& cols,
                                    std::int32_t width)
{
    for (std::int32_t x = 0; x < width; ++x, out += 4) {
        const float* wx = &cols.weights[cols.weightsAt[static_cast<std::size_t>(x)]];
        const float* in = column + static_cast<std::size_t>(cols.first[static_cast<std::size_t>(x)]) * 4;
        float sum[4] = {0, 0, 0, 0};
        for (std::int32_t k = 0; k < cols.count[static_cast<std::size_t>(x)]; ++k, in += 4)
            for (std::size_t c = 0; c < 4; ++c)
                sum[c] += wx[k] * in[c];
        for (std::size_t c = 0; c < 4; ++c)
            out[c] = static_cast<std::uint8_t>(std::clamp(sum[c] + 0.5f, 0.0f, 255.0f));
    }
}

// Three channels: exact area averages, rounded to nearest (halves up).
template <typename Accumulator>
void areaResize(const Picture& src, Picture& dst)
{
    constexpr std::size_t channels = 3;
    const Taps<std::uint32_t> rows = areaTaps(src.height, dst.height);
    const Taps<std::uint32_t> cols = areaTaps(src.width, dst.width);
    const std::size_t srcStride = static_cast<std::size_t>(src.width) * channels;
    const std::size_t dstStride = static_cast<std::size_t>(dst.width) * channels;
    const double total = static_cast<double>(src.width) * static_cast<double>(src.height);
    const double inverse = 1.0 / total;
    // sum / total is a multiple of 1 / total: nudging by a quarter of that makes exact halves
    // round up despite the rounding of `inverse`, and moves nothing else across a half.
    const double nudge = 0.5 + 0.25 / total;
    std::vector<Accumulator> column(srcStride);
    for (std::int32_t y = 0; y < dst.height; ++y) {
        const auto i = static_cast<std::size_t>(y);
        sumRowsArea(column.data(), srcStride, src, rows.first[i], rows.count[i], &rows.weights[rows.weightsAt[i]]);
        std::uint8_t* out = dst.pixels.data() + static_cast<std::size_t>(y) * dstStride;
        for (std::int32_t x = 0; x < dst.width; ++x, out += channels) {
            const std::uint32_t* wx = &cols.weights[cols.weightsAt[static_cast<std::size_t>(x)]];
            const Accumulator* in = column.data() + static_cast<std::size_t>(cols.first[x]) * channels;
            std::uint64_t r = 0, g = 0, b = 0;
            for (std::int32_t k = 0; k < cols.count[static_cast<std::size_t>(x)]; ++k, in += channels) {
                r += std::uint64_t{wx[k]} * in[0];
                g += std::uint64_t{wx[k]} * in[1];
                b += std::uint64_t{wx[k]} * in[2];
            }
            out[0] = static_cast<std::uint8_t>(static_cast<double>(r) * inverse + nudge);
            out[1] = static_cast<std::uint8_t>(static_cast<double>(g) * inverse + nudge);
            out[2] = static_cast<std::uint8_t>(static_cast<double>(b) * inverse + nudge);
        }
    }
}

// Four channels: Mitchell–Netravali, every channel alike (alpha is not premultiplied).
void mitchellResize(const Picture& src, Picture& dst)
{
    const Taps<float> rows = mitchellTaps(src.height, dst.height);
    const Taps<float> cols = mitchellTaps(src.width, dst.width);
    const std::size_t srcStride = static_cast<std::size_t>(src.width) * 4;
    const std::size_t dstStride = static_cast<std::size_t>(dst.width) * 4;
    std::vector<float> column(srcStride);
    for (std::int32_t y = 0; y < dst.height; ++y) {
        const auto i = static_cast<std::size_t>(y);
        sumRowsFloat(column.data(), srcStride, src, rows.first[i], rows.count[i], &rows.weights[rows.weightsAt[i]]);
        filterRowFloat(dst.pixels.data() + i * dstStride, column.data(), cols, dst.width);
    }
}

bool wellFormed(const Picture& picture)
{
    if (picture.channels != 3 && picture.channels != 4)
        return false;
    const auto bytes = pictureBytes(picture.width, picture.height, picture.channels);
    return bytes && *bytes == picture.pixels.size();
}

}  // namespace

Picture resizePicture(Picture picture, std::int32_t width, std::int32_t height)
{
    if (width == picture.width && height == picture.height)
        return picture;
    Picture result;
    result.width = width;
    result.height = height;
    result.channels = picture.channels;
    result.isIcon = picture.isIcon;
    const auto bytes = pictureBytes(width, height, picture.channels);
    if (!wellFormed(picture) || !bytes)
        return result;  // without pixels
    try {
        result.pixels.resize(*bytes);
        if (picture.channels == 4)
            mitchellResize(picture, result);
        else if (std::uint64_t{255} * static_cast<std::uint64_t>(picture.height) <= UINT32_MAX)
            areaResize<std::uint32_t>(picture, result);
        else
            areaResize<std::uint64_t>(picture, result);
    } catch (const std::bad_alloc&) {
        result.pixels.clear();
    }
    return result;
}

}  // namespace tavimo
