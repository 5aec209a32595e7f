#pragma once
// Adler-32 as zlib streams end with it, 32 bytes a step with AVX2 or 16 with SSE2 where the
// processor has them: zlib's byte-by-byte loop would cost the plain PNG path about as much
// as unfiltering.

#include <cstddef>
#include <cstdint>

namespace tavimo::picture {

// The Adler-32 of the bytes continued from adler (1 for the start of a stream), as zlib's
// adler32(adler, data, size).
std::uint32_t adler32Of(std::uint32_t adler, const std::uint8_t* data, std::size_t size);

// The same with the given vector width, for the tests; false when this processor lacks it.
enum class Adler32Kernels { Plain, Sse2, Avx2 };
bool adler32With(Adler32Kernels kind, std::uint32_t& adler, const std::uint8_t* data, std::size_t size);

}  // namespace tavimo::picture
