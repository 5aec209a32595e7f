/*
 * Decodes a BMP by checking its file header here and handing the rest to the DIB routines, which
 * get the start of the info header and the pixel offset the file gives. A failed content test lets
 * another decoder try; later trouble counts as Failed.
 */
#include "platform/picture/byte_cursor.h"
#include "platform/picture/decoders.h"
#include "platform/picture/dib.h"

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

DecodeResult decodeBmp(Bytes bytes)
{
    if (!looksLikeBmp(bytes))
        return DecodeResult::notThisFormat();
    // The pixel offset follows 2 magic, 4 size and 4 reserved bytes.
    ByteCursor cursor(bytes, 10);
    const std::size_t pixelOffset = cursor.u32le();
    if (!cursor.ok())
        return DecodeResult::failed();
    const auto info = readDibInfo(bytes, kFileHeaderBytes, pixelOffset);
    Picture picture;
    if (!info || !decodeDibPixels(*info, bytes, pixelOffset, 3, picture))
        return DecodeResult::failed();
    return DecodeResult::decoded(std::move(picture));
}

}  // namespace tavimo::picture
