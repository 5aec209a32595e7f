// The shaper conversion's inner loop. On x86-64 in SSE2 (the baseline of the architecture, so no
// run-time dispatch): a pixel's light is one vector, the sum of three table rows, and four
// pixels' output indices leave the vector unit as four words. Elsewhere one pixel at a time in
// plain C++. Both clip and index alike, so they give the same bytes.
#include "picture/colour_shaper.h"

#if defined(__SSE2__) && defined(__x86_64__)
#define TAVIMO_SHAPER_SSE2 1
#include <emmintrin.h>
#endif

namespace tavimo::picture {

double shaperOutputLight(std::size_t index)
{
    if (index == 0)
        return 0.0;
    if (index + 1 >= kShaperOutputEntries)
        return 1.0;
    const auto key = static_cast<std::uint32_t>(kShaperFirstKey + index);
    const std::uint32_t middle = key << kShaperIndexShift | 1u << (kShaperIndexShift - 1);
    return static_cast<double>(std::bit_cast<float>(middle));
}

namespace {

// Written as the vector unit's max and min compare: NaN fails the first test and becomes the
// darkest light.
inline std::uint32_t outputIndex(float light)
{
    const float darkClipped = light > kShaperDarkest ? light : kShaperDarkest;
    const float clipped = darkClipped < 1.0f ? darkClipped : 1.0f;
    return (std::bit_cast<std::uint32_t>(clipped) >> kShaperIndexShift) - kShaperFirstKey;
}

void convertPixel(const ShaperTables& t, std::uint8_t* pixel)
{
    const float* r = t.input[0][pixel[0]];
    const float* g = t.input[1][pixel[1]];
    const float* b = t.input[2][pixel[2]];
    for (int c = 0; c < 3; ++c)
        pixel[c] = t.output[c][outputIndex((r[c] + g[c]) + b[c])];
}

#if TAVIMO_SHAPER_SSE2

inline __m128 pixelLight(const ShaperTables& t, const std::uint8_t* pixel)
{
    const __m128 r = _mm_load_ps(t.input[0][pixel[0]]);
    const __m128 g = _mm_load_ps(t.input[1][pixel[1]]);
    const __m128 b = _mm_load_ps(t.input[2][pixel[2]]);
    return _mm_add_ps(_mm_add_ps(r, g), b);
}

// The table indices of red, green, blue and the zero lane.
inline __m128i outputIndices(__m128 light)
{
    const __m128 clipped = _mm_min_ps(_mm_max_ps(light, _mm_set1_ps(kShaperDarkest)), _mm_set1_ps(1.0f));
    return _mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(clipped), kShaperIndexShift),
                         _mm_set1_epi32(static_cast<int>(kShaperFirstKey)));
}

template <int C>
void convertFourAtATime(const ShaperTables& t, std::uint8_t* pixels, std::size_t count)
{
    // Indices fit in 16 bits, so a pixel's three travel as one 64-bit word.
    static_assert(kShaperOutputEntries < 0x8000);
    const std::uint8_t* outR = t.output[0];
    const std::uint8_t* outG = t.output[1];
    const std::uint8_t* outB = t.output[2];
    for (std::size_t i = 0; i + 4 <= count; i += 4) {
        std::uint8_t* p = pixels + i * C;
        const __m128i first = _mm_packs_epi32(outputIndices(pixelLight(t, p)), outputIndices(pixelLight(t, p + C)));
        const __m128i second =
            _mm_packs_epi32(outputIndices(pixelLight(t, p + 2 * C)), outputIndices(pixelLight(t, p + 3 * C)));
        const std::uint64_t indices[4] = {
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(first)),
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(first, first))),
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(second)),
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(second, second)))};
        for (int k = 0; k < 4; ++k) {
            p[k * C] = outR[indices[k] & 0xffff];
            p[k * C + 1] = outG[(indices[k] >> 16) & 0xffff];
            p[k * C + 2] = outB[(indices[k] >> 32) & 0xffff];
        }
    }
}

#endif

}  // namespace

void convertWithShaperPlain(const ShaperTables& tables, std::uint8_t* pixels, std::size_t count, int channels)
{
    if (channels != 3 && channels != 4)
        return;
    for (std::size_t i = 0; i < count; ++i)
        convertPixel(tables, pixels + i * static_cast<std::size_t>(channels));
}

void convertWithShaper(const ShaperTables& tables, std::uint8_t* pixels, std::size_t count, int channels)
{
#if TAVIMO_SHAPER_SSE2
    if (channels != 3 && channels != 4)
        return;
    if (channels == 3)
        convertFourAtATime<3>(tables, pixels, count);
    else
        convertFourAtATime<4>(tables, pixels, count);
    const std::size_t done = count - count % 4;
    convertWithShaperPlain(tables, pixels + done * static_cast<std::size_t>(channels), count - done, channels);
#else
    convertWithShaperPlain(tables, pixels, count, channels);
#endif
}

}  // namespace tavimo::picture
