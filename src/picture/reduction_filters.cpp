// Both filters are separable: the weights of each direction are computed once per
// reduction. Nothing is allocated per pixel or per row.

#include "picture/reduction_filters.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "picture/checked.h"
#include "picture/reduction_taps.h"
#include "picture/row_passes.h"

namespace tavimo::picture {

namespace {

// The hot loops, built also for AVX2 on x86-64 and picked at run time by the CPU.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define TAVIMO_HOT_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define TAVIMO_HOT_LOOP
#endif

// The area filter's vertical pass: sum += Σ weights[k] × rows[k] over count source rows
// `stride` apart, two rows per pass over the accumulator row (exact in any order).
// Fresh: the slot holds an earlier target's sums, and the first row is stored over them
// instead of added, which spares clearing the slot (0 + x is x).
template <typename Sum>
inline void accumulateRows(Sum* sum, std::size_t n, const std::uint8_t* rows, std::size_t stride, std::size_t count,
                           const std::uint32_t* weights, bool fresh)
{
    std::size_t k = 0;
    if (fresh && count > 0) {
        const Sum w = static_cast<Sum>(weights[0]);
        for (std::size_t i = 0; i < n; ++i)
            sum[i] = w * static_cast<Sum>(rows[i]);
        k = 1;
    }
    for (; k + 1 < count; k += 2) {
        const std::uint8_t* a = rows + k * stride;
        const std::uint8_t* b = a + stride;
        const Sum w0 = weights[k];
        const Sum w1 = weights[k + 1];
        for (std::size_t i = 0; i < n; ++i)
            sum[i] += w0 * static_cast<Sum>(a[i]) + w1 * static_cast<Sum>(b[i]);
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

// Area averaging, down first: the vertical pass into a slot of integer sums as wide as a
// source row, then the horizontal pass over the slot.
template <typename Sum>
class AreaFilter : public ReductionFilter {
public:
    AreaFilter(PictureSize source, PictureSize target)
        : rows_(areaTaps(source.height, target.height)), stride_(static_cast<std::size_t>(source.width) * 3),
          pass_(source.width, target.width, source.height), simd_(bestSimd())
    {}

    std::int32_t firstRow(std::int32_t target) const override { return rows_.first[static_cast<std::size_t>(target)]; }
    std::int32_t rowCount(std::int32_t target) const override { return rows_.count[static_cast<std::size_t>(target)]; }

    // The horizontal pass may read a little past a slot's last sum.
    std::optional<std::uint64_t> slotBytes(std::size_t slots) const override
    {
        const auto sums = checkedMultiply(slots, stride_);
        const auto padded = sums ? checkedAdd(*sums, kRowPadding) : std::nullopt;
        return padded ? checkedMultiply(*padded, sizeof(Sum)) : std::nullopt;
    }
    void reserveSlots(std::size_t slots) override { slots_.assign(slots * stride_ + kRowPadding, Sum{0}); }

    void add(std::size_t slot, std::int32_t target, std::int32_t from, const std::uint8_t* rows,
             std::size_t count) override
    {
        const auto i = static_cast<std::size_t>(target);
        const std::uint32_t* weights =
            &rows_.weights[rows_.weightsAt[i] + static_cast<std::size_t>(from - rows_.first[i])];
        accumulate(slotData(slot), stride_, rows, stride_, count, weights, from == rows_.first[i]);
    }

    void emit(std::size_t slot, std::int32_t, std::uint8_t* out) override
    {
        if constexpr (std::is_same_v<Sum, std::uint32_t>)
            pass_.run(out, slotData(slot), simd_);
        else
            pass_.run(out, slotData(slot));
    }

private:
    Sum* slotData(std::size_t slot) { return slots_.data() + slot * stride_; }

    Taps<std::uint32_t> rows_;
    std::size_t stride_;
    std::vector<Sum> slots_;
    AreaRowPass pass_;
    Simd simd_;
};

// The most rows a target reaches back from the last source row added when it is written:
// the targets are written in order, each after its last row, so by then every row up to the
// furthest end of it and the targets before it has been added.
std::size_t ringRowsNeeded(const Taps<float>& rows)
{
    std::size_t most = 1;
    std::int32_t furthestEnd = 0;
    for (std::size_t i = 0; i < rows.first.size(); ++i) {
        furthestEnd = std::max(furthestEnd, rows.first[i] + rows.count[i]);
        most = std::max(most, static_cast<std::size_t>(furthestEnd - rows.first[i]));
    }
    return most;
}

// Mitchell–Netravali, across first: each source row is widened to floats and filtered across
// once, into a ring of target-wide rows, and a target row is the weighted sum of the ring
// rows its vertical taps name. Every target needs several source rows and every source row
// serves several targets, so filtering down first would widen each row as often. The ring
// is shared by all targets; the slots they are given do not matter.
class MitchellFilter : public ReductionFilter {
public:
    MitchellFilter(PictureSize source, PictureSize target)
        : rows_(mitchellTaps(source.height, target.height)), pass_(source.width, target.width), simd_(bestSimd()),
          sourceStride_(static_cast<std::size_t>(source.width) * 4),
          targetStride_(static_cast<std::size_t>(target.width) * 4), ringRows_(ringRowsNeeded(rows_)),
          gathered_(ringRows_)
    {}

    std::int32_t firstRow(std::int32_t target) const override { return rows_.first[static_cast<std::size_t>(target)]; }
    std::int32_t rowCount(std::int32_t target) const override { return rows_.count[static_cast<std::size_t>(target)]; }

    // The ring and one widened source row, which the row pass may read a little past.
    std::optional<std::uint64_t> slotBytes(std::size_t) const override
    {
        const auto ring = checkedMultiply(ringRows_, targetStride_);
        const auto floats = ring ? checkedAdd(*ring, sourceStride_ + kRowPadding) : std::nullopt;
        return floats ? checkedMultiply(*floats, sizeof(float)) : std::nullopt;
    }

    void reserveSlots(std::size_t) override
    {
        ring_.assign(ringRows_ * targetStride_, 0.0f);
        widened_.assign(sourceStride_ + kRowPadding, 0.0f);
        nextRow_ = 0;
    }

    // Rows an earlier target already brought are in the ring.
    void add(std::size_t, std::int32_t, std::int32_t from, const std::uint8_t* rows, std::size_t count) override
    {
        for (std::size_t k = 0; k < count; ++k) {
            const std::int32_t row = from + static_cast<std::int32_t>(k);
            if (row < nextRow_)
                continue;
            widenRow(widened_.data(), rows + k * sourceStride_, sourceStride_, simd_);
            pass_.run(ringRow(row), widened_.data(), simd_);
            nextRow_ = row + 1;
        }
    }

    void emit(std::size_t, std::int32_t target, std::uint8_t* out) override
    {
        const auto i = static_cast<std::size_t>(target);
        const auto count = static_cast<std::size_t>(rows_.count[i]);
        for (std::size_t k = 0; k < count; ++k)
            gathered_[k] = ringRow(rows_.first[i] + static_cast<std::int32_t>(k));
        blendRows(out, gathered_.data(), &rows_.weights[rows_.weightsAt[i]], count, targetStride_, simd_);
    }

private:
    float* ringRow(std::int32_t row)
    {
        return ring_.data() + static_cast<std::size_t>(row) % ringRows_ * targetStride_;
    }

    Taps<float> rows_;
    MitchellRowPass pass_;
    Simd simd_;
    std::size_t sourceStride_;
    std::size_t targetStride_;
    std::size_t ringRows_;
    std::vector<const float*> gathered_;  // the ring rows of the target being written
    std::vector<float> ring_;
    std::vector<float> widened_;
    std::int32_t nextRow_ = 0;  // the first source row not yet in the ring
};

}  // namespace

std::unique_ptr<ReductionFilter> makeReductionFilter(PictureSize source, std::int32_t channels, PictureSize target)
{
    if (channels == 4)
        return std::make_unique<MitchellFilter>(source, target);
    // Each target's vertical weights add up to the source height.
    if (std::uint64_t{255} * static_cast<std::uint64_t>(source.height) <= UINT32_MAX)
        return std::make_unique<AreaFilter<std::uint32_t>>(source, target);
    return std::make_unique<AreaFilter<std::uint64_t>>(source, target);
}

bool reductionSizesUsable(PictureSize source, std::int32_t channels, PictureSize target, std::uint64_t cap)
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

}  // namespace tavimo::picture
