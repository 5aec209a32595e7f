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

bool isWindowsHeaderSize(std::uint32_t size)
{
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// OS/2 2.x headers are 16 to 64 bytes long, shortened at any field; their compression codes 3
// and 4 mean Huffman and 24-bit run-length coding, which nobody writes any more.
bool isOs2HeaderSize(std::uint32_t size)
{
    return size >= 16 && size <= 64 && !isWindowsHeaderSize(size);
}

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

std::optional<DibInfo> readDibInfo(Bytes bytes, std::size_t headerOffset, std::size_t paletteLimit,
                                   const char*& problem)
{
    ByteCursor cursor(bytes, headerOffset);
    const std::uint32_t headerSize = cursor.u32le();
    DibInfo info;
    std::uint32_t compression = kCompressionRgb;
    std::uint32_t colorsUsed = 0;
    std::size_t paletteEntryBytes = 4;
    const bool os2 = isOs2HeaderSize(headerSize);
    if (headerSize == 12) {
        info.width = cursor.u16le();
        info.height = cursor.u16le();
        cursor.skip(2);  // planes
        info.bitsPerPixel = cursor.u16le();
        paletteEntryBytes = 3;
    } else if (isWindowsHeaderSize(headerSize) || os2) {
        info.width = cursor.i32le();
        info.height = cursor.i32le();
        cursor.skip(2);  // planes
        info.bitsPerPixel = cursor.u16le();
        if (headerSize >= 20)
            compression = cursor.u32le();
        if (headerSize >= 36) {
            cursor.skip(12);  // image size, resolution
            colorsUsed = cursor.u32le();
        }
    } else {
        problem = "unknown header size";
        return std::nullopt;
    }
    if (!cursor.ok()) {
        problem = "header cut short";
        return std::nullopt;
    }
    if (info.height < 0) {
        info.topDown = true;
        info.height = -info.height;
    }
    if (info.width <= 0 || info.height <= 0) {
        problem = "a side of 0";
        return std::nullopt;
    }
    if (!readEncoding(info, compression, os2)) {
        problem = "unsupported depth or compression";
        return std::nullopt;
    }

    // Colour masks: inside headers of 52 bytes and more, else right after a 40-byte header.
    const std::size_t headerEnd = headerOffset + headerSize;
    std::size_t paletteOffset = headerEnd;
    info.masks = defaultMasks(info.bitsPerPixel);
    if (info.encoding == DibEncoding::BitFields) {
        const bool withAlpha = compression == kCompressionAlphaBitFields || headerSize >= 56;
        ByteCursor masks(bytes, headerSize >= 52 ? headerOffset + 40 : headerEnd);
        const std::array<std::uint32_t, 4> given{masks.u32le(), masks.u32le(), masks.u32le(),
                                                 withAlpha ? masks.u32le() : 0};
        if (!masks.ok()) {
            problem = "colour masks cut short";
            return std::nullopt;
        }
        if (headerSize < 52)
            paletteOffset = masks.offset();
        if (given[0] != 0 || given[1] != 0 || given[2] != 0)
            info.masks = given;
        else if (withAlpha)
            info.masks[3] = given[3];
    }

    info.paletteEnd = paletteOffset;
    if (info.bitsPerPixel <= 8) {
        const std::uint32_t maxColors = 1u << info.bitsPerPixel;
        if (colorsUsed > maxColors) {
            problem = "more palette colours than the depth can index";
            return std::nullopt;
        }
        std::uint32_t colors = colorsUsed == 0 ? maxColors : colorsUsed;
        // Writers that leave colorsUsed 0 sometimes store a shorter palette; read what fits.
        if (paletteLimit > paletteOffset && paletteLimit <= bytes.size())
            colors = static_cast<std::uint32_t>(
                std::min<std::size_t>(colors, (paletteLimit - paletteOffset) / paletteEntryBytes));
        ByteCursor palette(bytes, paletteOffset);
        for (std::uint32_t i = 0; i < colors; ++i) {
            const auto entry = palette.take(paletteEntryBytes);
            if (!palette.ok()) {
                problem = "palette index table shorter than the header says";
                return std::nullopt;
            }
            info.palette[i] = {entry[2], entry[1], entry[0], 255};
        }
        info.paletteEnd = palette.offset();
    }
    for (std::size_t i = 0; i < info.palette.size(); ++i)
        info.palette[i][3] = 255;
    return info;
}

bool decodeDibPixels(const DibInfo& info, Bytes bytes, std::size_t pixelOffset, std::int32_t channels,
                     std::uint64_t cap, Picture& out, const char*& problem)
{
    const bool rle = info.encoding == DibEncoding::Rle8 || info.encoding == DibEncoding::Rle4;
    // Checked before allocating, so that a header claiming a huge picture costs nothing.
    if (!rle && !plainDataPresent(info, bytes, pixelOffset)) {
        problem = "pixel data shorter than the header says";
        return false;
    }
    if (!allocatePicture(out, info.width, info.height, channels, cap)) {
        problem = "larger than the decoded-size cap";
        return false;
    }
    if (!rle) {
        decodePlain(info, bytes, pixelOffset, out);
        return true;
    }
    if (decodeRle(info, bytes, pixelOffset, out))
        return true;
    out = Picture{};
    problem = "run-length data cut short";
    return false;
}

}  // namespace tavimo::picture
