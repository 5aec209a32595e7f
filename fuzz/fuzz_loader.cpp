// The whole loader: sniffing, every decoder, then fitting to a small and a large monitor the
// way the show does it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_checks.h"
#include "picture/picture.h"

namespace {

using namespace tavimo;

// Checks the picture against what its format decodes to.
void checkPicture(const Picture& picture, PictureFormat format)
{
    switch (format) {
    case PictureFormat::Icon:
    case PictureFormat::Tiff: fuzz::checkDecodedPicture(picture, {4}); break;
    case PictureFormat::Bmp:
    case PictureFormat::Jpeg: fuzz::checkDecodedPicture(picture, {3}); break;
    default: fuzz::checkDecodedPicture(picture, {3, 4}); break;
    }
}

// Loads the bytes for the monitor both ways, rows reduced while decoding and decoded whole
// first: either the fitted picture or a refusal with its reason.
void loadAndFit(std::span<const std::uint8_t> bytes, std::int32_t monitorWidth, std::int32_t monitorHeight)
{
    for (const bool reduceWhileDecoding : {true, false}) {
        DecodeRequest request = fuzz::wholePictureRequest();
        request.fitInto = PictureSize{monitorWidth, monitorHeight};
        request.reduceWhileDecoding = reduceWhileDecoding;
        const auto decoded = decodePicture(bytes, request);
        if (!decoded) {
            FUZZ_CHECK(!decoded.refusal().empty() && decoded.refusalCode() != RefusalCode::None);
            continue;
        }
        const Picture& picture = decoded->picture;
        FUZZ_CHECK(picture.isIcon == (decoded->format == PictureFormat::Icon));
        if (picture.isIcon) {
            checkPicture(picture, decoded->format);  // drawn at its own size
            continue;
        }
        const PictureSize target = fittedSize(decoded->fullSize, monitorWidth, monitorHeight);
        FUZZ_CHECK(target.width >= 0 && target.height >= 0);
        FUZZ_CHECK(target.width <= monitorWidth && target.height <= monitorHeight);
        FUZZ_CHECK(picture.width == target.width && picture.height == target.height);
        if (target.width > 0 && target.height > 0)
            checkPicture(picture, decoded->format);
        else
            FUZZ_CHECK(!picture.hasPixels());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    loadAndFit(bytes, 64, 48);
    loadAndFit(bytes, 1920, 1080);
    return 0;
}
