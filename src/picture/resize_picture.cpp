// Smooth reduction. Both filters are separable: the weights of each direction are computed
// once per call, then every target row is made by a vertical pass over the source rows it
// needs (into a wide accumulator row, its slot) followed by a horizontal pass over that slot.
// resizePicture makes the target rows one after the other from a whole picture; RowReducer
// takes the source rows as a decoder delivers them and keeps the few targets they feed in
// slots of their own. Both add the same rows in the same order, so their pixels are equal.
// Nothing is allocated per pixel or per row.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "picture/checked.h"
#include "picture/picture.h"
#include "picture/row_reducer.h"

namespace tavimo {

namespace {

using picture::checkedMultiply;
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

// The same taps, each target given the same number of them (the most any has), padded with
// zero weights and moved left where they would reach past the end: the horizontal passes then
// run loops of one length, which the compiler unrolls. Zero weights change no sum.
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
        const std::int32_t first = std::min(taps.first[i], source - most);
        const std::size_t shift = static_cast<std::size_t>(taps.first[i] - first);
        uniform.first[i] = first;
        uniform.weightsAt[i] = i * static_cast<std::size_t>(most);
        std::copy_n(&taps.weights[taps.weightsAt[i]], taps.count[i], &uniform.weights[uniform.weightsAt[i] + shift]);
    }
    return uniform;
}

// The hot loops, built also for AVX2 on x86-64 and picked at run time by the CPU.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define TAVIMO_HOT_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define TAVIMO_HOT_LOOP
#endif

// The vertical pass: sum += Σ weights[k] × rows[k] over count source rows `stride` apart.
// Integer sums take two rows per pass over the accumulator row (exact in any order); float
// sums take the rows one by one in order, so that a row handed over alone adds up to the
// very same bits as one of a whole picture.
template <typename Sum, typename Weight>
inline void accumulateRows(Sum* sum, std::size_t n, const std::uint8_t* rows, std::size_t stride, std::size_t count,
                           const Weight* weights)
{
    std::size_t k = 0;
    if constexpr (std::is_integral_v<Sum>) {
        for (; k + 1 < count; k += 2) {
            const std::uint8_t* a = rows + k * stride;
            const std::uint8_t* b = a + stride;
            const Sum w0 = weights[k];
            const Sum w1 = weights[k + 1];
            for (std::size_t i = 0; i < n; ++i)
                sum[i] += w0 * static_cast<Sum>(a[i]) + w1 * static_cast<Sum>(b[i]);
        }
    }
    for (; k < count; ++k) {
        const std::uint8_t* a = rows + k * stride;
        const Sum w = static_cast<Sum>(weights[k]);
        for (std::size_t i = 0; i < n; ++i)
            sum[i] += w * static_cast<Sum>(a[i]);
    }
}

TAVIMO_HOT_LOOP void accumulateU32(std::uint32_t* sum, std::size_t n, const std::uint8_t* rows, std::size_t stride,
                                   std::size_t count, const std::uint32_t* weights)
{
    accumulateRows(sum, n, rows, stride, count, weights);
}

TAVIMO_HOT_LOOP void accumulateU64(std::uint64_t* sum, std::size_t n, const std::uint8_t* rows, std::size_t stride,
                                   std::size_t count, const std::uint32_t* weights)
{
    accumulateRows(sum, n, rows, stride, count, weights);
}

TAVIMO_HOT_LOOP void accumulateFloat(float* sum, std::size_t n, const std::uint8_t* rows, std::size_t stride,
                                     std::size_t count, const float* weights)
{
    accumulateRows(sum, n, rows, stride, count, weights);
}

void accumulate(std::uint32_t* sum, std::size_t n, const std::uint8_t* rows, std::size_t stride, std::size_t count,
                const std::uint32_t* weights)
{
    accumulateU32(sum, n, rows, stride, count, weights);
}

void accumulate(std::uint64_t* sum, std::size_t n, const std::uint8_t* rows, std::size_t stride, std::size_t count,
                const std::uint32_t* weights)
{
    accumulateU64(sum, n, rows, stride, count, weights);
}

void accumulate(float* sum, std::size_t n, const std::uint8_t* rows, std::size_t stride, std::size_t count,
                const float* weights)
{
    accumulateFloat(sum, n, rows, stride, count, weights);
}

// The horizontal pass of one Mitchell target row, the four channels of a pixel as one vector.
using Float4 = float __attribute__((vector_size(16)));

TAVIMO_HOT_LOOP void filterRowFloat(std::uint8_t* out, const float* column, const Taps<float>& cols,
                                    std::int32_t width)
{
    for (std::int32_t x = 0; x < width; ++x, out += 4) {
        const auto i = static_cast<std::size_t>(x);
        const float* wx = &cols.weights[cols.weightsAt[i]];
        const float* in = column + static_cast<std::size_t>(cols.first[i]) * 4;
        Float4 sum = {0, 0, 0, 0};
        for (std::int32_t k = 0; k < cols.count[i]; ++k, in += 4) {
            Float4 pixel;
            std::memcpy(&pixel, in, sizeof pixel);
            sum += wx[k] * pixel;
        }
        for (std::size_t c = 0; c < 4; ++c)
            out[c] = static_cast<std::uint8_t>(std::clamp(sum[c] + 0.5f, 0.0f, 255.0f));
    }
}

// The horizontal pass of one area-averaged target row: exact area averages, rounded to
// nearest (halves up).
// Total is the type of a whole target's sum, at most 255 × source width × source height.
template <typename Total, typename Sum>
void averageRow(std::uint8_t* out, const Sum* column, const Taps<std::uint32_t>& cols, std::int32_t width,
                double inverse, double nudge)
{
    constexpr std::size_t channels = 3;
    for (std::int32_t x = 0; x < width; ++x, out += channels) {
        const std::uint32_t* wx = &cols.weights[cols.weightsAt[static_cast<std::size_t>(x)]];
        const Sum* in = column + static_cast<std::size_t>(cols.first[static_cast<std::size_t>(x)]) * channels;
        Total r = 0, g = 0, b = 0;
        for (std::int32_t k = 0; k < cols.count[static_cast<std::size_t>(x)]; ++k, in += channels) {
            r += Total{wx[k]} * static_cast<Total>(in[0]);
            g += Total{wx[k]} * static_cast<Total>(in[1]);
            b += Total{wx[k]} * static_cast<Total>(in[2]);
        }
        out[0] = static_cast<std::uint8_t>(static_cast<double>(r) * inverse + nudge);
        out[1] = static_cast<std::uint8_t>(static_cast<double>(g) * inverse + nudge);
        out[2] = static_cast<std::uint8_t>(static_cast<double>(b) * inverse + nudge);
    }
}

// One direction's taps, the other direction's taps and the rule that turns a vertical sum
// into a target row: everything of a reduction but the order in which rows arrive.
class Filter {
public:
    virtual ~Filter() = default;
    virtual std::int32_t firstRow(std::int32_t target) const = 0;
    virtual std::int32_t rowCount(std::int32_t target) const = 0;
    // Room for this many target rows in the making at once, each in its own slot.
    virtual void reserveSlots(std::size_t slots) = 0;
    // Adds count source rows, starting at the target's source row `from`, to its slot.
    virtual void add(std::size_t slot, std::int32_t target, std::int32_t from, const std::uint8_t* rows,
                     std::size_t count) = 0;
    // Writes the target row from its slot and clears the slot for the next target.
    virtual void emit(std::size_t slot, std::int32_t target, std::uint8_t* out) = 0;
};

template <typename Sum, typename Weight>
class SeparableFilter : public Filter {
public:
    SeparableFilter(Taps<Weight> rows, Taps<Weight> cols, std::size_t srcStride)
        : rows_(std::move(rows)), cols_(std::move(cols)), stride_(srcStride)
    {
    }

    void reserveSlots(std::size_t slots) override { slots_.assign(slots * stride_, Sum{0}); }

    std::int32_t firstRow(std::int32_t target) const override { return rows_.first[static_cast<std::size_t>(target)]; }
    std::int32_t rowCount(std::int32_t target) const override { return rows_.count[static_cast<std::size_t>(target)]; }

    void add(std::size_t slot, std::int32_t target, std::int32_t from, const std::uint8_t* rows,
             std::size_t count) override
    {
        const auto i = static_cast<std::size_t>(target);
        const Weight* weights = &rows_.weights[rows_.weightsAt[i] + static_cast<std::size_t>(from - rows_.first[i])];
        accumulate(slotData(slot), stride_, rows, stride_, count, weights);
    }

protected:
    Sum* slotData(std::size_t slot) { return slots_.data() + slot * stride_; }
    void clear(std::size_t slot) { std::fill(slotData(slot), slotData(slot) + stride_, Sum{0}); }

    Taps<Weight> rows_;
    Taps<Weight> cols_;
    std::size_t stride_;
    std::vector<Sum> slots_;
};

template <typename Sum>
class AreaFilter : public SeparableFilter<Sum, std::uint32_t> {
public:
    AreaFilter(PictureSize source, PictureSize target)
        : SeparableFilter<Sum, std::uint32_t>(areaTaps(source.height, target.height),
                                             uniformTaps(areaTaps(source.width, target.width), source.width),
                                             static_cast<std::size_t>(source.width) * 3),
          width_(target.width)
    {
        // sum / total is a multiple of 1 / total: nudging by a quarter of that makes exact
        // halves round up despite the rounding of `inverse`, and moves nothing else across a half.
        const double total = static_cast<double>(source.width) * static_cast<double>(source.height);
        inverse_ = 1.0 / total;
        nudge_ = 0.5 + 0.25 / total;
        narrowTotals_ = 255.0 * total <= static_cast<double>(UINT32_MAX);
    }

    void emit(std::size_t slot, std::int32_t, std::uint8_t* out) override
    {
        if (narrowTotals_)
            averageRow<std::uint32_t>(out, this->slotData(slot), this->cols_, width_, inverse_, nudge_);
        else
            averageRow<std::uint64_t>(out, this->slotData(slot), this->cols_, width_, inverse_, nudge_);
        this->clear(slot);
    }

private:
    std::int32_t width_;
    double inverse_ = 0;
    double nudge_ = 0;
    bool narrowTotals_ = false;  // every target's sum fits 32 bits, which is quicker
};

class MitchellFilter : public SeparableFilter<float, float> {
public:
    MitchellFilter(PictureSize source, PictureSize target)
        : SeparableFilter<float, float>(mitchellTaps(source.height, target.height),
                                        uniformTaps(mitchellTaps(source.width, target.width), source.width),
                                        static_cast<std::size_t>(source.width) * 4),
          width_(target.width)
    {
    }

    void emit(std::size_t slot, std::int32_t, std::uint8_t* out) override
    {
        filterRowFloat(out, slotData(slot), cols_, width_);
        clear(slot);
    }

private:
    std::int32_t width_;
};

// Area averaging for 3 channels, Mitchell for 4.
std::unique_ptr<Filter> makeFilter(PictureSize source, std::int32_t channels, PictureSize target)
{
    if (channels == 4)
        return std::make_unique<MitchellFilter>(source, target);
    // Each target's vertical weights add up to the source height.
    if (std::uint64_t{255} * static_cast<std::uint64_t>(source.height) <= UINT32_MAX)
        return std::make_unique<AreaFilter<std::uint32_t>>(source, target);
    return std::make_unique<AreaFilter<std::uint64_t>>(source, target);
}

bool sizesUsable(PictureSize source, std::int32_t channels, PictureSize target, std::uint64_t cap)
{
    return (channels == 3 || channels == 4) && pictureBytes(source.width, source.height, channels, cap) &&
           pictureBytes(target.width, target.height, channels, cap);
}

Picture emptyPicture(std::int32_t width, std::int32_t height, std::int32_t channels)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    return picture;
}

// A whole source in memory: each target row from its source rows, one slot.
void resizeWhole(const Picture& src, Picture& dst)
{
    const std::unique_ptr<Filter> filter = makeFilter({src.width, src.height}, src.channels, {dst.width, dst.height});
    filter->reserveSlots(1);
    const std::size_t srcStride = static_cast<std::size_t>(src.width) * static_cast<std::size_t>(src.channels);
    const std::size_t dstStride = static_cast<std::size_t>(dst.width) * static_cast<std::size_t>(dst.channels);
    for (std::int32_t y = 0; y < dst.height; ++y) {
        const std::int32_t first = filter->firstRow(y);
        filter->add(0, y, first, src.pixels.data() + static_cast<std::size_t>(first) * srcStride,
                    static_cast<std::size_t>(filter->rowCount(y)));
        filter->emit(0, y, dst.pixels.data() + static_cast<std::size_t>(y) * dstStride);
    }
}

bool wellFormed(const Picture& picture)
{
    if (picture.channels != 3 && picture.channels != 4)
        return false;
    const auto bytes = pictureBytes(picture.width, picture.height, picture.channels, kMaxDecodedBytes);
    return bytes && *bytes == picture.pixels.size();
}

}  // namespace

Picture resizePicture(Picture picture, std::int32_t width, std::int32_t height)
{
    if (width == picture.width && height == picture.height)
        return picture;
    Picture result = emptyPicture(width, height, picture.channels);
    result.isIcon = picture.isIcon;
    if (!wellFormed(picture) ||
        !sizesUsable({picture.width, picture.height}, picture.channels, {width, height}, kMaxDecodedBytes))
        return result;  // without pixels
    try {
        const auto bytes = pictureBytes(width, height, picture.channels, kMaxDecodedBytes);
        result.pixels.resize(*bytes);
        resizeWhole(picture, result);
    } catch (const std::bad_alloc&) {
        result.pixels.clear();
    }
    return result;
}

}  // namespace tavimo

namespace tavimo::picture {

namespace {

// The most target rows in the making at once when source rows arrive one by one: a target
// starts with its first source row and is written out after its last. Zero when the windows
// do not move down monotonically, which the streaming order relies on.
std::size_t slotsNeeded(const Filter& filter, std::int32_t sourceHeight, std::int32_t targetHeight)
{
    std::size_t most = 0;
    std::int32_t started = 0;
    std::int32_t finished = 0;
    std::int32_t lastFirst = 0;
    std::int32_t lastEnd = 0;
    for (std::int32_t i = 0; i < targetHeight; ++i) {
        const std::int32_t first = filter.firstRow(i);
        const std::int32_t end = first + filter.rowCount(i);
        if (first < lastFirst || end < lastEnd)
            return 0;
        lastFirst = first;
        lastEnd = end;
    }
    for (std::int32_t y = 0; y < sourceHeight; ++y) {
        while (started < targetHeight && filter.firstRow(started) <= y)
            ++started;
        most = std::max(most, static_cast<std::size_t>(started - finished));
        while (finished < targetHeight && filter.firstRow(finished) + filter.rowCount(finished) - 1 <= y)
            ++finished;
    }
    return most;
}

}  // namespace

struct RowReducer::State {
    std::unique_ptr<Filter> filter;
    Picture result;
    std::size_t slots = 0;
    std::size_t sourceStride = 0;
    std::size_t targetStride = 0;
    std::int32_t sourceHeight = 0;
    std::int32_t nextRow = 0;     // the source row expected next
    std::int32_t nextTarget = 0;  // the first target row not yet written
};

RowReducer::RowReducer() = default;
RowReducer::~RowReducer() = default;

bool RowReducer::begin(PictureSize source, std::int32_t channels, PictureSize target, std::uint64_t cap)
{
    state_.reset();
    if (!sizesUsable(source, channels, target, cap) || target.width > source.width || target.height > source.height)
        return false;
    auto state = std::make_unique<State>();
    state->filter = makeFilter(source, channels, target);
    state->slots = slotsNeeded(*state->filter, source.height, target.height);
    const auto slotBytes = checkedMultiply(state->slots, static_cast<std::uint64_t>(source.width) * 4,
                                           static_cast<std::uint64_t>(channels));
    if (state->slots == 0 || !slotBytes || *slotBytes > cap)
        return false;
    state->filter->reserveSlots(state->slots);
    state->result = emptyPicture(target.width, target.height, channels);
    state->result.pixels.resize(*pictureBytes(target.width, target.height, channels, cap));
    state->sourceStride = static_cast<std::size_t>(source.width) * static_cast<std::size_t>(channels);
    state->targetStride = static_cast<std::size_t>(target.width) * static_cast<std::size_t>(channels);
    state->sourceHeight = source.height;
    state_ = std::move(state);
    return true;
}

void RowReducer::addRows(const std::uint8_t* rows, std::size_t count)
{
    if (!state_)
        return;
    State& s = *state_;
    Filter& filter = *s.filter;
    const std::int32_t from = s.nextRow;
    const std::int32_t to = from + static_cast<std::int32_t>(std::min<std::size_t>(count, rowsLeft()));
    // Target by target, so that each slot takes all its rows of this batch in one pass. A
    // target is written out as soon as its last row has been added; the windows move down
    // monotonically, so the finished ones always come first.
    for (std::int32_t i = s.nextTarget; i < s.result.height; ++i) {
        const std::int32_t first = filter.firstRow(i);
        const std::int32_t end = first + filter.rowCount(i);
        if (first >= to)
            break;
        const std::int32_t lo = std::max(first, from);
        const std::int32_t hi = std::min(end, to);
        const std::size_t slot = static_cast<std::size_t>(i) % s.slots;
        if (lo < hi)
            filter.add(slot, i, lo, rows + static_cast<std::size_t>(lo - from) * s.sourceStride,
                       static_cast<std::size_t>(hi - lo));
        if (end <= to) {
            filter.emit(slot, i, s.result.pixels.data() + static_cast<std::size_t>(i) * s.targetStride);
            s.nextTarget = i + 1;
        }
    }
    s.nextRow = to;
}

std::int32_t RowReducer::rowsLeft() const
{
    return state_ ? state_->sourceHeight - state_->nextRow : 0;
}

Picture RowReducer::finish()
{
    if (!state_)
        return {};
    Picture result = std::move(state_->result);
    const bool complete = state_->nextTarget == result.height;
    state_.reset();
    if (!complete)
        result.pixels.clear();
    return result;
}

}  // namespace tavimo::picture
