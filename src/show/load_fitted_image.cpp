#include "show/load_fitted_image.h"

#include "state/shared_state.h"

namespace tavimo {

std::optional<Picture> loadFittedImage(std::int32_t position)
{
    if (position < 0 || position >= static_cast<std::int32_t>(imageList.paths.size()))
        return std::nullopt;
    const MonitorRect& monitor = chosenMonitor();
    DecodeRequest request;
    request.fitInto = PictureSize{monitor.width, monitor.height};
    request.destinationProfile = monitorColours.iccProfile;
    auto loaded = loadPicture(imageList.paths[static_cast<std::size_t>(position)], request);
    if (!loaded)
        return std::nullopt;  // the show skips it silently: the reason is for the tools
    return std::move(loaded->picture);
}

}  // namespace tavimo
