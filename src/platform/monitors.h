#pragma once

#include <cstddef>
#include <vector>

#include "state/pixel_rect.h"

namespace tavimo {

// The attached monitors, primary first, the others in the window system's order. Never empty:
// when nothing is listed, one area at 0, 0 with the primary screen's size.
std::vector<PixelRect> listMonitors();

// Puts the primary (at primaryIndex) first and keeps the others in order.
std::vector<PixelRect> primaryFirst(std::vector<PixelRect> screens, std::size_t primaryIndex);

// Which of areas (as listMonitors gives them) is the monitor wanted: the one equal to it, else
// the first that holds its centre, else areas.size(). Scaled monitors can overlap in these
// units, so equality decides before the centre does.
std::size_t findMonitor(const std::vector<PixelRect>& areas, const PixelRect& wanted);

}  // namespace tavimo
