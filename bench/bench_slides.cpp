// tavimo-bench slides LIST WIDTH HEIGHT [COUNT]: loads and fits the pictures named in LIST (one
// path a line) one after the other, round and round, COUNT times (default 200), in one process
// as the show does, and keeps each fitted picture until the next is loaded, as a slide keeps it
// on screen. Prints the resident memory (VmRSS) after the last slide, its peak (VmHWM), the
// minor page faults and the total wall and CPU time.
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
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

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM").
double statusMiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return -1;
}

int benchSlides(int argc, char** argv)
{
    std::int32_t width = 0, height = 0, count = 200;
    if (argc < 4 || argc > 5 || !parsePositive(argv[2], width) || !parsePositive(argv[3], height) ||
        (argc == 5 && !parsePositive(argv[4], count))) {
        std::fprintf(stderr, "usage: tavimo-bench slides LIST WIDTH HEIGHT [COUNT]\n");
        return 2;
    }
    std::vector<std::string> paths;
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            paths.push_back(line);
    if (paths.empty()) {
        std::fprintf(stderr, "tavimo-bench slides: no paths in %s\n", argv[1]);
        return 1;
    }
    tavimo::DecodeRequest request;
    request.fitInto = tavimo::PictureSize{width, height};
    const auto start = std::chrono::steady_clock::now();
    int failed = 0;
    {
        tavimo::Picture onScreen;
        for (std::int32_t slide = 0; slide < count; ++slide) {
            auto loaded = tavimo::loadPicture(paths[static_cast<std::size_t>(slide) % paths.size()], request);
            if (loaded)
                onScreen = std::move(loaded->picture);
            else
                ++failed;
        }
    }
    const double wall = tavimo::bench::millisecondsSince(start);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    std::printf("%d slides of %zu pictures (%d not loaded): RSS after %.1f MiB, peak %.1f MiB, %ld minor faults, "
                "%.0f ms wall, %.0f ms CPU (%.0f ms system)\n",
                count, paths.size(), failed, statusMiB("VmRSS"), statusMiB("VmHWM"), usage.ru_minflt, wall, cpu,
                static_cast<double>(usage.ru_stime.tv_sec) * 1e3 + static_cast<double>(usage.ru_stime.tv_usec) / 1e3);
    return 0;
}

}  // namespace

TAVIMO_BENCH_COMMAND("slides", "LIST WIDTH HEIGHT [COUNT]   many pictures in one process: RSS, faults, time",
                     benchSlides);
