#pragma once

#include <cstdint>
#include <vector>

namespace tavimo {

// A monitor's place on the virtual desktop and its current resolution, in device pixels.
struct ScreenArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The attached monitors, primary first, the others in the window system's order. Never empty:
// when nothing is listed, one area at 0, 0 with the primary screen's size.
std::vector<ScreenArea> listMonitors();

// Puts the primary (at primaryIndex) first and keeps the others in order.
std::vector<ScreenArea> primaryFirst(std::vector<ScreenArea> screens, std::size_t primaryIndex);

}  // namespace tavimo
