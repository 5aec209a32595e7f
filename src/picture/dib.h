#pragma once
// The device-independent bitmap shared by BMP files and the BMP entries of icons: its header
// (the 12-byte OS/2 core header, OS/2 2.x headers and the Windows headers of 40, 52, 56, 108
// and 124 bytes), colour masks, palette and pixel data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "picture/decoders.h"

namespace tavimo::picture {

enum class DibEncoding { Plain, Rle8, Rle4, BitFields };

struct DibInfo {
    std::int64_t width = 0;
    std::int64_t height = 0;  // rows of colour data, always positive
    bool topDown = false;
    std::uint16_t bitsPerPixel = 0;
    DibEncoding encoding = DibEncoding::Plain;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha for 16 and 32 bits
    // RGB plus 255; all 256 entries exist, those the file does not give are black, so any
    // index read from the pixels is in range.
    std::array<std::array<std::uint8_t, 4>, 256> palette{};
    std::size_t paletteEnd = 0;  // offset just after the header, masks and palette
};

// Reads the header at headerOffset and the masks and palette after it. The palette is read
// no further than paletteLimit. Nothing for an unsupported or inconsistent header; then
// `problem` says what is wrong.
std::optional<DibInfo> readDibInfo(Bytes bytes, std::size_t headerOffset, std::size_t paletteLimit,
                                   const char*& problem);

// Bytes of one uncompressed row (rows are padded to 4 bytes).
std::optional<std::uint64_t> dibRowStride(std::int64_t width, std::uint32_t bitsPerPixel);

// Decodes the pixel data at pixelOffset into an upright picture of 3 or 4 channels; the
// fourth channel comes from the alpha mask of 16- and 32-bit data, else it is 255. On failure
// `problem` says what is wrong.
bool decodeDibPixels(const DibInfo& info, Bytes bytes, std::size_t pixelOffset, std::int32_t channels,
                     std::uint64_t cap, Picture& out, const char*& problem);

}  // namespace tavimo::picture
