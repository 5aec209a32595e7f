#include "picture/crc32.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVIMO_X86 1
#endif

namespace tavimo::picture {

namespace {

std::uint32_t crc32ByTable(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

#ifdef TAVIMO_X86

// Folding as in Intel's "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ": four
// 128-bit lanes are multiplied forward by x^512 (mod P) and the next 64 bytes added, then the
// lanes folded into one by x^128, that one reduced to 64 and 32 bits and by Barrett's method
// to the remainder. Constants in the bit-reflected domain, each x^n mod P as the paper lists.
constexpr std::uint64_t kFold512Low = 0x154442bd4;   // x^(4*128+32) mod P
constexpr std::uint64_t kFold512High = 0x1c6e41596;  // x^(4*128-32) mod P
constexpr std::uint64_t kFold128Low = 0x1751997d0;   // x^(128+32) mod P
constexpr std::uint64_t kFold128High = 0x0ccaa009e;  // x^(128-32) mod P
constexpr std::uint64_t kFold64 = 0x163cd6124;       // x^64 mod P
constexpr std::uint64_t kPolynomial = 0x1db710641;   // P
constexpr std::uint64_t kBarrett = 0x1f7011641;      // floor(x^64 / P)

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i lane, __m128i by, __m128i next)
{
    const __m128i low = _mm_clmulepi64_si128(lane, by, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, by, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The raw (not inverted) CRC of size bytes, size a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse2"))) std::uint32_t crc32ByFolding(std::uint32_t crc, const std::uint8_t* p,
                                                                    std::size_t size)
{
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<std::int32_t>(crc)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    size -= 64;
    const __m128i by512 = _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
    for (; size >= 64; p += 64, size -= 64) {
        x1 = fold(x1, by512, load(p));
        x2 = fold(x2, by512, load(p + 16));
        x3 = fold(x3, by512, load(p + 32));
        x4 = fold(x4, by512, load(p + 48));
    }
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
    x1 = fold(x1, by128, x2);
    x1 = fold(x1, by128, x3);
    x1 = fold(x1, by128, x4);
    for (; size >= 16; p += 16, size -= 16)
        x1 = fold(x1, by128, load(p));

    // 128 bits to 64, then to 32 bits ahead of the reduction.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, by128, 0x10));
    const __m128i by64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), by64, 0x00));
    // Barrett: the quotient by floor(x^64 / P), its product with P, the difference.
    const __m128i reduce = _mm_set_epi64x(static_cast<long long>(kBarrett), static_cast<long long>(kPolynomial));
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), reduce, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), reduce, 0x00);
    x1 = _mm_xor_si128(x1, q);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

#endif  // TAVIMO_X86

}  // namespace

std::uint32_t crc32Of(const std::uint8_t* data, std::size_t size)
{
#ifdef TAVIMO_X86
    static const bool folding = __builtin_cpu_supports("pclmul");
    if (folding && size >= 64) {
        const std::size_t whole = size & ~std::size_t{15};
        const std::uint32_t crc = ~crc32ByFolding(0xFFFFFFFFu, data, whole);
        return crc32ByTable(crc, data + whole, size - whole);
    }
#endif
    return crc32ByTable(0, data, size);
}

}  // namespace tavimo::picture
