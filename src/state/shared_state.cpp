/*
 * Defines the program-wide records and the few functions that keep them consistent, such as the
 * list with its count.
 */
#include "state/shared_state.h"

namespace tavimo {

ShowSettings showSettings;
MonitorTable monitorTable;
ImageList imageList;
ImagePatterns imagePatterns;
CellMetrics cellMetrics;
MonitorColours monitorColours;

void resetSharedState()
{
    showSettings = ShowSettings{};
    monitorTable = MonitorTable{};
    imageList = ImageList{};
    imagePatterns = ImagePatterns{};
    cellMetrics = CellMetrics{};
    monitorColours = MonitorColours{};
}

void setImageList(std::vector<std::string> paths)
{
    imageList.paths = std::move(paths);
    imageList.imageCount = static_cast<std::int32_t>(imageList.paths.size());
}

void clearImageList()
{
    imageList.paths.clear();
    imageList.imageCount = 0;
}

// The reference points into monitorTable.rows, so it must not be kept across a re-read of the
// table. An index without a row yields a 0 × 0 rectangle instead.
const MonitorRect& chosenMonitor()
{
    static const MonitorRect none{};
    const auto index = showSettings.monitorIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= monitorTable.rows.size())
        return none;
    return monitorTable.rows[static_cast<std::size_t>(index)];
}

}  // namespace tavimo
