/*
 * Finds the turn recorded in an APP1 payload and rearranges decoded pixels to undo it. The two
 * halves meet only in the orientation number: the parser falls back to 1 for whatever it cannot
 * use, and the turning code hands a picture with that number back as it came. Turning asks, for
 * each upright pixel, which stored pixel belongs there, so the output is written strictly in
 * order.
 */
#include "picture/orientation.h"

#include <algorithm>
#include <cstring>

#include "picture/byte_cursor.h"
#include "picture/checked.h"

namespace tavimo::picture {

namespace {

constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kTagOrientation = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

struct SourcePosition {
    std::size_t x;
    std::size_t y;
};

// Where the upright pixel (x, y) lies in the stored w × h picture.
SourcePosition storedPosition(int orientation, std::size_t x, std::size_t y, std::size_t w, std::size_t h)
{
    // w and h stay the stored sides in every case; for 5 to 8 x therefore runs below h and y below
    // w.
    switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, h - 1 - x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {w - 1 - y, x};
    default: return {x, y};
    }
}

}  // namespace

int exifOrientation(Bytes payload)
{
    if (payload.size() < sizeof kExifHeader ||
        !std::equal(std::begin(kExifHeader), std::end(kExifHeader), payload.begin()))
        return 1;
    const Bytes tiff = payload.subspan(sizeof kExifHeader);
    ByteCursor cursor(tiff);
    // Both accepted marks are two equal bytes, so they read the same before the byte order is
    // known.
    const std::uint16_t byteOrder = cursor.u16be();
    if (byteOrder != 0x4949 && byteOrder != 0x4D4D)
        return 1;
    const bool bigEndian = byteOrder == 0x4D4D;
    if (cursor.u16(bigEndian) != 42)
        return 1;
    // The offset counts from the byte-order mark, hence a cursor over tiff rather than the whole
    // payload.
    cursor.seek(cursor.u32(bigEndian));
    const std::uint16_t entries = cursor.u16(bigEndian);
    for (std::uint16_t i = 0; i < entries && cursor.ok(); ++i) {
        const std::uint16_t tag = cursor.u16(bigEndian);
        const std::uint16_t type = cursor.u16(bigEndian);
        const std::uint32_t count = cursor.u32(bigEndian);
        const std::uint16_t value = cursor.u16(bigEndian);
        // A short fills only the first half of the four-byte value field; skipping the rest keeps
        // the cursor on the 12-byte entry grid.
        cursor.skip(2);
        if (cursor.ok() && tag == kTagOrientation && type == kTypeShort && count >= 1)
            return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

std::optional<Picture> applyOrientation(Picture stored, int orientation)
{
    if (orientation <= 1 || orientation > 8)
        return stored;
    const auto w = static_cast<std::size_t>(stored.width);
    const auto h = static_cast<std::size_t>(stored.height);
    const auto channels = static_cast<std::size_t>(stored.channels);
    Picture upright;
    upright.isIcon = stored.isIcon;
    // As large as the stored picture, which was allocated within the cap already.
    if (!allocatePicture(upright, swapsSides(orientation) ? h : w, swapsSides(orientation) ? w : h, stored.channels,
                         kMaxDecodedBytes))
        return std::nullopt;
    const auto uprightWidth = static_cast<std::size_t>(upright.width);
    const auto uprightHeight = static_cast<std::size_t>(upright.height);
    // The mapping is affine: stepping right or down in the upright picture is a fixed step in
    // the stored one.
    auto storedIndex = [&](std::size_t x, std::size_t y) {
        const SourcePosition p = storedPosition(orientation, x, y, w, h);
        return static_cast<std::ptrdiff_t>(p.y * w + p.x);
    };
    // Example: orientation 6 with w = 4, h = 3 gives origin 8, stepX -4 and stepY 1, so the first
    // upright row takes stored pixels 8, 4, 0 and the second 9, 5, 1.
    const std::ptrdiff_t origin = storedIndex(0, 0);
    // With a single column or row the neighbour would lie outside the stored picture, so its step
    // is 0.
    const std::ptrdiff_t stepX = uprightWidth > 1 ? storedIndex(1, 0) - origin : 0;
    const std::ptrdiff_t stepY = uprightHeight > 1 ? storedIndex(0, 1) - origin : 0;
    const std::uint8_t* src = stored.pixels.data();
    std::uint8_t* dst = upright.pixels.data();
    for (std::size_t y = 0; y < uprightHeight; ++y) {
        // Signed, because steps can be negative.
        std::ptrdiff_t index = origin + static_cast<std::ptrdiff_t>(y) * stepY;
        for (std::size_t x = 0; x < uprightWidth; ++x, index += stepX, dst += channels)
            std::memcpy(dst, src + static_cast<std::size_t>(index) * channels, channels);
    }
    return upright;
}

}  // namespace tavimo::picture
