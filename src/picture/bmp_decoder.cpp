/*
 * Recognises a BMP file and decodes it, along with any embedded colour profile. decodeBmp runs
 * looksLikeBmp first, then reads where the pixels start, parses the DIB header and decodes the
 * pixels, returning a refusal at the first step that fails. The profile is read last and cannot
 * cause a refusal.
 */
#include <string>
#include <vector>

#include "picture/byte_cursor.h"
#include "picture/decoders.h"
#include "picture/dib.h"

namespace tavimo::picture {

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kV5HeaderBytes = 124;
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'

// A version 5 header may embed an ICC profile: its offset counts from the header's start.
std::vector<std::uint8_t> embeddedProfile(Bytes bytes)
{
    ByteCursor header(bytes, kFileHeaderBytes);
    const std::uint32_t headerBytes = header.u32le();
    header.seek(kFileHeaderBytes + 56);
    const std::uint32_t colourSpace = header.u32le();
    header.seek(kFileHeaderBytes + 112);
    const std::uint32_t offset = header.u32le();
    const std::uint32_t size = header.u32le();
    // In a file with a shorter header these offsets may land in other data, so the fields count
    // only once the header's own size says version 5.
    if (!header.ok() || headerBytes < kV5HeaderBytes || colourSpace != kProfileEmbedded)
        return {};
    // Skipping from the header's start, rather than adding the two offsets, makes an oversized
    // offset fail the cursor.
    ByteCursor profile(bytes, kFileHeaderBytes);
    profile.skip(offset);
    const Bytes icc = profile.take(size);
    return profile.ok() ? profileFor(ColourModel::Rgb, icc) : std::vector<std::uint8_t>{};
}

}  // namespace

bool looksLikeBmp(Bytes bytes)
{
    ByteCursor cursor(bytes);
    const bool magic = cursor.u8() == 'B' && cursor.u8() == 'M';
    cursor.skip(4);  // file size, which writers often get wrong
    const bool reservedZero = cursor.u16le() == 0 && cursor.u16le() == 0;
    return cursor.ok() && magic && reservedZero;
}

DecodeResult decodeBmp(Bytes bytes, const DecodeRequest& request)
{
    if (!looksLikeBmp(bytes))
        return DecodeResult::notThisFormat();
    ByteCursor cursor(bytes, 10);
    const std::size_t pixelOffset = cursor.u32le();
    // A file of 10 to 13 bytes can pass looksLikeBmp and still end inside this field.
    if (!cursor.ok())
        return DecodeResult::refused(RefusalCode::Truncated, "BMP: file header cut short");
    const auto info = readDibInfo(bytes, kFileHeaderBytes, pixelOffset);
    if (!info)
        return DecodeResult::refused(info.problem().code, std::string("BMP: ") + info.problem().what);
    auto picture = decodeDibPixels(*info, bytes, pixelOffset, 3, request.maxDecodedBytes);
    if (!picture)
        return DecodeResult::refused(picture.problem().code, std::string("BMP: ") + picture.problem().what);
    DecodeResult result = DecodeResult::decoded(std::move(*picture));
    result.colour.iccProfile = embeddedProfile(bytes);
    return result;
}

}  // namespace tavimo::picture
