#pragma once
// The colours of a monitor, as the desktop publishes them: the ICC profile that a colour
// manager (colord, and GNOME and KDE on its behalf) assigned to it.

#include <cstdint>
#include <string>
#include <vector>

#include "state/pixel_rect.h"

namespace tavimo {

// The profile of the monitor at this area (as listMonitors gives it); empty when the desktop
// names none, which means sRGB. On X11 the root window's _ICC_PROFILE properties; on Wayland
// colord's profile for the output, where colord runs. Asks the desktop every time.
std::vector<std::uint8_t> monitorColourProfile(const PixelRect& monitor);

// The root-window property holding the profile of the n-th monitor in the X server's order:
// "_ICC_PROFILE" for the first, "_ICC_PROFILE_1" and so on for the others.
std::string x11ProfileProperty(std::size_t monitorNumber);

}  // namespace tavimo
