// tavimo-bench scan FOLDER [--print]: the folder scan's walk without the chooser.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench.h"
#include "imagelist/scan_folder.h"
#include "state/shared_state.h"

namespace {

int benchScan(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--print") != 0)) {
        std::fprintf(stderr, "usage: tavimo-bench scan FOLDER [--print]\n");
        return 2;
    }
    // Shared state, set before the clock starts so that kImagePatterns is in place when the walk
    // begins.
    tavimo::imagePatterns = tavimo::kImagePatterns;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> pictures = tavimo::walkPictureFolder(argv[1]);
    const double milliseconds = tavimo::bench::millisecondsSince(start);
    // Printing comes after the time is taken, so --print does not change the figure, and the count
    // and time remain the last line.
    if (argc == 3) {
        for (const std::string& path : pictures) {
            std::fwrite(path.data(), 1, path.size(), stdout);
            std::fputc('\n', stdout);
        }
    }
    // A walk that finds nothing prints a count of 0 and still returns 0.
    std::printf("%zu %.1f\n", pictures.size(), milliseconds);
    return 0;
}

}  // namespace

TAVIMO_BENCH_COMMAND("scan", "FOLDER [--print]   walk a folder tree as the scan does; last line: COUNT MS", benchScan);
