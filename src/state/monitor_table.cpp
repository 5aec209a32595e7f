/*
 * Refreshes monitorTable from the attached monitors and carries the user's choice over by its
 * rectangle, since row numbers may shift.
 */
#include "state/monitor_table.h"

#include <algorithm>

#include "platform/monitors.h"
#include "state/shared_state.h"

namespace tavimo {
namespace {

ScreenArea areaOf(const MonitorRect& monitor) { return ScreenArea{monitor.x, monitor.y, monitor.width, monitor.height}; }

bool hasChosenRow()
{
    return showSettings.monitorIndex >= 0
           && static_cast<std::size_t>(showSettings.monitorIndex) < monitorTable.rows.size();
}

}  // namespace

void readMonitorTable()
{
    const std::vector<ScreenArea> areas = listMonitors();
    // Looked up before the rows are cleared, because chosenMonitor refers into them; areas.size()
    // stands for "not found" and ends as row 0 below.
    const std::size_t chosen = hasChosenRow() ? findMonitor(areas, areaOf(chosenMonitor())) : areas.size();
    monitorTable.rows.clear();
    for (const ScreenArea& area : areas)
        monitorTable.rows.push_back(MonitorRect{area.x, area.y, area.width, area.height});
    monitorTable.lastMonitor = static_cast<std::int32_t>(areas.size()) - 1;
    showSettings.monitorIndex = chosen < areas.size() ? static_cast<std::int32_t>(chosen) : 0;
}

// Compares with a fresh listing and leaves the table alone; a monitor whose place or size changed
// counts as gone.
bool chosenMonitorAttached()
{
    if (!hasChosenRow())
        return false;
    const std::vector<ScreenArea> areas = listMonitors();
    return std::find(areas.begin(), areas.end(), areaOf(chosenMonitor())) != areas.end();
}

}  // namespace tavimo
