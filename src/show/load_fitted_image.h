#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/picture.h"

namespace tavimo {

// The size a w0 × h0 picture gets on a W × H monitor: width step first, then the height step
// on its truncated result; 64-bit products, truncation toward zero; never enlarged.
PictureSize fittedSize(PictureSize full, std::int32_t monitorWidth, std::int32_t monitorHeight);

// Decodes the file at path by its content and fits it to W × H. Icons keep their own size.
// Nothing for an empty path, a missing file, a folder, an empty file or a failed decode.
std::optional<DecodedPicture> loadFittedPicture(const std::string& path, std::int32_t monitorWidth,
                                                std::int32_t monitorHeight);

// The entry of imageList at position, fitted to the chosen monitor.
std::optional<Picture> loadFittedImage(std::int32_t position);

}  // namespace tavimo
