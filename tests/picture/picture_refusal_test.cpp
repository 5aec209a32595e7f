// A picture that cannot be shown is refused with a short reason, which the tools print: the
// format and what is wrong with the file, or why there was nothing to decode.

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
    const char* reason;  // the whole reason, or its start when it ends in ": "
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

const RefusalCase kRefusals[] = {
    {"Text", [] { return ByteVector{'k', 'e', 'i', 'n', ' ', 'B', 'i', 'l', 'd', '\n'}; },
     "no decoder recognises the content"},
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
     "BMP: more palette colours than the depth can index"},
    {"BmpPaletteCutShort", [] { return cutTo(readFixture("bmp-8bit.bmp"), 14 + 40 + 4 * 20); },
     "BMP: palette index table shorter than the header says"},
    {"BmpPixelsCutShort", [] { return cutTo(readFixture("bmp-24bit.bmp"), 200); },
     "BMP: pixel data shorter than the header says"},
    {"TgaPixelsCutShort", [] { return cutTo(readFixture("tga-24.tga"), 100); },
     "TGA: pixel data shorter than the header says"},
    {"Jpeg2000OneComponent", [] { return readFixture("jp2-grey.jp2"); }, "JPEG 2000: 1 component"},
    {"Jpeg2000CieLab", [] { return withEnumeratedColourSpace(14); }, "JPEG 2000: CIELab colour space"},
    {"JpegCutShort", [] { return cutTo(readFixture("jpeg-photo.jpg"), 2000); }, "JPEG: "},
    {"PngCutShort", [] { return cutTo(readFixture("png-rgb.png"), 60); }, "PNG: "},
    {"TiffUnknownCompression",
     [] {
         ByteVector tiff = readFixture("tiff-none.tif");
         const std::size_t at = tiffTagValueOffset(tiff, 259);
         tiff[at] = 0x39;  // 12345
         tiff[at + 1] = 0x30;
         return tiff;
     },
     "TIFF: "},
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, SaysWhy)
{
    const RefusalCase& c = GetParam();
    const ByteVector bytes = c.bytes();
    for (const DecodeRequest& request : {DecodeRequest{}, fitInto(10, 10)}) {
        const auto decoded = decodePicture(bytes, request);
        ASSERT_FALSE(decoded);
        const std::string reason = c.reason;
        if (reason.ends_with(": ")) {
            EXPECT_TRUE(decoded.refusal().starts_with(reason)) << decoded.refusal();
            EXPECT_GT(decoded.refusal().size(), reason.size());
        } else {
            EXPECT_EQ(decoded.refusal(), reason);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Picture, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

// The sRGB a JP2 declares, the same box as the CIELab case above: decoded.
TEST(Refusal, Jpeg2000DeclaringSrgbDecodes)
{
    EXPECT_TRUE(decodePicture(withEnumeratedColourSpace(16)));
}

TEST(Refusal, FilesThatCannotBeReadSayWhy)
{
    TempTree dir;
    writeFile(dir.path("empty.png"), ByteVector{});
    EXPECT_EQ(loadPicture(dir.path("empty.png")).refusal(), "empty file");
    EXPECT_EQ(loadPicture(dir.path("missing.png")).refusal(), "cannot open the file");
    EXPECT_EQ(loadPicture(dir.path("")).refusal(), "not a regular file");
    EXPECT_EQ(loadPicture("").refusal(), "no file named");
    EXPECT_EQ(loadPicture(fixturePath("png-rgb.png")).refusal(), "");
}

}  // namespace
}  // namespace tavimo
