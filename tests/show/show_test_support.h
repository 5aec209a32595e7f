#pragma once
// Shared set-up for the show's tests: pictures in a temporary folder, an 800 × 600 monitor,
// the cell.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drawing.h"
#include "state/shared_state.h"
#include "temp_tree.h"

namespace tavimo::testsupport {

// A PNG of one colour, 3 or 4 channels, written into folder; returns its full path.
std::string writeSolidPng(const testing::TempTree& folder, const std::string& name, std::int32_t width,
                          std::int32_t height, Rgb colour, std::int32_t channels = 3, std::uint8_t alpha = 255);

// One 800 × 600 monitor, defaults, measured cell.
void setUpMonitor(std::int32_t width = 800, std::int32_t height = 600);
// These monitors attached (the first primary) and in MonitorTable, defaults, measured cell.
void setUpMonitors(const std::vector<MonitorRect>& monitors);

// A 32-bit icon of width × height, every pixel colour with the given alpha.
std::vector<std::uint8_t> iconBytes(std::int32_t width, std::int32_t height, Rgb colour, std::uint8_t alpha);

}  // namespace tavimo::testsupport
