// tavimo-bench fit PICTURE WIDTH HEIGHT [RUNS]: the show's load-and-fit of one picture,
// repeated in one process as a slide show repeats it, so that what one slide leaves behind
// for the next (reused buffers, a warm page cache) counts as it does in the show. Besides the
// median wall time it prints the least CPU time, which other work on the machine disturbs less.
#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include "bench.h"
#include "picture/picture.h"

namespace {

bool parsePositive(std::string_view text, std::int32_t& value)
{
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && rest == end && value > 0;
}

double cpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int benchFit(int argc, char** argv)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t runs = 10;
    if (argc < 4 || argc > 5 || !parsePositive(argv[2], width) || !parsePositive(argv[3], height) ||
        (argc == 5 && !parsePositive(argv[4], runs))) {
        std::fprintf(stderr, "usage: tavimo-bench fit PICTURE WIDTH HEIGHT [RUNS]\n");
        return 2;
    }
    tavimo::DecodeRequest request;
    request.fitInto = tavimo::PictureSize{width, height};
    std::vector<double> times;
    double leastCpu = 0;
    for (std::int32_t run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuMilliseconds();
        const auto loaded = tavimo::loadPicture(argv[1], request);
        const double cpu = cpuMilliseconds() - cpuStart;
        const double milliseconds = tavimo::bench::millisecondsSince(start);
        leastCpu = run == 0 ? cpu : std::min(leastCpu, cpu);
        if (!loaded) {
            std::fprintf(stderr, "tavimo-bench fit: cannot load %s: %s\n", argv[1], loaded.refusal().c_str());
            return 1;
        }
        times.push_back(milliseconds);
        std::printf("run %d: %dx%d -> %dx%d %.1f ms\n", run + 1, loaded->fullSize.width, loaded->fullSize.height,
                    loaded->picture.width, loaded->picture.height, milliseconds);
    }
    std::printf("least CPU %.1f ms\n", leastCpu);
    std::printf("%.1f\n", median(times));
    return 0;
}

}  // namespace

TAVIMO_BENCH_COMMAND("fit", "PICTURE WIDTH HEIGHT [RUNS]   load and fit as the show does; last line: median MS",
                     benchFit);
