// tavimo-bench reduce CHANNELS WIDTH HEIGHT TO_WIDTH TO_HEIGHT [RUNS]: the reduction alone, fed
// rows of noise in batches of 16 as a decoder feeds it; prints the least CPU time of RUNS
// (default 7) and that time per source pixel and per target pixel. The figures behind the
// JPEG decoder's choice of DCT scale.
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

#include "bench.h"
#include "picture/row_reducer.h"

namespace {

// Accepts only a whole positive number: "12x" fails because the end is not reached, 0 and -3 fail
// the last test, and a number too large for 32 bits comes back as an error.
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

int benchReduce(int argc, char** argv)
{
    std::int32_t channels = 0, width = 0, height = 0, toWidth = 0, toHeight = 0, runs = 7;
    if (argc < 6 || argc > 7 || !parsePositive(argv[1], channels) || !parsePositive(argv[2], width) ||
        !parsePositive(argv[3], height) || !parsePositive(argv[4], toWidth) || !parsePositive(argv[5], toHeight) ||
        (argc == 7 && !parsePositive(argv[6], runs))) {
        std::fprintf(stderr, "usage: tavimo-bench reduce CHANNELS WIDTH HEIGHT TO_WIDTH TO_HEIGHT [RUNS]\n");
        return 2;
    }
    constexpr std::size_t kBatch = 16;
    // Widened before multiplying, so that a large width times channels does not overflow 32 bits.
    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    // One batch of noise serves for all batches, so memory for the input stays at 16 rows however
    // tall the picture is.
    std::vector<std::uint8_t> rows(stride * kBatch);
    std::mt19937 random(1);
    for (auto& byte : rows)
        byte = static_cast<std::uint8_t>(random());
    double best = 0;
    for (std::int32_t run = 0; run < runs; ++run) {
        // The clock covers begin(), the rows and finish(), with a new reducer in each run, so its
        // setup is part of the cost.
        const double start = cpuMilliseconds();
        tavimo::picture::RowReducer reducer;
        if (!reducer.begin({width, height}, channels, {toWidth, toHeight}, tavimo::kMaxDecodedBytes)) {
            std::fprintf(stderr, "tavimo-bench reduce: sizes not accepted\n");
            return 1;
        }
        // The last batch is cut to what is still wanted: with 5 rows left it is 5, not 16.
        while (reducer.rowsLeft() > 0)
            reducer.addRows(rows.data(), std::min<std::size_t>(kBatch, static_cast<std::size_t>(reducer.rowsLeft())));
        const tavimo::Picture result = reducer.finish();
        const double ms = cpuMilliseconds() - start;
        if (!result.hasPixels())
            return 1;
        best = run == 0 ? ms : std::min(best, ms);
    }
    // Milliseconds times 1e6 are nanoseconds: 2 ms for 1000×1000 reduced to 500×500 gives 2 ns per
    // source pixel and 8 per target pixel. The cast comes before the product, which could overflow
    // 32 bits.
    std::printf("%.2f ms, %.3f ns per source pixel, %.3f ns per target pixel\n", best,
                best * 1e6 / (static_cast<double>(width) * height),
                best * 1e6 / (static_cast<double>(toWidth) * toHeight));
    return 0;
}

}  // namespace

TAVIMO_BENCH_COMMAND("reduce", "CHANNELS WIDTH HEIGHT TO_WIDTH TO_HEIGHT [RUNS]   the reduction alone, least CPU ms",
                     benchReduce);
