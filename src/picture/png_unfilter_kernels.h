// The vector kernels of png_unfilter.cpp, which includes this file twice: once for SSE2 and
// once compiled for AVX2, each time inside a namespace of its own that first defines
//   __m128i abs16(__m128i)                                  |v| of 16-bit lanes
//   __m128i select(__m128i mask, __m128i ifSet, __m128i ifClear)  byte-wise choice
// and the plain fallbacks unfilterRowPlain and unfilterUpPlain. Hence no include guard.
// AVX2 brings single instructions for both (and three-operand forms), not wider vectors: the
// filters that carry from pixel to pixel cannot use more than one pixel's lanes per row.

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

// A pixel of kBytes: 3 bytes are put together in a register, since a 3-byte copy into memory
// followed by a 4-byte load would stall on store forwarding.
template <std::size_t kBytes>
inline __m128i loadPixel(const std::uint8_t* p)
{
    if constexpr (kBytes == 4)
        return load32(p);
    std::uint16_t low;
    std::memcpy(&low, p, sizeof low);
    return _mm_cvtsi32_si128(static_cast<std::int32_t>(low | std::uint32_t{p[2]} << 16));
}

template <std::size_t kBytes>
inline void storePixel(std::uint8_t* p, __m128i v)
{
    const std::int32_t w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, kBytes);
}

// The filters that carry from pixel to pixel, one pixel's bytes at a time: a the unfiltered
// pixel to the left, b the one above, c the one above a, x the filtered bytes.
struct SubStep {
    static constexpr int kHighByte = 8;  // where a second row's bytes are (see unfilterPair)
    static __m128i widen(__m128i v) { return v; }
    static __m128i narrow(__m128i v) { return v; }
    static __m128i step(__m128i a, __m128i, __m128i, __m128i x) { return _mm_add_epi8(x, a); }
};

struct AverageStep {
    static constexpr int kHighByte = 8;
    static __m128i widen(__m128i v) { return v; }
    static __m128i narrow(__m128i v) { return v; }
    static __m128i step(__m128i a, __m128i b, __m128i, __m128i x)
    {
        // floor((a + b) / 2) from the rounding-up average
        const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
        return _mm_add_epi8(x, average);
    }
};

// In 16-bit lanes. pa = |b - c| does not depend on the pixel to the left, so only |a - c|,
// |a + b - 2c| and the choice stand between one pixel and the next.
struct PaethStep {
    static constexpr int kHighByte = 4;
    static __m128i widen(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    static __m128i narrow(__m128i v) { return _mm_packus_epi16(v, v); }
    static __m128i step(__m128i a, __m128i b, __m128i c, __m128i x)
    {
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i pa = abs16(bc);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pb = abs16(ac);
        const __m128i pc = abs16(_mm_add_epi16(ac, bc));
        const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
        const __m128i takeC = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = select(takeC, c, b);
        const __m128i predicted = select(notA, bOrC, a);
        return _mm_and_si128(_mm_add_epi16(predicted, x), _mm_set1_epi16(0xFF));
    }
};

// One pixel a step. A 3-byte pixel is moved as 4 bytes, the fourth belonging to the next pixel
// (rewritten by the next step), except the last pixel of the row, which is moved as 3.
template <typename Step, std::size_t kPixel>
void unfilterOne(const std::uint8_t* filtered, const std::uint8_t* previous, std::uint8_t* out, std::size_t bytes)
{
    const std::size_t pixels = bytes / kPixel;
    __m128i a = _mm_setzero_si128();
    __m128i c = a;
    std::size_t i = 0;
    for (; i + 1 < pixels; ++i) {
        const __m128i b = Step::widen(load32(previous + i * kPixel));
        a = Step::step(a, b, c, Step::widen(load32(filtered + i * kPixel)));
        store32(out + i * kPixel, Step::narrow(a));
        c = b;
    }
    const __m128i b = Step::widen(loadPixel<kPixel>(previous + i * kPixel));
    a = Step::step(a, b, c, Step::widen(loadPixel<kPixel>(filtered + i * kPixel)));
    storePixel<kPixel>(out + i * kPixel, Step::narrow(a));
}

// --- Two rows at once ----------------------------------------------------------------------
// The chain from pixel to pixel is what limits Average and Paeth. Two rows filtered alike go
// through it together: the second row one pixel behind the first, whose pixel i-1 it needs as
// its pixel above, so that one trip along the chain makes a pixel of each row. The first row
// lives in the low half of a register, the second in the high half.

inline __m128i halves(__m128i low, __m128i high)
{
    return _mm_unpacklo_epi64(low, high);
}

// One trip along the chain: pixel i of the first row, pixel i - 1 of the second. Memory is
// moved 4 bytes at a time where a 3-byte pixel has a successor in its row; at the end of the
// first row only 3 bytes are moved.
template <typename Step, std::size_t kPixel, bool kFirstRowEnds>
inline __m128i pairStep(std::size_t i, const std::uint8_t* first, const std::uint8_t* second,
                        const std::uint8_t* previous, std::uint8_t* outFirst, std::uint8_t* outSecond, __m128i& a,
                        __m128i& b, __m128i& c, __m128i r)
{
    constexpr std::size_t kFirstBytes = kFirstRowEnds ? kPixel : 4;
    b = halves(Step::widen(loadPixel<kFirstBytes>(previous + i * kPixel)), r);
    const __m128i x =
        halves(Step::widen(loadPixel<kFirstBytes>(first + i * kPixel)), Step::widen(load32(second + (i - 1) * kPixel)));
    r = Step::step(a, b, c, x);
    const __m128i out = Step::narrow(r);
    storePixel<kFirstBytes>(outFirst + i * kPixel, out);
    store32(outSecond + (i - 1) * kPixel, _mm_srli_si128(out, Step::kHighByte));
    a = r;
    c = b;
    return r;
}

template <typename Step, std::size_t kPixel>
void unfilterPair(const std::uint8_t* first, const std::uint8_t* second, const std::uint8_t* previous,
                  std::uint8_t* outFirst, std::uint8_t* outSecond, std::size_t bytes)
{
    const std::size_t pixels = bytes / kPixel;
    const __m128i zero = _mm_setzero_si128();
    // The first pixel of the first row: nothing to its left.
    __m128i b = Step::widen(loadPixel<kPixel>(previous));
    __m128i r = Step::step(zero, b, zero, Step::widen(loadPixel<kPixel>(first)));
    storePixel<kPixel>(outFirst, Step::narrow(r));
    __m128i a = _mm_move_epi64(r);  // the second row's first pixel has nothing to its left
    __m128i c = b;
    std::size_t i = 1;
    for (; i + 1 < pixels; ++i)
        r = pairStep<Step, kPixel, false>(i, first, second, previous, outFirst, outSecond, a, b, c, r);
    if (i < pixels)
        r = pairStep<Step, kPixel, true>(i, first, second, previous, outFirst, outSecond, a, b, c, r);
    // The last pixel of the second row.
    b = halves(zero, r);
    r = Step::step(a, b, c, halves(zero, Step::widen(loadPixel<kPixel>(second + (pixels - 1) * kPixel))));
    storePixel<kPixel>(outSecond + (pixels - 1) * kPixel, _mm_srli_si128(Step::narrow(r), Step::kHighByte));
}

void unfilterUp(const std::uint8_t* filtered, const std::uint8_t* previous, std::uint8_t* out, std::size_t bytes)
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
void unfilterOf(std::uint8_t filter, const std::uint8_t* filtered, const std::uint8_t* previous, std::uint8_t* out,
                std::size_t bytes)
{
    switch (filter) {
    case kSub: unfilterOne<SubStep, kPixel>(filtered, filtered, out, bytes); break;
    case kUp: unfilterUp(filtered, previous, out, bytes); break;
    case kAverage: unfilterOne<AverageStep, kPixel>(filtered, previous, out, bytes); break;
    case kPaeth: unfilterOne<PaethStep, kPixel>(filtered, previous, out, bytes); break;
    default: std::memcpy(out, filtered, bytes); break;
    }
}

void unfilterRow(std::uint8_t filter, const std::uint8_t* filtered, const std::uint8_t* previous, std::uint8_t* out,
                 std::size_t bytes, std::size_t pixelBytes)
{
    if (bytes > 0 && pixelBytes == 4)
        unfilterOf<4>(filter, filtered, previous, out, bytes);
    else if (bytes > 0 && pixelBytes == 3)
        unfilterOf<3>(filter, filtered, previous, out, bytes);
    else
        unfilterRowPlain(filter, filtered, previous, out, bytes, pixelBytes);
}

template <std::size_t kPixel>
bool unfilterPairOf(std::uint8_t filter, const std::uint8_t* first, const std::uint8_t* second,
                    const std::uint8_t* previous, std::uint8_t* outFirst, std::uint8_t* outSecond, std::size_t bytes)
{
    if (filter == kAverage)
        unfilterPair<AverageStep, kPixel>(first, second, previous, outFirst, outSecond, bytes);
    else if (filter == kPaeth)
        unfilterPair<PaethStep, kPixel>(first, second, previous, outFirst, outSecond, bytes);
    else
        return false;
    return true;
}

void unfilterRowPair(std::uint8_t filter, const std::uint8_t* first, const std::uint8_t* second,
                     const std::uint8_t* previous, std::uint8_t* outFirst, std::uint8_t* outSecond, std::size_t bytes,
                     std::size_t pixelBytes)
{
    const bool done =
        bytes > 0 &&
        ((pixelBytes == 4 && unfilterPairOf<4>(filter, first, second, previous, outFirst, outSecond, bytes)) ||
         (pixelBytes == 3 && unfilterPairOf<3>(filter, first, second, previous, outFirst, outSecond, bytes)));
    if (!done) {
        unfilterRow(filter, first, previous, outFirst, bytes, pixelBytes);
        unfilterRow(filter, second, outFirst, outSecond, bytes, pixelBytes);
    }
}
