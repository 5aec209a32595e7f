// The whole loader: sniffing, every decoder, then fitting to a small and a large monitor the
// way the show does it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_checks.h"
#include "platform/picture.h"
#include "show/load_fitted_image.h"

namespace {

using namespace tavimo;

void checkFormatShape(const DecodedPicture& decoded)
{
    const Picture& picture = decoded.picture;
    switch (decoded.format) {
    case PictureFormat::Icon: fuzz::checkDecodedPicture(picture, {4}); break;
    case PictureFormat::Bmp:
    case PictureFormat::Jpeg: fuzz::checkDecodedPicture(picture, {3}); break;
    case PictureFormat::Tiff: fuzz::checkDecodedPicture(picture, {4}); break;
    default: fuzz::checkDecodedPicture(picture, {3, 4}); break;
    }
    FUZZ_CHECK(picture.isIcon == (decoded.format == PictureFormat::Icon));
}

void loadAndFit(std::span<const std::uint8_t> bytes, std::int32_t monitorWidth, std::int32_t monitorHeight)
{
    const FitRequest fit = [=](PictureSize full) { return fittedSize(full, monitorWidth, monitorHeight); };
    auto decoded = decodePicture(bytes, fit);
    if (!decoded)
        return;
    checkFormatShape(*decoded);
    Picture& picture = decoded->picture;
    if (picture.isIcon)
        return;  // drawn at its own size

    // A reduced decode lies between the fitted and the full size.
    const PictureSize target = fittedSize(decoded->fullSize, monitorWidth, monitorHeight);
    FUZZ_CHECK(target.width >= 0 && target.height >= 0);
    FUZZ_CHECK(target.width <= monitorWidth && target.height <= monitorHeight);
    FUZZ_CHECK(picture.width <= decoded->fullSize.width && picture.height <= decoded->fullSize.height);
    FUZZ_CHECK(picture.width >= target.width && picture.height >= target.height);

    const std::int32_t channels = picture.channels;
    const Picture fitted = resizePicture(std::move(picture), target.width, target.height);
    FUZZ_CHECK(fitted.width == target.width && fitted.height == target.height && fitted.channels == channels);
    if (target.width > 0 && target.height > 0)
        fuzz::checkDecodedPicture(fitted, {channels});
    else
        FUZZ_CHECK(!fitted.hasPixels());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::lowerDecodedBytesCap();
    const std::span<const std::uint8_t> bytes(data, size);
    loadAndFit(bytes, 64, 48);
    loadAndFit(bytes, 1920, 1080);
    return 0;
}
