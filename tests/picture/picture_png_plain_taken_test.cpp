// The own PNG path takes every plain RGB and RGBA picture that zlib compressed, whatever zlib's
// settings and however the stream is cut into IDAT chunks: a decline would silently hand the
// commonest pictures to libpng's slower rows, and no pixel would show it.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture/png_image_data.h"
#include "picture/row_sink.h"
#include "picture_test_support.h"

namespace tavimo {
namespace {

using namespace tavimo::testing;

// Flat runs (long matches), a one-pixel pattern (matches at a pixel's distance), and noise
// (literals), in bands, so that every kind of symbol turns up.
Picture bandedPicture(std::int32_t width, std::int32_t height, std::int32_t channels)
{
    std::uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(seed >> 24);
    };
    return makePicture(width, height, channels, [&](std::int32_t x, std::int32_t y) -> std::array<std::uint8_t, 4> {
        switch (y / 5 % 3) {
        case 0: return {static_cast<std::uint8_t>(y), 40, 200, 255};
        case 1: return {static_cast<std::uint8_t>(x % 2 * 255), static_cast<std::uint8_t>(x * 3), 7, 128};
        default: return {noise(), noise(), noise(), noise()};
        }
    });
}

// The scanlines, row y with filter type y % 5, so that every filter is used.
std::vector<std::uint8_t> filteredRows(const Picture& picture)
{
    const auto bpp = static_cast<std::size_t>(picture.channels);
    const std::size_t stride = static_cast<std::size_t>(picture.width) * bpp;
    std::vector<std::uint8_t> out;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * stride;
        const auto filter = static_cast<std::uint8_t>(y % 5);
        out.push_back(filter);
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = y > 0 ? row[i - stride] : 0;
            const int c = i >= bpp && y > 0 ? row[i - stride - bpp] : 0;
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            const int predicted[] = {0, a, b, (a + b) / 2, paeth};
            out.push_back(static_cast<std::uint8_t>(row[i] - predicted[filter]));
        }
    }
    return out;
}

struct ZlibSettings {
    int level;
    int windowBits;
    int memLevel;
    int strategy;
    bool flushHalfway;  // a full flush in the middle: an empty stored block and a fresh start
};

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& data, const ZlibSettings& settings)
{
    z_stream stream{};
    EXPECT_EQ(
        deflateInit2(&stream, settings.level, Z_DEFLATED, settings.windowBits, settings.memLevel, settings.strategy),
        Z_OK);
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const std::size_t half = settings.flushHalfway ? data.size() / 2 : data.size();
    stream.next_in = const_cast<std::uint8_t*>(data.data());
    stream.avail_in = static_cast<uInt>(half);
    if (settings.flushHalfway) {
        EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
    }
    stream.avail_in += static_cast<uInt>(data.size() - half);
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void putChunk(ByteVector& file, const char* type, const std::uint8_t* data, std::size_t size)
{
    const auto putBigEndian = [&file](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    putBigEndian(static_cast<std::uint32_t>(size));
    const std::size_t typeAt = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data, data + size);
    putBigEndian(static_cast<std::uint32_t>(crc32(0, file.data() + typeAt, static_cast<uInt>(size + 4))));
}

// A PNG file of the stream cut into IDAT chunks of chunkBytes; firstIdat is where the first starts.
ByteVector pngFile(const Picture& picture, const std::vector<std::uint8_t>& stream, std::size_t chunkBytes,
                   std::size_t& firstIdat)
{
    ByteVector file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto w = static_cast<std::uint32_t>(picture.width), h = static_cast<std::uint32_t>(picture.height);
    const std::uint8_t header[13] = {static_cast<std::uint8_t>(w >> 24),
                                     static_cast<std::uint8_t>(w >> 16),
                                     static_cast<std::uint8_t>(w >> 8),
                                     static_cast<std::uint8_t>(w),
                                     static_cast<std::uint8_t>(h >> 24),
                                     static_cast<std::uint8_t>(h >> 16),
                                     static_cast<std::uint8_t>(h >> 8),
                                     static_cast<std::uint8_t>(h),
                                     8,
                                     static_cast<std::uint8_t>(picture.channels == 4 ? 6 : 2),
                                     0,
                                     0,
                                     0};
    putChunk(file, "IHDR", header, sizeof header);
    firstIdat = file.size();
    for (std::size_t at = 0; at < stream.size(); at += chunkBytes)
        putChunk(file, "IDAT", stream.data() + at, std::min(chunkBytes, stream.size() - at));
    putChunk(file, "IEND", nullptr, 0);
    return file;
}

// Whether the own path took the file, and with exactly the picture's pixels.
::testing::AssertionResult takenWhole(const Picture& picture, const ZlibSettings& settings, std::size_t chunkBytes)
{
    std::size_t firstIdat = 0;
    const ByteVector file = pngFile(picture, compress(filteredRows(picture), settings), chunkBytes, firstIdat);
    const picture::PlainPngLayout layout{picture.width, picture.height, picture.channels};
    const PictureSize size{picture.width, picture.height};
    picture::RowSink sink;
    if (!sink.begin(size, picture.channels, size, DecodeRequest{}))
        return ::testing::AssertionFailure() << "no sink";
    if (!picture::readPlainImageData(file, firstIdat, layout, sink))
        return ::testing::AssertionFailure() << "declined";
    if (sink.finish().pixels != picture.pixels)
        return ::testing::AssertionFailure() << "other pixels";
    return ::testing::AssertionSuccess();
}

std::string nameOf(const Picture& picture, const ZlibSettings& s, std::size_t chunkBytes)
{
    return std::to_string(picture.width) + "x" + std::to_string(picture.height) + "x" +
           std::to_string(picture.channels) + " level " + std::to_string(s.level) + " window " +
           std::to_string(s.windowBits) + " memLevel " + std::to_string(s.memLevel) + " strategy " +
           std::to_string(s.strategy) + (s.flushHalfway ? " flushed" : "") + " chunks of " + std::to_string(chunkBytes);
}

constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};

// Small pictures under every setting zlib offers, in chunks of every size down to one byte.
TEST(PlainPngTaken, EveryZlibSettingAndChunking)
{
    const Picture pictures[] = {bandedPicture(37, 23, 3), bandedPicture(29, 31, 4), bandedPicture(1, 1, 3)};
    for (const Picture& picture : pictures)
        for (int level = 0; level <= 9; ++level)
            for (const int strategy : kStrategies)
                for (const int windowBits : {9, 12, 15})
                    for (const int memLevel : {1, 9})
                        for (const std::size_t chunkBytes : {std::size_t{1}, std::size_t{13}, std::size_t{1} << 20}) {
                            const ZlibSettings settings{level, windowBits, memLevel, strategy, level % 2 == 1};
                            EXPECT_TRUE(takenWhole(picture, settings, chunkBytes))
                                << nameOf(picture, settings, chunkBytes);
                        }
}

// Pictures larger than the inflated piece the path keeps, so that the window slides and the
// fast loop runs up to its margins many times over.
TEST(PlainPngTaken, PicturesLargerThanAPiece)
{
    const Picture pictures[] = {bandedPicture(400, 250, 3), bandedPicture(320, 240, 4)};
    for (const Picture& picture : pictures)
        for (const int level : {0, 1, 9})
            for (const int strategy : kStrategies)
                for (const int windowBits : {9, 15})
                    for (const std::size_t chunkBytes : {std::size_t{8192}, std::size_t{1} << 24}) {
                        const ZlibSettings settings{level, windowBits, 8, strategy, false};
                        EXPECT_TRUE(takenWhole(picture, settings, chunkBytes)) << nameOf(picture, settings, chunkBytes);
                    }
}

}  // namespace
}  // namespace tavimo
