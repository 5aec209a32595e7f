// The shaper conversion's inner loop. On x86-64 four pixels at a time in SSE2 (the baseline of
// the architecture, so no run-time dispatch); elsewhere one pixel at a time in plain C++. Both
// round alike (to nearest, ties to even), so they give the same bytes.
#include "picture/colour_shaper.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavimo::picture {

double shaperOutputLight(std::size_t index)
{
    const auto at = static_cast<double>(index);
    if (at <= kShaperCoarseStart / (1.0 - kShaperCoarseRatio))
        return at / kShaperFineScale;
    return (at - kShaperCoarseStart) / (kShaperFineScale * kShaperCoarseRatio);
}

namespace {

// Linear light times kShaperFineScale, clipped to [0, kShaperFineScale], to its table index.
// The written form of min(max(...)) keeps NaN out: a NaN compares false and becomes 0.
inline std::int32_t outputIndex(float scaledLight)
{
    const float clipped = std::min(std::max(scaledLight, 0.0f), kShaperFineScale);
    const float index = std::min(clipped, kShaperCoarseStart + clipped * kShaperCoarseRatio);
    return static_cast<std::int32_t>(std::nearbyint(index));
}

void convertPixel(const ShaperTables& t, std::uint8_t* pixel)
{
    const float r = t.input[0][pixel[0]];
    const float g = t.input[1][pixel[1]];
    const float b = t.input[2][pixel[2]];
    const float* m = t.matrix;
    pixel[0] = t.output[0][outputIndex(r * m[0] + g * m[1] + b * m[2])];
    pixel[1] = t.output[1][outputIndex(r * m[3] + g * m[4] + b * m[5])];
    pixel[2] = t.output[2][outputIndex(r * m[6] + g * m[7] + b * m[8])];
}

#if defined(__SSE2__)

inline __m128i outputIndices(__m128 scaledLight)
{
    // max(x, 0) with x first gives 0 for NaN, as the plain version does.
    const __m128 clipped = _mm_min_ps(_mm_max_ps(scaledLight, _mm_setzero_ps()), _mm_set1_ps(kShaperFineScale));
    const __m128 coarse =
        _mm_add_ps(_mm_set1_ps(kShaperCoarseStart), _mm_mul_ps(clipped, _mm_set1_ps(kShaperCoarseRatio)));
    return _mm_cvtps_epi32(_mm_min_ps(clipped, coarse));
}

template <int Channels>
void convertFourAtATime(const ShaperTables& t, std::uint8_t* pixels, std::size_t count)
{
    const float* m = t.matrix;
    const __m128 m0 = _mm_set1_ps(m[0]), m1 = _mm_set1_ps(m[1]), m2 = _mm_set1_ps(m[2]);
    const __m128 m3 = _mm_set1_ps(m[3]), m4 = _mm_set1_ps(m[4]), m5 = _mm_set1_ps(m[5]);
    const __m128 m6 = _mm_set1_ps(m[6]), m7 = _mm_set1_ps(m[7]), m8 = _mm_set1_ps(m[8]);
    const float* inR = t.input[0];
    const float* inG = t.input[1];
    const float* inB = t.input[2];
    const std::uint8_t* outR = t.output[0];
    const std::uint8_t* outG = t.output[1];
    const std::uint8_t* outB = t.output[2];
    constexpr int C = Channels;
    for (std::size_t i = 0; i + 4 <= count; i += 4) {
        std::uint8_t* p = pixels + i * C;
        const __m128 r = _mm_setr_ps(inR[p[0]], inR[p[C]], inR[p[2 * C]], inR[p[3 * C]]);
        const __m128 g = _mm_setr_ps(inG[p[1]], inG[p[C + 1]], inG[p[2 * C + 1]], inG[p[3 * C + 1]]);
        const __m128 b = _mm_setr_ps(inB[p[2]], inB[p[C + 2]], inB[p[2 * C + 2]], inB[p[3 * C + 2]]);
        const __m128 x = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, m0), _mm_mul_ps(g, m1)), _mm_mul_ps(b, m2));
        const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, m3), _mm_mul_ps(g, m4)), _mm_mul_ps(b, m5));
        const __m128 z = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, m6), _mm_mul_ps(g, m7)), _mm_mul_ps(b, m8));
        // Indices fit in 16 bits: two packs give all twelve in one register pair.
        const __m128i xy = _mm_packs_epi32(outputIndices(x), outputIndices(y));
        const __m128i zz = _mm_packs_epi32(outputIndices(z), _mm_setzero_si128());
        alignas(16) std::uint16_t index[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), xy);
        _mm_store_si128(reinterpret_cast<__m128i*>(index + 8), zz);
        for (int k = 0; k < 4; ++k) {
            p[k * C] = outR[index[k]];
            p[k * C + 1] = outG[index[4 + k]];
            p[k * C + 2] = outB[index[8 + k]];
        }
    }
}

#endif

}  // namespace

void convertWithShaper(const ShaperTables& tables, std::uint8_t* pixels, std::size_t count, int channels)
{
    if (channels != 3 && channels != 4)
        return;
    std::size_t done = 0;
#if defined(__SSE2__)
    if (channels == 3)
        convertFourAtATime<3>(tables, pixels, count);
    else
        convertFourAtATime<4>(tables, pixels, count);
    done = count - count % 4;
#endif
    for (std::size_t i = done; i < count; ++i)
        convertPixel(tables, pixels + i * static_cast<std::size_t>(channels));
}

}  // namespace tavimo::picture
