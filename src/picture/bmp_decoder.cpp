#include <string>

#include "picture/byte_cursor.h"
#include "picture/decoders.h"
#include "picture/dib.h"

namespace tavimo::picture {

namespace {
constexpr std::size_t kFileHeaderBytes = 14;
}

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
    if (!cursor.ok())
        return DecodeResult::refused(RefusalCode::Truncated, "BMP: file header cut short");
    const auto info = readDibInfo(bytes, kFileHeaderBytes, pixelOffset);
    if (!info)
        return DecodeResult::refused(info.problem().code, std::string("BMP: ") + info.problem().what);
    auto picture = decodeDibPixels(*info, bytes, pixelOffset, 3, request.maxDecodedBytes);
    if (!picture)
        return DecodeResult::refused(picture.problem().code, std::string("BMP: ") + picture.problem().what);
    return DecodeResult::decoded(std::move(*picture));
}

}  // namespace tavimo::picture
