// tavimo-fit PICTURE WIDTH HEIGHT OUT.pam
//
// Loads PICTURE exactly as the show does for a WIDTH × HEIGHT monitor (decoder chosen by
// content, orientation, fitting, smooth reduction), writes the result as PAM and prints
// "WIDTH HEIGHT CHANNELS FORMAT". Needs no display.
//
// tavimo-fit --slide [--names] PICTURE WIDTH HEIGHT OUT.png
//
// Composes the slide the show puts on a WIDTH × HEIGHT monitor for a list holding only
// PICTURE (position 0, 7 seconds), with the overlays when --names is given, and writes the
// whole canvas as PNG. Draws off screen; needs no display either. That mode is the program
// tavimo-slide beside this one: the fitting alone must not pay for loading the windowing
// toolkit, which a whole-process timing of it would otherwise count.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "show/load_fitted_image.h"
#include "tool_arguments.h"

namespace {

using tavimo::tools::Arguments;
using tavimo::tools::parseSide;

constexpr const char* kUsage =
    "usage: tavimo-fit PICTURE WIDTH HEIGHT OUT.pam\n"
    "       tavimo-fit --slide [--names] PICTURE WIDTH HEIGHT OUT.png";

int fail(const std::string& message)
{
    return tavimo::tools::fail("tavimo-fit", message);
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

// Replaces this process by tavimo-slide from the same folder, with the arguments after --slide.
int runSlideProgram(char** slideArgs)
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return fail("cannot find tavimo-slide");
    const std::string program = (self.parent_path() / "tavimo-slide").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (char** arg = slideArgs; *arg; ++arg)
        argv.push_back(*arg);
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return fail("cannot run " + program);
}

}  // namespace

int main(int argc, char** argv)
{
    const Arguments args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--slide")
        return runSlideProgram(argv + 2);
    return fitPicture(args);
}
