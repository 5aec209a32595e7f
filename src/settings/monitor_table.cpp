/*
 * Matches the monitor table to the desktop, carrying the user's choice, kept as a row number, over
 * to the monitor's new row.
 */
#include "settings/monitor_table.h"

#include <algorithm>

#include "platform/monitors.h"
#include "state/shared_state.h"

namespace tavimo {
namespace {

// Tested before chosenMonitor() is used, since monitorIndex may lie outside the table.
bool hasChosenRow()
{
    return showSettings.monitorIndex >= 0 &&
           static_cast<std::size_t>(showSettings.monitorIndex) < monitorTable.rows.size();
}

}  // namespace

void readMonitorTable()
{
    const std::vector<PixelRect> areas = listMonitors();
    // Looked up before the rows are replaced, because only the old row tells which monitor was
    // meant; areas.size() stands for none.
    const std::size_t chosen = hasChosenRow() ? findMonitor(areas, chosenMonitor()) : areas.size();
    monitorTable.rows = areas;
    monitorTable.lastMonitor = static_cast<std::int32_t>(areas.size()) - 1;
    showSettings.monitorIndex = chosen < areas.size() ? static_cast<std::int32_t>(chosen) : 0;
}

bool chosenMonitorAttached()
{
    if (!hasChosenRow())
        return false;
    const std::vector<PixelRect> areas = listMonitors();
    return std::find(areas.begin(), areas.end(), chosenMonitor()) != areas.end();
}

}  // namespace tavimo
