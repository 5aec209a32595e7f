/*
 * Turns filtered PNG rows back into pixel bytes and picks which implementation does it. The scalar
 * functions take any pixel size and are also what the vector kernels fall back on. On x86 the
 * kernel header is compiled twice, in sse2 and avx2, each namespace supplying its own abs16 and
 * select beforehand. Callers get a function pointer, either for a named kind, which may be null,
 * or the best one, which is settled on first use and kept.
 */
#include "picture/png_unfilter.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVIMO_X86 1
#endif

namespace tavimo::picture {

namespace {

// The order matters: the values 0 to 4 are the filter-type bytes stored in the PNG stream.
enum Filter : std::uint8_t { kNone, kSub, kUp, kAverage, kPaeth };

// Picks the neighbour nearest to a + b - c without computing that sum. Ties go to a, then b, then
// c, and the encoder's choice must be matched exactly. With a=10, b=20, c=12 the distances are 8,
// 2 and 6, so b is returned.
inline std::uint8_t paethPredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

void unfilterUpPlain(const std::uint8_t* filtered, const std::uint8_t* previous, std::uint8_t* out, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(filtered[i] + previous[i]);
}

#ifdef TAVIMO_X86

namespace sse2 {

inline __m128i abs16(__m128i v)
{
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// Works on bits, so each mask lane must be all ones or all zeros, as the compare instructions
// produce.
inline __m128i select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

#include "picture/png_unfilter_kernels.h"

}  // namespace sse2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace avx2 {

inline __m128i abs16(__m128i v)
{
    return _mm_abs_epi16(v);
}

// The blend takes its second operand where the mask is set, hence ifClear comes first.
inline __m128i select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_blendv_epi8(ifClear, ifSet, mask);
}

#include "picture/png_unfilter_kernels.h"

}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // TAVIMO_X86

}  // namespace

void unfilterRowPlain(std::uint8_t filter, const std::uint8_t* filtered, const std::uint8_t* previous,
                      std::uint8_t* out, std::size_t bytes, std::size_t pixelBytes)
{
    // The first pixel has no left neighbour and counts it as zero; the clamp keeps a row shorter
    // than one pixel in bounds.
    const std::size_t lead = pixelBytes < bytes ? pixelBytes : bytes;
    switch (filter) {
    case kSub:
        std::memcpy(out, filtered, lead);
        for (std::size_t i = lead; i < bytes; ++i)
            out[i] = static_cast<std::uint8_t>(filtered[i] + out[i - pixelBytes]);
        break;
    case kUp: unfilterUpPlain(filtered, previous, out, bytes); break;
    case kAverage:
        for (std::size_t i = 0; i < lead; ++i)
            out[i] = static_cast<std::uint8_t>(filtered[i] + (previous[i] >> 1));
        // The sum is formed in int, keeping its ninth bit: 200 and 101 average to 150.
        for (std::size_t i = lead; i < bytes; ++i)
            out[i] = static_cast<std::uint8_t>(filtered[i] + ((out[i - pixelBytes] + previous[i]) >> 1));
        break;
    // With a and c zero the predictor always yields b, so the first pixel just adds the byte
    // above.
    case kPaeth:
        for (std::size_t i = 0; i < lead; ++i)
            out[i] = static_cast<std::uint8_t>(filtered[i] + previous[i]);
        for (std::size_t i = lead; i < bytes; ++i)
            out[i] = static_cast<std::uint8_t>(
                filtered[i] + paethPredictor(out[i - pixelBytes], previous[i], previous[i - pixelBytes]));
        break;
    default: std::memcpy(out, filtered, bytes); break;
    }
}

UnfilterRow unfilterRowKernels(UnfilterKernels kind)
{
    switch (kind) {
    case UnfilterKernels::Plain: return unfilterRowPlain;
#ifdef TAVIMO_X86
    case UnfilterKernels::Sse2: return sse2::unfilterRow;
    // The AVX2 code is built in regardless, so the processor is asked before its pointer is handed
    // out.
    case UnfilterKernels::Avx2: return __builtin_cpu_supports("avx2") ? avx2::unfilterRow : nullptr;
#endif
    default: return nullptr;
    }
}

void unfilterRowPairPlain(std::uint8_t filter, const std::uint8_t* first, const std::uint8_t* second,
                          const std::uint8_t* previous, std::uint8_t* outFirst, std::uint8_t* outSecond,
                          std::size_t bytes, std::size_t pixelBytes)
{
    unfilterRowPlain(filter, first, previous, outFirst, bytes, pixelBytes);
    unfilterRowPlain(filter, second, outFirst, outSecond, bytes, pixelBytes);
}

UnfilterRowPair unfilterRowPairKernels(UnfilterKernels kind)
{
    switch (kind) {
    case UnfilterKernels::Plain: return unfilterRowPairPlain;
#ifdef TAVIMO_X86
    case UnfilterKernels::Sse2: return sse2::unfilterRowPair;
    case UnfilterKernels::Avx2: return __builtin_cpu_supports("avx2") ? avx2::unfilterRowPair : nullptr;
#endif
    default: return nullptr;
    }
}

UnfilterRowPair bestUnfilterRowPair()
{
    // Initialised once, even with concurrent callers. A null kind is passed over, and Plain always
    // exists, so the result is never null.
    static const UnfilterRowPair best = [] {
        for (const UnfilterKernels kind : {UnfilterKernels::Avx2, UnfilterKernels::Sse2})
            if (const UnfilterRowPair kernels = unfilterRowPairKernels(kind))
                return kernels;
        return unfilterRowPairKernels(UnfilterKernels::Plain);
    }();
    return best;
}

UnfilterRow bestUnfilterRow()
{
    static const UnfilterRow best = [] {
        for (const UnfilterKernels kind : {UnfilterKernels::Avx2, UnfilterKernels::Sse2})
            if (const UnfilterRow kernels = unfilterRowKernels(kind))
                return kernels;
        return unfilterRowKernels(UnfilterKernels::Plain);
    }();
    return best;
}

}  // namespace tavimo::picture
