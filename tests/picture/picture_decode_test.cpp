// Decoders against an independent encoder: every fixture was written by ImageMagick (or
// opj_compress) and must decode to ImageMagick's own decode of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "picture_test_support.h"
#include "picture/picture.h"

namespace tavimo {
namespace {

using namespace tavimo::testing;

// Chooses how the expected colour is worked out from the reference before the comparison; only the
// fixture with a cut-out needs the multiplied form.
enum class Alpha {
    AsStored,       // compared as the reference has it
    Premultiplied,  // libtiff's RGBA interface multiplies colour by alpha
};

// One row of the table below. The rows are filled by position, so the order of the fields matters,
// and the alpha mode stands last with a default so that nearly every row can leave it out.
struct Golden {
    const char* file;
    PictureFormat format;
    std::int32_t width;
    std::int32_t height;
    // 3 or 4. The reference has four bytes a pixel in either case; with 3 its fourth byte is not
    // compared.
    std::int32_t channels;
    // Largest difference per channel value. Where fields of 5 or 16 bits are narrowed to 8,
    // ImageMagick truncates and the decoders round (5 bits by repeating them: 11111 is 255).
    int tolerance;
    // Changes the expected value of the first three channels only; the fourth is compared as
    // stored in both modes.
    Alpha alpha = Alpha::AsStored;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const Golden& golden, std::ostream* os)
{
    *os << golden.file;
}

// Neither side is even or a multiple of 8, so padding and partly filled blocks come into play. A
// 24-bit BMP row, for instance, has 23 * 3 = 69 bytes and is padded to 72, and a 1-bit row leaves
// one bit of its third byte unused.
constexpr std::int32_t W = 23;
constexpr std::int32_t H = 17;

// clang-format off
const Golden kGoldens[] = {
    {"bmp-1bit.bmp", PictureFormat::Bmp, W, H, 3, 0},
    {"bmp-4bit.bmp", PictureFormat::Bmp, W, H, 3, 0},
    {"bmp-8bit.bmp", PictureFormat::Bmp, W, H, 3, 0},
    {"bmp-8bit-rle.bmp", PictureFormat::Bmp, W, H, 3, 0},
    {"bmp-16bit-555.bmp", PictureFormat::Bmp, W, H, 3, 0},
    {"bmp-16bit-565.bmp", PictureFormat::Bmp, W, H, 3, 0},
    {"bmp-24bit.bmp", PictureFormat::Bmp, W, H, 3, 0},
    {"bmp-v5-24bit.bmp", PictureFormat::Bmp, W, H, 3, 0},
    {"bmp-v5-32bit.bmp", PictureFormat::Bmp, W, H, 3, 0},
    {"bmp-os2-24bit.bmp", PictureFormat::Bmp, W, H, 3, 0},
    {"bmp-os2-8bit.bmp", PictureFormat::Bmp, W, H, 3, 0},
    {"tga-16.tga", PictureFormat::Tga, W, H, 3, 1},
    {"tga-16-rle.tga", PictureFormat::Tga, W, H, 3, 1},
    {"tga-24.tga", PictureFormat::Tga, W, H, 3, 0},
    {"tga-24-rle.tga", PictureFormat::Tga, W, H, 3, 0},
    {"tga-24-top.tga", PictureFormat::Tga, W, H, 3, 0},
    {"tga-32.tga", PictureFormat::Tga, W, H, 4, 0},
    {"tga-32-rle-top.tga", PictureFormat::Tga, W, H, 4, 0},
    {"jpeg-ycc.jpg", PictureFormat::Jpeg, W, H, 3, 1},
    {"jpeg-progressive.jpg", PictureFormat::Jpeg, W, H, 3, 1},
    {"jpeg-444.jpg", PictureFormat::Jpeg, W, H, 3, 1},
    {"jpeg-grey.jpg", PictureFormat::Jpeg, W, H, 3, 1},
    {"jpeg-cmyk.jpg", PictureFormat::Jpeg, W, H, 3, 1},
    // Below 8 pixels a side: at full scale, not at 7/8, which rounds back up to the same size.
    {"jpeg-tiny.jpg", PictureFormat::Jpeg, 7, 6, 3, 1},
    {"jp2-rgb.jp2", PictureFormat::Jpeg2000, W, H, 3, 0},
    {"j2k-rgb.j2k", PictureFormat::Jpeg2000, W, H, 3, 0},
    {"jp2-rgba.jp2", PictureFormat::Jpeg2000, W, H, 4, 0},
    {"jp2-16bit.jp2", PictureFormat::Jpeg2000, W, H, 3, 1},
    {"j2k-subsampled.j2k", PictureFormat::Jpeg2000, 24, 18, 3, 0},
    {"jp2-subsampled.jp2", PictureFormat::Jpeg2000, 24, 18, 3, 0},
    // Colour planes all sub-sampled alike are no sYCC; the pixels left of and above the first
    // samples are 0, as OpenJPEG's tool has them.
    {"j2k-subsampled-alike.j2k", PictureFormat::Jpeg2000, 24, 18, 3, 0},
    {"jp2-sycc444.jp2", PictureFormat::Jpeg2000, W, H, 3, 0},
    {"png-rgb.png", PictureFormat::Png, W, H, 3, 0},
    {"png-rgba.png", PictureFormat::Png, W, H, 4, 0},
    {"png-rgb16.png", PictureFormat::Png, W, H, 3, 1},
    {"png-rgba16.png", PictureFormat::Png, W, H, 4, 1},
    {"png-palette.png", PictureFormat::Png, W, H, 3, 0},
    {"png-palette-trns.png", PictureFormat::Png, W, H, 4, 0},
    {"png-rgb-trns.png", PictureFormat::Png, W, H, 4, 0},
    {"png-grey1.png", PictureFormat::Png, W, H, 3, 0},
    {"png-grey2.png", PictureFormat::Png, W, H, 3, 0},
    {"png-grey4.png", PictureFormat::Png, W, H, 3, 0},
    {"png-grey8.png", PictureFormat::Png, W, H, 3, 0},
    {"png-grey16.png", PictureFormat::Png, W, H, 3, 1},
    {"png-grey-trns.png", PictureFormat::Png, W, H, 4, 0},
    {"png-grey-alpha.png", PictureFormat::Png, W, H, 4, 1},
    {"png-interlaced.png", PictureFormat::Png, W, H, 4, 0},
    {"tiff-none.tif", PictureFormat::Tiff, W, H, 4, 0},
    {"tiff-lzw.tif", PictureFormat::Tiff, W, H, 4, 0},
    {"tiff-zip.tif", PictureFormat::Tiff, W, H, 4, 0},
    {"tiff-packbits.tif", PictureFormat::Tiff, W, H, 4, 0},
    {"tiff-jpeg.tif", PictureFormat::Tiff, W, H, 4, 1},
    {"tiff-tiled.tif", PictureFormat::Tiff, W, H, 4, 0},
    {"tiff-planar.tif", PictureFormat::Tiff, W, H, 4, 0},
    {"tiff-16bit.tif", PictureFormat::Tiff, W, H, 4, 1},
    {"tiff-palette.tif", PictureFormat::Tiff, W, H, 4, 0},
    {"tiff-grey.tif", PictureFormat::Tiff, W, H, 4, 0},
    {"tiff-big-endian.tif", PictureFormat::Tiff, W, H, 4, 0},
    {"tiff-cutout.tif", PictureFormat::Tiff, W, H, 4, 0, Alpha::Premultiplied},
    {"tiff-two-pages.tif", PictureFormat::Tiff, W, H, 4, 0},
    {"tiff-bottom-right.tif", PictureFormat::Tiff, W, H, 4, 0},
    {"ico-sizes.ico", PictureFormat::Icon, 16, 16, 4, 0},
};
// clang-format on

class GoldenFixture : public ::testing::TestWithParam<Golden> {};

// Loads the file with no fitting request, checks format and shape, and then compares every
// delivered channel with the reference. The shape checks are fatal because the pixel loop takes
// its bounds from the table and would otherwise index past a smaller picture.
TEST_P(GoldenFixture, DecodesLikeTheEncoderDoes)
{
    const Golden& golden = GetParam();
    const auto decoded = loadPicture(fixturePath(golden.file));
    ASSERT_TRUE(decoded);
    const Picture& picture = decoded->picture;
    EXPECT_EQ(decoded->format, golden.format);
    ASSERT_EQ(picture.width, golden.width);
    ASSERT_EQ(picture.height, golden.height);
    ASSERT_EQ(picture.channels, golden.channels);
    EXPECT_EQ(picture.isIcon, golden.format == PictureFormat::Icon);
    // Nothing asks for a reduction here, so the full size and the delivered size are the same.
    EXPECT_EQ(decoded->fullSize.width, golden.width);
    EXPECT_EQ(decoded->fullSize.height, golden.height);
    // Rows are packed without padding: 23 x 17 with 3 channels is 1173 bytes. The cast comes first
    // so that the whole product is computed as size_t.
    ASSERT_EQ(picture.pixels.size(), static_cast<std::size_t>(golden.width) * golden.height * golden.channels);

    const ByteVector reference = readReference(golden.file);
    // Four bytes a pixel whatever the fixture's channel count, so 1564 bytes for 23 x 17. A
    // reference of another size would make the indexing below wrong.
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(golden.width) * golden.height * 4);
    // The loop only remembers the largest difference and its place, so a bad decode gives one
    // message instead of one for each pixel.
    int worst = 0;
    std::string where;
    for (std::int32_t y = 0; y < golden.height; ++y)
        for (std::int32_t x = 0; x < golden.width; ++x) {
            // The step is 4 even for a picture of three channels. At x = 2, y = 1 and width 23 the
            // offset is (23 + 2) * 4 = 100.
            const std::uint8_t* ref = &reference[(static_cast<std::size_t>(y) * golden.width + x) * 4];
            const auto got = pixelOf(picture, x, y);
            for (int c = 0; c < golden.channels; ++c) {
                int expected = ref[c];
                // The division truncates: colour 200 with alpha 128 gives 25600 / 255 = 100. The
                // row that uses this has tolerance 0, so rounding differently here would show up
                // as a failure. Alpha itself is not multiplied.
                if (golden.alpha == Alpha::Premultiplied && c < 3)
                    expected = ref[c] * ref[3] / 255;
                const int difference = std::abs(got[c] - expected);
                // Strictly greater, so among equal differences the first in row order is reported,
                // and an exact match leaves the place empty.
                if (difference > worst) {
                    worst = difference;
                    std::ostringstream text;
                    // The conversion to int makes the stream print a number; an 8-bit value would
                    // come out as a character.
                    text << "(" << x << ", " << y << ") channel " << c << ": got " << int{got[c]} << ", expected "
                         << expected;
                    where = text.str();
                }
            }
        }
    EXPECT_LE(worst, golden.tolerance) << "worst at " << where;
}

INSTANTIATE_TEST_SUITE_P(Picture, GoldenFixture, ::testing::ValuesIn(kGoldens),
                         [](const ::testing::TestParamInfo<Golden>& param) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "bmp-24bit.bmp" becomes "bmp_24bit_bmp". The results must
                             // also be unique: two files that differ only in punctuation would
                             // clash.
                             std::string name = param.param.file;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

}  // namespace
}  // namespace tavimo
