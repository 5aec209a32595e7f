// Both filters are separable: the weights of each direction are computed once per
// reduction. Nothing is allocated per pixel or per row.

#include "picture/reduction_filters.h"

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

// The vertical pass into a slot of sums as wide as a source row, then a horizontal pass
// over the slot.
template <typename Sum, typename Weight>
class SeparableFilter : public ReductionFilter {
public:
    SeparableFilter(Taps<Weight> rows, std::size_t srcStride) : rows_(std::move(rows)), stride_(srcStride) {}

    // The horizontal passes may read a little past a slot's last sum.
    std::optional<std::uint64_t> slotBytes(std::size_t slots) const override
    {
        const auto sums = checkedMultiply(slots, stride_);
        const auto padded = sums ? checkedAdd(*sums, kRowPadding) : std::nullopt;
        return padded ? checkedMultiply(*padded, sizeof(Sum)) : std::nullopt;
    }
    void reserveSlots(std::size_t slots) override { slots_.assign(slots * stride_ + kRowPadding, Sum{0}); }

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
          pass_(source.width, target.width, source.height), simd_(bestSimd())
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
    AreaRowPass pass_;
    Simd simd_;
};

class MitchellFilter : public SeparableFilter<float, float> {
public:
    MitchellFilter(PictureSize source, PictureSize target)
        : SeparableFilter<float, float>(mitchellTaps(source.height, target.height),
                                        static_cast<std::size_t>(source.width) * 4),
          pass_(source.width, target.width), simd_(bestSimd())
    {
    }

    void emit(std::size_t slot, std::int32_t, std::uint8_t* out) override
    {
        pass_.run(out, slotData(slot), simd_);
    }

private:
    MitchellRowPass pass_;
    Simd simd_;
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
