// Colour profiles: arbitrary bytes as a picture's profile (converted to sRGB) and as a monitor's
// (converted to from Adobe RGB), then a few pixels through whatever conversion came out. The
// conversion must leave the fourth byte alone and give the same bytes for a pixel however many
// pixels it is converted with.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_checks.h"
#include "picture/colour_conversion.h"

namespace {

std::vector<std::uint8_t> somePixels(int channels)
{
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 27; ++i)
        for (int c = 0; c < channels; ++c)
            pixels.push_back(static_cast<std::uint8_t>((i * 37 + c * 101) % 256 | (i == 0 ? 0 : 1)));
    return pixels;
}

void checkConversion(const tavimo::ColourConversion* conversion)
{
    if (!conversion)
        return;
    const std::vector<std::uint8_t> rgba = somePixels(4);
    std::vector<std::uint8_t> converted = rgba;
    conversion->convert(converted.data(), converted.size() / 4, 4);
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        FUZZ_CHECK(converted[i + 3] == rgba[i + 3]);
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    }
    std::vector<std::uint8_t> one(rgb.begin() + 9, rgb.begin() + 12);
    conversion->convert(rgb.data(), rgb.size() / 3, 3);
    conversion->convert(one.data(), 1, 3);
    for (int c = 0; c < 3; ++c)
        FUZZ_CHECK(one[c] == rgb[9 + c] && rgb[9 + c] == converted[12 + c]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::uint8_t> adobe = tavimo::adobeRgbIcc();
    checkConversion(tavimo::colourConversion({data, size}, {}));
    checkConversion(tavimo::colourConversion(adobe, {data, size}));
    return 0;
}
