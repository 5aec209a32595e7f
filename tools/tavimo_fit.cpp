// tavimo-fit [--profile ICC | --as-decoded] PICTURE WIDTH HEIGHT OUT.pam
//
// Loads PICTURE exactly as the show does for a WIDTH × HEIGHT monitor (decoder chosen by
// content, orientation, fitting, smooth reduction, the picture's colours converted to sRGB, or
// to the monitor profile in the file ICC; with --as-decoded the colour values stay as the file
// holds them, for comparisons with decoders that manage no colours), writes the result as PAM and prints
// "WIDTH HEIGHT CHANNELS FORMAT". When the picture cannot be loaded it prints why on one line
// and exits with 1. Needs no display, and links the picture library alone: a run never loads
// the windowing toolkit, which a whole-process timing of it would otherwise count.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "picture/picture.h"
#include "tool_arguments.h"

namespace {

using tavimo::tools::Arguments;
using tavimo::tools::parseSide;

constexpr const char* kUsage = "usage: tavimo-fit [--profile ICC | --as-decoded] PICTURE WIDTH HEIGHT OUT.pam";

int fail(const std::string& message)
{
    return tavimo::tools::fail("tavimo-fit", message);
}

bool writePam(const std::string& path, const tavimo::Picture& picture)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P7\nWIDTH " << picture.width << "\nHEIGHT " << picture.height << "\nDEPTH " << picture.channels
        << "\nMAXVAL 255\nTUPLTYPE " << (picture.channels == 4 ? "RGB_ALPHA" : "RGB") << "\nENDHDR\n";
    out.write(reinterpret_cast<const char*>(picture.pixels.data()),
              static_cast<std::streamsize>(picture.pixels.size()));
    out.close();
    return static_cast<bool>(out);
}

bool readProfile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

int fitPicture(Arguments args)
{
    std::vector<std::uint8_t> profile;
    bool manageColours = true;
    if (!args.empty() && args[0] == "--as-decoded") {
        manageColours = false;
        args.erase(args.begin());
    } else if (args.size() >= 2 && args[0] == "--profile") {
        const std::string profilePath(args[1]);
        if (!readProfile(profilePath, profile) || profile.empty())
            return fail("cannot read the profile " + profilePath);
        args.erase(args.begin(), args.begin() + 2);
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (args.size() != 4 || !parseSide(args[1], width) || !parseSide(args[2], height))
        return fail(kUsage);
    const std::string picturePath(args[0]);
    const std::string outPath(args[3]);
    tavimo::DecodeRequest request;
    request.fitInto = tavimo::PictureSize{width, height};
    request.destinationProfile = std::move(profile);
    request.manageColours = manageColours;
    const auto loaded = tavimo::loadPicture(picturePath, request);
    if (!loaded)
        return fail("cannot load " + picturePath + ": " + loaded.refusal());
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
    return fitPicture(Arguments(argv + 1, argv + argc));
}
