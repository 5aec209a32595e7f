#pragma once
// CRC-32 as PNG chunks and zlib use it (reflected polynomial 0xEDB88320), by carry-less
// multiplication where the processor has it: the PNG chunk CRCs of a large picture cost more
// than a tenth of its decoding with zlib's table-driven crc32, and a twentieth of that this way.

#include <cstddef>
#include <cstdint>

namespace tavimo::picture {

// The CRC-32 of size bytes: crc32(0, data, size) in zlib's terms.
std::uint32_t crc32Of(const std::uint8_t* data, std::size_t size);

}  // namespace tavimo::picture
