#include "show/run_show.h"

#include "app/cell_metrics.h"
#include "app/shared_state.h"

namespace tavimo {

void runShow()
{
    // Stand-in until the show window exists: measure the cell on a canvas of the monitor.
    const MonitorRect& monitor = chosenMonitor();
    Canvas canvas(monitor.width, monitor.height);
    measureCellMetrics(canvas);
}

}  // namespace tavimo
