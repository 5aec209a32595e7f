#include "app/startup.h"

#include <cstdio>

#include "platform/runtime.h"
#include "show/run_show.h"
#include "state/monitor_table.h"
#include "state/shared_state.h"

namespace tavimo {

void initialiseSharedState()
{
    resetSharedState();
    clearImageList();

    showSettings.monitorIndex = 0;
    readMonitorTable();

    showSettings.randomOrder = true;
    showSettings.showNames = true;
    showSettings.autoAdvance = true;
    showSettings.intervalSeconds = 7;

    imagePatterns = kImagePatterns;
}

void shutDown()
{
    // Windows are closed by the show before it returns; what is left (the last slide image,
    // the list) goes with the shared records here, and the platform with its session.
    clearImageList();
    imageList.paths.shrink_to_fit();
}

int startUp()
{
    if (!displayAvailable()) {
        std::fputs("tavimo: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", stderr);
        return 0;
    }
    {
        PlatformSession session;
        if (session.isUsable()) {
            initialiseSharedState();
            runShow();
        }
        shutDown();
    }
    return 0;
}

}  // namespace tavimo
