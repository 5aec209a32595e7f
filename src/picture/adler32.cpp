#include "picture/adler32.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavimo::picture {

namespace {

constexpr std::uint32_t kModulus = 65521;
// The most bytes after which the sums still fit 32 bits before they are reduced (zlib's NMAX).
constexpr std::size_t kMostBytesUnreduced = 5552;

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
    const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    b += static_cast<std::uint32_t>(blocks * 16 % kModulus) * a % kModulus;
    __m128i blockSums = zero;
    __m128i earlierSums = zero;
    __m128i positionLow = zero;
    __m128i positionHigh = zero;
    for (std::size_t k = 0; k < blocks; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k));
        earlierSums = _mm_add_epi32(earlierSums, blockSums);
        blockSums = _mm_add_epi32(blockSums, _mm_sad_epu8(bytes, zero));
        positionLow = _mm_add_epi16(positionLow, _mm_unpacklo_epi8(bytes, zero));
        positionHigh = _mm_add_epi16(positionHigh, _mm_unpackhi_epi8(bytes, zero));
    }
    __m128i weighted =
        _mm_add_epi32(_mm_madd_epi16(positionLow, weightsLow), _mm_madd_epi16(positionHigh, weightsHigh));
    weighted = _mm_add_epi32(weighted, _mm_slli_epi32(earlierSums, 4));
    weighted = _mm_add_epi32(weighted, _mm_shuffle_epi32(weighted, _MM_SHUFFLE(1, 0, 3, 2)));
    weighted = _mm_add_epi32(weighted, _mm_shuffle_epi32(weighted, _MM_SHUFFLE(2, 3, 0, 1)));
    blockSums = _mm_add_epi32(blockSums, _mm_shuffle_epi32(blockSums, _MM_SHUFFLE(1, 0, 3, 2)));
    a += static_cast<std::uint32_t>(_mm_cvtsi128_si32(blockSums));
    b += static_cast<std::uint32_t>(_mm_cvtsi128_si32(weighted)) % kModulus;
}

#endif

}  // namespace

std::uint32_t adler32Of(std::uint32_t adler, const std::uint8_t* data, std::size_t size)
{
    std::uint32_t a = adler & 0xFFFF;
    std::uint32_t b = adler >> 16;
#if defined(__SSE2__)
    while (size >= 16) {
        const std::size_t blocks = size / 16 < kBlocksPerRound ? size / 16 : kBlocksPerRound;
        addBlocks(a, b, data, blocks);
        a %= kModulus;
        b %= kModulus;
        data += blocks * 16;
        size -= blocks * 16;
    }
#endif
    while (size > 0) {
        const std::size_t step = size < kMostBytesUnreduced ? size : kMostBytesUnreduced;
        addBytes(a, b, data, step);
        a %= kModulus;
        b %= kModulus;
        data += step;
        size -= step;
    }
    return b << 16 | a;
}

}  // namespace tavimo::picture
