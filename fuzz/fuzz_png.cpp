// The PNG decoder against libpng alone: whatever the bytes, decodePng (plain rows read by the
// own inflater and unfilter where it can) must reach libpng's outcome, the same refusal or
// the same pixels, whole and reduced while decoding. The chunk CRCs are set right first when
// the input's last byte is even, so that damage reaches the inflater and the filters instead
// of stopping at a CRC.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_checks.h"
#include "picture/decoders.h"
#include "picture/png_image_data.h"

namespace {

using namespace tavimo;

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void repairCrcs(std::vector<std::uint8_t>& png)
{
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian32(&png[at]);
        if (length > png.size() - at - 12)
            break;
        const auto crc = static_cast<std::uint32_t>(crc32_z(0, &png[at + 4], std::size_t{length} + 4));
        for (int i = 0; i < 4; ++i)
            png[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at += std::size_t{length} + 12;
    }
}

void compare(picture::Bytes bytes, const DecodeRequest& request)
{
    const picture::DecodeResult ours = picture::decodePng(bytes, request);
    const picture::DecodeResult libpng = picture::decodePngThroughLibpng(bytes, request);
    FUZZ_CHECK(ours.status == libpng.status);
    FUZZ_CHECK(ours.code == libpng.code && ours.refusal == libpng.refusal);
    FUZZ_CHECK(ours.picture.width == libpng.picture.width && ours.picture.height == libpng.picture.height);
    FUZZ_CHECK(ours.picture.channels == libpng.picture.channels);
    FUZZ_CHECK(ours.picture.pixels == libpng.picture.pixels);
    if (ours.status == picture::DecodeStatus::Decoded)
        fuzz::checkDecodedPicture(ours.picture, {3, 4});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> png(data, data + size);
    if (size > 0 && data[size - 1] % 2 == 0)
        repairCrcs(png);
    compare(png, fuzz::wholePictureRequest());
    DecodeRequest fitted = fuzz::wholePictureRequest();
    fitted.fitInto = PictureSize{7, 5};
    compare(png, fitted);
    return 0;
}
