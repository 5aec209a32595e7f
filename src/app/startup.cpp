#include "app/startup.h"

#include <cstdio>

#include "platform/runtime.h"
#include "settings/monitor_table.h"
#include "show/run_show.h"
#include "state/shared_state.h"

namespace tavimo {

void initialiseSharedState()
{
    // The options' defaults are ShowSettings' own initial values; monitorIndex 0 is the primary.
    resetSharedState();

    readMonitorTable();

    imagePatterns = kImagePatterns;
}

void shutDown()
{
    // The show has closed its windows and released its last canvas before it returns; the list
    // of paths is what is left. The platform goes with its session, right after this.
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
        // A display that Qt cannot open ends the process inside this constructor, with exit
        // code 0 (runtime.cpp): past it, the platform is up.
        PlatformSession session;
        initialiseSharedState();
        runShow();
        shutDown();
    }
    return 0;
}

}  // namespace tavimo
