#include <algorithm>
#include <string>
#include <vector>

#include "picture/byte_cursor.h"
#include "picture/checked.h"
#include "picture/decoders.h"
#include "picture/dib.h"

namespace tavimo::picture {

namespace {

struct IconEntry {
    std::uint8_t width = 0;  // 0 stands for 256, so the raw bytes compare alike
    std::uint8_t height = 0;
    std::uint16_t bitsPerPixel = 0;
    Bytes data;
};

// Bits per pixel stated by the image data itself, for directories that leave the field 0.
std::uint32_t storedBitsPerPixel(Bytes data)
{
    if (looksLikePng(data)) {
        ByteCursor ihdr(data, 24);
        const std::uint8_t depth = ihdr.u8();
        const std::uint8_t colorType = ihdr.u8();
        const std::uint32_t samples = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
        return ihdr.ok() ? depth * samples : 0;
    }
    ByteCursor header(data, 14);
    return header.u16le();
}

std::optional<std::vector<IconEntry>> readDirectory(Bytes bytes)
{
    ByteCursor cursor(bytes, 4);
    const std::uint16_t count = cursor.u16le();
    if (!cursor.ok() || count == 0)
        return std::nullopt;
    std::vector<IconEntry> entries;
    entries.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        IconEntry entry;
        entry.width = cursor.u8();
        entry.height = cursor.u8();
        cursor.skip(4);  // colour count, reserved, planes
        entry.bitsPerPixel = cursor.u16le();
        const std::uint32_t size = cursor.u32le();
        const std::uint32_t offset = cursor.u32le();
        if (!cursor.ok())
            return std::nullopt;
        // Sizes that run past the end are common in careless writers; the decoders below
        // check every read against the data they are given.
        if (offset < bytes.size())
            entry.data = bytes.subspan(offset, std::min<std::size_t>(size, bytes.size() - offset));
        entries.push_back(entry);
    }
    return entries;
}

// Among the entries as large as the first, the one with the most bits per pixel; the earlier
// one of equals.
const IconEntry& chooseEntry(const std::vector<IconEntry>& entries)
{
    const IconEntry* best = nullptr;
    std::uint32_t bestBits = 0;
    for (const IconEntry& entry : entries) {
        if (entry.width != entries.front().width || entry.height != entries.front().height)
            continue;
        const std::uint32_t bits = entry.bitsPerPixel != 0 ? entry.bitsPerPixel : storedBitsPerPixel(entry.data);
        if (best == nullptr || bits > bestBits) {
            best = &entry;
            bestBits = bits;
        }
    }
    return *best;  // the first entry always qualifies
}

std::optional<Picture> toFourChannels(Picture picture, std::uint64_t cap)
{
    if (picture.channels == 4)
        return picture;
    Picture wide;
    if (!allocatePicture(wide, picture.width, picture.height, 4, cap))
        return std::nullopt;
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    for (std::size_t i = 0; i < pixels; ++i) {
        std::copy_n(&picture.pixels[i * 3], 3, &wide.pixels[i * 4]);
        wide.pixels[i * 4 + 3] = 255;
    }
    return wide;
}

bool allAlphaZero(const Picture& picture)
{
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4)
        if (picture.pixels[i] != 0)
            return false;
    return true;
}

// The 1-bit AND mask after the colour rows: a set bit makes the pixel transparent.
bool applyAndMask(const DibInfo& info, Bytes data, std::size_t maskOffset, Picture& picture)
{
    const auto stride = dibRowStride(info.width, 1);
    const auto bytes = stride ? checkedMultiply(*stride, static_cast<std::uint64_t>(info.height)) : std::nullopt;
    if (!bytes || maskOffset > data.size() || *bytes > data.size() - maskOffset)
        return false;
    for (std::int64_t y = 0; y < info.height; ++y) {
        const std::uint8_t* mask = data.data() + maskOffset + static_cast<std::size_t>(y) * *stride;
        const std::int64_t outY = info.topDown ? y : info.height - 1 - y;
        std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(outY * info.width * 4);
        for (std::int64_t x = 0; x < info.width; ++x)
            if (mask[x / 8] & (0x80 >> (x % 8)))
                row[x * 4 + 3] = 0;
    }
    return true;
}

DibResult<Picture> decodeBitmapEntry(Bytes data, std::uint64_t cap)
{
    auto info = readDibInfo(data, 0, data.size());
    if (!info)
        return info.problem();
    // The stored height counts the colour rows and the mask rows together.
    if (info->height < 2 || (info->encoding != DibEncoding::Plain && info->encoding != DibEncoding::BitFields))
        return DibProblem{RefusalCode::Unsupported, "bitmap entry neither plain nor bit fields, or without mask rows"};
    info->height /= 2;
    auto decoded = decodeDibPixels(*info, data, info->paletteEnd, 4, cap);
    if (!decoded)
        return decoded;
    Picture& picture = *decoded;
    const auto colorStride = dibRowStride(info->width, info->bitsPerPixel);
    const std::size_t maskOffset = info->paletteEnd + static_cast<std::size_t>(*colorStride * info->height);
    const bool hasAlphaChannel = info->bitsPerPixel == 32;
    if (hasAlphaChannel && !allAlphaZero(picture))
        return decoded;
    // Below 32 bits, and when the alpha channel was left empty, the AND mask decides; a 32-bit
    // entry may come without one.
    if (hasAlphaChannel)
        for (std::size_t i = 3; i < picture.pixels.size(); i += 4)
            picture.pixels[i] = 255;
    if (!applyAndMask(*info, data, maskOffset, picture) && !hasAlphaChannel)
        return DibProblem{RefusalCode::Truncated, "transparency mask cut short"};
    return decoded;
}

}  // namespace

bool looksLikeIcon(Bytes bytes)
{
    ByteCursor cursor(bytes);
    const bool reservedZero = cursor.u16le() == 0;
    const bool typeIcon = cursor.u16le() == 1;
    return cursor.ok() && reservedZero && typeIcon;
}

DecodeResult decodeIcon(Bytes bytes, const DecodeRequest& request)
{
    if (!looksLikeIcon(bytes))
        return DecodeResult::notThisFormat();
    const auto entries = readDirectory(bytes);
    if (!entries)
        return DecodeResult::refused(RefusalCode::BadHeader, "Icon: directory empty or cut short");
    const IconEntry& entry = chooseEntry(*entries);
    if (!looksLikePng(entry.data)) {
        auto bitmap = decodeBitmapEntry(entry.data, request.maxDecodedBytes);
        if (!bitmap)
            return DecodeResult::refused(bitmap.problem().code, std::string("Icon: ") + bitmap.problem().what);
        bitmap->isIcon = true;
        return DecodeResult::decoded(std::move(*bitmap));
    }
    // Icons are shown at their own size: the entry is decoded whole.
    DecodeRequest whole;
    whole.reduceWhileDecoding = false;
    whole.maxDecodedBytes = request.maxDecodedBytes;
    DecodeResult png = decodePng(entry.data, whole);
    if (png.status != DecodeStatus::Decoded)
        return DecodeResult::refused(png.code, "Icon: " + png.refusal);
    auto picture = toFourChannels(std::move(png.picture), request.maxDecodedBytes);
    if (!picture)
        return DecodeResult::refused(RefusalCode::TooLarge, "Icon: larger than the decoded-size cap");
    picture->isIcon = true;
    // A PNG entry may describe its colours as any PNG does.
    DecodeResult result = DecodeResult::decoded(std::move(*picture));
    result.colour = std::move(png.colour);
    return result;
}

}  // namespace tavimo::picture
