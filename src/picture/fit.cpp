// The fitting arithmetic: the one place where a picture's size on a monitor is worked out.

#include <algorithm>

#include "picture/decoders.h"
#include "picture/picture.h"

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

namespace picture {

PictureSize requestedSize(const DecodeRequest& request, PictureSize full)
{
    if (!request.fitInto)
        return full;
    const PictureSize fitted = fittedSize(full, request.fitInto->width, request.fitInto->height);
    return {std::clamp(fitted.width, 0, full.width), std::clamp(fitted.height, 0, full.height)};
}

}  // namespace picture

}  // namespace tavimo
