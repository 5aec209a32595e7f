#pragma once
// The program-wide records. Each exists once, lives for the whole run and is read and
// written directly, always on the one user-interface thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/pixel_rect.h"

namespace tavimo {

struct ShowSettings {
    bool randomOrder = true;
    bool showNames = true;
    bool autoAdvance = true;
    std::int32_t intervalSeconds = 7;
    std::int32_t monitorIndex = 0;
};

// One monitor: x, y on the virtual desktop, width and height of its current display mode.
using MonitorRect = PixelRect;

// Rows 0 .. lastMonitor, the primary monitor in row 0. Read at start-up and again each time the options
// open and when the show's monitor goes away (settings/monitor_table.h).
struct MonitorTable {
    std::vector<MonitorRect> rows;
    std::int32_t lastMonitor = -1;
};

// Picture paths as bytes: full paths from a folder scan, or list-file lines as written
// (UTF-8, possibly relative). Opened exactly as stored.
struct ImageList {
    std::vector<std::string> paths;
    std::int32_t imageCount = 0;
};

using ImagePatterns = std::array<std::string_view, 12>;

struct CellMetrics {
    std::int32_t cellWidth = 0;
    std::int32_t cellHeight = 0;
};

// The colours of the monitor the show runs on: its ICC profile as the desktop publishes it,
// read when the show takes a monitor; empty for sRGB. Pictures are converted to these.
struct MonitorColours {
    std::vector<std::uint8_t> iccProfile;
};

extern ShowSettings showSettings;
extern MonitorTable monitorTable;
extern ImageList imageList;
extern ImagePatterns imagePatterns;
extern CellMetrics cellMetrics;
extern MonitorColours monitorColours;

// The name fragments that mark a file as a picture, in the order they are tried.
inline constexpr ImagePatterns kImagePatterns = {
    ".JPG", ".jpg", "JPEG", ".jpeg", ".PNG", ".png", ".TIF", ".tif", ".TIFF", ".tiff", ".TGA", ".tga",
};

// Puts every record back to its state before start-up: defaults, empty list, no monitors,
// no patterns, cell 0 × 0. Start-up and tests begin from here.
void resetSharedState();

// Replaces the whole list and keeps imageCount in step with it.
void setImageList(std::vector<std::string> paths);
void clearImageList();

// The row of MonitorTable at monitorIndex.
const MonitorRect& chosenMonitor();

}  // namespace tavimo
