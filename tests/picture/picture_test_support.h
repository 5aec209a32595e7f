#pragma once
// Fixtures, byte-level picture builders and output capture for the picture loader tests.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture/picture.h"

#include "temp_tree.h"

namespace tavimo::testing {

using ByteVector = std::vector<std::uint8_t>;

// A request to fit into a monitor of width × height; rows reduced while decoding as the show
// does, or the whole picture decoded first.
DecodeRequest fitInto(std::int32_t width, std::int32_t height, bool reduceWhileDecoding = true);

std::string fixturePath(const std::string& name);
ByteVector readFile(const std::string& path);
void writeFile(const std::string& path, std::span<const std::uint8_t> bytes);
ByteVector readFixture(const std::string& name);
// ImageMagick's decode of the fixture as 8-bit RGBA (made with it by make-fixtures.sh).
ByteVector readReference(const std::string& name);
// Every fixture picture in tests/data/picture (not the references, not the script).
std::vector<std::string> fixtureNames();

// Everything the process writes to standard output and standard error while it lives.
class OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    std::string finish();  // restores the streams and returns what was written

private:
    int savedOut_ = -1;
    int savedErr_ = -1;
    std::string file_;
};

// A picture of the given size whose every pixel comes from a function.
template <typename Fn>
Picture makePicture(std::int32_t width, std::int32_t height, std::int32_t channels, Fn pixelAt)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.pixels.resize(static_cast<std::size_t>(width) * height * channels);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::array<std::uint8_t, 4> p = pixelAt(x, y);
            for (std::int32_t c = 0; c < channels; ++c)
                picture.pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] = p[c];
        }
    return picture;
}

std::array<std::uint8_t, 4> pixelOf(const Picture& picture, std::int32_t x, std::int32_t y);

// Little-endian writers for building files byte by byte.
void put16(ByteVector& out, std::uint32_t value);
void put32(ByteVector& out, std::uint32_t value);

// A BMP file: 14-byte file header, a header of headerSize bytes (12 or 40 and up, its fields
// beyond the first ones left 0 unless set here), masks after a 40-byte header when given,
// the palette, then the pixel data as given.
struct BmpLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative for top-down rows
    std::uint16_t bitsPerPixel = 24;
    std::uint32_t compression = 0;
    std::uint32_t headerSize = 40;
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> masks;                  // written after a 40-byte header
    std::vector<std::array<std::uint8_t, 3>> palette;  // RGB
    ByteVector pixelData;
};
ByteVector buildBmp(const BmpLayout& layout);

// A 24-bit (3 channels) or 32-bit (4 channels) BMP of the picture, bottom-up.
ByteVector encodeBmp(const Picture& picture);
// An uncompressed TGA of the picture: 24 bits for 3 channels, 32 for 4; bottom-left origin.
ByteVector encodeTga(const Picture& picture);

// One image of an icon file: a BMP entry of the given depth made from rgba (alpha 0 or 255
// below 32 bits, where it becomes the AND mask), or the given PNG file.
struct IconImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bitsPerPixel = 32;
    std::uint16_t directoryBits = 0xFFFF;  // what the directory claims; 0xFFFF: bitsPerPixel
    Picture rgba;
    ByteVector png;  // when not empty, stored instead of a BMP entry
};
ByteVector buildIcon(const std::vector<IconImage>& images);

// An APP1 EXIF segment holding just the orientation, inserted right after SOI.
ByteVector withExifOrientation(std::span<const std::uint8_t> jpeg, int orientation, bool bigEndian);

// Offset of the value of the TIFF tag in the first directory, or 0 when absent.
std::size_t tiffTagValueOffset(std::span<const std::uint8_t> tiff, std::uint16_t tag);

}  // namespace tavimo::testing
