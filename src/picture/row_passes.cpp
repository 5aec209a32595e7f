#include "picture/row_passes.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define TAVIMO_X86_VECTORS 1
#include <immintrin.h>
#endif

namespace tavimo::picture {

namespace {

// One row's pass, as the vector versions take it: target pixel x draws from sources
// first[x] to first[x] + taps − 1 with the weights at weights + x × taps.
template <typename Sum, typename Weight>
struct RowJob {
    std::uint8_t* out;
    const Sum* sums;
    const std::int32_t* first;
    const Weight* weights;
    std::int32_t taps;
    std::int32_t width;
};

// The plain area loop. Total is the type of a whole target's sum, at most
// 255 × source width × source height; the sum is exact, and so is its conversion to double.
template <typename Total, typename Sum>
void averageRow(const RowJob<Sum, std::uint32_t>& job, double inverse, double nudge)
{
    std::uint8_t* out = job.out;
    for (std::int32_t x = 0; x < job.width; ++x, out += 3) {
        const std::uint32_t* wx = job.weights + static_cast<std::size_t>(x) * static_cast<std::size_t>(job.taps);
        const Sum* in = job.sums + static_cast<std::size_t>(job.first[x]) * 3;
        Total r = 0, g = 0, b = 0;
        for (std::int32_t k = 0; k < job.taps; ++k, in += 3) {
            r += Total{wx[k]} * static_cast<Total>(in[0]);
            g += Total{wx[k]} * static_cast<Total>(in[1]);
            b += Total{wx[k]} * static_cast<Total>(in[2]);
        }
        out[0] = static_cast<std::uint8_t>(static_cast<double>(r) * inverse + nudge);
        out[1] = static_cast<std::uint8_t>(static_cast<double>(g) * inverse + nudge);
        out[2] = static_cast<std::uint8_t>(static_cast<double>(b) * inverse + nudge);
    }
}

// The plain Mitchell loop: the four channels of a pixel as one vector.
using Float4 = float __attribute__((vector_size(16)));

void filterRow(const RowJob<float, float>& job)
{
    std::uint8_t* out = job.out;
    for (std::int32_t x = 0; x < job.width; ++x, out += 4) {
        const float* wx = job.weights + static_cast<std::size_t>(x) * static_cast<std::size_t>(job.taps);
        const float* in = job.sums + static_cast<std::size_t>(job.first[x]) * 4;
        Float4 sum = {0, 0, 0, 0};
        for (std::int32_t k = 0; k < job.taps; ++k, in += 4) {
            Float4 pixel;
            std::memcpy(&pixel, in, sizeof pixel);
            sum += wx[k] * pixel;
        }
        for (std::size_t c = 0; c < 4; ++c)
            out[c] = static_cast<std::uint8_t>(std::clamp(sum[c] + 0.5f, 0.0f, 255.0f));
    }
}

#ifdef TAVIMO_X86_VECTORS

// The vector area versions add the products of 32-bit integers in doubles: every product and
// every partial sum is a whole number below 2^53, so each is exact and the total is the very
// integer of the plain loop, whatever the order. It is then scaled and nudged by the same two
// double operations (kept apart, never fused), so the pixels are the plain loop's.

// The low bytes of the first three 32-bit lanes (each 0…255) as one pixel. Every pixel but the
// row's last is written as 4 bytes; the fourth is overwritten by the next pixel.
inline void storeRgb(std::uint8_t* out, __m128i rgbx, bool last)
{
    const __m128i words = _mm_packs_epi32(rgbx, rgbx);
    const auto packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    if (last)
        std::memcpy(out, &packed, 3);
    else
        std::memcpy(out, &packed, 4);
}

// Taps > 0: the number of taps known when compiled, so that the inner loop unrolls.
template <int Taps>
void averageRowSse2(const RowJob<std::uint32_t, double>& job, double inverse, double nudge)
{
    const __m128d scale = _mm_set1_pd(inverse);
    const __m128d bias = _mm_set1_pd(nudge);
    const std::int32_t taps = Taps > 0 ? Taps : job.taps;
    const auto [out, sums, first, weights, unused, width] = job;
    for (std::int32_t x = 0; x < width; ++x) {
        const double* w = weights + static_cast<std::size_t>(x) * static_cast<std::size_t>(taps);
        const std::uint32_t* in = sums + static_cast<std::size_t>(first[x]) * 3;
        __m128d rg = _mm_setzero_pd();
        __m128d bx = _mm_setzero_pd();
        for (std::int32_t k = 0; k < taps; ++k, in += 3) {
            const __m128d weight = _mm_set1_pd(w[k]);
            const __m128i sumsRg = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
            const __m128i sumB = _mm_cvtsi32_si128(static_cast<int>(in[2]));
            rg = _mm_add_pd(rg, _mm_mul_pd(_mm_cvtepi32_pd(sumsRg), weight));
            bx = _mm_add_pd(bx, _mm_mul_pd(_mm_cvtepi32_pd(sumB), weight));
        }
        const __m128i rgInt = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(rg, scale), bias));
        const __m128i bxInt = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(bx, scale), bias));
        storeRgb(out + static_cast<std::size_t>(x) * 3, _mm_unpacklo_epi64(rgInt, bxInt), x + 1 == width);
    }
}

// Four sums: this source pixel's three and the next one's first (or padding).
__attribute__((target("avx2"))) inline __m256d loadSums(const std::uint32_t* in)
{
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
}

template <int Taps>
__attribute__((target("avx2"))) void averageRowAvx2(const RowJob<std::uint32_t, double>& job, double inverse,
                                                    double nudge)
{
    const __m256d scale = _mm256_set1_pd(inverse);
    const __m256d bias = _mm256_set1_pd(nudge);
    const std::int32_t taps = Taps > 0 ? Taps : job.taps;
    const auto [out, sums, first, weights, unused, width] = job;
    for (std::int32_t x = 0; x < width; ++x) {
        const double* w = weights + static_cast<std::size_t>(x) * static_cast<std::size_t>(taps);
        const std::uint32_t* in = sums + static_cast<std::size_t>(first[x]) * 3;
        __m256d rgbx = _mm256_mul_pd(loadSums(in), _mm256_broadcast_sd(w));
        for (std::int32_t k = 1; k < taps; ++k)
            rgbx = _mm256_add_pd(rgbx, _mm256_mul_pd(loadSums(in + 3 * k), _mm256_broadcast_sd(w + k)));
        const __m128i rgbxInt = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(rgbx, scale), bias));
        storeRgb(out + static_cast<std::size_t>(x) * 3, rgbxInt, x + 1 == width);
    }
}

template <template <int> class Kernel, typename Job, typename... Rest>
void withTaps(const Job& job, Rest... rest)
{
    switch (job.taps) {
    case 1: Kernel<1>::run(job, rest...); break;
    case 2: Kernel<2>::run(job, rest...); break;
    case 3: Kernel<3>::run(job, rest...); break;
    case 4: Kernel<4>::run(job, rest...); break;
    case 5: Kernel<5>::run(job, rest...); break;
    default: Kernel<0>::run(job, rest...); break;
    }
}

template <int Taps>
struct AreaSse2 {
    static void run(const RowJob<std::uint32_t, double>& job, double inverse, double nudge)
    {
        averageRowSse2<Taps>(job, inverse, nudge);
    }
};

template <int Taps>
struct AreaAvx2 {
    static void run(const RowJob<std::uint32_t, double>& job, double inverse, double nudge)
    {
        averageRowAvx2<Taps>(job, inverse, nudge);
    }
};

// Mitchell: sum + 0.5 clamped to 0…255 and truncated, as the plain loop rounds; 4 lanes a pixel.
inline __m128i roundToBytes(__m128 sum)
{
    const __m128 clamped = _mm_min_ps(_mm_max_ps(_mm_add_ps(sum, _mm_set1_ps(0.5f)), _mm_setzero_ps()),
                                      _mm_set1_ps(255.0f));
    return _mm_cvttps_epi32(clamped);
}

template <int Taps>
inline __m128 mitchellPixelSse2(const RowJob<float, float>& job, std::int32_t x)
{
    const std::int32_t taps = Taps > 0 ? Taps : job.taps;
    const float* w = job.weights + static_cast<std::size_t>(x) * static_cast<std::size_t>(taps);
    const float* in = job.sums + static_cast<std::size_t>(job.first[x]) * 4;
    __m128 sum = _mm_setzero_ps();
    for (std::int32_t k = 0; k < taps; ++k, in += 4)
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(in), _mm_set1_ps(w[k])));
    return sum;
}

template <int Taps>
void filterRowSse2(const RowJob<float, float>& job)
{
    std::int32_t x = 0;
    for (; x + 1 < job.width; x += 2) {
        const __m128i first = roundToBytes(mitchellPixelSse2<Taps>(job, x));
        const __m128i second = roundToBytes(mitchellPixelSse2<Taps>(job, x + 1));
        const __m128i words = _mm_packs_epi32(first, second);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(job.out + static_cast<std::size_t>(x) * 4),
                         _mm_packus_epi16(words, words));
    }
    if (x < job.width) {
        const __m128i words = _mm_packs_epi32(roundToBytes(mitchellPixelSse2<Taps>(job, x)), _mm_setzero_si128());
        const auto packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        std::memcpy(job.out + static_cast<std::size_t>(x) * 4, &packed, 4);
    }
}

// Two target pixels at once, one in each half of the vector.
template <int Taps>
__attribute__((target("avx2,fma"))) void filterRowAvx2(const RowJob<float, float>& job)
{
    const std::int32_t taps = Taps > 0 ? Taps : job.taps;
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 top = _mm256_set1_ps(255.0f);
    std::int32_t x = 0;
    for (; x + 1 < job.width; x += 2) {
        const float* w0 = job.weights + static_cast<std::size_t>(x) * static_cast<std::size_t>(taps);
        const float* w1 = w0 + taps;
        const float* in0 = job.sums + static_cast<std::size_t>(job.first[x]) * 4;
        const float* in1 = job.sums + static_cast<std::size_t>(job.first[x + 1]) * 4;
        __m256 sum = _mm256_setzero_ps();
        for (std::int32_t k = 0; k < taps; ++k) {
            const __m256 pixels = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(in0 + 4 * k)),
                                                       _mm_loadu_ps(in1 + 4 * k), 1);
            const __m256 weights = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(w0 + k)),
                                                        _mm_broadcast_ss(w1 + k), 1);
            sum = _mm256_fmadd_ps(pixels, weights, sum);
        }
        const __m256 clamped = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(sum, half), _mm256_setzero_ps()), top);
        const __m256i lanes = _mm256_cvttps_epi32(clamped);
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(job.out + static_cast<std::size_t>(x) * 4),
                         _mm_packus_epi16(words, words));
    }
    if (x < job.width) {
        const __m128i words = _mm_packs_epi32(roundToBytes(mitchellPixelSse2<Taps>(job, x)), _mm_setzero_si128());
        const auto packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        std::memcpy(job.out + static_cast<std::size_t>(x) * 4, &packed, 4);
    }
}

template <int Taps>
struct MitchellSse2 {
    static void run(const RowJob<float, float>& job) { filterRowSse2<Taps>(job); }
};

template <int Taps>
struct MitchellAvx2 {
    static void run(const RowJob<float, float>& job) { filterRowAvx2<Taps>(job); }
};

#endif  // TAVIMO_X86_VECTORS

}  // namespace

Simd bestSimd()
{
#ifdef TAVIMO_X86_VECTORS
    static const Simd best = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? Simd::Avx2 : Simd::Sse2;
    return best;
#else
    return Simd::None;
#endif
}

AreaRowPass::AreaRowPass(std::int32_t sourceWidth, std::int32_t targetWidth, std::int32_t sourceHeight)
    : taps_(uniformTaps(areaTaps(sourceWidth, targetWidth), sourceWidth)),
      weights_(taps_.weights.begin(), taps_.weights.end()),
      width_(targetWidth)
{
    // sum / total is a multiple of 1 / total: nudging by a quarter of that makes exact halves
    // round up despite the rounding of `inverse`, and moves nothing else across a half.
    const double total = static_cast<double>(sourceWidth) * static_cast<double>(sourceHeight);
    inverse_ = 1.0 / total;
    nudge_ = 0.5 + 0.25 / total;
    narrowTotals_ = 255.0 * total <= static_cast<double>(UINT32_MAX);
    vectorsExact_ = 255.0 * sourceHeight <= static_cast<double>(INT32_MAX) && 255.0 * total < 0x1p53;
}

void AreaRowPass::run(std::uint8_t* out, const std::uint32_t* sums, Simd simd) const
{
    const std::int32_t taps = taps_.count.empty() ? 0 : taps_.count[0];
#ifdef TAVIMO_X86_VECTORS
    if (simd != Simd::None && vectorsExact_) {
        const RowJob<std::uint32_t, double> job{out, sums, taps_.first.data(), weights_.data(), taps, width_};
        if (simd == Simd::Avx2)
            withTaps<AreaAvx2>(job, inverse_, nudge_);
        else
            withTaps<AreaSse2>(job, inverse_, nudge_);
        return;
    }
#else
    (void)simd;
#endif
    const RowJob<std::uint32_t, std::uint32_t> job{out, sums, taps_.first.data(), taps_.weights.data(), taps, width_};
    if (narrowTotals_)
        averageRow<std::uint32_t>(job, inverse_, nudge_);
    else
        averageRow<std::uint64_t>(job, inverse_, nudge_);
}

void AreaRowPass::run(std::uint8_t* out, const std::uint64_t* sums) const
{
    const std::int32_t taps = taps_.count.empty() ? 0 : taps_.count[0];
    averageRow<std::uint64_t>(RowJob<std::uint64_t, std::uint32_t>{out, sums, taps_.first.data(),
                                                                   taps_.weights.data(), taps, width_},
                              inverse_, nudge_);
}

MitchellRowPass::MitchellRowPass(std::int32_t sourceWidth, std::int32_t targetWidth)
    : taps_(uniformTaps(mitchellTaps(sourceWidth, targetWidth), sourceWidth)), width_(targetWidth)
{
}

void MitchellRowPass::run(std::uint8_t* out, const float* sums, Simd simd) const
{
    const std::int32_t taps = taps_.count.empty() ? 0 : taps_.count[0];
    const RowJob<float, float> job{out, sums, taps_.first.data(), taps_.weights.data(), taps, width_};
#ifdef TAVIMO_X86_VECTORS
    if (simd == Simd::Avx2)
        return withTaps<MitchellAvx2>(job);
    if (simd == Simd::Sse2)
        return withTaps<MitchellSse2>(job);
#else
    (void)simd;
#endif
    filterRow(job);
}

}  // namespace tavimo::picture
