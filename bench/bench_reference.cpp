// tavimo-bench reference PICTURE WIDTH HEIGHT OUT.pam: the picture decoded whole at full size,
// then reduced to its fitted size by the very reduction the loader uses: what a fitted picture
// would be without any reduction while decoding (DCT scales, resolution levels). Writes PAM.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "bench.h"
#include "picture/picture.h"

namespace {

bool parsePositive(std::string_view text, std::int32_t& value)
{
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && rest == end && value > 0;
}

int benchReference(int argc, char** argv)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (argc != 5 || !parsePositive(argv[2], width) || !parsePositive(argv[3], height)) {
        std::fprintf(stderr, "usage: tavimo-bench reference PICTURE WIDTH HEIGHT OUT.pam\n");
        return 2;
    }
    auto loaded = tavimo::loadPicture(argv[1]);
    if (!loaded) {
        std::fprintf(stderr, "tavimo-bench reference: cannot load %s: %s\n", argv[1], loaded.refusal().c_str());
        return 1;
    }
    const tavimo::PictureSize fitted = tavimo::fittedSize(loaded->fullSize, width, height);
    const tavimo::Picture picture = tavimo::resizePicture(std::move(loaded->picture), fitted.width, fitted.height);
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    out << "P7\nWIDTH " << picture.width << "\nHEIGHT " << picture.height << "\nDEPTH " << picture.channels
        << "\nMAXVAL 255\nTUPLTYPE " << (picture.channels == 4 ? "RGB_ALPHA" : "RGB") << "\nENDHDR\n";
    out.write(reinterpret_cast<const char*>(picture.pixels.data()),
              static_cast<std::streamsize>(picture.pixels.size()));
    return out ? 0 : 1;
}

}  // namespace

TAVIMO_BENCH_COMMAND("reference", "PICTURE WIDTH HEIGHT OUT.pam   full decode, then the loader's reduction",
                     benchReference);
