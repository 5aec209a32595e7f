/*
 * Does the arithmetic of one row at a time for both reductions. For area averaging, a row of
 * vertical sums goes in and finished bytes come out. For Mitchell, bytes are widened to floats,
 * filtered across, and several filtered rows are then blended down into bytes. The pass
 * constructors lay out their weights once, and each run picks a loop from the requested vector
 * level and from limits worked out in the constructor. The level is not checked against the CPU,
 * so callers must pass one it supports, such as bestSimd returns.
 */
#include "picture/row_passes.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
// SSE2 belongs to every x86-64 CPU, so its functions need no special marking. The AVX2 ones carry
// a target attribute, which lets them be compiled here without building the whole program for
// AVX2.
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
    // Integers for the plain loop, doubles for the vector ones.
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
        // With a 32-bit Total these sums would wrap on large pictures; the caller picks that type
        // only when narrowTotals_ holds.
        Total r = 0, g = 0, b = 0;
        for (std::int32_t k = 0; k < job.taps; ++k, in += 3) {
            r += Total{wx[k]} * static_cast<Total>(in[0]);
            g += Total{wx[k]} * static_cast<Total>(in[1]);
            b += Total{wx[k]} * static_cast<Total>(in[2]);
        }
        // nudge already contains the 0.5, so the truncating cast rounds. Two source pixels 10 and
        // 11 in a single row, reduced to one, give r = 21, inverse = 0.5 and nudge = 0.625: 10.5 +
        // 0.625 truncates to 11.
        out[0] = static_cast<std::uint8_t>(static_cast<double>(r) * inverse + nudge);
        out[1] = static_cast<std::uint8_t>(static_cast<double>(g) * inverse + nudge);
        out[2] = static_cast<std::uint8_t>(static_cast<double>(b) * inverse + nudge);
    }
}

// The plain Mitchell loops. Across a row: the four channels of a pixel as one vector.
using Float4 = float __attribute__((vector_size(16)));

// Carries both layouts of the weights, so that one job serves the plain and the vector loops. The
// wide layout is empty when there are too many taps, and then the plain loop must be used.
struct MitchellJob {
    float* out;
    const float* row;
    const std::int32_t* first;
    const float* weights;      // taps a pixel
    const float* wideWeights;  // evenTaps × 4 a pixel
    std::int32_t taps;
    std::int32_t evenTaps;
    std::int32_t width;
};

// Uses the narrow weights and the true number of taps, so it works for any reduction and reads no
// padding.
void filterRow(const MitchellJob& job)
{
    for (std::int32_t x = 0; x < job.width; ++x) {
        const float* wx = job.weights + static_cast<std::size_t>(x) * static_cast<std::size_t>(job.taps);
        const float* in = job.row + static_cast<std::size_t>(job.first[x]) * 4;
        Float4 sum = {0, 0, 0, 0};
        for (std::int32_t k = 0; k < job.taps; ++k, in += 4) {
            Float4 pixel;
            // Copied rather than read through a cast pointer, since a row of floats need not be
            // aligned to 16 bytes.
            std::memcpy(&pixel, in, sizeof pixel);
            sum += wx[k] * pixel;
        }
        std::memcpy(job.out + static_cast<std::size_t>(x) * 4, &sum, sizeof sum);
    }
}

// Clamping comes before the cast because converting a float outside the byte's range is undefined.
// 12.5 becomes 13, −3.2 becomes 0 and 254.7 becomes 255.
inline std::uint8_t roundToByte(float sum)
{
    return static_cast<std::uint8_t>(std::clamp(sum + 0.5f, 0.0f, 255.0f));
}

// Down the rows, from element `from` on.
void blendRowsPlain(std::uint8_t* out, const float* const* rows, const float* weights, std::size_t count,
                    std::size_t from, std::size_t n)
{
    // The vector versions finish their rows here, passing the index where their whole blocks
    // ended: 50 elements in blocks of 16 leave from = 48 and two elements to do.
    for (std::size_t i = from; i < n; ++i) {
        float sum = 0;
        for (std::size_t k = 0; k < count; ++k)
            sum += weights[k] * rows[k][i];
        out[i] = roundToByte(sum);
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
    // Both packs saturate, which changes nothing for values in 0…255; they squeeze the lanes to 16
    // and then 8 bits, leaving the pixel in the lowest 32 bits.
    const __m128i words = _mm_packs_epi32(rgbx, rgbx);
    const auto packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    // A fourth byte here would land outside the row's width × 3 bytes, in the next row or past the
    // end of the buffer.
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
    // The binding named unused is job.taps; the local taps replaces it so that a count known when
    // compiled reaches the loop as a constant.
    const auto [out, sums, first, weights, unused, width] = job;
    for (std::int32_t x = 0; x < width; ++x) {
        const double* w = weights + static_cast<std::size_t>(x) * static_cast<std::size_t>(taps);
        const std::uint32_t* in = sums + static_cast<std::size_t>(first[x]) * 3;
        __m128d rg = _mm_setzero_pd();
        __m128d bx = _mm_setzero_pd();
        for (std::int32_t k = 0; k < taps; ++k, in += 3) {
            const __m128d weight = _mm_set1_pd(w[k]);
            // Loads exactly two sums, and the next line exactly one, so this version does not
            // touch the row padding. The conversion to double reads them as signed, which is why
            // sums above INT32_MAX must not come here.
            const __m128i sumsRg = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
            const __m128i sumB = _mm_cvtsi32_si128(static_cast<int>(in[2]));
            rg = _mm_add_pd(rg, _mm_mul_pd(_mm_cvtepi32_pd(sumsRg), weight));
            bx = _mm_add_pd(bx, _mm_mul_pd(_mm_cvtepi32_pd(sumB), weight));
        }
        const __m128i rgInt = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(rg, scale), bias));
        const __m128i bxInt = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(bx, scale), bias));
        // Joins red and green with blue and an empty lane into r, g, b, 0.
        storeRgb(out + static_cast<std::size_t>(x) * 3, _mm_unpacklo_epi64(rgInt, bxInt), x + 1 == width);
    }
}

// Four sums: this source pixel's three and the next one's first (or padding).
__attribute__((target("avx2"))) inline __m256d loadSums(const std::uint32_t* in)
{
    // The load is unaligned because pixels lie three values apart. At the last source pixel its
    // fourth value comes from the padding after the row. That lane is carried along and its byte
    // is overwritten or left out when the pixel is stored.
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
        // The first tap starts the sum, so there must be at least one; the loop below begins at
        // the second.
        __m256d rgbx = _mm256_mul_pd(loadSums(in), _mm256_broadcast_sd(w));
        for (std::int32_t k = 1; k < taps; ++k)
            rgbx = _mm256_add_pd(rgbx, _mm256_mul_pd(loadSums(in + 3 * k), _mm256_broadcast_sd(w + k)));
        const __m128i rgbxInt = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(rgbx, scale), bias));
        storeRgb(out + static_cast<std::size_t>(x) * 3, rgbxInt, x + 1 == width);
    }
}

// Turns the tap count, known only at run time, into a template argument; Kernel<0> reads it from
// the job instead. For 5120 to 1920 a target touches at most 4 source pixels, so Kernel<4> runs.
// The kernels are wrapped in structs with a static run because a function template cannot be
// passed as a template argument.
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

// Mitchell: sum + 0.5 clamped to 0…255 and truncated, as the plain loop rounds.
inline __m128i roundToInts(__m128 sum)
{
    // Clamped while still floats, so the integers are already within a byte's range and the
    // saturating packs that follow leave them as they are.
    const __m128 clamped =
        _mm_min_ps(_mm_max_ps(_mm_add_ps(sum, _mm_set1_ps(0.5f)), _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvttps_epi32(clamped);
}

// Steps > 0: the number of steps known when compiled, so that the inner loop unrolls.
template <int Steps>
void filterRowSse2(const MitchellJob& job)
{
    // A step here is one source pixel, against two in the AVX2 version. The zero-weighted tap that
    // evens out the count is run like the others.
    const std::size_t steps = Steps > 0 ? Steps : static_cast<std::size_t>(job.evenTaps);
    for (std::int32_t x = 0; x < job.width; ++x) {
        const float* w = job.wideWeights + static_cast<std::size_t>(x) * steps * 4;
        const float* in = job.row + static_cast<std::size_t>(job.first[x]) * 4;
        __m128 sum = _mm_setzero_ps();
        for (std::size_t k = 0; k < steps * 4; k += 4)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(in + k), _mm_loadu_ps(w + k)));
        _mm_storeu_ps(job.out + static_cast<std::size_t>(x) * 4, sum);
    }
}

// Two taps a step, one in each half of the vector, in two sums that the halves of both end
// in; the sums halve the length of the chain of dependent multiply-adds.
template <int Steps>
__attribute__((target("avx2,fma"))) void filterRowAvx2(const MitchellJob& job)
{
    // evenTaps is even, so the halving loses no tap.
    const std::size_t steps = Steps > 0 ? Steps : static_cast<std::size_t>(job.evenTaps) / 2;
    for (std::int32_t x = 0; x < job.width; ++x) {
        const float* w = job.wideWeights + static_cast<std::size_t>(x) * steps * 8;
        const float* in = job.row + static_cast<std::size_t>(job.first[x]) * 4;
        __m256 even = _mm256_setzero_ps();
        __m256 odd = _mm256_setzero_ps();
        std::size_t k = 0;
        for (; k + 2 <= steps; k += 2) {
            even = _mm256_fmadd_ps(_mm256_loadu_ps(in + 8 * k), _mm256_loadu_ps(w + 8 * k), even);
            odd = _mm256_fmadd_ps(_mm256_loadu_ps(in + 8 * k + 8), _mm256_loadu_ps(w + 8 * k + 8), odd);
        }
        // An odd number of steps leaves one over: 10 taps are 5 steps, run as two pairs and this
        // single one.
        if (k < steps)
            even = _mm256_fmadd_ps(_mm256_loadu_ps(in + 8 * k), _mm256_loadu_ps(w + 8 * k), even);
        const __m256 sum = _mm256_add_ps(even, odd);
        // The two halves hold the same four channels, summed over alternate source pixels; adding
        // them gives the whole pixel.
        const __m128 pixel = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
        _mm_storeu_ps(job.out + static_cast<std::size_t>(x) * 4, pixel);
    }
}

template <int Steps>
struct MitchellSse2 {
    // SSE2 needs twice the steps, one for each tap. Steps = 0 stays 0 and still means a count read
    // at run time.
    static void run(const MitchellJob& job) { filterRowSse2<Steps * 2>(job); }
};

template <int Steps>
struct MitchellAvx2 {
    static void run(const MitchellJob& job) { filterRowAvx2<Steps>(job); }
};

// Reductions up to about 3.7:1 (a 5K wallpaper on a full-HD monitor is 2.67:1) take at most
// 8 steps of two taps.
template <template <int> class Kernel>
void withSteps(const MitchellJob& job)
{
    // For 5120 to 1920 a target takes up to 11 taps, evened to 12, which makes 6 steps.
    switch (job.evenTaps / 2) {
    case 1: Kernel<1>::run(job); break;
    case 2: Kernel<2>::run(job); break;
    case 3: Kernel<3>::run(job); break;
    case 4: Kernel<4>::run(job); break;
    case 5: Kernel<5>::run(job); break;
    case 6: Kernel<6>::run(job); break;
    case 7: Kernel<7>::run(job); break;
    case 8: Kernel<8>::run(job); break;
    default: Kernel<0>::run(job); break;
    }
}

void widenRowSse2(float* out, const std::uint8_t* in, std::size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // Interleaving with zero bytes widens without sign, first to 16 and then to 32 bits, and
        // the four stores keep the elements in order.
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
        _mm_storeu_ps(out + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
        _mm_storeu_ps(out + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
        _mm_storeu_ps(out + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
    }
    for (; i < n; ++i)
        out[i] = in[i];
}

__attribute__((target("avx2"))) void widenRowAvx2(float* out, const std::uint8_t* in, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (std::size_t j = i; j < i + 32; j += 8) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + j));
            _mm256_storeu_ps(out + j, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
        }
    }
    // What the blocks of 32 leave goes by eights and then singly: n = 60 is one block of 32, three
    // of 8 and four single elements.
    for (; i + 8 <= n; i += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
        _mm256_storeu_ps(out + i, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
    }
    for (; i < n; ++i)
        out[i] = in[i];
}

// Four sums of 4 at a time, each weight spread once for all four.
void blendRowsSse2(std::uint8_t* out, const float* const* rows, const float* weights, std::size_t count, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        // Taking a whole block through all the rows before storing keeps its sums in these four
        // vectors, with no row of partial sums in memory.
        __m128 sums[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (std::size_t k = 0; k < count; ++k) {
            const __m128 weight = _mm_set1_ps(weights[k]);
            for (std::size_t j = 0; j < 4; ++j)
                sums[j] = _mm_add_ps(sums[j], _mm_mul_ps(weight, _mm_loadu_ps(rows[k] + i + 4 * j)));
        }
        // The packs put their first argument in the low half, so the 16 bytes come out in element
        // order.
        const __m128i low = _mm_packs_epi32(roundToInts(sums[0]), roundToInts(sums[1]));
        const __m128i high = _mm_packs_epi32(roundToInts(sums[2]), roundToInts(sums[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
    blendRowsPlain(out, rows, weights, count, i, n);
}

__attribute__((target("avx2,fma"))) inline void storeRounded(std::uint8_t* out, __m256 sum)
{
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(sum, _mm256_set1_ps(0.5f)), _mm256_setzero_ps()),
                                         _mm256_set1_ps(255.0f));
    const __m256i ints = _mm256_cvttps_epi32(clamped);
    // The 256-bit pack works within each half and would leave the elements out of order, so the
    // halves are split and packed as 128-bit vectors.
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(ints), _mm256_extracti128_si256(ints, 1));
    // Writes 8 bytes and no more, so a block ending at the row's end stays inside it.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// Four sums of 8 at a time, then single ones.
__attribute__((target("avx2,fma"))) void blendRowsAvx2(std::uint8_t* out, const float* const* rows,
                                                       const float* weights, std::size_t count, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256 sums[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (std::size_t k = 0; k < count; ++k) {
            const __m256 weight = _mm256_broadcast_ss(weights + k);
            for (std::size_t j = 0; j < 4; ++j)
                sums[j] = _mm256_fmadd_ps(weight, _mm256_loadu_ps(rows[k] + i + 8 * j), sums[j]);
        }
        for (std::size_t j = 0; j < 4; ++j)
            storeRounded(out + i + 8 * j, sums[j]);
    }
    // Takes the remaining blocks of 8, so the plain loop below is left with at most seven
    // elements.
    for (; i + 8 <= n; i += 8) {
        __m256 sum = _mm256_setzero_ps();
        for (std::size_t k = 0; k < count; ++k)
            sum = _mm256_fmadd_ps(_mm256_broadcast_ss(weights + k), _mm256_loadu_ps(rows[k] + i), sum);
        storeRounded(out + i, sum);
    }
    blendRowsPlain(out, rows, weights, count, i, n);
}

#endif  // TAVIMO_X86_VECTORS

}  // namespace

Simd bestSimd()
{
#ifdef TAVIMO_X86_VECTORS
    // Both features are required because the Mitchell loops use fused multiply-adds, which AVX2
    // alone does not promise. The static keeps the answer, so the CPU is asked once.
    static const Simd best = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? Simd::Avx2 : Simd::Sse2;
    return best;
#else
    return Simd::None;
#endif
}

AreaRowPass::AreaRowPass(std::int32_t sourceWidth, std::int32_t targetWidth, std::int32_t sourceHeight)
    : taps_(uniformTaps(areaTaps(sourceWidth, targetWidth), sourceWidth)),
      weights_(taps_.weights.begin(), taps_.weights.end()), width_(targetWidth)
{
    // sum / total is a multiple of 1 / total: nudging by a quarter of that makes exact halves
    // round up despite the rounding of `inverse`, and moves nothing else across a half.
    const double total = static_cast<double>(sourceWidth) * static_cast<double>(sourceHeight);
    // A target's horizontal weights add up to sourceWidth and the vertical ones to sourceHeight,
    // so dividing its sum by their product gives the average.
    inverse_ = 1.0 / total;
    nudge_ = 0.5 + 0.25 / total;
    // Holds up to 16,843,009 source pixels: 4096 × 4096 fits, 7680 × 4320 does not.
    narrowTotals_ = 255.0 * total <= static_cast<double>(UINT32_MAX);
    // The vector loops convert the vertical sums as signed 32-bit integers, which limits the
    // height to 8,421,504 rows; the second limit keeps the totals whole in a double.
    vectorsExact_ = 255.0 * sourceHeight <= static_cast<double>(INT32_MAX) && 255.0 * total < 0x1p53;
}

void AreaRowPass::run(std::uint8_t* out, const std::uint32_t* sums, Simd simd) const
{
    // The taps are uniform, so the first count stands for every target pixel. With no target
    // pixels there is no count to read, and the loops do nothing.
    const std::int32_t taps = taps_.count.empty() ? 0 : taps_.count[0];
#ifdef TAVIMO_X86_VECTORS
    // Pictures beyond the exact range take the plain integer loop whatever level was asked for, so
    // the level does not change the pixels.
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
    // The totals are 64-bit here whatever narrowTotals_ says, since the incoming sums may
    // themselves not fit 32 bits.
    averageRow<std::uint64_t>(
        RowJob<std::uint64_t, std::uint32_t>{out, sums, taps_.first.data(), taps_.weights.data(), taps, width_},
        inverse_, nudge_);
}

MitchellRowPass::MitchellRowPass(std::int32_t sourceWidth, std::int32_t targetWidth)
    : taps_(uniformTaps(mitchellTaps(sourceWidth, targetWidth), sourceWidth)), width_(targetWidth)
{
    const std::int32_t taps = taps_.count.empty() ? 0 : taps_.count[0];
    // 11 taps become 12. If the run of 11 ends at the last source pixel, the added tap reads the
    // four padding values after it; they must be finite, because zero times infinity or NaN would
    // spoil the sum.
    evenTaps_ = taps + taps % 2;
    // Returning here leaves wideWeights_ empty, which run takes as the sign to use the plain loop.
    if (evenTaps_ > kMostWideTaps)
        return;
    // The zero fill supplies the weight of the added tap, which the loop below does not write.
    wideWeights_.assign(static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(evenTaps_) * 4, 0.0f);
    for (std::size_t i = 0; i < taps_.weights.size(); ++i) {
        // Splits the flat index into target pixel and tap. With 3 taps evened to 4, weight 4 is
        // tap 1 of pixel 1 and fills floats 20 to 23.
        const std::size_t x = i / static_cast<std::size_t>(taps);
        const std::size_t k = i % static_cast<std::size_t>(taps);
        float* wide = &wideWeights_[(x * static_cast<std::size_t>(evenTaps_) + k) * 4];
        std::fill(wide, wide + 4, taps_.weights[i]);
    }
}

void MitchellRowPass::run(float* out, const float* row, Simd simd) const
{
    const std::int32_t taps = taps_.count.empty() ? 0 : taps_.count[0];
    const MitchellJob job{out,       row,   taps_.first.data(), taps_.weights.data(), wideWeights_.data(), taps,
                          evenTaps_, width_};
#ifdef TAVIMO_X86_VECTORS
    // The vector loops read only the wide weights, so an empty table must go to filterRow.
    if (simd == Simd::Avx2 && !wideWeights_.empty())
        return withSteps<MitchellAvx2>(job);
    if (simd == Simd::Sse2 && !wideWeights_.empty())
        return withSteps<MitchellSse2>(job);
#else
    (void)simd;
#endif
    filterRow(job);
}

// n counts single channel values, not pixels. Every byte value is exact as a float, so the
// versions give identical rows.
void widenRow(float* out, const std::uint8_t* in, std::size_t n, Simd simd)
{
#ifdef TAVIMO_X86_VECTORS
    if (simd == Simd::Avx2)
        return widenRowAvx2(out, in, n);
    if (simd == Simd::Sse2)
        return widenRowSse2(out, in, n);
#else
    (void)simd;
#endif
    for (std::size_t i = 0; i < n; ++i)
        out[i] = in[i];
}

// weights[k] belongs to rows[k], and each row must hold at least n floats. The vector versions
// load whole blocks within n and leave the rest to the plain loop, so these rows need no padding.
void blendRows(std::uint8_t* out, const float* const* rows, const float* weights, std::size_t count, std::size_t n,
               Simd simd)
{
#ifdef TAVIMO_X86_VECTORS
    if (simd == Simd::Avx2)
        return blendRowsAvx2(out, rows, weights, count, n);
    if (simd == Simd::Sse2)
        return blendRowsSse2(out, rows, weights, count, n);
#else
    (void)simd;
#endif
    blendRowsPlain(out, rows, weights, count, 0, n);
}

}  // namespace tavimo::picture
