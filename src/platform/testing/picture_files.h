#pragma once
// Test support: writes pictures as files through Qt's own encoders, independent of the
// program's decoders.

#include <string>

#include "picture/picture.h"

namespace tavimo::testing {

// PNG with alpha for 4 channels, without for 3.
bool writePngFile(const Picture& picture, const std::string& path);

// A picture of one colour.
Picture solidPicture(std::int32_t width, std::int32_t height, std::int32_t channels, std::uint8_t red,
                     std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255);

}  // namespace tavimo::testing
