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

enum Filter : std::uint8_t { kNone, kSub, kUp, kAverage, kPaeth };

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

inline __m128i load32(const std::uint8_t* p)
{
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtsi32_si128(v);
}

inline void store32(std::uint8_t* p, __m128i v)
{
    const std::int32_t w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, sizeof w);
}

inline __m128i load24(const std::uint8_t* p)
{
    std::int32_t v = 0;
    std::memcpy(&v, p, 3);
    return _mm_cvtsi32_si128(v);
}

inline void store24(std::uint8_t* p, __m128i v)
{
    const std::int32_t w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, 3);
}

// One pixel a step. A 3-byte pixel is moved as 4 bytes, the fourth belonging to the next pixel
// (rewritten by the next step), except the last pixel of the row, which is moved as 3.
template <std::size_t kPixel, typename Step>
inline void eachPixel(const std::uint8_t* filtered, const std::uint8_t* previous, std::uint8_t* out,
                      std::size_t bytes, Step step)
{
    std::size_t i = 0;
    if constexpr (kPixel == 4) {
        for (; i + 4 <= bytes; i += 4)
            store32(out + i, step(load32(filtered + i), load32(previous + i)));
    } else {
        for (; i + 4 <= bytes; i += 3)
            store32(out + i, step(load32(filtered + i), load32(previous + i)));
        if (i + 3 <= bytes)
            store24(out + i, step(load24(filtered + i), load24(previous + i)));
    }
}

template <std::size_t kPixel>
void unfilterSubSse2(const std::uint8_t* filtered, std::uint8_t* out, std::size_t bytes)
{
    __m128i a = _mm_setzero_si128();
    const std::uint8_t* unused = filtered;  // Sub reads no row above
    eachPixel<kPixel>(filtered, unused, out, bytes, [&](__m128i x, __m128i) { return a = _mm_add_epi8(x, a); });
}

template <std::size_t kPixel>
void unfilterAverageSse2(const std::uint8_t* filtered, const std::uint8_t* previous, std::uint8_t* out,
                         std::size_t bytes)
{
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    eachPixel<kPixel>(filtered, previous, out, bytes, [&](__m128i x, __m128i b) {
        // floor((a + b) / 2) from the rounding-up average
        const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        return a = _mm_add_epi8(x, average);
    });
}

inline __m128i abs16Sse2(__m128i v)
{
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// Paeth in 16-bit lanes. pa = |b - c| does not depend on the pixel to the left, so only
// |a - c|, |a + b - 2c| and the choice stand between one pixel and the next.
template <std::size_t kPixel>
void unfilterPaethSse2(const std::uint8_t* filtered, const std::uint8_t* previous, std::uint8_t* out,
                       std::size_t bytes)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    __m128i a = zero;
    __m128i c = zero;
    eachPixel<kPixel>(filtered, previous, out, bytes, [&](__m128i x8, __m128i b8) {
        const __m128i b = _mm_unpacklo_epi8(b8, zero);
        const __m128i x = _mm_unpacklo_epi8(x8, zero);
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i pa = abs16Sse2(bc);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pb = abs16Sse2(ac);
        const __m128i pc = abs16Sse2(_mm_add_epi16(ac, bc));
        const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
        const __m128i takeC = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeC, c), _mm_andnot_si128(takeC, b));
        const __m128i predicted = _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
        a = _mm_and_si128(_mm_add_epi16(predicted, x), lowByte);
        c = b;
        return _mm_packus_epi16(a, a);
    });
}

void unfilterUpSse2(const std::uint8_t* filtered, const std::uint8_t* previous, std::uint8_t* out, std::size_t bytes)
{
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(x, b));
    }
    unfilterUpPlain(filtered + i, previous + i, out + i, bytes - i);
}

template <std::size_t kPixel>
void unfilterSse2(std::uint8_t filter, const std::uint8_t* filtered, const std::uint8_t* previous, std::uint8_t* out,
                  std::size_t bytes)
{
    switch (filter) {
    case kSub: unfilterSubSse2<kPixel>(filtered, out, bytes); break;
    case kUp: unfilterUpSse2(filtered, previous, out, bytes); break;
    case kAverage: unfilterAverageSse2<kPixel>(filtered, previous, out, bytes); break;
    case kPaeth: unfilterPaethSse2<kPixel>(filtered, previous, out, bytes); break;
    default: std::memcpy(out, filtered, bytes); break;
    }
}

void unfilterRowSse2(std::uint8_t filter, const std::uint8_t* filtered, const std::uint8_t* previous, std::uint8_t* out,
                     std::size_t bytes, std::size_t pixelBytes)
{
    if (pixelBytes == 4)
        unfilterSse2<4>(filter, filtered, previous, out, bytes);
    else if (pixelBytes == 3)
        unfilterSse2<3>(filter, filtered, previous, out, bytes);
    else
        unfilterRowPlain(filter, filtered, previous, out, bytes, pixelBytes);
}

#endif  // TAVIMO_X86

}  // namespace

void unfilterRowPlain(std::uint8_t filter, const std::uint8_t* filtered, const std::uint8_t* previous,
                      std::uint8_t* out, std::size_t bytes, std::size_t pixelBytes)
{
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
        for (std::size_t i = lead; i < bytes; ++i)
            out[i] = static_cast<std::uint8_t>(filtered[i] + ((out[i - pixelBytes] + previous[i]) >> 1));
        break;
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
    case UnfilterKernels::Sse2: return unfilterRowSse2;
#endif
    default: return nullptr;
    }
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
