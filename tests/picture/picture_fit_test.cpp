// Fitting through loadPicture, the show's own path: decode, fit by the width step and
// then the height step, reduce; pictures that fit keep their size and their pixels.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "picture_test_support.h"
#include "picture/picture.h"

namespace tavimo {
namespace {

using namespace tavimo::testing;
using Pixel = std::array<std::uint8_t, 4>;

// A picture size and the size expected after fitting. Each step drops the fraction, so a fitted
// side can be 0 for a very flat picture.
struct FitCase {
    std::int32_t width, height;              // the picture
    std::int32_t fittedWidth, fittedHeight;  // on an 800 × 600 monitor
};

// Names the case by its source size in GoogleTest's messages, in place of a byte dump of the
// struct.
void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height;
}

// Gives each channel its own formula in x and y, so that swapped channels or axes change the
// pixels. Values wrap at 256: x = 37 gives 259, stored as 3.
Picture pattern(std::int32_t width, std::int32_t height, std::int32_t channels)
{
    return makePicture(width, height, channels, [](std::int32_t x, std::int32_t y) {
        return Pixel{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 3),
                     static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(255 - x)};
    });
}

class FitOn800x600 : public ::testing::TestWithParam<FitCase> {};

// Writes the pattern to a real file, loads it with the fitting request and checks the sizes, once
// for each channel count.
TEST_P(FitOn800x600, FitsByWidthThenHeight)
{
    const FitCase& c = GetParam();
    TempTree dir;
    // Three channels through BMP (area averaging), four through 32-bit TGA (Mitchell).
    for (const std::int32_t channels : {3, 4}) {
        const Picture source = pattern(c.width, c.height, channels);
        const std::string path = dir.path(channels == 3 ? "picture.bmp" : "picture.tga");
        writeFile(path, channels == 3 ? encodeBmp(source) : encodeTga(source));
        const auto loaded = loadPicture(path, fitInto(800, 600));
        ASSERT_TRUE(loaded) << channels << " channels";
        // The full size stays that of the file, however far the delivered picture was reduced.
        EXPECT_EQ(loaded->fullSize.width, c.width);
        EXPECT_EQ(loaded->fullSize.height, c.height);
        EXPECT_EQ(loaded->picture.width, c.fittedWidth);
        EXPECT_EQ(loaded->picture.height, c.fittedHeight);
        EXPECT_EQ(loaded->picture.channels, channels);
        // A side fitted down to 0 is still a successful load; the picture then has its sizes but
        // no pixels.
        const bool empty = c.fittedWidth == 0 || c.fittedHeight == 0;
        EXPECT_EQ(loaded->picture.hasPixels(), !empty);
        // Pixels are compared only when no reduction is due, and then byte for byte: both file
        // formats used here must return exactly what was written.
        if (c.fittedWidth == c.width && c.fittedHeight == c.height) {
            EXPECT_EQ(loaded->picture.pixels, source.pixels) << "a picture that fits is left as it is";
        }
    }
}

// The order of the steps shows in 801 x 604. The width step gives 800 x 603 (603.2 cut), then the
// height step gives 800 * 600 / 603 = 796; scaling by height alone would give 795. In 801 x 601
// the width step already reaches a height of 600, so the width stays 800. In 900 x 1 the height
// becomes 800 / 900, which is cut to 0.
INSTANTIATE_TEST_SUITE_P(Picture, FitOn800x600,
                         ::testing::Values(FitCase{999, 901, 665, 600}, FitCase{801, 604, 796, 600},
                                           FitCase{801, 601, 800, 600}, FitCase{900, 100, 800, 88},
                                           FitCase{500, 900, 333, 600}, FitCase{900, 1, 800, 0},
                                           FitCase{800, 600, 800, 600}, FitCase{640, 480, 640, 480},
                                           FitCase{1, 1, 1, 1}));

// Each of these must come back as an empty result; an exception would fail the test as well.
TEST(PictureFit, NothingForWhatCannotBeLoaded)
{
    TempTree dir;
    writeFile(dir.path("empty.png"), ByteVector{});
    EXPECT_FALSE(loadPicture("", fitInto(800, 600)));
    EXPECT_FALSE(loadPicture(dir.path("missing.png"), fitInto(800, 600)));
    EXPECT_FALSE(loadPicture(dir.path(""), fitInto(800, 600)));
    EXPECT_FALSE(loadPicture(dir.path("empty.png"), fitInto(800, 600)));
}

// tavimo-fit, built next to the test binaries, runs the same path from the command line.
struct ToolRun {
    // Stays -1 when the command could not be started, and is also -1 when it did not exit
    // normally.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Resolves the running test binary through /proc and looks beside it, so the working directory
// does not matter. On an error the path is empty, which the fixture's access check then treats as
// a tool that is not there.
std::string toolPath()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : (self.parent_path() / "tavimo-fit").string();
}

// Runs the tool through the shell and collects both streams. popen delivers only standard output,
// so standard error goes to a file in the given directory, overwritten by each run. The single
// quotes keep spaces in paths together; arguments must not contain a single quote themselves.
ToolRun runTool(const TempTree& dir, const std::vector<std::string>& args)
{
    std::string command = "'" + toolPath() + "'";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    command += " 2>'" + dir.path("stderr.txt") + "'";
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[256];
    // Reads to the end before closing, so the tool can finish writing. A line longer than the
    // buffer arrives in pieces, which the appending joins again.
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.out += buffer;
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code, so it has to be unpacked.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after pclose has waited for the command, when the file is complete.
    const ByteVector err = readFile(dir.path("stderr.txt"));
    run.err.assign(err.begin(), err.end());
    return run;
}

class FitTool : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so a build without the tool reports
    // skipped tests, not failures.
    void SetUp() override
    {
        if (::access(toolPath().c_str(), X_OK) != 0)
            GTEST_SKIP() << "tavimo-fit is not built";
    }
    // GoogleTest makes a new fixture object for each test, so no output file carries over from one
    // test to another.
    TempTree dir;
};

TEST_F(FitTool, WritesTheFittedPictureAsPam)
{
    const ToolRun run = runTool(dir, {fixturePath("png-rgba.png"), "10", "10", dir.path("out.pam")});
    EXPECT_EQ(run.exitCode, 0);
    // Width, height, channels and format. 23 x 17 fitted into 10 x 10 gives 10 x 7, since 17 * 10
    // / 23 = 7.39 is cut.
    EXPECT_EQ(run.out, "10 7 4 png\n");
    EXPECT_EQ(run.err, "");
    const ByteVector pam = readFile(dir.path("out.pam"));
    const std::string header = "P7\nWIDTH 10\nHEIGHT 7\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    ASSERT_EQ(pam.size(), header.size() + 10 * 7 * 4);
    EXPECT_EQ(std::string(pam.begin(), pam.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
    // The bytes after the header must equal what the library delivers for the same request, which
    // ties the tool to the path tested above.
    const auto direct = loadPicture(fixturePath("png-rgba.png"), fitInto(10, 10));
    ASSERT_TRUE(direct);
    EXPECT_TRUE(std::equal(direct->picture.pixels.begin(), direct->picture.pixels.end(),
                           pam.begin() + static_cast<std::ptrdiff_t>(header.size())));

    const ToolRun rgb = runTool(dir, {fixturePath("bmp-24bit.bmp"), "800", "600", dir.path("rgb.pam")});
    EXPECT_EQ(rgb.out, "23 17 3 bmp\n");
    const ByteVector rgbPam = readFile(dir.path("rgb.pam"));
    // The line break in the searched text matters: without it RGB_ALPHA would match too.
    EXPECT_NE(std::string(rgbPam.begin(), rgbPam.end()).find("TUPLTYPE RGB\n"), std::string::npos);
}

// With --profile the picture comes out in that profile's colours, as the show gives them to a
// monitor with it; a profile that cannot be read is an error of its own.
TEST_F(FitTool, ConvertsToTheProfileGiven)
{
    // The profile embedded in this fixture serves as the monitor's profile, so no separate profile
    // file is needed.
    const auto prophoto = loadPicture(fixturePath("colour-png-prophoto.png"));
    ASSERT_TRUE(prophoto);
    writeFile(dir.path("monitor.icc"), prophoto->iccProfile);
    const std::string picture = fixturePath("colour-png-untagged.png");
    const ToolRun run =
        runTool(dir, {"--profile", dir.path("monitor.icc"), picture, "800", "600", dir.path("out.pam")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    DecodeRequest request = fitInto(800, 600);
    request.destinationProfile = prophoto->iccProfile;
    const auto direct = loadPicture(picture, request);
    const auto untagged = loadPicture(picture, fitInto(800, 600));
    ASSERT_TRUE(direct && untagged);
    // Makes sure the conversion changes something; otherwise the comparison below would also pass
    // for a tool that ignored the option.
    ASSERT_NE(direct->picture.pixels, untagged->picture.pixels);
    const ByteVector pam = readFile(dir.path("out.pam"));
    // The pixels are the last part of the file, so they are compared from its end without parsing
    // the header. This check keeps the start of that range inside the buffer.
    ASSERT_GE(pam.size(), direct->picture.pixels.size());
    EXPECT_TRUE(std::equal(direct->picture.pixels.begin(), direct->picture.pixels.end(),
                           pam.end() - static_cast<std::ptrdiff_t>(direct->picture.pixels.size())));

    // The picture is readable here, so the message must name the profile and not the picture.
    const ToolRun missing =
        runTool(dir, {"--profile", dir.path("missing.icc"), picture, "800", "600", dir.path("out2.pam")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "tavimo-fit: cannot read the profile " + dir.path("missing.icc") + "\n");
}

// With --as-decoded a tagged picture keeps the values its file holds, as decoders that manage no
// colours give them; the CIELab picture, which has no such values, is still converted.
TEST_F(FitTool, KeepsTheValuesAsDecodedWhenAsked)
{
    for (const char* name : {"colour-png-prophoto.png", "colour-jp2-lab.jp2"}) {
        const std::string picture = fixturePath(name);
        const ToolRun run = runTool(dir, {"--as-decoded", picture, "800", "600", dir.path("out.pam")});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        DecodeRequest request = fitInto(800, 600);
        request.manageColours = false;
        const auto asDecoded = loadPicture(picture, request);
        const auto managed = loadPicture(picture, fitInto(800, 600));
        ASSERT_TRUE(asDecoded && managed) << name;
        const bool lab = std::string(name).ends_with(".jp2");
        // Checks both directions: the PNG must differ between the two requests, the CIELab picture
        // must be the same in both.
        EXPECT_EQ(asDecoded->picture.pixels == managed->picture.pixels, lab) << name;
        const ByteVector pam = readFile(dir.path("out.pam"));
        ASSERT_GE(pam.size(), asDecoded->picture.pixels.size());
        EXPECT_TRUE(std::equal(asDecoded->picture.pixels.begin(), asDecoded->picture.pixels.end(),
                               pam.end() - static_cast<std::ptrdiff_t>(asDecoded->picture.pixels.size())))
            << name;
    }
}

TEST_F(FitTool, FailsWithOneLineWhenNothingLoads)
{
    const std::string text = "kein Bild\n";
    // Plain text under a .jpg name: the refusal has to come from the content, not from the
    // extension.
    writeFile(dir.path("text.jpg"), ByteVector(text.begin(), text.end()));
    // The one line names the picture and the reason it was refused.
    for (const auto& [picture, reason] : {std::pair{dir.path("text.jpg"), "no decoder recognises the content"},
                                          std::pair{dir.path("missing.png"), "cannot open the file"}}) {
        const ToolRun run = runTool(dir, {picture, "800", "600", dir.path("out.pam")});
        EXPECT_EQ(run.exitCode, 1) << picture;
        EXPECT_EQ(run.out, "") << picture;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err, "tavimo-fit: cannot load " + picture + ": " + reason + "\n");
        // A failed load must not leave an output file behind, not even an empty one.
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.pam")));
    }
    // Height and output path are missing, so this fails on the arguments although the picture
    // itself is a good fixture.
    const ToolRun usage = runTool(dir, {fixturePath("png-rgb.png"), "800"});
    EXPECT_EQ(usage.exitCode, 1);
}

}  // namespace
}  // namespace tavimo
