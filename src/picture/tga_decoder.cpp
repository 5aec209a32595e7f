/*
 * Decodes true-colour TGA data of 16, 24 or 32 bits per pixel, plain or run-length packed, into a
 * picture of 3 or 4 channels. A cheap look at a few header bytes comes first, then the header is
 * read, the id and colour map are skipped, and the data length is weighed against the picture size
 * before memory is allocated. One of two readers then walks the cursor and passes pixels in file
 * order to a sink, which works out where each belongs.
 */
#include "picture/byte_cursor.h"
#include "picture/checked.h"
#include "picture/decoders.h"

namespace tavimo::picture {

namespace {

constexpr std::size_t kHeaderBytes = 18;
constexpr std::uint8_t kTypeTrueColor = 2;
constexpr std::uint8_t kTypeTrueColorRle = 10;

struct TgaHeader {
    std::uint8_t idLength = 0;
    std::uint8_t colorMapType = 0;
    std::uint8_t imageType = 0;
    std::uint16_t colorMapLength = 0;
    std::uint8_t colorMapEntryBits = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t bitsPerPixel = 0;
    std::uint8_t descriptor = 0;

    bool topToBottom() const { return descriptor & 0x20; }
    bool rightToLeft() const { return descriptor & 0x10; }
    std::size_t bytesPerPixel() const { return bitsPerPixel / 8u; }
};

// The reads and skips follow the file's field order and add up to exactly the 18 bytes of
// kHeaderBytes, leaving the cursor at the image id. Dropping or reordering one shifts every later
// field.
TgaHeader readHeader(ByteCursor& cursor)
{
    TgaHeader header;
    header.idLength = cursor.u8();
    header.colorMapType = cursor.u8();
    header.imageType = cursor.u8();
    cursor.skip(2);  // first colour map entry
    header.colorMapLength = cursor.u16le();
    header.colorMapEntryBits = cursor.u8();
    cursor.skip(4);  // origin
    header.width = cursor.u16le();
    header.height = cursor.u16le();
    header.bitsPerPixel = cursor.u8();
    header.descriptor = cursor.u8();
    return header;
}

// Stores one pixel of the file's little-endian BGR(A) data as RGB(A).
void storePixel(const std::uint8_t* src, std::size_t bytesPerPixel, std::uint8_t* dst)
{
    // Five bits per channel, red highest; the top bit is dropped. Adding 15 before dividing by 31
    // rounds to the nearest value: 31 becomes 255, and 16 becomes 4095 / 31 = 132.
    if (bytesPerPixel == 2) {
        const std::uint32_t v = src[0] | src[1] << 8;
        auto scale5 = [](std::uint32_t five) { return static_cast<std::uint8_t>((five * 255 + 15) / 31); };
        dst[0] = scale5(v >> 10 & 0x1F);
        dst[1] = scale5(v >> 5 & 0x1F);
        dst[2] = scale5(v & 0x1F);
        return;
    }
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    // The fourth byte exists only in a 32-bit picture, which decodeTga gives 4 channels; writing
    // it with 3 would spill into the next pixel.
    if (bytesPerPixel == 4)
        dst[3] = src[3];
}

// Takes the pixels in file order and puts each where the descriptor's origin says.
class PixelSink {
public:
    PixelSink(const TgaHeader& header, Picture& picture) : header_(header), picture_(picture) {}

    // Must be checked before each put: past the last row, the flipped row number would wrap around
    // below zero.
    bool full() const { return y_ >= header_.height; }

    void put(const std::uint8_t* src)
    {
        // Mirrors the file position where needed: in a bottom-up picture 3 rows high, the first
        // file row (y_ = 0) goes to row 2.
        const std::size_t outX = header_.rightToLeft() ? header_.width - 1u - x_ : x_;
        const std::size_t outY = header_.topToBottom() ? y_ : header_.height - 1u - y_;
        const auto channels = static_cast<std::size_t>(picture_.channels);
        storePixel(src, header_.bytesPerPixel(), picture_.pixels.data() + (outY * header_.width + outX) * channels);
        if (++x_ == header_.width) {
            x_ = 0;
            ++y_;
        }
    }

private:
    // Both are references, so the header and the picture must outlive the sink.
    const TgaHeader& header_;
    Picture& picture_;
    std::size_t x_ = 0;
    std::size_t y_ = 0;
};

// Run-length packets may cross row ends; a run that would pass the last pixel is cut there.
bool readRle(ByteCursor& cursor, std::size_t bytesPerPixel, PixelSink& sink)
{
    while (!sink.full()) {
        const std::uint8_t packet = cursor.u8();
        // The low seven bits hold the count less one, the high bit the kind: 0x83 repeats one
        // stored pixel 4 times, while 0x03 is followed by 4 separate pixels.
        const std::uint32_t count = (packet & 0x7F) + 1u;
        if (packet & 0x80) {
            const auto pixel = cursor.take(bytesPerPixel);
            // Checked before the pixel's bytes are used, since a failed take has no whole pixel to
            // offer.
            if (!cursor.ok())
                return false;
            for (std::uint32_t i = 0; i < count && !sink.full(); ++i)
                sink.put(pixel.data());
        } else {
            for (std::uint32_t i = 0; i < count && !sink.full(); ++i) {
                const auto pixel = cursor.take(bytesPerPixel);
                if (!cursor.ok())
                    return false;
                sink.put(pixel.data());
            }
        }
        if (!cursor.ok())
            return false;
    }
    return true;
}

// Stops once the picture is full, so bytes after the last pixel are left unread.
bool readPlain(ByteCursor& cursor, std::size_t bytesPerPixel, PixelSink& sink)
{
    while (!sink.full()) {
        const auto pixel = cursor.take(bytesPerPixel);
        if (!cursor.ok())
            return false;
        sink.put(pixel.data());
    }
    return true;
}

}  // namespace

// TGA has no signature at its start, so this only tests whether three header bytes hold values the
// decoder can handle. The length check must come first, because byte 16 is read directly.
bool looksLikeTga(Bytes bytes)
{
    if (bytes.size() < kHeaderBytes)
        return false;
    const std::uint8_t colorMapType = bytes[1];
    const std::uint8_t imageType = bytes[2];
    const std::uint8_t bits = bytes[16];
    return (colorMapType == 0 || colorMapType == 1) &&
           (imageType == kTypeTrueColor || imageType == kTypeTrueColorRle) && (bits == 16 || bits == 24 || bits == 32);
}

DecodeResult decodeTga(Bytes bytes, const DecodeRequest& request)
{
    if (!looksLikeTga(bytes))
        return DecodeResult::notThisFormat();
    ByteCursor cursor(bytes);
    const TgaHeader header = readHeader(cursor);
    // The image id and any colour map (unused by true-colour pixels) come before the pixels.
    const std::size_t mapBytes = std::size_t{header.colorMapLength} * ((header.colorMapEntryBits + 7u) / 8u);
    // Map entries take whole bytes: 256 entries of 15 bits occupy 512 bytes.
    cursor.skip(header.idLength);
    if (header.colorMapType == 1)
        cursor.skip(mapBytes);
    if (!cursor.ok())
        return DecodeResult::refused(RefusalCode::Truncated, "TGA: image id or colour map cut short");
    // Before allocating: the data must be able to hold that many pixels. A run-length packet
    // of 1 + bytesPerPixel bytes gives at most 128.
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    // With 24-bit pixels a run packet is 4 bytes, so 100 remaining bytes can give at most 25 × 128
    // = 3200 pixels. This is a best case: packed data may pass and still run out in readRle.
    const std::uint64_t packetBytes = 1 + header.bytesPerPixel();
    const bool enoughData = header.imageType == kTypeTrueColorRle
                                ? pixels <= cursor.remaining() / packetBytes * 128
                                : pixels * header.bytesPerPixel() <= cursor.remaining();
    if (!enoughData)
        return DecodeResult::refused(RefusalCode::Truncated, "TGA: pixel data shorter than the header says");
    Picture picture;
    // A side of 0 gets through the length check, as no pixels need no data, so the pixel count
    // tells the two causes of failure apart here.
    if (!allocatePicture(picture, header.width, header.height, header.bitsPerPixel == 32 ? 4 : 3,
                         request.maxDecodedBytes))
        return pixels == 0 ? DecodeResult::refused(RefusalCode::BadHeader, "TGA: a side of 0")
                           : DecodeResult::refused(RefusalCode::TooLarge, "TGA: larger than the decoded-size cap");
    PixelSink sink(header, picture);
    const bool ok = header.imageType == kTypeTrueColorRle ? readRle(cursor, header.bytesPerPixel(), sink)
                                                          : readPlain(cursor, header.bytesPerPixel(), sink);
    // A partly filled picture is dropped rather than returned.
    if (!ok)
        return DecodeResult::refused(RefusalCode::Truncated, "TGA: pixel data cut short");
    return DecodeResult::decoded(std::move(picture));
}

}  // namespace tavimo::picture
