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
#include "picture/reduction_taps.h"
#include "picture/row_passes.h"
#include "picture/row_reducer.h"

namespace tavimo {

namespace {

using picture::areaTaps;
using picture::checkedMultiply;
using picture::mitchellTaps;
using picture::pictureBytes;
using picture::Taps;

// The hot loops, built also for AVX2 on x86-64 and picked at run time by the CPU.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define TAVIMO_HOT_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define TAVIMO_HOT_LOOP
#endif

// The vertical pass: sum += Σ weights[k] × rows[k] over count source rows `stride` apart.
// Integer sums take two rows per pass over the accumulator row (exact in any order). Float
// sums take four, yet add each element's products one after the other in row order, as a
// pass per row would: a row handed over alone adds up to the very same bits as one of a
// whole picture.
// Fresh: the slot holds an earlier target's sums, and the first row is stored over them
// instead of added, which spares clearing the slot (0 + x is x).
template <typename Sum, typename Weight>
inline void accumulateRows(Sum* sum, std::size_t n, const std::uint8_t* rows, std::size_t stride, std::size_t count,
                           const Weight* weights, bool fresh)
{
    std::size_t k = 0;
    if (fresh && count > 0) {
        const Sum w = static_cast<Sum>(weights[0]);
        for (std::size_t i = 0; i < n; ++i)
            sum[i] = w * static_cast<Sum>(rows[i]);
        k = 1;
    }
    if constexpr (std::is_integral_v<Sum>) {
        for (; k + 1 < count; k += 2) {
            const std::uint8_t* a = rows + k * stride;
            const std::uint8_t* b = a + stride;
            const Sum w0 = weights[k];
            const Sum w1 = weights[k + 1];
            for (std::size_t i = 0; i < n; ++i)
                sum[i] += w0 * static_cast<Sum>(a[i]) + w1 * static_cast<Sum>(b[i]);
        }
    } else {
        for (; k + 3 < count; k += 4) {
            const std::uint8_t* a = rows + k * stride;
            const std::uint8_t* b = a + stride;
            const std::uint8_t* c = b + stride;
            const std::uint8_t* d = c + stride;
            const Sum w0 = weights[k];
            const Sum w1 = weights[k + 1];
            const Sum w2 = weights[k + 2];
            const Sum w3 = weights[k + 3];
            for (std::size_t i = 0; i < n; ++i)
                sum[i] = sum[i] + w0 * static_cast<Sum>(a[i]) + w1 * static_cast<Sum>(b[i]) +
                         w2 * static_cast<Sum>(c[i]) + w3 * static_cast<Sum>(d[i]);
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
                                   std::size_t count, const std::uint32_t* weights, bool fresh)
{
    accumulateRows(sum, n, rows, stride, count, weights, fresh);
}

TAVIMO_HOT_LOOP void accumulateU64(std::uint64_t* sum, std::size_t n, const std::uint8_t* rows, std::size_t stride,
                                   std::size_t count, const std::uint32_t* weights, bool fresh)
{
    accumulateRows(sum, n, rows, stride, count, weights, fresh);
}

TAVIMO_HOT_LOOP void accumulateFloat(float* sum, std::size_t n, const std::uint8_t* rows, std::size_t stride,
                                     std::size_t count, const float* weights, bool fresh)
{
    accumulateRows(sum, n, rows, stride, count, weights, fresh);
}

void accumulate(std::uint32_t* sum, std::size_t n, const std::uint8_t* rows, std::size_t stride, std::size_t count,
                const std::uint32_t* weights, bool fresh)
{
    accumulateU32(sum, n, rows, stride, count, weights, fresh);
}

void accumulate(std::uint64_t* sum, std::size_t n, const std::uint8_t* rows, std::size_t stride, std::size_t count,
                const std::uint32_t* weights, bool fresh)
{
    accumulateU64(sum, n, rows, stride, count, weights, fresh);
}

void accumulate(float* sum, std::size_t n, const std::uint8_t* rows, std::size_t stride, std::size_t count,
                const float* weights, bool fresh)
{
    accumulateFloat(sum, n, rows, stride, count, weights, fresh);
}

// The vertical taps and the horizontal pass that turns a row of vertical sums into a target
// row: everything of a reduction but the order in which rows arrive.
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
    // Writes the target row from its slot, which the next target's first row then overwrites.
    virtual void emit(std::size_t slot, std::int32_t target, std::uint8_t* out) = 0;
};

template <typename Sum, typename Weight>
class SeparableFilter : public Filter {
public:
    SeparableFilter(Taps<Weight> rows, std::size_t srcStride) : rows_(std::move(rows)), stride_(srcStride) {}

    // The horizontal passes may read a little past a slot's last sum.
    void reserveSlots(std::size_t slots) override { slots_.assign(slots * stride_ + picture::kRowPadding, Sum{0}); }

    std::int32_t firstRow(std::int32_t target) const override { return rows_.first[static_cast<std::size_t>(target)]; }
    std::int32_t rowCount(std::int32_t target) const override { return rows_.count[static_cast<std::size_t>(target)]; }

    void add(std::size_t slot, std::int32_t target, std::int32_t from, const std::uint8_t* rows,
             std::size_t count) override
    {
        const auto i = static_cast<std::size_t>(target);
        const Weight* weights = &rows_.weights[rows_.weightsAt[i] + static_cast<std::size_t>(from - rows_.first[i])];
        accumulate(slotData(slot), stride_, rows, stride_, count, weights, from == rows_.first[i]);
    }

protected:
    Sum* slotData(std::size_t slot) { return slots_.data() + slot * stride_; }

    Taps<Weight> rows_;
    std::size_t stride_;
    std::vector<Sum> slots_;
};

template <typename Sum>
class AreaFilter : public SeparableFilter<Sum, std::uint32_t> {
public:
    AreaFilter(PictureSize source, PictureSize target)
        : SeparableFilter<Sum, std::uint32_t>(areaTaps(source.height, target.height),
                                             static_cast<std::size_t>(source.width) * 3),
          pass_(source.width, target.width, source.height), simd_(picture::bestSimd())
    {
    }

    void emit(std::size_t slot, std::int32_t, std::uint8_t* out) override
    {
        if constexpr (std::is_same_v<Sum, std::uint32_t>)
            pass_.run(out, this->slotData(slot), simd_);
        else
            pass_.run(out, this->slotData(slot));
    }

private:
    picture::AreaRowPass pass_;
    picture::Simd simd_;
};

class MitchellFilter : public SeparableFilter<float, float> {
public:
    MitchellFilter(PictureSize source, PictureSize target)
        : SeparableFilter<float, float>(mitchellTaps(source.height, target.height),
                                        static_cast<std::size_t>(source.width) * 4),
          pass_(source.width, target.width), simd_(picture::bestSimd())
    {
    }

    void emit(std::size_t slot, std::int32_t, std::uint8_t* out) override
    {
        pass_.run(out, slotData(slot), simd_);
    }

private:
    picture::MitchellRowPass pass_;
    picture::Simd simd_;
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
