// A picture that cannot be shown is refused with a code for its cause and a short reason,
// which the tools print: the format and what is wrong with the file, or why there was
// nothing to decode.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>

#include "picture/picture.h"
#include "picture_test_support.h"

namespace tavimo {
namespace {

using namespace tavimo::testing;

ByteVector cutTo(ByteVector bytes, std::size_t length)
{
    bytes.resize(length);
    return bytes;
}

// jp2-rgb.jp2 with the enumerated colour space of its colour specification box changed.
ByteVector withEnumeratedColourSpace(std::uint32_t space)
{
    ByteVector bytes = readFixture("jp2-rgb.jp2");
    const std::string box = "colr";
    const auto at = std::search(bytes.begin(), bytes.end(), box.begin(), box.end());
    EXPECT_NE(at, bytes.end());
    auto field = at + 4 + 3;  // after the method, precedence and approximation bytes
    for (int shift = 24; shift >= 0; shift -= 8)
        *field++ = static_cast<std::uint8_t>(space >> shift);
    return bytes;
}

struct RefusalCase {
    const char* name;
    std::function<ByteVector()> bytes;
    RefusalCode code;
    const char* format;  // how the reason starts: "BMP: " and so on; empty without a format
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

const RefusalCase kRefusals[] = {
    {"Text", [] { return ByteVector{'k', 'e', 'i', 'n', ' ', 'B', 'i', 'l', 'd', '\n'}; }, RefusalCode::UnknownFormat,
     ""},
    {"BmpMoreColoursThanTheDepthIndexes",
     [] {
         BmpLayout layout;
         layout.width = 2;
         layout.height = 1;
         layout.bitsPerPixel = 8;
         layout.colorsUsed = 0xFF000006;
         layout.palette.assign(6, {1, 2, 3});
         layout.pixelData = {0, 1, 0, 0};
         return buildBmp(layout);
     },
     RefusalCode::BadHeader, "BMP: "},
    {"BmpPaletteCutShort", [] { return cutTo(readFixture("bmp-8bit.bmp"), 14 + 40 + 4 * 20); }, RefusalCode::Truncated,
     "BMP: "},
    {"BmpPixelsCutShort", [] { return cutTo(readFixture("bmp-24bit.bmp"), 200); }, RefusalCode::Truncated, "BMP: "},
    {"TgaPixelsCutShort", [] { return cutTo(readFixture("tga-24.tga"), 100); }, RefusalCode::Truncated, "TGA: "},
    {"Jpeg2000OneComponent", [] { return readFixture("jp2-grey.jp2"); }, RefusalCode::Unsupported, "JPEG 2000: "},
    {"JpegCutShort", [] { return cutTo(readFixture("jpeg-photo.jpg"), 2000); }, RefusalCode::Truncated, "JPEG: "},
    {"PngCutShort", [] { return cutTo(readFixture("png-rgb.png"), 60); }, RefusalCode::Truncated, "PNG: "},
    {"TiffUnknownCompression",
     [] {
         ByteVector tiff = readFixture("tiff-none.tif");
         const std::size_t at = tiffTagValueOffset(tiff, 259);
         tiff[at] = 0x39;  // 12345
         tiff[at + 1] = 0x30;
         return tiff;
     },
     RefusalCode::Unsupported, "TIFF: "},
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, SaysWhy)
{
    const RefusalCase& c = GetParam();
    const ByteVector bytes = c.bytes();
    for (const DecodeRequest& request : {DecodeRequest{}, fitInto(10, 10)}) {
        const auto decoded = decodePicture(bytes, request);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.refusalCode(), c.code) << decoded.refusal();
        EXPECT_TRUE(decoded.refusal().starts_with(c.format)) << decoded.refusal();
        EXPECT_GT(decoded.refusal().size(), std::string(c.format).size());
    }
}

INSTANTIATE_TEST_SUITE_P(Picture, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

// The sRGB a JP2 declares in its colour box: decoded.
TEST(Refusal, Jpeg2000DeclaringSrgbDecodes)
{
    EXPECT_TRUE(decodePicture(withEnumeratedColourSpace(16)));
}

TEST(Refusal, FilesThatCannotBeReadSayWhy)
{
    TempTree dir;
    writeFile(dir.path("empty.png"), ByteVector{});
    EXPECT_EQ(loadPicture(dir.path("empty.png")).refusalCode(), RefusalCode::EmptyFile);
    EXPECT_EQ(loadPicture(dir.path("missing.png")).refusalCode(), RefusalCode::CannotOpen);
    EXPECT_EQ(loadPicture(dir.path("")).refusalCode(), RefusalCode::NotRegularFile);
    EXPECT_EQ(loadPicture("").refusalCode(), RefusalCode::NoPath);
    const auto loaded = loadPicture(fixturePath("png-rgb.png"));
    EXPECT_EQ(loaded.refusalCode(), RefusalCode::None);
    EXPECT_EQ(loaded.refusal(), "");
}

}  // namespace
}  // namespace tavimo
