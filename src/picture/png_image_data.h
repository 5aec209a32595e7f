#pragma once
// The image data of the commonest PNG pictures (8-bit RGB or RGBA, not interlaced) read
// straight from the file: the IDAT chunks inflated piece by piece and unfiltered row by row
// into a RowSink, without libpng. Only a window of the inflated stream is in memory at a time
// (kWindowBytes of history plus a piece of about a quarter MiB, or one row when rows are
// longer), never the whole picture's filtered bytes.
//
// It answers only for files on which libpng, as the PNG decoder sets it up, gives a picture:
// every IDAT chunk whole and with a correct CRC, a zlib stream that zlib inflates, with a right
// Adler-32, that ends with exactly the picture's bytes and with the last IDAT chunk, every
// filter type known. For anything else (damage, truncation, surplus data, a smaller zlib
// window) it declines, and the caller leaves the file to libpng, which then decides as that
// release of libpng decides.

#include <cstddef>
#include <cstdint>
#include <span>

#include "picture/decoders.h"
#include "picture/row_sink.h"

namespace tavimo::picture {

struct PlainPngLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 0;  // 3 or 4
};

// Reads the rows of the picture whose first IDAT chunk starts (with its length field) at
// firstIdat into sink, which begin() prepared for the layout. True when every row was
// delivered; false when it declines, with the sink in no particular state.
bool readPlainImageData(std::span<const std::uint8_t> file, std::size_t firstIdat, const PlainPngLayout& layout,
                        RowSink& sink);

// decodePng with every picture left to libpng: what the plain rows are checked against.
DecodeResult decodePngThroughLibpng(Bytes bytes, const DecodeRequest& request);

}  // namespace tavimo::picture
