#pragma once

#include <cstdint>
#include <vector>

namespace tavimo {

// A monitor's place on the virtual desktop and its current resolution. The size is in device
// pixels; the place is where the desktop puts the monitor's top-left corner (on Wayland in the
// compositor's layout, which a scaled monitor's device pixels do not fill).
struct ScreenArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const ScreenArea&) const = default;
};

// The attached monitors, primary first, the others in the window system's order. Never empty:
// when nothing is listed, one area at 0, 0 with the primary screen's size.
std::vector<ScreenArea> listMonitors();

// Puts the primary (at primaryIndex) first and keeps the others in order.
std::vector<ScreenArea> primaryFirst(std::vector<ScreenArea> screens, std::size_t primaryIndex);

// Which of areas (as listMonitors gives them) is the monitor wanted: the one equal to it, else
// the first that holds its centre, else areas.size(). Scaled monitors can overlap in these
// units, so equality decides before the centre does.
std::size_t findMonitor(const std::vector<ScreenArea>& areas, const ScreenArea& wanted);

}  // namespace tavimo
