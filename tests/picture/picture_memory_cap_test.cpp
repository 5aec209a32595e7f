// The cap on decoded pixels, lowered here so that small fixtures stand above it: a JPEG above
// the cap is still shown when a reduced scale below the cap covers the fitted size; every
// other format above it fails, whatever the fit, and so does a JPEG whose smallest covering
// scale is still too large.

#include <gtest/gtest.h>

#include <optional>

#include "picture_test_support.h"
#include "picture/picture.h"
#include "picture/decoders.h"

namespace tavimo {
namespace {

using namespace tavimo::testing;

struct CapCase {
    const char* name;
    const char* fixture;
    std::uint64_t cap;
    std::int32_t fitWidth, fitHeight;  // 0: no fit requested
    bool decoded;
};

const CapCase kCapCases[] = {
    // jpeg-photo.jpg is 480 × 360: 518,400 bytes whole, 129,600 at 1/2, 8,100 at 1/8.
    {"JpegWholeAboveCap", "jpeg-photo.jpg", 200000, 0, 0, false},
    {"JpegHalfScaleBelowCap", "jpeg-photo.jpg", 200000, 200, 150, true},
    {"JpegEighthBelowCap", "jpeg-photo.jpg", 20000, 50, 40, true},
    {"JpegEvenEighthAboveCap", "jpeg-photo.jpg", 5000, 50, 40, false},
    {"JpegFitNeedingFullScaleAboveCap", "jpeg-photo.jpg", 200000, 470, 350, false},
    // 23 × 17 fixtures: 1,173 bytes as RGB, 1,564 as RGBA.
    {"PngAboveCap", "png-rgb.png", 1000, 7, 5, false},
    {"PngRgbaAboveCap", "png-rgba.png", 1500, 7, 5, false},
    {"TiffAboveCap", "tiff-lzw.tif", 1500, 7, 5, false},
    {"TiffTiledAboveCap", "tiff-tiled.tif", 1500, 7, 5, false},
    {"BmpAboveCap", "bmp-24bit.bmp", 1000, 7, 5, false},
    {"TgaAboveCap", "tga-32.tga", 1500, 7, 5, false},
    // 240 × 180: 129,600 bytes; OpenJPEG holds 518,400. Held to the cap at full size.
    {"Jpeg2000AboveCap", "jp2-smooth.jp2", 200000, 60, 45, false},
    {"PngJustWithinCap", "png-rgb.png", 1173, 7, 5, true},
};

// The picture as the fixture's decoder delivers it, nothing when refused.
std::optional<Picture> decodeWith(const ByteVector& bytes, const DecodeRequest& request)
{
    for (const auto decode : {picture::decodeIcon, picture::decodeBmp, picture::decodeJpeg, picture::decodeJpeg2000,
                              picture::decodePng, picture::decodeTga, picture::decodeTiff}) {
        picture::DecodeResult result = decode(bytes, request);
        if (result.status == picture::DecodeStatus::Decoded)
            return std::move(result.picture);
        if (result.status == picture::DecodeStatus::Refused)
            return std::nullopt;
    }
    return std::nullopt;
}

class DecodedSizeCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(DecodedSizeCap, DecodesOnlyWhatStaysWithin)
{
    const CapCase& c = GetParam();
    const ByteVector bytes = readFixture(c.fixture);
    // The decoder's own output, before the loader fits it the rest of the way, and the
    // loader's fitted picture with rows reduced while decoding.
    DecodeRequest plainRequest;
    if (c.fitWidth > 0)
        plainRequest = fitInto(c.fitWidth, c.fitHeight, false);
    plainRequest.maxDecodedBytes = c.cap;
    DecodeRequest fittedRequest = plainRequest;
    fittedRequest.reduceWhileDecoding = true;
    const auto plain = decodeWith(bytes, plainRequest);
    const auto fitted = decodePicture(bytes, fittedRequest);
    EXPECT_EQ(plain.has_value(), c.decoded);
    EXPECT_EQ(fitted.has_value(), c.decoded);
    if (!fitted) {
        EXPECT_EQ(fitted.refusalCode(), RefusalCode::TooLarge) << fitted.refusal();
    }
    if (plain) {
        const auto& p = *plain;
        EXPECT_LE(static_cast<std::uint64_t>(p.width) * p.height * p.channels, c.cap);
    }
    if (fitted && c.fitWidth > 0) {
        const PictureSize target = fittedSize(fitted->fullSize, c.fitWidth, c.fitHeight);
        EXPECT_EQ(fitted->picture.width, target.width);
        EXPECT_EQ(fitted->picture.height, target.height);
        EXPECT_TRUE(fitted->picture.hasPixels());
    }
}

INSTANTIATE_TEST_SUITE_P(Picture, DecodedSizeCap, ::testing::ValuesIn(kCapCases),
                         [](const ::testing::TestParamInfo<CapCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavimo

namespace tavimo {
namespace {

// Pixel memory takes three ways by size (ordinary, page-aligned, huge-page aligned); each
// size must come back to the way it was taken from (a mismatch shows under the sanitizers),
// hold every byte asked for, and keep a large buffer on a huge-page boundary.
TEST(PixelMemory, EverySizeIsUsableAndReturnedTheWayItCame)
{
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{65535}, std::size_t{65536}, kMiB + 1, 2 * kMiB - 1,
                                    2 * kMiB, 2 * kMiB + 1, 3 * kMiB + kMiB / 2, 5 * kMiB}) {
        PixelBuffer buffer(bytes, 0x5a);
        EXPECT_EQ(buffer.size(), bytes);
        EXPECT_EQ(buffer.front(), 0x5a);
        EXPECT_EQ(buffer.back(), 0x5a);
        if (bytes >= 2 * kMiB) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % (2 * kMiB), 0u) << bytes;
        }
        buffer.resize((bytes + 1) / 2);
        buffer.shrink_to_fit();
        EXPECT_EQ(buffer.back(), 0x5a);
    }
}

}  // namespace
}  // namespace tavimo
