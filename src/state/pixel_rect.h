#pragma once

#include <cstdint>

namespace tavimo {

// A rectangle in 32-bit signed pixels: a monitor on the virtual desktop, a window, a control in
// its window. A monitor's size is in device pixels; its place is where the desktop puts its
// top-left corner (on Wayland in the compositor's layout, which a scaled monitor's device
// pixels do not fill).
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace tavimo
