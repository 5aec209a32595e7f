// tavimo-slide [--names] PICTURE WIDTH HEIGHT OUT.png
//
// Composes the slide the show puts on a WIDTH × HEIGHT monitor for a list holding only
// PICTURE (position 0, 7 seconds), with the overlays when --names is given, and writes the
// whole canvas as PNG. Draws off screen; needs no display. When the picture cannot be loaded
// it prints why on one line and exits with 1, writing nothing.

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "picture/picture.h"
#include "platform/drawing.h"
#include "platform/runtime.h"
#include "show/cell_metrics.h"
#include "show/compose_slide.h"
#include "state/shared_state.h"
#include "tool_arguments.h"

namespace {

using tavimo::tools::Arguments;
using tavimo::tools::parseSide;

constexpr const char* kUsage = "usage: tavimo-slide [--names] PICTURE WIDTH HEIGHT OUT.png";

int fail(const std::string& message)
{
    return tavimo::tools::fail("tavimo-slide", message);
}

int composeOneSlide(Arguments args)
{
    bool names = false;
    if (!args.empty() && args[0] == "--names") {
        names = true;
        args.erase(args.begin());
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (args.size() != 4 || !parseSide(args[1], width) || !parseSide(args[2], height))
        return fail(kUsage);
    const std::string picturePath(args[0]);
    const std::string outPath(args[3]);
    // The show skips such a picture without a word; the tool says why.
    tavimo::DecodeRequest request;
    request.fitInto = tavimo::PictureSize{width, height};
    const auto loaded = tavimo::loadPicture(picturePath, request);
    if (!loaded)
        return fail("cannot load " + picturePath + ": " + loaded.refusal());

    // Off screen: the slide is drawn exactly as on a monitor, without one.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    tavimo::PlatformSession session;
    using namespace tavimo;
    resetSharedState();
    monitorTable.rows = {MonitorRect{0, 0, width, height}};
    monitorTable.lastMonitor = 0;
    showSettings.showNames = names;
    setImageList({picturePath});

    Canvas canvas(width, height);
    measureCellMetrics(canvas);
    drawSlide(canvas, loaded->picture, slideOverlays(0));
    if (!canvas.savePng(outPath))
        return fail("cannot write " + outPath);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return composeOneSlide(Arguments(argv + 1, argv + argc));
}
