// tavimo-bench orderfile FILE [--print]: reading a list file as loadOrderFile does once the
// file is chosen (lines, name check, open test per line), without the chooser.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench.h"
#include "imagelist/order_file.h"

namespace {

int benchOrderFile(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--print") != 0)) {
        std::fprintf(stderr, "usage: tavimo-bench orderfile FILE [--print]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    bool opened = false;
    const std::vector<std::string> entries = tavimo::readOrderFileEntries(argv[1], &opened);
    const double milliseconds = tavimo::bench::millisecondsSince(start);
    if (!opened)
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
    if (argc == 3) {
        for (const std::string& entry : entries) {
            std::fwrite(entry.data(), 1, entry.size(), stdout);
            std::fputc('\n', stdout);
        }
    }
    std::printf("%zu %.1f\n", entries.size(), milliseconds);
    return opened ? 0 : 1;
}

}  // namespace

TAVIMO_BENCH_COMMAND("orderfile",
                     "FILE [--print]   read a picture list file as loadOrderFile does; last line: COUNT MS",
                     benchOrderFile);
