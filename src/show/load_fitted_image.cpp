#include "show/load_fitted_image.h"

#include "platform/files.h"
#include "state/shared_state.h"

namespace tavimo {

PictureSize fittedSize(PictureSize full, std::int32_t monitorWidth, std::int32_t monitorHeight)
{
    std::int32_t w = full.width;
    std::int32_t h = full.height;
    if (full.width > monitorWidth) {
        h = static_cast<std::int32_t>(std::int64_t{full.height} * monitorWidth / full.width);
        w = monitorWidth;
    }
    if (h > monitorHeight) {
        w = static_cast<std::int32_t>(std::int64_t{w} * monitorHeight / h);
        h = monitorHeight;
    }
    return PictureSize{w, h};
}

std::optional<DecodedPicture> loadFittedPicture(const std::string& path, std::int32_t monitorWidth,
                                                std::int32_t monitorHeight)
{
    if (fileSize(path) < 1)
        return std::nullopt;
    const FitRequest fit = [=](PictureSize full) { return fittedSize(full, monitorWidth, monitorHeight); };
    auto decoded = loadFittedPictureFile(path, fit);
    if (!decoded)
        return std::nullopt;
    if (decoded->picture.isIcon)
        return decoded;
    // Fitted from the full size, even when the decoder delivered a reduced picture.
    const PictureSize target = fittedSize(decoded->fullSize, monitorWidth, monitorHeight);
    decoded->picture = resizePicture(std::move(decoded->picture), target.width, target.height);
    return decoded;
}

std::optional<Picture> loadFittedImage(std::int32_t position)
{
    if (position < 0 || position >= static_cast<std::int32_t>(imageList.paths.size()))
        return std::nullopt;
    const MonitorRect& monitor = chosenMonitor();
    auto loaded = loadFittedPicture(imageList.paths[static_cast<std::size_t>(position)], monitor.width,
                                    monitor.height);
    if (!loaded)
        return std::nullopt;
    return std::move(loaded->picture);
}

}  // namespace tavimo
