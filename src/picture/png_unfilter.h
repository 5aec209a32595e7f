#pragma once
// Undoing the PNG row filters (None, Sub, Up, Average, Paeth) of 8-bit pixels of 3 or 4 bytes.
// Sub, Average and Paeth carry from each pixel to the next, so the vector code works one pixel
// per step with all its bytes at once, and two rows filtered alike in one trip (see
// UnfilterRowPair); Up has no such chain and goes 16 bytes a step. The kernels are chosen once
// by what the processor has: SSE2 on every x86-64, AVX2 where present (its absolute value and
// blend shorten the Paeth chain by a quarter); the plain kernels build everywhere and are the
// reference the others are tested on.

#include <cstddef>
#include <cstdint>

namespace tavimo::picture {

inline constexpr std::uint8_t kPngFilterTypes = 5;

// Writes the row that `filtered` (bytes long, without its filter-type byte) encodes with filter
// type `filter` (< kPngFilterTypes) on top of `previous`, the unfiltered row above it (all
// zeros for the first row). pixelBytes is 3 or 4. out must not overlap the inputs.
using UnfilterRow = void (*)(std::uint8_t filter, const std::uint8_t* filtered, const std::uint8_t* previous,
                             std::uint8_t* out, std::size_t bytes, std::size_t pixelBytes);

void unfilterRowPlain(std::uint8_t filter, const std::uint8_t* filtered, const std::uint8_t* previous,
                      std::uint8_t* out, std::size_t bytes, std::size_t pixelBytes);

// Two consecutive rows filtered alike: the second row's previous row is the first's output.
// Average and Paeth rows go through the pixel chain together, which nearly halves their time;
// other filters are simply done row after row.
using UnfilterRowPair = void (*)(std::uint8_t filter, const std::uint8_t* first, const std::uint8_t* second,
                                 const std::uint8_t* previous, std::uint8_t* outFirst, std::uint8_t* outSecond,
                                 std::size_t bytes, std::size_t pixelBytes);

void unfilterRowPairPlain(std::uint8_t filter, const std::uint8_t* first, const std::uint8_t* second,
                          const std::uint8_t* previous, std::uint8_t* outFirst, std::uint8_t* outSecond,
                          std::size_t bytes, std::size_t pixelBytes);

enum class UnfilterKernels { Plain, Sse2, Avx2 };

// The kernels of that kind, or nullptr when this build or processor has none.
UnfilterRow unfilterRowKernels(UnfilterKernels kind);

UnfilterRowPair unfilterRowPairKernels(UnfilterKernels kind);

// The fastest kernels this processor runs.
UnfilterRow bestUnfilterRow();
UnfilterRowPair bestUnfilterRowPair();

}  // namespace tavimo::picture
