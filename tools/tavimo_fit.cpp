// tavimo-fit PICTURE WIDTH HEIGHT OUT.pam
//
// Loads PICTURE exactly as the show does for a WIDTH × HEIGHT monitor (decoder chosen by
// content, orientation, fitting, smooth reduction), writes the result as PAM and prints
// "WIDTH HEIGHT CHANNELS FORMAT". Needs no display.
//
// tavimo-fit --slide [--names] PICTURE WIDTH HEIGHT OUT.png
//
// Composes the slide the show puts on a WIDTH × HEIGHT monitor for a list holding only
// PICTURE (position 0, 7 seconds), with the overlays when --names is given, and writes the
// whole canvas as PNG. Draws off screen; needs no display either.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/cell_metrics.h"
#include "app/shared_state.h"
#include "platform/drawing.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "show/compose_slide.h"
#include "show/load_fitted_image.h"

namespace {

using Arguments = std::vector<std::string_view>;

constexpr const char* kUsage =
    "usage: tavimo-fit PICTURE WIDTH HEIGHT OUT.pam\n"
    "       tavimo-fit --slide [--names] PICTURE WIDTH HEIGHT OUT.png";

int fail(const std::string& message)
{
    std::fprintf(stderr, "tavimo-fit: %s\n", message.c_str());
    return 1;
}

bool parseSide(std::string_view text, std::int32_t& side)
{
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, side);
    return error == std::errc{} && rest == end && side > 0;
}

bool writePam(const std::string& path, const tavimo::Picture& picture)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P7\nWIDTH " << picture.width << "\nHEIGHT " << picture.height << "\nDEPTH " << picture.channels
        << "\nMAXVAL 255\nTUPLTYPE " << (picture.channels == 4 ? "RGB_ALPHA" : "RGB") << "\nENDHDR\n";
    out.write(reinterpret_cast<const char*>(picture.pixels.data()), static_cast<std::streamsize>(picture.pixels.size()));
    out.close();
    return static_cast<bool>(out);
}

int fitPicture(const Arguments& args)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (args.size() != 4 || !parseSide(args[1], width) || !parseSide(args[2], height))
        return fail(kUsage);
    const std::string picturePath(args[0]);
    const std::string outPath(args[3]);
    const auto loaded = tavimo::loadFittedPicture(picturePath, width, height);
    if (!loaded)
        return fail("cannot load " + picturePath);
    const tavimo::Picture& picture = loaded->picture;
    std::printf("%d %d %d %s\n", picture.width, picture.height, picture.channels, tavimo::formatName(loaded->format));
    std::fflush(stdout);
    // A fitted side of 0 leaves nothing to draw, and PAM has no form for an empty picture.
    if (!picture.hasPixels())
        return fail("the fitted picture is empty; nothing written to " + outPath);
    if (!writePam(outPath, picture))
        return fail("cannot write " + outPath);
    return 0;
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
    const std::string outPath(args[3]);

    // Off screen: the slide is drawn exactly as on a monitor, without one.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    tavimo::PlatformSession session;
    using namespace tavimo;
    resetSharedState();
    imagePatterns = kImagePatterns;
    monitorTable.rows = {MonitorRect{0, 0, width, height}};
    monitorTable.lastMonitor = 0;
    showSettings.showNames = names;
    setImageList({std::string(args[0])});

    const WindowId window = openBorderlessWindow(WindowRect{0, 0, width, height}, "Tavimo");
    Canvas canvas(width, height);
    measureCellMetrics(canvas);
    const SlideView view{window, 200};
    createImageView(window, view.number, WindowRect{0, 0, width, height}, canvas);
    composeSlide(0, canvas, view, window);
    closeAllWindows();
    if (!canvas.savePng(outPath))
        return fail("cannot write " + outPath);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const Arguments args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--slide")
        return composeOneSlide(Arguments(args.begin() + 1, args.end()));
    return fitPicture(args);
}
