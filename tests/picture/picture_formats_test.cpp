// What the golden fixtures cannot show: content sniffing, icon entry selection, byte layouts
// no common encoder writes, CMYK and EXIF orientation, reduced-scale JPEG decoding.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "picture_test_support.h"
#include "picture/picture.h"
#include "picture/decoders.h"

namespace tavimo {
namespace {

using namespace tavimo::testing;
using Pixel = std::array<std::uint8_t, 4>;

// Runs the in-memory entry point with no fit and no cap passed in, so the pixels come back at full
// size and no file name is involved.
LoadedPicture decode(const ByteVector& bytes)
{
    return decodePicture(bytes);
}

// ASSERT leaves this helper alone, not the calling test, so statements after the call still run.
// The pixel loop stops at the first difference and names its position, which keeps a wholly wrong
// picture from printing one failure per pixel.
void expectPixelsEqual(const Picture& got, const Picture& expected)
{
    // Size and channels must match before the loop, because it walks the bounds of got and would
    // otherwise read expected out of range.
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    ASSERT_EQ(got.channels, expected.channels);
    for (std::int32_t y = 0; y < got.height; ++y)
        for (std::int32_t x = 0; x < got.width; ++x)
            ASSERT_EQ(pixelOf(got, x, y), pixelOf(expected, x, y)) << "at (" << x << ", " << y << ")";
}

// The reference of a fixture as a picture of the given channels.
Picture referencePicture(const std::string& name, std::int32_t width, std::int32_t height, std::int32_t channels)
{
    // The reference holds four bytes per pixel whatever the channel count asked for, row after row
    // without padding. In a picture 23 wide, pixel (2, 1) starts at (1 * 23 + 2) * 4 = 100. The
    // width passed in must therefore be the fixture's real one.
    const ByteVector rgba = readReference(name);
    return makePicture(width, height, channels, [&](std::int32_t x, std::int32_t y) {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return Pixel{p[0], p[1], p[2], p[3]};
    });
}

// ---------------------------------------------------------------------------------------------
// Sniffing: content decides, names never do.

TEST(PictureSniffing, PngNamedJpgDecodesAsPng)
{
    TempTree dir;
    writeFile(dir.path("holiday.jpg"), readFixture("png-rgb.png"));
    const auto decoded = loadPicture(dir.path("holiday.jpg"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->format, PictureFormat::Png);
    expectPixelsEqual(decoded->picture, referencePicture("png-rgb.png", 23, 17, 3));
}

// The refusal must be the same with and without a fit request, since both calls have to recognise
// the content first.
TEST(PictureSniffing, TextNamedJpgFails)
{
    TempTree dir;
    const std::string text = "Dies ist kein Bild, nur ein Text mit der Endung .jpg\n";
    writeFile(dir.path("holiday.jpg"), ByteVector(text.begin(), text.end()));
    EXPECT_FALSE(loadPicture(dir.path("holiday.jpg")));
    EXPECT_FALSE(loadPicture(dir.path("holiday.jpg"), fitInto(800, 600)));
}

TEST(PictureSniffing, NothingToReadFails)
{
    TempTree dir;
    writeFile(dir.path("empty.png"), ByteVector{});
    EXPECT_FALSE(loadPicture(dir.path("empty.png")));
    EXPECT_FALSE(loadPicture(dir.path("missing.png")));
    EXPECT_FALSE(loadPicture(dir.path("")));  // the folder itself
    EXPECT_FALSE(loadPicture(""));
    EXPECT_FALSE(decodePicture({}));
    // A FIFO with no writer: opening it must not wait, and it is no picture file.
    ASSERT_EQ(::mkfifo(dir.path("pipe.png").c_str(), 0600), 0);
    EXPECT_FALSE(loadPicture(dir.path("pipe.png")));
}

// Takes the bytes by value, so the caller's copy stays as it was. It overwrites in place and never
// grows the vector: offset plus the number of values must stay within the size.
ByteVector patched(ByteVector bytes, std::size_t offset, std::initializer_list<std::uint8_t> values)
{
    std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}

// Rewrites the Compression tag (259) and leaves the strip data alone, so a refusal can only come
// from the tag's value.
ByteVector tiffWithCompression(std::uint16_t compression)
{
    ByteVector tiff = readFixture("tiff-none.tif");
    const std::size_t at = tiffTagValueOffset(tiff, 259);
    // Offset 0 counts as "tag not found". EXPECT records the failure but carries on, and the patch
    // would then land on the first two bytes of the file.
    EXPECT_NE(at, 0u);
    // Low byte first, which fits a little-endian fixture: 32946 is 0x80B2 and is written as B2 80.
    return patched(tiff, at, {static_cast<std::uint8_t>(compression), static_cast<std::uint8_t>(compression >> 8)});
}

// A 24-bit TGA with a 5-byte image id and a colour map, both to be skipped.
ByteVector tgaWithIdAndColorMap()
{
    // The first 18 bytes are the fixed TGA header. After it come the id, the colour map and the
    // pixels, in that order, so the inserts below must keep it.
    const ByteVector plain = readFixture("tga-24.tga");
    ByteVector out(plain.begin(), plain.begin() + 18);
    out[0] = 5;   // id length
    out[1] = 1;   // colour map present
    out[5] = 4;   // four entries
    out[7] = 24;  // of 24 bits
    out.insert(out.end(), {'t', 'e', 's', 't', '!'});
    // Four entries of 24 bits are 12 bytes. With the 5 id bytes the pixels move by 17, which is no
    // multiple of 3, so a decoder that skipped nothing would also get the channels out of step.
    out.insert(out.end(), 12, 0x77);  // the map
    out.insert(out.end(), plain.begin() + 18, plain.end());
    return out;
}

// bytes is a function rather than a vector so that the fixtures are read when a test runs, not
// while the static table is being set up.
struct ContentCase {
    const char* name;
    std::function<ByteVector()> bytes;
    std::optional<PictureFormat> expected;  // nothing: the file must fail
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// a dump of the object's bytes.
void PrintTo(const ContentCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each patch hits one header field. BMP: 6 reserved word, 10 pixel offset, 14 header size, 18
// width, 22 height, 30 compression. Icon: 2 type, 4 entry count, 18 the data offset of the first
// entry (6 bytes of directory header plus 12 into the entry). TGA: 1 colour map type, 14 height,
// 16 bits per pixel. The rest of the file stays valid, so the patched field alone decides the
// outcome.
const ContentCase kContentCases[] = {
    {"BmpReservedWordSet", [] { return patched(readFixture("bmp-24bit.bmp"), 6, {1}); }, std::nullopt},
    {"BmpUnknownHeaderSize", [] { return patched(readFixture("bmp-24bit.bmp"), 14, {200}); }, std::nullopt},
    {"BmpJpegCompression", [] { return patched(readFixture("bmp-24bit.bmp"), 30, {4}); }, std::nullopt},
    {"BmpZeroWidth",
     [] {
         return patched(readFixture("bmp-24bit.bmp"), 18, {0, 0, 0, 0});
     },
     std::nullopt},
    {"BmpMostNegativeHeight",
     [] {
         // Little-endian 0x80000000 is -2147483648. A negative height means top-down rows, but
         // this one has no positive counterpart in 32 bits, so it cannot simply be negated.
         return patched(readFixture("bmp-24bit.bmp"), 22, {0, 0, 0, 0x80});
     },
     std::nullopt},
    {"BmpPixelOffsetPastEnd",
     [] {
         return patched(readFixture("bmp-24bit.bmp"), 10, {0xFF, 0xFF, 0, 0});
     },
     std::nullopt},
    {"IconTypeCursor", [] { return patched(readFixture("ico-sizes.ico"), 2, {2}); }, std::nullopt},
    {"IconNoEntries",
     [] {
         return patched(readFixture("ico-sizes.ico"), 4, {0, 0});
     },
     std::nullopt},
    {"IconEntryOffsetPastEnd",
     [] {
         // 0x7FFFFFFF is the largest signed 32-bit value: adding the entry's size to it in that
         // type would overflow instead of comparing as past the end.
         return patched(readFixture("ico-sizes.ico"), 18, {0xFF, 0xFF, 0xFF, 0x7F});
     },
     std::nullopt},
    {"JpegStartWithoutHeader", [] { return ByteVector{0xFF, 0xD8, 0xFF, 0xE0, 0, 3, 0, 0xFF, 0xD9}; }, std::nullopt},
    {"Jp2SignatureThenGarbage",
     [] {
         ByteVector b = readFixture("jp2-rgb.jp2");
         // The first 12 bytes are the JP2 signature box and stay intact. The content still
         // announces JPEG 2000, but no box or codestream follows.
         std::fill(b.begin() + 12, b.end(), 0x5A);
         return b;
     },
     std::nullopt},
    {"Jpeg2000Grey", [] { return readFixture("jp2-grey.jp2"); }, std::nullopt},
    {"TgaColorMapped", [] { return readFixture("tga-colormapped.tga"); }, std::nullopt},
    {"TgaEightBitTrueColor", [] { return patched(readFixture("tga-24.tga"), 16, {8}); }, std::nullopt},
    {"TgaColorMapTypeTwo", [] { return patched(readFixture("tga-24.tga"), 1, {2}); }, std::nullopt},
    {"TgaZeroHeight",
     [] {
         return patched(readFixture("tga-24.tga"), 14, {0, 0});
     },
     std::nullopt},
    {"TgaIdAndColorMapSkipped", tgaWithIdAndColorMap, PictureFormat::Tga},
    {"TiffOldJpegRefused", [] { return tiffWithCompression(6); }, std::nullopt},
    {"TiffOldDeflateRefused", [] { return tiffWithCompression(32946); }, std::nullopt},
};

class ContentTest : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ContentTest, DecidesByContent)
{
    const ContentCase& c = GetParam();
    const auto decoded = decode(c.bytes());
    // Presence is compared first, so c.expected is dereferenced below only when it holds a format.
    ASSERT_EQ(decoded.has_value(), c.expected.has_value());
    if (decoded) {
        EXPECT_EQ(decoded->format, *c.expected);
    }
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(PictureSniffing, ContentTest, ::testing::ValuesIn(kContentCases),
                         [](const ::testing::TestParamInfo<ContentCase>& param) { return param.param.name; });

// The table above checks the format alone. Here the pixels must equal those of the unpatched
// fixture, which shows that exactly 17 bytes were skipped.
TEST(PictureSniffing, SkippedIdAndColorMapLeaveThePixels)
{
    const auto decoded = decode(tgaWithIdAndColorMap());
    ASSERT_TRUE(decoded);
    expectPixelsEqual(decoded->picture, referencePicture("tga-24.tga", 23, 17, 3));
}

// ---------------------------------------------------------------------------------------------
// Icons

Picture solidIcon(std::int32_t side, Pixel color)
{
    // Every pixel has the same colour, so reading pixel (0, 0) is enough to tell which entry was
    // chosen.
    return makePicture(side, side, 4, [&](std::int32_t, std::int32_t) { return color; });
}

// The last member stays empty for a bitmap entry. PNG entries do the reverse: they leave the
// picture empty and put the file's bytes there.
IconImage iconEntry(std::int32_t side, std::uint16_t bits, Pixel color, std::uint16_t directoryBits = 0xFFFF)
{
    return IconImage{side, side, bits, directoryBits, solidIcon(side, color), {}};
}

// The channels are 0 or 255, so these colours pass through narrow depths without rounding: 31 of
// 31 and 15 of 15 both widen to 255.
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kYellow{255, 255, 0, 255};

// The entries stand in directory order, and that order matters: the first one fixes the size, and
// an earlier entry wins a tie.
struct SelectionCase {
    const char* name;
    std::vector<IconImage> entries;
    Pixel chosen;
    std::int32_t side;
};

void PrintTo(const SelectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class IconSelection : public ::testing::TestWithParam<SelectionCase> {};

// In MostBitsAmongFirstSize the red entry sets the size to 32, so the 16-pixel green one drops out
// despite its 32 bits. Blue has the most bits of those left, and yellow equals it but comes later,
// so blue is expected.
TEST_P(IconSelection, TakesTheDeepestEntryOfTheFirstSize)
{
    const SelectionCase& c = GetParam();
    const auto decoded = decode(buildIcon(c.entries));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->format, PictureFormat::Icon);
    EXPECT_TRUE(decoded->picture.isIcon);
    EXPECT_EQ(decoded->picture.width, c.side);
    EXPECT_EQ(pixelOf(decoded->picture, 0, 0), c.chosen);
}

// OtherSizesIgnored shows that size goes before depth: a 1-bit entry of 48 beats a 32-bit one of
// 16. With directory depths of 0 the choice has to rest on the bit counts of the images
// themselves, 8, 32 and 24, hence green.
INSTANTIATE_TEST_SUITE_P(
    Picture, IconSelection,
    ::testing::Values(
        SelectionCase{"MostBitsAmongFirstSize",
                      {iconEntry(32, 8, kRed), iconEntry(16, 32, kGreen), iconEntry(32, 32, kBlue),
                       iconEntry(32, 24, kWhite), iconEntry(32, 32, kYellow)},
                      kBlue,
                      32},
        SelectionCase{
            "EarlierOfEquals", {iconEntry(16, 4, kRed), iconEntry(16, 8, kGreen), iconEntry(16, 8, kBlue)}, kGreen, 16},
        SelectionCase{"OtherSizesIgnored", {iconEntry(48, 1, kRed), iconEntry(16, 32, kGreen)}, kRed, 48},
        SelectionCase{"FirstIsBest", {iconEntry(24, 32, kYellow), iconEntry(24, 8, kRed)}, kYellow, 24},
        SelectionCase{"DirectoryDepthZeroReadsTheImage",
                      {iconEntry(32, 8, kRed, 0), iconEntry(32, 32, kGreen, 0), iconEntry(32, 24, kBlue, 0)},
                      kGreen,
                      32}),
    [](const ::testing::TestParamInfo<SelectionCase>& param) { return param.param.name; });

// 13 × 7: an odd width pads both the colour rows and the mask rows.
Picture iconTruth(std::uint16_t bits)
{
    const std::vector<Pixel> palette{kRed, kGreen, kBlue, kWhite, kYellow, {10, 20, 30, 255}, {0, 0, 0, 255}};
    // One bit can index two colours, so the 1-bit picture uses red and green alone. The deeper
    // ones use all seven.
    const std::size_t colors = bits == 1 ? 2 : palette.size();
    return makePicture(13, 7, 4, [&](std::int32_t x, std::int32_t y) {
        Pixel p = palette[static_cast<std::size_t>(x + 2 * y) % colors];
        // x runs to 12, so the graded alpha ends at 240 and fits a byte. At lower depths alpha is
        // 0 or 255, all that a one-bit mask can express.
        if (bits == 32)
            p[3] = static_cast<std::uint8_t>(x * 20);  // graded alpha
        else if ((x + y) % 3 == 0)
            p[3] = 0;  // transparent through the AND mask
        // A transparent pixel keeps its colour, and the comparison includes it. Pixel (1, 2) has
        // palette index 1 + 4 = 5 and sum 3, so it must decode to {10, 20, 30, 0}.
        return p;
    });
}

class IconDepth : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(IconDepth, BitmapEntryDecodesWithItsTransparency)
{
    const std::uint16_t bits = GetParam();
    const Picture truth = iconTruth(bits);
    // Rows are padded to 4 bytes: at 24 bits the 13 pixels take 39 bytes and are stored in 40, and
    // the 13 mask bits take 2 bytes stored in 4.
    const auto decoded = decode(buildIcon({IconImage{13, 7, bits, 0xFFFF, truth, {}}}));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->picture.isIcon);
    expectPixelsEqual(decoded->picture, truth);
}

INSTANTIATE_TEST_SUITE_P(Picture, IconDepth, ::testing::Values(1, 4, 8, 24, 32));

// A 32-bit entry whose alpha bytes are all 0 would be wholly invisible if taken literally. The
// expected result is that the AND mask decides instead, just as for a 24-bit entry.
TEST(PictureIcon, EmptyAlphaChannelLeavesTheMaskInCharge)
{
    const Picture truth = iconTruth(24);  // alpha 0 or 255, written as the AND mask
    ByteVector icon = buildIcon({IconImage{13, 7, 32, 0xFFFF, truth, {}}});
    // 62 holds for a directory of one entry; each further entry would add 16 bytes.
    const std::size_t colorData = 6 + 16 + 40;  // after the directory and the bitmap header
    // Rows of 13 * 4 = 52 bytes need no padding, so a single running index reaches every alpha
    // byte, from 65 to 425. Row order does not matter, as all are cleared, and the mask behind
    // them is left untouched.
    for (std::size_t i = 0; i < 13 * 7; ++i)
        icon[colorData + 4 * i + 3] = 0;
    const auto decoded = decode(icon);
    ASSERT_TRUE(decoded);
    expectPixelsEqual(decoded->picture, truth);
}

TEST(PictureIcon, PngEntriesDecodeToFourChannels)
{
    const auto rgba = decode(buildIcon({IconImage{23, 17, 32, 32, {}, readFixture("png-rgba.png")}}));
    ASSERT_TRUE(rgba);
    EXPECT_TRUE(rgba->picture.isIcon);
    expectPixelsEqual(rgba->picture, referencePicture("png-rgba.png", 23, 17, 4));

    // The embedded PNG has three channels, yet an icon must come out with four, so the reference
    // is built with four as well.
    const auto rgb = decode(buildIcon({IconImage{23, 17, 24, 24, {}, readFixture("png-rgb.png")}}));
    ASSERT_TRUE(rgb);
    expectPixelsEqual(rgb->picture, referencePicture("png-rgb.png", 23, 17, 4));  // alpha 255 throughout
}

TEST(PictureIcon, KeepsItsSizeOnASmallerMonitor)
{
    TempTree dir;
    writeFile(dir.path("big.ico"), buildIcon({iconEntry(48, 32, kBlue)}));
    // Fitted like other pictures, a 48 × 48 icon would shrink to 10 × 10 here. Icons must ignore
    // the request.
    const auto loaded = loadPicture(dir.path("big.ico"), fitInto(20, 10));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->picture.width, 48);
    EXPECT_EQ(loaded->picture.height, 48);
    EXPECT_EQ(loaded->picture.channels, 4);
}

// ---------------------------------------------------------------------------------------------
// BMP layouts built byte by byte: top-down rows, 16-bit and 32-bit plain pixels, bit fields of
// other widths, run-length coding with its escapes, short palettes, the OS/2 2.x header.

// Sixteen palette colours, index i = (16 i, 255 − 16 i, i).
std::vector<std::array<std::uint8_t, 3>> rampPalette(std::size_t n)
{
    // n must not exceed 16: at i = 16 the red value 256 would wrap to 0. Within that range all
    // entries differ, so a wrong index always shows.
    std::vector<std::array<std::uint8_t, 3>> palette;
    for (std::size_t i = 0; i < n; ++i)
        palette.push_back(
            {static_cast<std::uint8_t>(16 * i), static_cast<std::uint8_t>(255 - 16 * i), static_cast<std::uint8_t>(i)});
    return palette;
}

Pixel ramp(std::size_t i)
{
    // The index is not checked and must stay below 16. Index 0 is (0, 255, 0), not black, which
    // keeps it apart from the black expected for an index beyond the palette.
    const auto c = rampPalette(16)[i];
    return {c[0], c[1], c[2], 255};
}

// The layout's pixel bytes are in file order, which starts with the bottom row when the height is
// positive. So the two members list the rows in opposite order unless the height is negative.
struct BmpCase {
    const char* name;
    BmpLayout layout;
    std::vector<std::vector<Pixel>> rows;  // expected, top row first
};

void PrintTo(const BmpCase& c, std::ostream* os)
{
    *os << c.name;
}

// Writes each value low byte first, 0x7C00 as 00 7C. It adds no row padding; the caller supplies
// that as an extra value.
ByteVector le16s(std::initializer_list<std::uint16_t> values)
{
    ByteVector out;
    for (std::uint16_t v : values)
        put16(out, v);
    return out;
}

// The pixel bytes must already include their row padding or run-length codes. Fields without a
// parameter keep the defaults of BmpLayout, and the with... helpers below change them.
BmpLayout layout(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
                 ByteVector pixels)
{
    BmpLayout l;
    l.width = width;
    l.height = height;
    l.bitsPerPixel = bits;
    l.compression = compression;
    l.pixelData = std::move(pixels);
    return l;
}

// Takes and returns the layout by value, so calls can be nested around layout(). The number of
// colours stored and the number the header claims are set separately, so that they can disagree.
BmpLayout withPalette(BmpLayout l, std::size_t colors, std::uint32_t colorsUsed = 0)
{
    l.palette = rampPalette(colors);
    l.colorsUsed = colorsUsed;
    return l;
}

// The masks are given in the order red, green, blue. BitFields32Swapped relies on that: its red
// mask picks the first byte, 0x11.
BmpLayout withMasks(BmpLayout l, std::vector<std::uint32_t> masks)
{
    l.masks = std::move(masks);
    return l;
}

BmpLayout withHeaderSize(BmpLayout l, std::uint32_t size)
{
    l.headerSize = size;
    return l;
}

const Pixel kBlack{0, 0, 0, 255};

// 24-bit pixels are stored blue, green, red, and rows are padded to 4 bytes: two pixels take 6
// bytes plus 2 zeros, three 16-bit pixels need a fourth word. In Plain16Is555, 0x4210 has 16 in
// each 5-bit field, which widens to 132, and 0x8000 sets just the unused top bit, so it is black.
// In BitFields444 a field of 8 of 15 becomes 8 * 17 = 136. The fourth byte of a plain 32-bit
// pixel, 9 here, must not show.
std::vector<BmpCase> bmpCases()
{
    // In the run-length streams a nonzero byte is a count. After a 0 comes an escape: 0 ends the
    // row, 1 ends the bitmap, 2 moves by the next two bytes, and 3 or more introduces that many
    // literal indices, padded to an even number of bytes. In Rle4RunsLiteralsAndDelta, 6, 0x12
    // alternates 1 and 2 over six pixels; 0, 5 takes 3, 4, 5, 6, 7 from three bytes and one pad
    // byte; 0, 2, 2, 0 moves right by 2 before two pixels of 8. Pixels passed over come out as
    // palette entry 0.
    return {
        {"TopDown24",
         layout(2, -2, 24, 0, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 255, 0}),
         {{kRed, kGreen}, {kBlue, kWhite}}},
        {"Plain16Is555",
         layout(3, 2, 16, 0, le16s({0x7C00, 0x03E0, 0x001F, 0, 0x7FFF, 0x4210, 0x8000, 0})),
         {{kWhite, {132, 132, 132, 255}, kBlack}, {kRed, kGreen, kBlue}}},
        {"BitFields444",
         withMasks(layout(2, 1, 16, 3, le16s({0x0F00, 0x0888})), {0x0F00, 0x00F0, 0x000F}),
         {{kRed, {136, 136, 136, 255}}}},
        {"Plain32IsBgrx", layout(2, 1, 32, 0, {0, 0, 255, 9, 255, 0, 0, 9}), {{kRed, kBlue}}},
        {"BitFields32Swapped",
         withMasks(layout(1, 1, 32, 3, {0x11, 0x22, 0x33, 0x44}), {0x000000FF, 0x0000FF00, 0x00FF0000}),
         {{{0x11, 0x22, 0x33, 255}}}},
        {"Rle8EscapesAndClipping",
         withPalette(layout(4, 2, 8, 1, {10, 1, 0, 0, 0, 2, 1, 0, 2, 2, 0, 1}), 16),
         // bottom row: a run of 10 cut to 4; top row: move right 1, then a run of 2
         {{ramp(0), ramp(2), ramp(2), ramp(0)}, {ramp(1), ramp(1), ramp(1), ramp(1)}}},
        {"Rle8Literal",
         withPalette(layout(5, 1, 8, 1, {0, 3, 4, 5, 6, 0, 2, 7, 0, 1}), 16),
         {{ramp(4), ramp(5), ramp(6), ramp(7), ramp(7)}}},
        {"Rle4RunsLiteralsAndDelta",
         withPalette(layout(6, 3, 4, 2, {6, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 0, 2, 2, 0, 2, 0x88, 0, 1}),
                     16),
         {{ramp(0), ramp(0), ramp(8), ramp(8), ramp(0), ramp(0)},
          {ramp(3), ramp(4), ramp(5), ramp(6), ramp(7), ramp(0)},
          {ramp(1), ramp(2), ramp(1), ramp(2), ramp(1), ramp(2)}}},
        {"IndexBeyondPaletteIsBlack",
         withPalette(layout(3, 1, 8, 0, {0, 1, 5, 0}), 2, 2),
         {{ramp(0), ramp(1), kBlack}}},
        {"FourBitPaletteRow", withPalette(layout(3, 1, 4, 0, {0x12, 0x30, 0, 0}), 16), {{ramp(1), ramp(2), ramp(3)}}},
        {"Os2Version2Header", withHeaderSize(layout(1, 1, 24, 0, {0, 255, 0, 0}), 64), {{kGreen}}},
    };
}

class BmpLayoutTest : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpLayoutTest, DecodesToTheRightPixels)
{
    const BmpCase& c = GetParam();
    const auto decoded = decode(buildBmp(c.layout));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->format, PictureFormat::Bmp);
    // The expected size comes from the rows, so there must be at least one and all must be equally
    // long. Three channels are asked for, also for the 32-bit cases.
    const Picture expected =
        makePicture(static_cast<std::int32_t>(c.rows.front().size()), static_cast<std::int32_t>(c.rows.size()), 3,
                    [&](std::int32_t x, std::int32_t y) { return c.rows[y][x]; });
    expectPixelsEqual(decoded->picture, expected);
}

INSTANTIATE_TEST_SUITE_P(Picture, BmpLayoutTest, ::testing::ValuesIn(bmpCases()),
                         [](const ::testing::TestParamInfo<BmpCase>& param) { return param.param.name; });

// The run 4, 1 fills the bottom row and 0, 0 ends it. Then the data stops with the top row
// untouched, and that must fail rather than yield a half-filled picture.
TEST(PictureBmp, RunLengthDataEndingEarlyFails)
{
    // No end-of-bitmap code and rows left to fill.
    EXPECT_FALSE(decode(buildBmp(withPalette(layout(4, 2, 8, 1, {4, 1, 0, 0}), 16))));
}

// ---------------------------------------------------------------------------------------------
// TGA layouts: right-to-left rows and run-length packets that cross row ends.

ByteVector tgaHeader(std::uint8_t type, std::uint16_t width, std::uint16_t height, std::uint8_t descriptor)
{
    // Twelve bytes here, two each for width and height, then depth and descriptor make the 18 of a
    // TGA header. In the descriptor 0x10 means right to left and 0x20 top-down.
    ByteVector out{0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(out, width);
    put16(out, height);
    out.push_back(24);
    out.push_back(descriptor);
    return out;
}

TEST(PictureTga, RightToLeftTopDown)
{
    ByteVector tga = tgaHeader(2, 2, 2, 0x30);
    // Pixels are stored blue, green, red, and TGA rows have no padding: four pixels are exactly 12
    // bytes.
    tga.insert(tga.end(), {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255});  // red green / blue white, stored
    const auto decoded = decode(tga);
    ASSERT_TRUE(decoded);
    // The top row was stored first, so the rows keep their order and each one is mirrored.
    const std::vector<std::vector<Pixel>> rows{{kGreen, kRed}, {kWhite, kBlue}};
    expectPixelsEqual(decoded->picture,
                      makePicture(2, 2, 3, [&](std::int32_t x, std::int32_t y) { return rows[y][x]; }));
}

TEST(PictureTga, RunsCrossRowsAndStopAtTheEnd)
{
    // A packet byte with the high bit set is a run and one without it is a literal stretch; the
    // low seven bits hold the count minus one. So 0x83 is a run of 4 and 0x01 stands for 2
    // literals. These fill all 3 * 2 pixels, and the last run must neither write past the end nor
    // make the decode fail.
    ByteVector tga = tgaHeader(10, 3, 2, 0x20);
    tga.insert(tga.end(), {0x83, 0, 0, 255});             // 4 red: a whole row and one more
    tga.insert(tga.end(), {0x01, 0, 255, 0, 255, 0, 0});  // green, blue
    tga.insert(tga.end(), {0x85, 255, 255, 255});         // 6 white, of which none is left to fill
    const auto decoded = decode(tga);
    ASSERT_TRUE(decoded);
    const std::vector<std::vector<Pixel>> rows{{kRed, kRed, kRed}, {kRed, kGreen, kBlue}};
    expectPixelsEqual(decoded->picture,
                      makePicture(3, 2, 3, [&](std::int32_t x, std::int32_t y) { return rows[y][x]; }));
}

// ---------------------------------------------------------------------------------------------
// JPEG

TEST(PictureJpeg, CmykFollowsTheInkFormula)
{
    const auto decoded = loadPicture(fixturePath("jpeg-cmyk.jpg"));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->picture.channels, 3);
    // ImageMagick reports ink (0 = none); libjpeg delivers this Adobe file's inverted values.
    const ByteVector ink = readFile(fixturePath("jpeg-cmyk.jpg.cmyk"));
    // Four ink bytes stand against three colour bytes per pixel. The check comes before the loop
    // because the loop indexes both buffers by the same pixel number.
    ASSERT_EQ(ink.size(), decoded->picture.pixels.size() / 3 * 4);
    for (std::size_t i = 0; i < ink.size() / 4; ++i) {
        // Ink is turned into light and scaled by what black lets through, with the division
        // rounding down. For C = 55 and K = 51, k is 204 and red must be 200 * 204 / 255 = 160
        // exactly.
        const unsigned k = 255u - ink[i * 4 + 3];
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_EQ(decoded->picture.pixels[i * 3 + c], (255u - ink[i * 4 + c]) * k / 255) << "pixel " << i;
    }
}

// The six blocks of the upright picture: 3 × 2 blocks of 16 pixels.
const Pixel kBlocks[2][3] = {{{0xE0, 0x20, 0x20, 255}, {0x20, 0xC0, 0x20, 255}, {0x20, 0x40, 0xE0, 255}},
                             {{0xF0, 0xF0, 0x40, 255}, {0xF0, 0x40, 0xF0, 255}, {0x40, 0xF0, 0xF0, 255}}};

// The six blocks differ in colour, so a wrong turn or mirroring puts at least one in the wrong
// place, even when the size is right.
void expectUpright(const Picture& picture)
{
    ASSERT_EQ(picture.width, 48);
    ASSERT_EQ(picture.height, 32);
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 3; ++bx) {
            // Samples the middle of each block, (40, 24) for the last one, away from the edges
            // where JPEG compression blends neighbours. The tolerance of 12 allows for the lossy
            // coding.
            const Pixel got = pixelOf(picture, bx * 16 + 8, by * 16 + 8);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], kBlocks[by][bx][c], 12) << "block " << bx << "," << by << " channel " << c;
        }
}

class ExifOrientation : public ::testing::TestWithParam<int> {};

TEST_P(ExifOrientation, PictureComesOutUpright)
{
    const int orientation = GetParam();
    const ByteVector stored = readFixture("jpeg-turned-" + std::to_string(orientation) + ".jpg");
    // Exif data may be in either byte order, and both must lead to the same upright picture.
    for (bool bigEndian : {false, true}) {
        const auto decoded = decode(withExifOrientation(stored, orientation, bigEndian));
        ASSERT_TRUE(decoded);
        // The full size is that of the upright picture as well, not of the stored one, whose sides
        // are swapped for some orientations.
        EXPECT_EQ(decoded->fullSize.width, 48);
        EXPECT_EQ(decoded->fullSize.height, 32);
        expectUpright(decoded->picture);
    }
}

// Range leaves out its end, so this covers orientations 1 to 8.
INSTANTIATE_TEST_SUITE_P(Picture, ExifOrientation, ::testing::Range(1, 9));

TEST(PictureJpeg, WithoutExifThePixelsStayAsStored)
{
    const auto decoded = decode(readFixture("jpeg-turned-6.jpg"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->picture.width, 32);
    EXPECT_EQ(decoded->picture.height, 48);
}

// 9 is the first value past the defined ones. The fixture is stored upright, so ignoring the tag
// and treating it as 1 give the same expected picture.
TEST(PictureJpeg, OrientationOutsideOneToEightIsIgnored)
{
    const auto decoded = decode(withExifOrientation(readFixture("jpeg-turned-1.jpg"), 9, false));
    ASSERT_TRUE(decoded);
    expectUpright(decoded->picture);
}

double meanDifference(const Picture& a, const Picture& b)
{
    // Both pictures must have the same size and channels, since a's length drives the loop, and a
    // must not be empty or the mean divides by zero. The bytes are promoted to int before
    // subtracting, so negative differences survive until abs.
    double total = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        total += std::abs(a.pixels[i] - b.pixels[i]);
    return total / static_cast<double>(a.pixels.size());
}

TEST(PictureJpeg, ReducedScaleDecodeCoversTheFittedSize)
{
    const ByteVector large = readFixture("jpeg-large.jpg");  // 1024 × 768
    // The decoder itself, before the loader fits its output the rest of the way.
    const auto reduced = picture::decodeJpeg(large, fitInto(200, 150, false));
    ASSERT_EQ(reduced.status, picture::DecodeStatus::Decoded);
    // 2/8 is the smallest scale still covering 200 × 150.
    EXPECT_EQ(reduced.picture.width, 256);
    // At 1/8 the picture would be 128 × 96, smaller than the fit on both sides, so 2/8 is needed.
    EXPECT_EQ(reduced.picture.height, 192);
    EXPECT_EQ(reduced.fullSize.width, 1024);
    EXPECT_EQ(reduced.fullSize.height, 768);

    const auto full = decodePicture(large);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->picture.width, 1024);
    // Both ways end at 200 × 150, which makes the buffers comparable byte by byte. The reduced
    // decode may differ from the full one by less than 1.5 levels on average.
    const Picture direct = resizePicture(full->picture, 200, 150);
    const Picture viaReduced = resizePicture(reduced.picture, 200, 150);
    EXPECT_LT(meanDifference(direct, viaReduced), 1.5);
}

TEST(PictureJpeg, ReducedScaleDecodeOfATurnedPicture)
{
    TempTree dir;
    writeFile(dir.path("turned.jpg"), withExifOrientation(readFixture("jpeg-large.jpg"), 6, true));
    const auto reduced = picture::decodeJpeg(readFile(dir.path("turned.jpg")), fitInto(200, 150, false));
    ASSERT_EQ(reduced.status, picture::DecodeStatus::Decoded);
    // Orientation 6 is a quarter turn, so the stored 1024 × 768 is reported with its sides
    // swapped.
    EXPECT_EQ(reduced.fullSize.width, 768);
    EXPECT_EQ(reduced.fullSize.height, 1024);
    // The upright picture fits the box as 112 × 150. At 1/8 it would be 96 × 128 and fall short,
    // so the decoder has to stay at 2/8.
    EXPECT_EQ(reduced.picture.width, 192);
    EXPECT_EQ(reduced.picture.height, 256);
    const auto fitted = loadPicture(dir.path("turned.jpg"), fitInto(200, 150));
    ASSERT_TRUE(fitted);
    // The height is the limit: 768 * 150 / 1024 = 112.5, and the half pixel is dropped.
    EXPECT_EQ(fitted->picture.width, 112);
    EXPECT_EQ(fitted->picture.height, 150);
}

}  // namespace
}  // namespace tavimo
