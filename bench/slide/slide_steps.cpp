// tavimo-slide-steps WIDTH HEIGHT ROUNDS PICTURE...
//
// What a slide costs beside its decoding, in the program's own window: the pictures are shown
// in turn, ROUNDS times over, as composeSlide shows them (names on), and each of its three
// steps is timed on its own: loading and fitting the picture, drawing the slide on the canvas,
// and repainting the view (which copies the canvas into the window's backing store and hands
// that to the display server, whose own copy happens after). Prints per picture the median
// milliseconds of each step. Runs on whatever display Qt finds (QT_QPA_PLATFORM, DISPLAY);
// under valgrind --tool=callgrind the inclusive counts of tavimo::drawSlide and
// tavimo::displayCanvas divided by their calls give the same split in instructions.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "platform/drawing.h"
#include "platform/event_queue.h"
#include "platform/image_view.h"
#include "platform/runtime.h"
#include "platform/windows.h"
#include "show/cell_metrics.h"
#include "show/compose_slide.h"
#include "show/load_fitted_image.h"
#include "state/shared_state.h"

namespace {

using namespace tavimo;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kView = 200;
constexpr std::int32_t kSettleTimer = 9;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Lets the window reach the screen (mapped, exposed, painted once) before anything is timed.
void settle(WindowId window)
{
    armTimer(window, kSettleTimer, 500);
    while (waitEvent().kind != EventKind::Timer) {}
    stopTimer(window, kSettleTimer);
}

struct Steps {
    std::vector<double> load, draw, show;
};

int run(std::int32_t width, std::int32_t height, int rounds, const std::vector<std::string>& paths)
{
    PlatformSession session;  // ends the process when there is no display
    resetSharedState();
    monitorTable.rows = {MonitorRect{0, 0, width, height}};
    monitorTable.lastMonitor = 0;
    showSettings.showNames = true;
    setImageList(paths);

    const PixelRect rect{0, 0, width, height};
    const WindowId window = openBorderlessWindow(rect, "Tavimo");
    if (window == 0) {
        std::fprintf(stderr, "tavimo-slide-steps: no window\n");
        return 1;
    }
    Canvas canvas(width, height);
    measureCellMetrics(canvas);
    createImageView(window, kView, rect, canvas);
    settle(window);

    std::vector<Steps> steps(paths.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const auto position = static_cast<std::int32_t>(i);
            auto start = Clock::now();
            std::optional<Picture> picture = loadFittedImage(position);
            steps[i].load.push_back(msSince(start));
            if (!picture) {
                std::fprintf(stderr, "tavimo-slide-steps: cannot load %s\n", paths[i].c_str());
                return 1;
            }
            start = Clock::now();
            drawSlide(canvas, *picture, slideOverlays(position));
            steps[i].draw.push_back(msSince(start));
            start = Clock::now();
            displayCanvas(window, kView, canvas);
            steps[i].show.push_back(msSince(start));
        }

    std::printf("%9s %9s %9s  picture (median ms of %d rounds)\n", "load", "draw", "show", rounds);
    Steps all;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::printf("%9.2f %9.2f %9.2f  %s\n", median(steps[i].load), median(steps[i].draw), median(steps[i].show),
                    paths[i].c_str());
        all.load.insert(all.load.end(), steps[i].load.begin(), steps[i].load.end());
        all.draw.insert(all.draw.end(), steps[i].draw.begin(), steps[i].draw.end());
        all.show.insert(all.show.end(), steps[i].show.begin(), steps[i].show.end());
    }
    std::printf("%9.2f %9.2f %9.2f  all %zu slides\n", median(all.load), median(all.draw), median(all.show),
                all.load.size());
    closeAllWindows();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: tavimo-slide-steps WIDTH HEIGHT ROUNDS PICTURE...\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const int rounds = std::atoi(argv[3]);
    if (width <= 0 || height <= 0 || rounds <= 0) {
        std::fprintf(stderr, "tavimo-slide-steps: WIDTH, HEIGHT and ROUNDS are positive numbers\n");
        return 2;
    }
    return run(width, height, rounds, std::vector<std::string>(argv + 4, argv + argc));
}
