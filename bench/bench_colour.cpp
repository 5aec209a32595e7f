// tavimo-bench colour [RUNS]: the colour conversion of a 1920×1080 picture, RGB and RGBA, for the
// common profile pairs, side by side with Little CMS's own 8-bit transform of the same pixels
// (default flags, its optimisations on). Prints the least CPU time of RUNS (default 15) for each.
#include <lcms2.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string_view>
#include <vector>

#include "bench.h"
#include "picture/colour_conversion.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// CPU time of the whole process, its threads added together: time spent waiting does not count,
// and work spread over threads does not look cheaper.
double cpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Takes over the profile and closes it. The first call, with no buffer, only reports the size
// needed; the second fills the bytes.
Bytes save(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Takes over the curve. It stands in all three channel slots but is one object, so it is freed
// once.
Bytes rgbProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries, cmsToneCurve* curve)
{
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Bytes bytes = save(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

Bytes displayP3()
{
    // Parametric type 4 reads these as g, a, b, c, d: (a·x + b)^g from d upwards and c·x below it.
    // This is the sRGB curve, which Display P3 shares.
    const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return rgbProfile({0.3127, 0.3290, 1}, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
                      cmsBuildParametricToneCurve(nullptr, 4, srgb));
}

Bytes proPhoto()
{
    return rgbProfile({0.3457, 0.3585, 1}, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}},
                      cmsBuildGamma(nullptr, 1.8));
}

// A monitor profile as calibration software writes it: measured primaries, curves as tables.
Bytes monitor()
{
    std::vector<cmsUInt16Number> table(1024);
    // Dividing by 1023 makes the last entry exactly full scale: 65535 · 1 + 0.5 is cut to 65535.
    // The 0.5 turns the cast's truncation into rounding.
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<cmsUInt16Number>(65535 * std::pow(static_cast<double>(i) / 1023, 2.2) + 0.5);
    return rgbProfile({0.3134, 0.3291, 1}, {{0.655, 0.335, 1}, {0.305, 0.625, 1}, {0.152, 0.059, 1}},
                      cmsBuildTabulatedToneCurve16(nullptr, 1024, table.data()));
}

// A photo-like picture: smooth gradients with some grain, so that neither engine gets every pixel
// from a cache nor only noise.
Bytes picture(int channels)
{
    constexpr int kWidth = 1920, kHeight = 1080;
    // The fixed seed gives the same grain on each call, so figures from separate runs of the
    // program compare.
    std::mt19937 random(7);
    Bytes pixels(static_cast<std::size_t>(kWidth) * kHeight * channels);
    std::size_t at = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                // Red rises from left to right, green from top to bottom, blue and alpha along the
                // diagonal. x + y reaches 2998 at most, so dividing by 3000 keeps the result at
                // 254 or less.
                const int smooth = c == 0 ? x * 255 / kWidth : c == 1 ? y * 255 / kHeight : (x + y) * 255 / 3000;
                // The grain is -4 to 4. Without the clamp a dark 0 - 4 would wrap to 252 in a
                // byte, and a bright 254 + 4 to 2.
                pixels[at++] =
                    static_cast<std::uint8_t>(std::clamp(smooth + static_cast<int>(random() % 9) - 4, 0, 255));
            }
    return pixels;
}

// Calls convert on a fresh copy of the original in each run and keeps the smallest time. runs must
// be at least 1, or the result is 0.
template <typename Function>
double leastMilliseconds(int runs, const Bytes& original, Function convert)
{
    double best = 0;
    Bytes pixels;
    for (int run = 0; run < runs; ++run) {
        // convert works in place, so a second run on the same buffer would start from converted
        // pixels. The copy is made before the clock is read and is not counted.
        pixels = original;
        const double start = cpuMilliseconds();
        convert(pixels.data());
        const double ms = cpuMilliseconds() - start;
        // The first run sets the value, because the initial 0 would win against any real time.
        best = run == 0 ? ms : std::min(best, ms);
    }
    return best;
}

double littleCmsMilliseconds(const Bytes& sourceIcc, const Bytes& destinationIcc, int channels, int runs,
                             const Bytes& original)
{
    // An empty ICC buffer stands for sRGB here, and likewise for the destination below.
    cmsHPROFILE source =
        sourceIcc.empty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromMem(sourceIcc.data(), sourceIcc.size());
    cmsHPROFILE destination = destinationIcc.empty()
                                  ? cmsCreate_sRGBProfile()
                                  : cmsOpenProfileFromMem(destinationIcc.data(), destinationIcc.size());
    const cmsUInt32Number format = channels == 4 ? TYPE_RGBA_8 : TYPE_RGB_8;
    // Built once, outside the timed part, so the figure holds only the pixel work. With flags 0
    // Little CMS does not write the alpha bytes; since input and output are the same buffer, they
    // keep their values.
    cmsHTRANSFORM transform = cmsCreateTransform(source, format, destination, format, INTENT_PERCEPTUAL, 0);
    const auto count = static_cast<cmsUInt32Number>(original.size() / channels);
    const double ms =
        leastMilliseconds(runs, original, [&](std::uint8_t* p) { cmsDoTransform(transform, p, p, count); });
    cmsDeleteTransform(transform);
    cmsCloseProfile(source);
    cmsCloseProfile(destination);
    return ms;
}

int benchColour(int argc, char** argv)
{
    int runs = 15;
    if (argc > 2 ||
        (argc == 2 &&
         (std::from_chars(argv[1], argv[1] + std::string_view(argv[1]).size(), runs).ec != std::errc{} || runs < 1))) {
        std::fprintf(stderr, "usage: tavimo-bench colour [RUNS]\n");
        return 2;
    }
    struct Case {
        const char* name;
        Bytes source, destination;
    };
    // The first three leave the destination empty, which littleCmsMilliseconds takes as sRGB.
    const Case cases[] = {{"Adobe RGB -> sRGB", tavimo::adobeRgbIcc(), {}},
                          {"Display P3 -> sRGB", displayP3(), {}},
                          {"ProPhoto -> sRGB", proPhoto(), {}},
                          {"sRGB -> monitor", tavimo::srgbIcc(), monitor()}};
    std::printf("1920x1080, least CPU ms of %d runs\n%-22s %8s %10s %10s\n", runs, "case", "channels", "tavimo",
                "lcms 8-bit");
    for (const Case& c : cases)
        for (int channels : {3, 4}) {
            // Both engines get copies of this one picture, with the same channel count.
            const Bytes original = picture(channels);
            // Fetched before timing starts, so that only convert() is measured, as only
            // cmsDoTransform is on the other side. A null result ends the whole command with
            // status 1.
            const tavimo::ColourConversion* conversion = tavimo::colourConversion(c.source, c.destination);
            if (!conversion) {
                std::fprintf(stderr, "tavimo-bench colour: no conversion for %s\n", c.name);
                return 1;
            }
            const std::size_t count = original.size() / channels;
            const double ours =
                leastMilliseconds(runs, original, [&](std::uint8_t* p) { conversion->convert(p, count, channels); });
            const double theirs = littleCmsMilliseconds(c.source, c.destination, channels, runs, original);
            std::printf("%-22s %8d %10.2f %10.2f\n", c.name, channels, ours, theirs);
        }
    return 0;
}

}  // namespace

TAVIMO_BENCH_COMMAND("colour", "[RUNS]   colour conversion of 1920x1080 against Little CMS's 8-bit transform",
                     benchColour);
