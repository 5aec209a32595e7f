// The plain PNG rows (own inflater, vector unfiltering) against libpng: for every picture the
// PNG decoder must give what libpng alone gives, the same pixels or the same refusal, on
// pictures made here with every filter type, deflate block kind, zlib level and chunking,
// and on damaged copies of them.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "picture_test_support.h"
#include "picture/adler32.h"
#include "picture/crc32.h"
#include "picture/decoders.h"
#include "picture/inflate.h"
#include "picture/png_image_data.h"
#include "picture/png_unfilter.h"
#include "picture/row_sink.h"

namespace tavimo {
namespace {

using namespace tavimo::testing;
using picture::DecodeResult;
using picture::DecodeStatus;

// --- Making PNG files --------------------------------------------------------------------------

void putBigEndian32(ByteVector& out, std::uint32_t v)
{
    // PNG stores its integers most significant byte first, so the shift runs 24, 16, 8, 0: a width
    // of 300 (0x12C) becomes 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putChunk(ByteVector& out, const char* type, const std::uint8_t* data, std::size_t size)
{
    // The length field counts the data alone; the type and the CRC are left out of it, so a chunk
    // takes size + 12 bytes in the file.
    putBigEndian32(out, static_cast<std::uint32_t>(size));
    // Kept as an offset, not a pointer: the inserts below may reallocate the vector, and the CRC
    // needs the place of the type afterwards.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    // With a size of 0 the range is empty, so IEND may pass a null pointer here.
    out.insert(out.end(), data, data + size);
    // The CRC covers the type and the data but not the length, hence the start at typeAt and the
    // four bytes added to size.
    putBigEndian32(out, static_cast<std::uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(size + 4))));
}

int paeth(int a, int b, int c)
{
    // The distances of a + b - c from a, b and c, with the sum simplified. For a = 10, b = 20, c =
    // 12 they are 8, 2 and 6, so b is chosen.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    // Ties go to a, then b, then c. The order is part of the PNG format: a decoder that breaks
    // ties otherwise would rebuild different pixels.
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The filtered scanlines, each led by its filter type.
ByteVector filterRows(const Picture& picture, const std::vector<std::uint8_t>& filters)
{
    const std::size_t stride = static_cast<std::size_t>(picture.width) * picture.channels;
    const auto bpp = static_cast<std::size_t>(picture.channels);
    ByteVector out;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.pixels.data() + y * stride;
        // The first row has nothing above it; b and c then count as zero, as the format asks.
        const std::uint8_t* up = y > 0 ? row - stride : nullptr;
        const std::uint8_t filter = filters[static_cast<std::size_t>(y)];
        out.push_back(filter);
        for (std::size_t i = 0; i < stride; ++i) {
            // The left neighbour is the same channel of the previous pixel, bpp bytes back, and
            // zero within the first pixel. The values are ints so that a + b for filter 3 does not
            // wrap at 255.
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= bpp ? up[i - bpp] : 0;
            // The prediction uses source pixels, not filtered bytes, because a decoder has the
            // rebuilt neighbours at hand when it undoes the filter. A type outside 1 to 4 predicts
            // zero, which leaves the byte as it is.
            const int predicted = filter == 1   ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? paeth(a, b, c)
                                                : 0;
            // The difference is kept modulo 256: a pixel of 5 with a prediction of 250 gives -245,
            // stored as 11, and 11 + 250 = 261 wraps back to 5.
            out.push_back(static_cast<std::uint8_t>(row[i] - predicted));
        }
    }
    return out;
}

// The tests fill this by position, as in {6, Z_RLE} or {6, Z_DEFAULT_STRATEGY, 15, 37}, so the
// order of the fields must stay as it is.
struct Deflate {
    int level = 6;
    int strategy = Z_DEFAULT_STRATEGY;
    // The base-two logarithm of the match window: 15 gives 32K, 9 gives 512 bytes.
    int windowBits = 15;
    std::size_t flushEvery = 0;  // bytes of input between full flushes (empty stored blocks)
};

ByteVector deflateBytes(const ByteVector& data, const Deflate& how)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, how.level, Z_DEFLATED, how.windowBits, 8, how.strategy), Z_OK);
    // The output space is never refilled, so it must hold the whole stream at once. deflateBound
    // allows for a single finishing call; the second term adds room for the flushes. For 370 bytes
    // flushed every 37 it adds 64 * 24 = 1536 bytes for nine flushes.
    ByteVector out(deflateBound(&z, static_cast<uLong>(data.size())) + 64 * (data.size() / 16 + 1));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    std::size_t at = 0;
    // The body runs at least once, so that empty data still gets its Z_FINISH and becomes a
    // complete stream.
    do {
        // Without flushEvery the whole input is one piece; otherwise the last piece is whatever
        // remains.
        const std::size_t piece = how.flushEvery ? std::min(how.flushEvery, data.size() - at) : data.size() - at;
        // zlib declares next_in without const unless told otherwise, but deflate just reads
        // through it.
        z.next_in = const_cast<std::uint8_t*>(data.data() + at);
        z.avail_in = static_cast<uInt>(piece);
        at += piece;
        // Z_FINISH goes with the last piece and writes the final block and the Adler-32. A full
        // flush before that ends the block on a byte boundary and forgets the match history, so no
        // later match reaches back across it.
        const int flush = at == data.size() ? Z_FINISH : Z_FULL_FLUSH;
        EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
    } while (at < data.size());
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// IDAT chunks of the given sizes in turn (the last size repeats), or one when 0.
ByteVector makePng(const Picture& picture, const ByteVector& zlibStream, std::vector<std::size_t> idatSizes = {0})
{
    ByteVector png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    ByteVector header;
    putBigEndian32(header, static_cast<std::uint32_t>(picture.width));
    putBigEndian32(header, static_cast<std::uint32_t>(picture.height));
    // Bit depth 8, colour type 6 (RGBA) or 2 (RGB), then compression, filter method and
    // interlacing, all 0.
    header.insert(header.end(), {8, static_cast<std::uint8_t>(picture.channels == 4 ? 6 : 2), 0, 0, 0});
    putChunk(png, "IHDR", header.data(), header.size());
    // The zero after the keyword belongs to the chunk, while the one that ends the string literal
    // does not, hence the - 1. That leaves 24 bytes of data, a number the tests below add up to
    // find the first IDAT; changing this text means changing them too.
    const std::uint8_t text[] = "Comment\0made by the test";
    putChunk(png, "tEXt", text, sizeof text - 1);
    std::size_t at = 0;
    // The second condition lets an empty stream in once, so that the file still has an IDAT. Sizes
    // {13, 1, 29} give chunks of 13, 1, 29, 29 and so on until the stream is used up; {5, 0} gives
    // 5 bytes and then all the rest.
    for (std::size_t k = 0; at < zlibStream.size() || at == 0; ++k) {
        std::size_t size = idatSizes[std::min(k, idatSizes.size() - 1)];
        size = size == 0 ? zlibStream.size() - at : std::min(size, zlibStream.size() - at);
        putChunk(png, "IDAT", zlibStream.data() + at, size);
        at += size;
        // Nothing moves `at` forward for an empty stream, so without this the loop would add empty
        // IDATs for ever.
        if (zlibStream.empty())
            break;
    }
    // This chunk is exactly 12 bytes and ends the file. The damage code counts back from the end
    // on that basis.
    putChunk(png, "IEND", nullptr, 0);
    return png;
}

Picture noisyPicture(std::int32_t width, std::int32_t height, std::int32_t channels, std::mt19937& random)
{
    // Smooth gradients with noise and flat runs: every filter and match length gets used.
    std::uniform_int_distribution<int> noise(-6, 6);
    // One pixel in eight on average takes the fixed colour, which breaks the gradients and gives
    // deflate repeated pixels to match.
    std::uniform_int_distribution<int> flat(0, 7);
    return makePicture(width, height, channels, [&](std::int32_t x, std::int32_t y) {
        if (flat(random) == 0)
            return std::array<std::uint8_t, 4>{200, 10, 90, 255};
        // Clamped before the cast, since the gradients leave the byte range in larger pictures: at
        // y = 300 the last channel is 255 - 300 = -45 before noise and becomes 0 instead of
        // wrapping to 211.
        const auto v = [&](int base) { return static_cast<std::uint8_t>(std::clamp(base + noise(random), 0, 255)); };
        return std::array<std::uint8_t, 4>{v(x * 3 + y), v(128 + x - y * 2), v((x * y) & 0xFF), v(255 - y)};
    });
}

std::vector<std::uint8_t> randomFilters(std::int32_t height, std::mt19937& random)
{
    // Types 0 to 4 are the ones PNG defines, so these rows are valid; the invalid type 5 is set by
    // hand in the damage table.
    std::uniform_int_distribution<int> filter(0, 4);
    std::vector<std::uint8_t> filters(static_cast<std::size_t>(height));
    for (auto& f : filters)
        f = static_cast<std::uint8_t>(filter(random));
    return filters;
}

DecodeRequest wholePicture()
{
    return DecodeRequest{};
}

// Both ways agree: the same status, the same refusal, the same pixels.
void expectSameAsLibpng(const ByteVector& png, const DecodeRequest& request, const std::string& what)
{
    const DecodeResult ours = picture::decodePng(png, request);
    const DecodeResult libpng = picture::decodePngThroughLibpng(png, request);
    // ASSERT returns from this helper alone, and the calling test goes on. A differing status
    // makes the comparisons below meaningless, so they are skipped, and both refusal texts go into
    // the message.
    ASSERT_EQ(ours.status, libpng.status) << what << ": " << ours.refusal << " / " << libpng.refusal;
    // These comparisons run for refused files too, so the two results must also agree in what they
    // leave in the picture.
    EXPECT_EQ(ours.code, libpng.code) << what;
    EXPECT_EQ(ours.refusal, libpng.refusal) << what;
    EXPECT_EQ(ours.picture.width, libpng.picture.width) << what;
    EXPECT_EQ(ours.picture.height, libpng.picture.height) << what;
    EXPECT_EQ(ours.picture.channels, libpng.picture.channels) << what;
    // Compared with == inside EXPECT_TRUE, so that a failure reports the label and not the
    // contents of two pixel buffers.
    EXPECT_TRUE(ours.picture.pixels == libpng.picture.pixels) << what;
}

// --- Valid pictures --------------------------------------------------------------------------

// Every width from 1 to 40 and a few odd heights, RGB and RGBA, filters mixed row by row,
// every zlib level and strategy, one IDAT or many small ones: the exact source pixels, as
// libpng gives them.
TEST(PngPlainRows, GeneratedPicturesDecodeToTheirPixels)
{
    // A fixed seed makes a failure repeatable with the same standard library. The draws are shared
    // by all the pictures, so adding one early in the loop changes those after it.
    std::mt19937 random(20);
    const Deflate ways[] = {{0},
                            {1},
                            {2},
                            {3},
                            {4},
                            {5},
                            {6},
                            {7},
                            {8},
                            {9},
                            {6, Z_FILTERED},
                            {6, Z_HUFFMAN_ONLY},
                            {6, Z_RLE},
                            {6, Z_FIXED},
                            {9, Z_FIXED},
                            {6, Z_DEFAULT_STRATEGY, 9},
                            {6, Z_DEFAULT_STRATEGY, 12},
                            {6, Z_DEFAULT_STRATEGY, 15, 37}};
    int checked = 0;
    for (std::int32_t width = 1; width <= 40; ++width) {
        for (const std::int32_t channels : {3, 4}) {
            // Heights run from 1 to 13 and vary with the width: width 1 with 3 channels gives 1 +
            // 10 % 13 = 11.
            const std::int32_t height = 1 + (width * 7 + channels) % 13;
            const Picture source = noisyPicture(width, height, channels, random);
            const ByteVector filtered = filterRows(source, randomFilters(height, random));
            // width + channels takes each value from 4 to 44, so the remainder by 18 reaches each
            // entry of the table.
            const Deflate& how = ways[static_cast<std::size_t>(width + channels) % std::size(ways)];
            const ByteVector stream = deflateBytes(filtered, how);
            for (const std::vector<std::size_t>& chunks :
                 {std::vector<std::size_t>{0}, {1}, {5, 0}, {0, 0}, {13, 1, 29}}) {
                const ByteVector png = makePng(source, stream, chunks);
                const std::string what = std::to_string(width) + "x" + std::to_string(height) + "x" +
                                         std::to_string(channels) + " level " + std::to_string(how.level) +
                                         " strategy " + std::to_string(how.strategy);
                // Checked against the source as well as against libpng: agreement between the two
                // decoders alone would not show that the file carries the intended pixels.
                const DecodeResult ours = picture::decodePng(png, wholePicture());
                ASSERT_EQ(ours.status, DecodeStatus::Decoded) << what << ": " << ours.refusal;
                EXPECT_TRUE(ours.picture.pixels == source.pixels) << what;
                expectSameAsLibpng(png, wholePicture(), what);
                ++checked;
            }
        }
    }
    // 40 widths, 2 channel counts and 5 chunkings. The count fails if a change to the loops
    // quietly drops some of them.
    EXPECT_EQ(checked, 400);
}

// Larger pictures cross the piece buffer many times, one of them with rows longer than the
// whole match window; reduced while decoding they go through the sink's reused batch.
TEST(PngPlainRows, LargePicturesAcrossPiecesAndReducedWhileDecoding)
{
    std::mt19937 random(21);
    struct Case {
        std::int32_t width, height, channels;
        Deflate how;
    };
    // The 12000 pixel rows take 36000 bytes, more than the 32768 byte window, so a match can't
    // reach the same place in the row above. Level 0 makes stored blocks, and Z_RLE limits matches
    // to distance 1.
    for (const Case& c : {Case{300, 311, 4, {6}}, Case{513, 257, 3, {1}}, Case{12000, 9, 3, {9}},
                          Case{700, 150, 4, {0}}, Case{640, 480, 3, {6, Z_RLE}}}) {
        const Picture source = noisyPicture(c.width, c.height, c.channels, random);
        const ByteVector png =
            makePng(source, deflateBytes(filterRows(source, randomFilters(c.height, random)), c.how), {8192});
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        const DecodeResult whole = picture::decodePng(png, wholePicture());
        ASSERT_EQ(whole.status, DecodeStatus::Decoded) << what;
        EXPECT_TRUE(whole.picture.pixels == source.pixels) << what;
        expectSameAsLibpng(png, fitInto(97, 61), what + " fitted");
        expectSameAsLibpng(png, fitInto(97, 61, false), what + " fitted after decoding");
    }
}

// --- Damaged pictures --------------------------------------------------------------------------

ByteVector withCrcsRepaired(ByteVector png)
{
    // Starts after the signature and steps from chunk to chunk. The condition guarantees the 12
    // bytes of length, type and CRC, so the subtraction below can't go under zero.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                                     std::uint32_t{png[at + 2]} << 8 | png[at + 3];
        // A damaged length may point past the end of the file. The walk stops there, because no
        // later chunk can be found, and leaves the rest unrepaired.
        if (length > png.size() - at - 12)
            break;
        // Skips the four length bytes and takes in the type, as putChunk does. A damaged length
        // that still fits puts the repaired CRC where a reader that follows the length will look
        // for it.
        const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + at + 4, length + 4));
        for (int i = 0; i < 4; ++i)
            png[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at += length + 12;
    }
    return png;
}

struct Damage {
    // Also becomes part of the test's name, so it must be unique in the table and hold letters,
    // digits and underscores alone.
    const char* name;
    // Takes the sound zlib stream and its picture and gives a whole PNG file. Being a plain
    // function pointer, it accepts lambdas without captures.
    ByteVector (*make)(const ByteVector& stream, const Picture& source);
};

ByteVector withByte(ByteVector bytes, std::size_t at, std::uint8_t value)
{
    // at() throws for a position outside the stream, so a wrong offset in the table shows up at
    // once. The vector is a copy, and the caller's stream stays sound.
    bytes.at(at) = value;
    return bytes;
}

ByteVector filteredOf(const Picture& source)
{
    // Each row gets filter 4, the one that depends on the left, upper and upper left neighbours.
    return filterRows(source, std::vector<std::uint8_t>(static_cast<std::size_t>(source.height), 4));
}

// The three cuts remove the whole Adler-32 (4 bytes), half of it (2), and the Adler-32 with the
// last 36 bytes of deflate data (40). Entries that ignore the stream change the filtered rows and
// compress them again, so that the zlib checks pass and the rows themselves are at fault.
const Damage kDamages[] = {
    {"StreamCutBeforeTrailer",
     [](const ByteVector& s, const Picture& p) { return makePng(p, ByteVector(s.begin(), s.end() - 4)); }},
    {"StreamCutInTrailer",
     [](const ByteVector& s, const Picture& p) { return makePng(p, ByteVector(s.begin(), s.end() - 2)); }},
    {"StreamCutInData",
     [](const ByteVector& s, const Picture& p) { return makePng(p, ByteVector(s.begin(), s.end() - 40)); }},
    {"BytesAfterTheStream",
     [](const ByteVector& s, const Picture& p) {
         ByteVector longer = s;
         longer.insert(longer.end(), {1, 2, 3, 4, 5});
         // IDATs of 7 bytes spread the stream over many chunks, so the extra bytes come after many
         // chunk boundaries.
         return makePng(p, longer, {7});
     }},
    {"PresetDictionaryFlag",
     [](const ByteVector& s, const Picture& p) {
         // Bit 5 of the second header byte announces a preset dictionary. Setting it adds 32 to
         // the header, so its remainder by 31 moves from 0 to 1 as well.
         return makePng(p, withByte(s, 1, static_cast<std::uint8_t>(s[1] ^ 0x20)));
     }},
    {"HeaderCheckWrong",
     [](const ByteVector& s, const Picture& p) {
         // At level 6 the header is 78 9C, a multiple of 31. Adding 1 gives 9D, which breaks that
         // check and leaves the dictionary bit clear.
         return makePng(p, withByte(s, 1, static_cast<std::uint8_t>(s[1] + 1)));
     }},
    {"WindowOver32K",
     [](const ByteVector& s, const Picture& p) {
         // The low four bits still say deflate; the high four bits ask for a window of 2^(8 + 8) =
         // 64K, twice what zlib allows.
         ByteVector bad = withByte(s, 0, 0x88);
         // Recomputes the low five bits so that the header is a multiple of 31 again and the
         // window size is its one error. With 9C the kept bits are 80: 0x8880 leaves 7, so 24 is
         // added, and 0x8898 = 34968 = 31 * 1128. The outer % 31 gives 0, not 31, when nothing is
         // needed.
         bad[1] = static_cast<std::uint8_t>((bad[1] & 0xE0) + (31 - ((0x88 << 8 | (bad[1] & 0xE0)) % 31)) % 31);
         return makePng(p, bad);
     }},
    {"TrailerChecksumWrong",
     [](const ByteVector& s, const Picture& p) {
         return makePng(p, withByte(s, s.size() - 1, static_cast<std::uint8_t>(~s.back())));
     }},
    {"FilterTypeFive",
     [](const ByteVector&, const Picture& p) {
         ByteVector filtered = filteredOf(p);
         // Dividing and multiplying by the row length rounds down to the start of a row, where the
         // filter type stands. With 181 byte rows and 31 of them, 5611 / 2 = 2805 falls in row 15,
         // which starts at 2715.
         filtered[filtered.size() / 2 / (p.width * p.channels + 1) * (p.width * p.channels + 1)] = 5;
         return makePng(p, deflateBytes(filtered, {6}));
     }},
    {"OneRowTooFew",
     [](const ByteVector&, const Picture& p) {
         ByteVector filtered = filteredOf(p);
         // The header still announces the full height, so the stream ends soundly, checksum
         // included, while one row is missing.
         filtered.resize(filtered.size() - (p.width * p.channels + 1));
         return makePng(p, deflateBytes(filtered, {6}));
     }},
    {"OneRowTooMany",
     [](const ByteVector&, const Picture& p) {
         ByteVector filtered = filteredOf(p);
         // The extra row is itself valid, filter 0 and zero bytes, so it is wrong just by being
         // more than the height allows.
         filtered.insert(filtered.end(), static_cast<std::size_t>(p.width * p.channels + 1), 0);
         return makePng(p, deflateBytes(filtered, {6}));
     }},
    {"OneByteTooMany",
     [](const ByteVector&, const Picture& p) {
         ByteVector filtered = filteredOf(p);
         filtered.push_back(0);
         return makePng(p, deflateBytes(filtered, {6}));
     }},
    {"IdatCrcWrong",
     [](const ByteVector& s, const Picture& p) {
         ByteVector png = makePng(p, s, {64});
         png[png.size() - 12 - 1] ^= 1;  // the last IDAT's CRC
         return png;
     }},
    {"EmptyIdatsOnly", [](const ByteVector&, const Picture& p) { return makePng(p, ByteVector{}); }},
};

class PngDamaged : public ::testing::TestWithParam<Damage> {};

TEST_P(PngDamaged, DecidedAsLibpngDecides)
{
    // Seeded anew for each entry, so all the damages start from the same picture and stream.
    std::mt19937 random(22);
    const Picture source = noisyPicture(45, 31, 4, random);
    const ByteVector stream = deflateBytes(filteredOf(source), {6});
    const ByteVector png = GetParam().make(stream, source);
    expectSameAsLibpng(png, wholePicture(), GetParam().name);
    expectSameAsLibpng(png, fitInto(20, 20), std::string(GetParam().name) + " fitted");
}

INSTANTIATE_TEST_SUITE_P(Picture, PngDamaged, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& param) { return std::string(param.param.name); });

// Random damage inside the compressed data (chunk CRCs repaired, so that the inflater meets
// it) and files cut at random lengths: whatever the outcome, both ways reach the same one.
TEST(PngPlainRows, RandomDamageDecidedAsLibpngDecides)
{
    std::mt19937 random(23);
    // Counted by libpng's result. The checks at the end keep the test from passing when nearly all
    // the damage is refused, or nearly none.
    int decoded = 0;
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        const std::int32_t channels = round % 2 ? 3 : 4;
        const Picture source = noisyPicture(17 + round % 23, 9 + round % 7, channels, random);
        // Levels 0 to 9 in turn; every fifth round asks for the fixed Huffman codes.
        const Deflate how{round % 10, round % 5 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY};
        const ByteVector stream = deflateBytes(filterRows(source, randomFilters(source.height, random)), how);
        ByteVector png = makePng(source, stream, {static_cast<std::size_t>(1 + round % 97)});
        const std::size_t dataStart = 8 + 25 + 12 + 24;  // signature, IHDR, tEXt
        // The first IDAT starts at 69. The upper bound is the last byte before IEND, so flips may
        // hit lengths, types, data and CRCs of the IDATs but leave IHDR, tEXt and IEND whole.
        std::uniform_int_distribution<std::size_t> where(dataStart, png.size() - 13);
        // One round in four is cut instead of altered. At least 69 bytes remain, so the header
        // survives.
        if (round % 4 == 3) {
            png.resize(where(random));
        } else {
            // One to three single-bit flips. One that lands on a CRC byte is usually undone by the
            // repair below, and two on the same bit cancel out, so some files still decode.
            for (int k = 0; k <= round % 3; ++k)
                png[where(random)] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            png = withCrcsRepaired(png);
        }
        expectSameAsLibpng(png, wholePicture(), "round " + std::to_string(round));
        (picture::decodePngThroughLibpng(png, wholePicture()).status == DecodeStatus::Decoded ? decoded : refused)++;
    }
    // Both outcomes are exercised, not only one.
    EXPECT_GT(decoded, 20);
    EXPECT_GT(refused, 20);
}

ByteVector withChunkBeforeEnd(ByteVector png, const char* type, const ByteVector& data)
{
    ByteVector chunk;
    putChunk(chunk, type, data.data(), data.size());
    // Inserts ahead of the 12 bytes of IEND, so the file must end with that chunk and nothing
    // after it.
    png.insert(png.end() - 12, chunk.begin(), chunk.end());
    return png;
}

// Where libpng's releases differ (1.6.39 lets a wrong Adler-32 pass once it has every row,
// 1.6.48 refuses it), the plain rows give no answer of their own: they leave the file to libpng.
TEST(PngPlainRows, LeaveEveryDoubtfulStreamEndToLibpng)
{
    std::mt19937 random(27);
    const Picture source = noisyPicture(45, 31, 3, random);
    const ByteVector stream = deflateBytes(filteredOf(source), {6});
    const ByteVector sound = makePng(source, stream, {64});
    // Runs the plain row reader alone, past the fallback to libpng that decodePng would take. Each
    // call gets a fresh sink, since a refused stream may already have delivered rows to it.
    const auto readByPlainRows = [&](const ByteVector& png) {
        picture::RowSink sink;
        const PictureSize size{source.width, source.height};
        // EXPECT, not ASSERT: the lambda returns a bool, and ASSERT needs a function that returns
        // nothing.
        EXPECT_TRUE(sink.begin(size, 3, size, wholePicture()));
        const std::size_t firstIdat = 8 + 25 + 12 + 24;  // signature, IHDR, tEXt
        return picture::readPlainImageData(png, firstIdat, {source.width, source.height, 3}, sink);
    };
    // The sound file has to be accepted first; otherwise a reader that refuses everything would
    // pass the checks below.
    ASSERT_TRUE(readByPlainRows(sound));
    ByteVector longer = stream;
    longer.push_back(0);
    ByteVector badCrcIdat = withChunkBeforeEnd(sound, "IDAT", ByteVector{1, 2});
    // Counting back over the 12 bytes of IEND, this is the last CRC byte of the IDAT just
    // inserted.
    badCrcIdat[badCrcIdat.size() - 13] ^= 1;
    const std::pair<const char*, ByteVector> doubtful[] = {
        {"a wrong Adler-32",
         makePng(source, withByte(stream, stream.size() - 1, static_cast<std::uint8_t>(~stream.back())))},
        {"a byte after the stream in its last IDAT", makePng(source, longer, {64})},
        {"an empty IDAT after the stream", withChunkBeforeEnd(sound, "IDAT", {})},
        {"an IDAT with a wrong CRC after the stream", badCrcIdat},
    };
    for (const auto& [what, png] : doubtful) {
        // Two things are asked of each file: the plain reader declines it, and the whole decoder
        // still ends where libpng ends.
        EXPECT_FALSE(readByPlainRows(png)) << what;
        expectSameAsLibpng(png, wholePicture(), what);
    }
}

// --- The parts ---------------------------------------------------------------------------------

// Every kernel this machine runs undoes every filter as the plain code does.
TEST(PngUnfilter, EveryKernelMatchesThePlainOne)
{
    std::mt19937 random(24);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const auto kind : {picture::UnfilterKernels::Sse2, picture::UnfilterKernels::Avx2}) {
        const picture::UnfilterRow kernels = picture::unfilterRowKernels(kind);
        // No kernel is returned for a kind that can't be used here, so that kind is skipped and
        // the test still passes.
        if (!kernels)
            continue;
        // Rows of 3 to 280 bytes fall below, on and between multiples of 16 and 32, so both the
        // vector loops and the handling of leftover bytes are reached.
        for (const std::size_t pixelBytes : {3u, 4u})
            for (std::size_t pixels = 1; pixels <= 70; ++pixels)
                for (std::uint8_t filter = 0; filter < picture::kPngFilterTypes; ++filter) {
                    const std::size_t bytes = pixels * pixelBytes;
                    // The outputs hold one byte more than the row, set to 0xEE. As whole buffers
                    // are compared, a kernel that writes one byte past the row fails.
                    ByteVector filtered(bytes), previous(bytes), plain(bytes + 1, 0xEE), fast(bytes + 1, 0xEE);
                    for (std::size_t i = 0; i < bytes; ++i) {
                        // Random bytes will do as filtered data: the filters work modulo 256, so
                        // any value is valid.
                        filtered[i] = static_cast<std::uint8_t>(byte(random));
                        previous[i] = static_cast<std::uint8_t>(byte(random));
                    }
                    picture::unfilterRowPlain(filter, filtered.data(), previous.data(), plain.data(), bytes,
                                              pixelBytes);
                    kernels(filter, filtered.data(), previous.data(), fast.data(), bytes, pixelBytes);
                    ASSERT_TRUE(plain == fast) << "filter " << int{filter} << ", " << pixels << " pixels of "
                                               << pixelBytes << " bytes, kernels " << static_cast<int>(kind);
                }
    }
}

// Two rows unfiltered together give what the plain code gives row after row.
TEST(PngUnfilter, EveryPairKernelMatchesThePlainOne)
{
    std::mt19937 random(25);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const auto kind : {picture::UnfilterKernels::Sse2, picture::UnfilterKernels::Avx2}) {
        const picture::UnfilterRowPair kernels = picture::unfilterRowPairKernels(kind);
        if (!kernels)
            continue;
        for (const std::size_t pixelBytes : {3u, 4u})
            for (std::size_t pixels = 1; pixels <= 40; ++pixels)
                for (std::uint8_t filter = 0; filter < picture::kPngFilterTypes; ++filter) {
                    const std::size_t bytes = pixels * pixelBytes;
                    ByteVector first(bytes), second(bytes), previous(bytes);
                    for (std::size_t i = 0; i < bytes; ++i) {
                        first[i] = static_cast<std::uint8_t>(byte(random));
                        second[i] = static_cast<std::uint8_t>(byte(random));
                        previous[i] = static_cast<std::uint8_t>(byte(random));
                    }
                    // Both rows in one buffer with a guard byte after each, as in a batch.
                    ByteVector plain(2 * (bytes + 1), 0xEE), fast(2 * (bytes + 1), 0xEE);
                    // One filter type serves both rows. With 5 pixels of 3 bytes the first row
                    // takes 0 to 14, its guard is 15, the second row takes 16 to 30 and its guard
                    // is 31; a kernel that runs past the first row is caught before the second row
                    // hides it.
                    picture::unfilterRowPairPlain(filter, first.data(), second.data(), previous.data(), plain.data(),
                                                  plain.data() + bytes + 1, bytes, pixelBytes);
                    kernels(filter, first.data(), second.data(), previous.data(), fast.data(), fast.data() + bytes + 1,
                            bytes, pixelBytes);
                    ASSERT_TRUE(plain == fast) << "filter " << int{filter} << ", " << pixels << " pixels of "
                                               << pixelBytes << " bytes, kernels " << static_cast<int>(kind);
                }
    }
}

// The folding CRC gives zlib's CRC at every length around its block sizes and alignment.
TEST(Crc32, EqualsZlibs)
{
    std::mt19937 random(26);
    ByteVector bytes(70000);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    // The offsets shift the start against the vector alignment, and size 0 checks that an empty
    // range gives zlib's starting value.
    for (std::size_t offset = 0; offset < 3; ++offset)
        for (std::size_t size = 0; size <= 300; ++size)
            ASSERT_EQ(picture::crc32Of(bytes.data() + offset, size), crc32_z(0, bytes.data() + offset, size))
                << size << " bytes at " << offset;
    EXPECT_EQ(picture::crc32Of(bytes.data() + 1, bytes.size() - 1), crc32_z(0, bytes.data() + 1, bytes.size() - 1));
}

// Every Adler-32 kernel this machine runs gives zlib's at every length around its block and
// round sizes, from any start, and on bytes of 255 only, whose sums come nearest to overflowing.
TEST(Adler32, EveryKernelEqualsZlibs)
{
    std::mt19937 random(28);
    ByteVector bytes(70000);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    // 255 is the largest byte, so these sums grow fastest and show a reduction that comes too
    // late.
    const ByteVector full(70000, 255);
    const ByteVector& noisy = bytes;
    using picture::Adler32Kernels;
    for (const auto kind : {Adler32Kernels::Plain, Adler32Kernels::Sse2, Adler32Kernels::Avx2}) {
        // A call with no bytes just asks whether the kernel can run: a false result skips the kind
        // before any comparison.
        std::uint32_t probe = 1;
        if (!picture::adler32With(kind, probe, bytes.data(), 0))
            continue;
        // The start 0xFFF0FFF0 holds 65520 in both halves, the largest value below the modulus
        // 65521. From there 5552 bytes of 255 are the most that 32-bit sums can take without a
        // reduction: the second sum reaches 4294690200, and one byte more would pass 2^32.
        for (const ByteVector* data : {&noisy, &full})
            for (const std::uint32_t start : {1u, 0xFFF0FFF0u})
                for (const std::size_t size :
                     {0u, 1u, 15u, 16u, 17u, 2047u, 2048u, 2049u, 4095u, 4096u, 4127u, 5552u, 5553u, 70000u}) {
                    std::uint32_t adler = start;
                    picture::adler32With(kind, adler, data->data(), size);
                    ASSERT_EQ(adler, adler32_z(start, data->data(), size))
                        << size << " bytes from " << start << ", kernels " << static_cast<int>(kind);
                }
        // Starts one byte into the buffer, so short lengths are also tried on unaligned data.
        for (std::size_t size = 0; size <= 300; ++size) {
            std::uint32_t adler = 1;
            picture::adler32With(kind, adler, bytes.data() + 1, size);
            ASSERT_EQ(adler, adler32_z(1, bytes.data() + 1, size)) << size << ", kernels " << static_cast<int>(kind);
        }
    }
    EXPECT_EQ(picture::adler32Of(1, bytes.data(), bytes.size()), adler32_z(1, bytes.data(), bytes.size()));
}

struct InflateOutcome {
    // True when the stream was inflated to its end. When it is false, bytes still holds what came
    // out before the failure.
    bool ok = false;
    ByteVector bytes;
};

InflateOutcome inflateZlib(const ByteVector& stream, bool checkTrailer = true)
{
    // The zeroed struct selects zlib's own allocation functions and an empty input, which
    // inflateInit expects to find set.
    z_stream z{};
    inflateInit(&z);
    // Must follow inflateInit, which creates the state it changes. With 0 a wrong Adler-32 is let
    // through, as withAdlerOfItsOutput needs.
    inflateValidate(&z, checkTrailer ? 1 : 0);
    ByteVector buffer(1 << 16);
    z.next_in = const_cast<std::uint8_t*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    // One call has to do it all: a stream that yields more than the 64K buffer does not reach
    // Z_STREAM_END and counts as failed.
    const int status = inflate(&z, Z_FINISH);
    buffer.resize(z.total_out);
    inflateEnd(&z);
    return {status == Z_STREAM_END, buffer};
}

// The stream with the Adler-32 of what zlib inflates from it in place of its last four bytes.
ByteVector withAdlerOfItsOutput(ByteVector stream)
{
    // The checksum must be off here, because the trailer still holds zeros. For a stream with a
    // bad code this gives the output up to that code; the new trailer does not make such a stream
    // valid.
    const ByteVector output = inflateZlib(stream, false).bytes;
    const auto adler = static_cast<std::uint32_t>(adler32(1, output.data(), static_cast<uInt>(output.size())));
    for (int i = 0; i < 4; ++i)
        stream[stream.size() - 4 + i] = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
    return stream;
}

// A tiny deflate writer for streams zlib's own deflate never makes.
class BitWriter {
public:
    void bits(std::uint32_t value, unsigned count)
    {
        // Deflate fills each byte from its least significant bit: bits(1, 1) followed by bits(2,
        // 2) sets bits 0 and 2, giving the byte 5.
        for (unsigned i = 0; i < count; ++i) {
            // Zero means that there is no byte yet or that the last one is full, so a new byte is
            // added just when a bit needs it.
            if (used_ == 0)
                bytes_.push_back(0);
            bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << used_);
            used_ = (used_ + 1) % 8;
        }
    }
    // A Huffman code, most significant bit first.
    void code(std::uint32_t value, unsigned count)
    {
        // Huffman codes go in the opposite bit order from other fields, so the bits are sent
        // singly from the top: code(2, 2) writes 1, then 0. The test happens before the decrement,
        // which keeps the unsigned counter from wrapping inside the loop.
        for (unsigned i = count; i-- > 0;)
            bits((value >> i) & 1, 1);
    }
    ByteVector zlib()
    {
        ByteVector out(bytes_.size() + 6, 0);  // header, data, Adler-32 left zero
        // 78 01 is a valid header: deflate, a 32K window, no dictionary, and 0x7801 = 30721 = 31 *
        // 991.
        out[0] = 0x78;
        out[1] = 0x01;
        std::copy(bytes_.begin(), bytes_.end(), out.begin() + 2);
        return out;
    }

private:
    ByteVector bytes_;
    // Bits already taken in the last byte, 0 to 7.
    unsigned used_ = 0;
};

// One dynamic block: literals 'a' and 'b' and end-of-block on 2-bit codes, length 3 on a 2-bit
// code too, and a distance code of a single one-bit code (zlib takes that incomplete code).
// Without the length code the literal/length code is incomplete, which zlib refuses.
ByteVector singleDistanceCodeStream(unsigned distanceSymbol, bool useUnusedCodeword, bool withLengthCode = true)
{
    BitWriter w;
    w.bits(1, 1);               // final
    w.bits(2, 2);               // dynamic
    w.bits(1, 5);               // 258 literal/length codes
    w.bits(distanceSymbol, 5);  // distanceSymbol + 1 distance codes
    w.bits(14, 4);              // 18 code-length codes: up to the one for length 1
    // Code-length code: symbols 0, 1 and 2 on 2 bits, 18 on 2 bits; others unused.
    const unsigned order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    // Four codes of 2 bits fill the code exactly, so the code-length code itself is complete in
    // each variant.
    for (const unsigned symbol : order)
        w.bits(symbol == 0 || symbol == 1 || symbol == 2 || symbol == 18 ? 2 : 0, 3);
    // Canonical 2-bit codes, by symbol: 0 -> 00, 1 -> 01, 2 -> 10, 18 -> 11.
    const auto zeros = [&](unsigned n) {
        // Symbol 18 stands for 11 to 138 zeros, with the count less 11 in seven bits. The 97 zeros
        // before 'a' are one run; the 157 between 'b' and 256 become 138 and 19. Fewer than 11 are
        // written one by one.
        while (n >= 11) {
            const unsigned run = std::min(n, 138u);
            w.code(3, 2);
            w.bits(run - 11, 7);
            n -= run;
        }
        for (; n > 0; --n)
            w.code(0, 2);
    };
    // The literal/length and distance lengths form one sequence, so the order of these calls
    // decides which symbol gets which length. 97 + 2 + 157 + 2 makes the 258 announced above.
    zeros('a');
    w.code(2, 2);  // 'a': 2
    w.code(2, 2);  // 'b': 2
    zeros(256 - 'b' - 1);
    w.code(2, 2);                       // 256: 2
    w.code(withLengthCode ? 2 : 0, 2);  // 257 (length 3): 2 -> the four codes fill the code
    zeros(distanceSymbol);
    w.code(1, 2);  // the one distance code: 1 bit
    // Data: a b <length 3, distance> end. Codes: 'a' 00, 'b' 01, 256 10, 257 11.
    w.code(0, 2);
    w.code(1, 2);
    if (withLengthCode) {
        w.code(3, 2);
        // The single distance code is 0, and 1 belongs to no symbol. No extra bits follow, which
        // is right for distance symbols 0 to 3 alone; a larger one would need them written here.
        w.code(useUnusedCodeword ? 1 : 0, 1);
    }
    w.code(2, 2);
    return withAdlerOfItsOutput(w.zlib());
}

InflateOutcome inflateOurs(const ByteVector& stream)
{
    picture::ZlibInflater inflater;
    const picture::InflateInput input{stream.data(), stream.size()};
    inflater.begin({&input, 1});
    ByteVector buffer(1 << 16);
    // run takes this pointer by reference and moves it on, so its distance from the start of the
    // buffer is the number of bytes produced.
    std::uint8_t* out = buffer.data();
    const auto status = inflater.run(out, buffer.data() + buffer.size());
    buffer.resize(static_cast<std::size_t>(out - buffer.data()));
    return {status == picture::ZlibInflater::Status::Ended, buffer};
}

TEST(ZlibInflater, TakesTheIncompleteCodesZlibTakes)
{
    // These stand for distances 1, 2 and 4. Just two bytes precede the match, so distance 4
    // reaches before the start of the output and is refused; the bytes are therefore compared only
    // when zlib accepts the stream.
    for (const unsigned distanceSymbol : {0u, 1u, 3u}) {
        const ByteVector stream = singleDistanceCodeStream(distanceSymbol, false);
        const InflateOutcome zlib = inflateZlib(stream);
        const InflateOutcome ours = inflateOurs(stream);
        EXPECT_EQ(zlib.ok, ours.ok) << "distance symbol " << distanceSymbol;
        if (zlib.ok) {
            EXPECT_TRUE(zlib.bytes == ours.bytes) << "distance symbol " << distanceSymbol;
        }
    }
    // Distance 1 back: "ab" then "bbb".
    const ByteVector repeated = inflateOurs(singleDistanceCodeStream(0, false)).bytes;
    // The match overlaps its own output: each copied 'b' is the source of the next, so a copy that
    // read all three bytes beforehand would go wrong.
    EXPECT_EQ(std::string(repeated.begin(), repeated.end()), "abbbb");
    // The codeword the incomplete code leaves unused is refused, as zlib refuses it.
    EXPECT_FALSE(inflateZlib(singleDistanceCodeStream(0, true)).ok);
    EXPECT_FALSE(inflateOurs(singleDistanceCodeStream(0, true)).ok);
    // An incomplete literal/length code of more than one codeword is refused by both.
    EXPECT_FALSE(inflateZlib(singleDistanceCodeStream(0, false, false)).ok);
    // Without the length code, three 2-bit codes fill only three quarters of the literal/length
    // code.
    EXPECT_FALSE(inflateOurs(singleDistanceCodeStream(0, false, false)).ok);
}

}  // namespace
}  // namespace tavimo
