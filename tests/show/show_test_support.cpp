/*
 * Gives tests a known starting state and ready-made pictures. setUpMonitors does the set-up: it
 * clears the shared state before filling in patterns, screens and monitorTable, and measures the
 * cell last; setUpMonitor passes it a single monitor at the origin. iconBytes builds a one-image
 * icon in memory, field by field, through the little-endian helpers put16 and put32.
 */
#include "show_test_support.h"

#include "platform/testing/picture_files.h"
#include "platform/testing/ui_testing.h"
#include "show/cell_metrics.h"

namespace tavimo::testsupport {

std::string writeSolidPng(const testing::TempTree& folder, const std::string& name, std::int32_t width,
                          std::int32_t height, Rgb colour, std::int32_t channels, std::uint8_t alpha)
{
    const std::string full = folder.path(name);
    testing::writePngFile(testing::solidPicture(width, height, channels, colour.red, colour.green, colour.blue, alpha),
                          full);
    return full;
}

void setUpMonitor(std::int32_t width, std::int32_t height)
{
    setUpMonitors({MonitorRect{0, 0, width, height}});
}

void setUpMonitors(const std::vector<MonitorRect>& monitors)
{
    resetSharedState();
    imagePatterns = kImagePatterns;
    testing::setScreens(monitors);
    monitorTable.rows = monitors;
    // Highest valid index: two monitors give 1, an empty list gives -1.
    monitorTable.lastMonitor = static_cast<std::int32_t>(monitors.size()) - 1;
    Canvas probe(16, 16);
    measureCellMetrics(probe);
}

namespace {

// Low byte first: 0x1234 becomes 34, 12.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

}  // namespace

std::vector<std::uint8_t> iconBytes(std::int32_t width, std::int32_t height, Rgb colour, std::uint8_t alpha)
{
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    // The mask holds one bit per pixel, its rows padded to four bytes: width 16 gives 4, width 33
    // gives 8.
    const std::uint32_t maskStride = ((w + 31) / 32) * 4;
    const std::uint32_t imageSize = 40 + w * h * 4 + maskStride * h;
    std::vector<std::uint8_t> out;
    put16(out, 0);  // reserved
    put16(out, 1);  // icon
    put16(out, 1);  // one image
    // The size fields are single bytes: 256 is cut to 0, which the icon format reads as 256.
    out.push_back(static_cast<std::uint8_t>(w));
    out.push_back(static_cast<std::uint8_t>(h));
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, imageSize);
    put32(out, 6 + 16);
    // BITMAPINFOHEADER with the height doubled for the AND mask.
    put32(out, 40);
    put32(out, w);
    put32(out, h * 2);
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, w * h * 4);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (std::uint32_t i = 0; i < w * h; ++i) {
        out.push_back(colour.blue);
        out.push_back(colour.green);
        out.push_back(colour.red);
        out.push_back(alpha);
    }
    // Set mask bits mean transparent, so the mask agrees with an alpha of 0.
    out.insert(out.end(), static_cast<std::size_t>(maskStride) * h, alpha == 0 ? 0xFF : 0x00);
    return out;
}

}  // namespace tavimo::testsupport
