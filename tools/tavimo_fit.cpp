// tavimo-fit PICTURE WIDTH HEIGHT OUT.pam
//
// Loads PICTURE exactly as the show does for a WIDTH × HEIGHT monitor (decoder chosen by
// content, orientation, fitting, smooth reduction), writes the result as PAM and prints
// "WIDTH HEIGHT CHANNELS FORMAT". Needs no display.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "show/load_fitted_image.h"

namespace {

using Arguments = std::vector<std::string_view>;

constexpr const char* kUsage = "usage: tavimo-fit PICTURE WIDTH HEIGHT OUT.pam";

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

}  // namespace

int main(int argc, char** argv)
{
    const Arguments args(argv + 1, argv + argc);
    return fitPicture(args);
}
