/*
 * Runs the tavimo-slide program as a separate process and checks its output from outside. One test
 * decodes the PNG it writes and compares it pixel by pixel with a canvas that composeHere fills
 * through composeSlide in this process; the other checks exit code, message and missing file when
 * the picture cannot be decoded. Both are skipped when no executable program is found beside the
 * test binary.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "picture/picture.h"
#include "platform/image_view.h"
#include "show/compose_slide.h"
#include "show_test_support.h"

namespace tavimo {
namespace {

// Looks beside the running test binary, found through /proc/self/exe. On an error the path is
// empty, which the access check in the tests turns into a skip.
std::string toolPath()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : (self.parent_path() / "tavimo-slide").string();
}

// What composeSlide draws in this process for the same list of one, as the show would.
Canvas composeHere(const std::string& picture, std::int32_t width, std::int32_t height, bool names)
{
    // Comes first, since it resets the shared state that the next lines fill.
    testsupport::setUpMonitor(width, height);
    showSettings.showNames = names;
    setImageList({picture});
    const WindowId window = openBorderlessWindow(PixelRect{0, 0, width, height}, "Tavimo");
    Canvas canvas(width, height);
    const SlideView view{window, 200};
    createImageView(window, view.number, PixelRect{0, 0, width, height}, canvas);
    composeSlide(0, canvas, view, window);
    closeAllWindows();
    return canvas;
}

TEST(SlideTool, WritesExactlyTheSlideTheShowComposes)
{
    if (::access(toolPath().c_str(), X_OK) != 0)
        GTEST_SKIP() << "tavimo-slide is not built";
    testing::TempTree folder;
    const std::string picture = testsupport::writeSolidPng(folder, "bild.png", 500, 300, Rgb{10, 200, 90});
    for (const bool names : {false, true}) {
        const std::string out = folder.path(names ? "names.png" : "plain.png");
        const std::string command =
            "'" + toolPath() + "' " + (names ? "--names " : "") + "'" + picture + "' 320 240 '" + out + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);

        std::ifstream in(out, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        const auto written = decodePicture(bytes);
        ASSERT_TRUE(written);
        ASSERT_EQ(written->picture.width, 320);
        ASSERT_EQ(written->picture.height, 240);
        const Canvas expected = composeHere(picture, 320, 240, names);
        const int channels = written->picture.channels;
        // Counted, so that a mismatch gives one failure and not up to 76800.
        int differing = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                // Rows lie one after another without padding: with 3 channels, pixel (5, 2) starts
                // at (2 * 320 + 5) * 3 = 1935.
                const auto* p = &written->picture.pixels[static_cast<std::size_t>((y * 320 + x) * channels)];
                if (!(Rgb{p[0], p[1], p[2]} == expected.pixel(x, y)))
                    ++differing;
            }
        EXPECT_EQ(differing, 0) << (names ? "with names" : "plain");
    }
}

// A picture that cannot be loaded gives no slide: exit code 1, one line saying why, no file.
TEST(SlideTool, FailsWithOneLineWhenThePictureCannotBeLoaded)
{
    if (::access(toolPath().c_str(), X_OK) != 0)
        GTEST_SKIP() << "tavimo-slide is not built";
    testing::TempTree folder;
    const std::string text = folder.path("text.png");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the program starts.
    std::ofstream(text) << "kein Bild\n";
    const std::string out = folder.path("slide.png");
    const std::string err = folder.path("err.txt");
    const std::string command = "'" + toolPath() + "' --names '" + text + "' 320 240 '" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    // The exit code can be read from the wait status only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    std::ifstream in(err);
    const std::string message{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(message, "tavimo-slide: cannot load " + text + ": no decoder recognises the content\n");
}

}  // namespace
}  // namespace tavimo
