#include "picture/dib.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "picture/byte_cursor.h"
#include "picture/checked.h"

namespace tavimo::picture {

namespace {

constexpr std::uint32_t kCompressionRgb = 0;
constexpr std::uint32_t kCompressionRle8 = 1;
constexpr std::uint32_t kCompressionRle4 = 2;
constexpr std::uint32_t kCompressionBitFields = 3;
constexpr std::uint32_t kCompressionAlphaBitFields = 6;

// The header sizes by which the kinds of header are told apart.
constexpr std::uint32_t kCoreHeaderBytes = 12;    // BITMAPCOREHEADER, OS/2 1.x: 16-bit sides
constexpr std::uint32_t kInfoHeaderBytes = 40;    // BITMAPINFOHEADER
constexpr std::uint32_t kV2InfoHeaderBytes = 52;  // with the red, green and blue masks inside
constexpr std::uint32_t kV3InfoHeaderBytes = 56;  // with the alpha mask inside too
constexpr std::uint32_t kV4HeaderBytes = 108;
constexpr std::uint32_t kV5HeaderBytes = 124;
// OS/2 2.x headers are 16 to 64 bytes long, shortened after any field.
constexpr std::uint32_t kOs2MinHeaderBytes = 16;
constexpr std::uint32_t kOs2MaxHeaderBytes = 64;
// The header bytes up to the end of the compression field, and of the colours-used field.
constexpr std::uint32_t kBytesThroughCompression = 20;
constexpr std::uint32_t kBytesThroughColorsUsed = 36;

bool isWindowsHeaderSize(std::uint32_t size)
{
    return size == kInfoHeaderBytes || size == kV2InfoHeaderBytes || size == kV3InfoHeaderBytes ||
           size == kV4HeaderBytes || size == kV5HeaderBytes;
}

// The OS/2 2.x compression codes 3 and 4 mean Huffman and 24-bit run-length coding, which
// nobody writes any more.
bool isOs2HeaderSize(std::uint32_t size)
{
    return size >= kOs2MinHeaderBytes && size <= kOs2MaxHeaderBytes && !isWindowsHeaderSize(size);
}

// The header's fields as stored.
struct DibHeader {
    std::uint32_t size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative for rows stored top-down
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compression = kCompressionRgb;
    std::uint32_t colorsUsed = 0;
    std::size_t paletteEntryBytes = 4;
    bool os2 = false;
};

std::array<std::uint32_t, 4> defaultMasks(std::uint16_t bitsPerPixel)
{
    if (bitsPerPixel == 16)
        return {0x7C00, 0x03E0, 0x001F, 0};
    return {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
}

bool readEncoding(DibInfo& info, std::uint32_t compression, bool os2)
{
    const auto bits = info.bitsPerPixel;
    const bool paletted = bits == 1 || bits == 4 || bits == 8;
    if (compression == kCompressionRgb && (paletted || bits == 16 || bits == 24 || bits == 32)) {
        info.encoding = DibEncoding::Plain;
        return true;
    }
    if (compression == kCompressionRle8 && bits == 8) {
        info.encoding = DibEncoding::Rle8;
        return true;
    }
    if (compression == kCompressionRle4 && bits == 4) {
        info.encoding = DibEncoding::Rle4;
        return true;
    }
    if (!os2 && (compression == kCompressionBitFields || compression == kCompressionAlphaBitFields) &&
        (bits == 16 || bits == 32)) {
        info.encoding = DibEncoding::BitFields;
        return true;
    }
    return false;
}

// One colour field of a 16- or 32-bit pixel, widened to 8 bits by repeating its bits (5 bits
// abcde become abcdeabc), so that 0 and the field's maximum map to 0 and 255.
struct MaskField {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    std::uint8_t absent = 0;  // the value when the mask is empty

    MaskField(std::uint32_t fieldMask, std::uint8_t valueWhenAbsent) : mask(fieldMask), absent(valueWhenAbsent)
    {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            bits = std::bit_width(mask >> shift);
        }
    }

    std::uint8_t operator()(std::uint32_t pixel) const
    {
        if (bits == 0)
            return absent;
        const std::uint32_t value = (pixel & mask) >> shift;
        if (bits >= 8)
            return static_cast<std::uint8_t>(value >> (bits - 8));
        std::uint32_t wide = value << (8 - bits);
        for (int filled = bits; filled < 8; filled += bits)
            wide |= wide >> bits;
        return static_cast<std::uint8_t>(wide);
    }
};

class PixelWriter {
public:
    PixelWriter(const DibInfo& info, Picture& out) : info_(info), out_(out) {}

    // The output row of stored row y (rows are stored bottom-up unless topDown).
    std::uint8_t* row(std::int64_t storedRow) const
    {
        const std::int64_t y = info_.topDown ? storedRow : info_.height - 1 - storedRow;
        return out_.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out_.width) *
                                        static_cast<std::size_t>(out_.channels);
    }

    void put(std::uint8_t* row, std::int64_t x, std::uint8_t r, std::uint8_t g, std::uint8_t b,
             std::uint8_t a = 255) const
    {
        std::uint8_t* p = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(out_.channels);
        p[0] = r;
        p[1] = g;
        p[2] = b;
        if (out_.channels == 4)
            p[3] = a;
    }

    void putIndex(std::uint8_t* row, std::int64_t x, std::uint8_t index) const
    {
        const auto& c = info_.palette[index];
        put(row, x, c[0], c[1], c[2]);
    }

private:
    const DibInfo& info_;
    Picture& out_;
};

// Whether the file holds all rows of uncompressed pixel data.
bool plainDataPresent(const DibInfo& info, Bytes bytes, std::size_t pixelOffset)
{
    const auto stride = dibRowStride(info.width, info.bitsPerPixel);
    const auto needed = stride ? checkedMultiply(*stride, static_cast<std::uint64_t>(info.height)) : std::nullopt;
    return needed && pixelOffset <= bytes.size() && *needed <= bytes.size() - pixelOffset;
}

void decodePlain(const DibInfo& info, Bytes bytes, std::size_t pixelOffset, Picture& out)
{
    const auto stride = dibRowStride(info.width, info.bitsPerPixel);
    const PixelWriter writer(info, out);
    const std::array<MaskField, 4> fields{MaskField(info.masks[0], 0), MaskField(info.masks[1], 0),
                                          MaskField(info.masks[2], 0), MaskField(info.masks[3], 255)};
    const auto bits = info.bitsPerPixel;
    for (std::int64_t y = 0; y < info.height; ++y) {
        const std::uint8_t* src = bytes.data() + pixelOffset + static_cast<std::size_t>(y) * *stride;
        std::uint8_t* dst = writer.row(y);
        for (std::int64_t x = 0; x < info.width; ++x) {
            if (bits <= 8) {
                const std::int64_t bitOffset = x * bits;
                const std::uint8_t byte = src[bitOffset / 8];
                const int shift = 8 - bits - static_cast<int>(bitOffset % 8);
                writer.putIndex(dst, x, static_cast<std::uint8_t>((byte >> shift) & ((1u << bits) - 1)));
            } else if (bits == 24) {
                const std::uint8_t* p = src + x * 3;
                writer.put(dst, x, p[2], p[1], p[0]);
            } else {
                const std::uint8_t* p = src + x * (bits / 8);
                std::uint32_t pixel = p[0] | static_cast<std::uint32_t>(p[1]) << 8;
                if (bits == 32)
                    pixel |= static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
                writer.put(dst, x, fields[0](pixel), fields[1](pixel), fields[2](pixel), fields[3](pixel));
            }
        }
    }
}

// Run-length coded 8- and 4-bit data. Pixels the codes skip keep palette entry 0; runs that
// would pass the end of a row are cut there. The data must end with an end-of-bitmap code or
// fill the last row; running out of bytes before is a failure.
bool decodeRle(const DibInfo& info, Bytes bytes, std::size_t pixelOffset, Picture& out)
{
    const bool rle4 = info.encoding == DibEncoding::Rle4;
    const PixelWriter writer(info, out);
    // Fill with entry 0: one row pixel by pixel, the others copied from it.
    const std::size_t rowBytes = out.pixels.size() / static_cast<std::size_t>(info.height);
    for (std::int64_t x = 0; x < info.width; ++x)
        writer.putIndex(out.pixels.data(), x, 0);
    for (std::size_t offset = rowBytes; offset < out.pixels.size(); offset += rowBytes)
        std::memcpy(out.pixels.data() + offset, out.pixels.data(), rowBytes);

    ByteCursor cursor(bytes, pixelOffset);
    std::int64_t x = 0;
    std::int64_t y = 0;
    auto putRun = [&](std::uint8_t* row, std::uint32_t index, std::uint32_t count, auto indexAt) {
        for (std::uint32_t i = 0; i < count && x < info.width; ++i, ++x)
            writer.putIndex(row, x, indexAt(index, i));
    };
    while (y < info.height) {
        const std::uint8_t count = cursor.u8();
        const std::uint8_t value = cursor.u8();
        if (!cursor.ok())
            return false;
        if (count > 0) {
            std::uint8_t* row = writer.row(y);
            putRun(row, value, count, [rle4](std::uint32_t v, std::uint32_t i) {
                return static_cast<std::uint8_t>(rle4 ? (i % 2 == 0 ? v >> 4 : v & 0x0F) : v);
            });
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // move right and up
            const std::uint8_t dx = cursor.u8();
            const std::uint8_t dy = cursor.u8();
            if (!cursor.ok())
                return false;
            x += dx;
            y += dy;
        } else {  // a literal run of value pixels, padded to 16 bits
            const std::size_t dataBytes = rle4 ? (value + 1u) / 2 : value;
            const auto literal = cursor.take(dataBytes + dataBytes % 2);
            if (!cursor.ok())
                return false;
            std::uint8_t* row = writer.row(y);
            putRun(row, 0, value, [rle4, literal](std::uint32_t, std::uint32_t i) {
                return static_cast<std::uint8_t>(rle4 ? (i % 2 == 0 ? literal[i / 2] >> 4 : literal[i / 2] & 0x0F)
                                                      : literal[i]);
            });
        }
    }
    return true;
}

DibResult<DibHeader> readHeader(Bytes bytes, std::size_t offset)
{
    ByteCursor cursor(bytes, offset);
    DibHeader header;
    header.size = cursor.u32le();
    header.os2 = isOs2HeaderSize(header.size);
    if (header.size == kCoreHeaderBytes) {
        header.width = cursor.u16le();
        header.height = cursor.u16le();
        cursor.skip(2);  // planes
        header.bitsPerPixel = cursor.u16le();
        header.paletteEntryBytes = 3;
    } else if (isWindowsHeaderSize(header.size) || header.os2) {
        header.width = cursor.i32le();
        header.height = cursor.i32le();
        cursor.skip(2);  // planes
        header.bitsPerPixel = cursor.u16le();
        if (header.size >= kBytesThroughCompression)
            header.compression = cursor.u32le();
        if (header.size >= kBytesThroughColorsUsed) {
            cursor.skip(12);  // image size, resolution
            header.colorsUsed = cursor.u32le();
        }
    } else {
        return DibProblem{RefusalCode::BadHeader, "unknown header size"};
    }
    if (!cursor.ok())
        return DibProblem{RefusalCode::Truncated, "header cut short"};
    return header;
}

// The picture the header describes, when it describes one that is decoded.
DibResult<DibInfo> checkHeader(const DibHeader& header)
{
    DibInfo info;
    info.width = header.width;
    info.height = header.height < 0 ? -header.height : header.height;
    info.topDown = header.height < 0;
    info.bitsPerPixel = header.bitsPerPixel;
    if (info.width <= 0 || info.height <= 0)
        return DibProblem{RefusalCode::BadHeader, "a side of 0"};
    if (!readEncoding(info, header.compression, header.os2))
        return DibProblem{RefusalCode::Unsupported, "unsupported depth or compression"};
    if (info.bitsPerPixel <= 8 && header.colorsUsed > (1u << info.bitsPerPixel))
        return DibProblem{RefusalCode::BadHeader, "more palette colours than the depth can index"};
    return info;
}

// The colour masks of bit-field data: inside headers of 52 bytes and more, else right after
// a 40-byte header. Where the palette starts, after them.
DibResult<std::size_t> readMasks(DibInfo& info, const DibHeader& header, Bytes bytes, std::size_t headerOffset)
{
    const std::size_t headerEnd = headerOffset + header.size;
    info.masks = defaultMasks(info.bitsPerPixel);
    if (info.encoding != DibEncoding::BitFields)
        return headerEnd;
    const bool inside = header.size >= kV2InfoHeaderBytes;
    const bool withAlpha = header.compression == kCompressionAlphaBitFields || header.size >= kV3InfoHeaderBytes;
    ByteCursor masks(bytes, inside ? headerOffset + kInfoHeaderBytes : headerEnd);
    const std::array<std::uint32_t, 4> given{masks.u32le(), masks.u32le(), masks.u32le(),
                                             withAlpha ? masks.u32le() : 0};
    if (!masks.ok())
        return DibProblem{RefusalCode::Truncated, "colour masks cut short"};
    if (given[0] != 0 || given[1] != 0 || given[2] != 0)
        info.masks = given;
    else if (withAlpha)
        info.masks[3] = given[3];
    return inside ? headerEnd : masks.offset();
}

// The palette of depths up to 8 bits, at offset and read no further than paletteLimit; every
// entry opaque. Where it ends.
DibResult<std::size_t> readPalette(DibInfo& info, const DibHeader& header, Bytes bytes, std::size_t offset,
                                   std::size_t paletteLimit)
{
    for (auto& entry : info.palette)
        entry[3] = 255;
    if (info.bitsPerPixel > 8)
        return offset;
    std::uint32_t colors = header.colorsUsed == 0 ? 1u << info.bitsPerPixel : header.colorsUsed;
    // Writers that leave colorsUsed 0 sometimes store a shorter palette; read what fits.
    if (paletteLimit > offset && paletteLimit <= bytes.size())
        colors = static_cast<std::uint32_t>(
            std::min<std::size_t>(colors, (paletteLimit - offset) / header.paletteEntryBytes));
    ByteCursor palette(bytes, offset);
    for (std::uint32_t i = 0; i < colors; ++i) {
        const auto entry = palette.take(header.paletteEntryBytes);
        if (!palette.ok())
            return DibProblem{RefusalCode::Truncated, "palette index table shorter than the header says"};
        info.palette[i] = {entry[2], entry[1], entry[0], 255};
    }
    return palette.offset();
}

}  // namespace

std::optional<std::uint64_t> dibRowStride(std::int64_t width, std::uint32_t bitsPerPixel)
{
    if (width <= 0)
        return std::nullopt;
    const auto bits = checkedMultiply(static_cast<std::uint64_t>(width), bitsPerPixel);
    const auto padded = bits ? checkedAdd(*bits, 31) : std::nullopt;
    if (!padded)
        return std::nullopt;
    return *padded / 32 * 4;
}

DibResult<DibInfo> readDibInfo(Bytes bytes, std::size_t headerOffset, std::size_t paletteLimit)
{
    const auto header = readHeader(bytes, headerOffset);
    if (!header)
        return header.problem();
    auto info = checkHeader(*header);
    if (!info)
        return info;
    const auto paletteOffset = readMasks(*info, *header, bytes, headerOffset);
    if (!paletteOffset)
        return paletteOffset.problem();
    const auto paletteEnd = readPalette(*info, *header, bytes, *paletteOffset, paletteLimit);
    if (!paletteEnd)
        return paletteEnd.problem();
    info->paletteEnd = *paletteEnd;
    return info;
}

DibResult<Picture> decodeDibPixels(const DibInfo& info, Bytes bytes, std::size_t pixelOffset, std::int32_t channels,
                                   std::uint64_t cap)
{
    const bool rle = info.encoding == DibEncoding::Rle8 || info.encoding == DibEncoding::Rle4;
    // Checked before allocating, so that a header claiming a huge picture costs nothing.
    if (!rle && !plainDataPresent(info, bytes, pixelOffset))
        return DibProblem{RefusalCode::Truncated, "pixel data shorter than the header says"};
    Picture out;
    if (!allocatePicture(out, info.width, info.height, channels, cap))
        return DibProblem{RefusalCode::TooLarge, "larger than the decoded-size cap"};
    if (!rle) {
        decodePlain(info, bytes, pixelOffset, out);
        return out;
    }
    if (!decodeRle(info, bytes, pixelOffset, out))
        return DibProblem{RefusalCode::Truncated, "run-length data cut short"};
    return out;
}

}  // namespace tavimo::picture
