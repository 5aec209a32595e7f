#pragma once

#include <cstdint>
#include <optional>

#include "picture/picture.h"

namespace tavimo {

// The entry of imageList at position, decoded by its content and fitted to the chosen monitor
// (icons keep their own size), in the colours of monitorColours. Nothing when it cannot be loaded.
std::optional<Picture> loadFittedImage(std::int32_t position);

}  // namespace tavimo
