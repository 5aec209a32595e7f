/*
 * Computes the Adler-32 checksum as two running sums modulo 65521: a adds up the bytes, b adds up
 * a after each byte. adler32Of picks the widest kernel the processor runs and calls adler32With,
 * which splits the checksum into a and b, sends the data through the 32-byte, 16-byte and
 * single-byte loops in turn and packs the sums again. Each loop takes what the wider one left. The
 * kernels do not reduce a and b themselves, so adler32With does it after every round.
 */
#include "picture/adler32.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tavimo::picture {

namespace {

// The largest prime below 2^16, so a reduced sum fits its 16-bit half of the checksum.
constexpr std::uint32_t kModulus = 65521;
// The most bytes after which the sums still fit 32 bits before they are reduced (zlib's NMAX).
constexpr std::size_t kMostBytesUnreduced = 5552;

// Never reduces, so a call may cover at most kMostBytesUnreduced bytes. From a = 1, b = 0 the
// bytes 1 and 2 give a = 2, b = 2, then a = 4, b = 6, packed as 0x00060004.
void addBytes(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        a += data[i];
        b += a;
    }
}

#if defined(__SSE2__)

// Blocks of 16 bytes: for n blocks with sums S_k and byte sums per position c_j,
//   a += sum of S_k,  b += 16 n a_before + 16 * sum_k (S_0 + ... + S_(k-1)) + sum_j (16 - j) c_j.
// The per-position sums are 16-bit lanes taken as signed by the multiply: up to 128 blocks.
constexpr std::size_t kBlocksPerRound = 128;

void addBlocks(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* data, std::size_t blocks)
{
    const __m128i zero = _mm_setzero_si128();
    // The first byte of a block is counted in b 16 times, once for itself and once for each byte
    // after it; the last is counted once.
    const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    // Must run before a changes: b takes the a from before the round once per byte.
    b += static_cast<std::uint32_t>(blocks * 16 % kModulus) * a % kModulus;
    __m128i blockSums = zero;
    __m128i earlierSums = zero;
    __m128i positionLow = zero;
    __m128i positionHigh = zero;
    for (std::size_t k = 0; k < blocks; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k));
        // Takes blockSums before this block joins it, so after three blocks it holds 2 S_0 + S_1.
        earlierSums = _mm_add_epi32(earlierSums, blockSums);
        blockSums = _mm_add_epi32(blockSums, _mm_sad_epu8(bytes, zero));
        // After 128 blocks a lane holds at most 128 * 255 = 32640; one more block could pass 32767
        // and count as negative.
        positionLow = _mm_add_epi16(positionLow, _mm_unpacklo_epi8(bytes, zero));
        positionHigh = _mm_add_epi16(positionHigh, _mm_unpackhi_epi8(bytes, zero));
    }
    __m128i weighted =
        _mm_add_epi32(_mm_madd_epi16(positionLow, weightsLow), _mm_madd_epi16(positionHigh, weightsHigh));
    weighted = _mm_add_epi32(weighted, _mm_slli_epi32(earlierSums, 4));
    weighted = _mm_add_epi32(weighted, _mm_shuffle_epi32(weighted, _MM_SHUFFLE(1, 0, 3, 2)));
    weighted = _mm_add_epi32(weighted, _mm_shuffle_epi32(weighted, _MM_SHUFFLE(2, 3, 0, 1)));
    // One fold is enough: _mm_sad_epu8 leaves its two sums in lanes 0 and 2, with zeros between.
    blockSums = _mm_add_epi32(blockSums, _mm_shuffle_epi32(blockSums, _MM_SHUFFLE(1, 0, 3, 2)));
    a += static_cast<std::uint32_t>(_mm_cvtsi128_si32(blockSums));
    b += static_cast<std::uint32_t>(_mm_cvtsi128_si32(weighted)) % kModulus;
}

// 32 bytes a step: the bytes weighted 32 down to 1 and summed in pairs by one multiply, whose
// 16-bit results cannot overflow. Rounds of up to 128 steps keep every 32-bit lane in range.
constexpr std::size_t kStepsPerRound = 128;

__attribute__((target("avx2"), always_inline)) inline std::uint32_t laneTotal(__m256i v)
{
    __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
}

// Call only once AVX2 is known to be present: the target attribute allows its instructions here
// whatever the rest of the build uses.
__attribute__((target("avx2"))) void addSteps(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* data,
                                              std::size_t steps)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                             13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    b += static_cast<std::uint32_t>(steps * 32 % kModulus) * a % kModulus;
    __m256i stepSums = zero;
    __m256i earlierSums = zero;
    __m256i weighted = zero;
    for (std::size_t k = 0; k < steps; ++k) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * k));
        earlierSums = _mm256_add_epi32(earlierSums, stepSums);
        stepSums = _mm256_add_epi32(stepSums, _mm256_sad_epu8(bytes, zero));
        // _mm256_maddubs_epi16 wants the unsigned bytes first and the signed weights second. The
        // largest pair is 255 * (32 + 31) = 16065.
        weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
    }
    weighted = _mm256_add_epi32(weighted, _mm256_slli_epi32(earlierSums, 5));
    a += laneTotal(stepSums);
    b += laneTotal(weighted) % kModulus;
}

#endif

}  // namespace

bool adler32With(Adler32Kernels kind, std::uint32_t& adler, const std::uint8_t* data, std::size_t size)
{
    std::uint32_t a = adler & 0xFFFF;
    std::uint32_t b = adler >> 16;
#if defined(__SSE2__)
    if (kind == Adler32Kernels::Avx2 && !__builtin_cpu_supports("avx2"))
        return false;
    // With Avx2, 5015 bytes go as rounds of 128 and 28 steps (4992 bytes), then one 16-byte block,
    // then 7 single bytes.
    while (kind == Adler32Kernels::Avx2 && size >= 32) {
        const std::size_t steps = size / 32 < kStepsPerRound ? size / 32 : kStepsPerRound;
        addSteps(a, b, data, steps);
        a %= kModulus;
        b %= kModulus;
        data += steps * 32;
        size -= steps * 32;
    }
    while (kind != Adler32Kernels::Plain && size >= 16) {
        const std::size_t blocks = size / 16 < kBlocksPerRound ? size / 16 : kBlocksPerRound;
        addBlocks(a, b, data, blocks);
        a %= kModulus;
        b %= kModulus;
        data += blocks * 16;
        size -= blocks * 16;
    }
#else
    if (kind != Adler32Kernels::Plain)
        return false;
#endif
    while (size > 0) {
        const std::size_t step = size < kMostBytesUnreduced ? size : kMostBytesUnreduced;
        addBytes(a, b, data, step);
        a %= kModulus;
        b %= kModulus;
        data += step;
        size -= step;
    }
    adler = b << 16 | a;
    return true;
}

std::uint32_t adler32Of(std::uint32_t adler, const std::uint8_t* data, std::size_t size)
{
#if defined(__SSE2__)
    // Asked once, at the first call. The kernel chosen is one the processor has, so the result of
    // adler32With below needs no check.
    static const Adler32Kernels widest = __builtin_cpu_supports("avx2") ? Adler32Kernels::Avx2 : Adler32Kernels::Sse2;
#else
    constexpr Adler32Kernels widest = Adler32Kernels::Plain;
#endif
    adler32With(widest, adler, data, size);
    return adler;
}

}  // namespace tavimo::picture
