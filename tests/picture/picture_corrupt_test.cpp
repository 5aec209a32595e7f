// Every fixture cut short and with bytes changed: the loader must fail cleanly or deliver a
// well-formed picture, never crash, hang or print; a file cut to half its length must fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "picture_test_support.h"
#include "picture/picture.h"

namespace tavimo {
namespace {

using namespace tavimo::testing;

// What is wrong with a decode result; empty when it is a clean failure or a sound picture.
// (Checked after the output capture ends, so that a failure message is not swallowed.)
std::string faultOf(const LoadedPicture& decoded)
{
    if (!decoded)
        return decoded.refusal().empty()                    ? "refused without a reason"
               : decoded.refusalCode() == RefusalCode::None ? "refused without a code"
                                                            : "";
    const Picture& p = decoded->picture;
    if (p.channels != 3 && p.channels != 4)
        return "channels " + std::to_string(p.channels);
    if (p.width <= 0 || p.height <= 0)
        return "size " + std::to_string(p.width) + " x " + std::to_string(p.height);
    if (p.pixels.size() != static_cast<std::size_t>(p.width) * p.height * p.channels)
        return "pixel bytes " + std::to_string(p.pixels.size());
    return {};
}

// Whether the picture is lost when the second half of the file is. Not so for an icon, whose
// chosen first entry lies in the first half, nor always for TIFF: libtiff reads a palette
// picture whose colour map is cut away as grey, and a second page may be all that is lost.
bool needsItsSecondHalf(const std::string& name)
{
    return name.rfind("ico-", 0) != 0 && name.rfind("tiff-", 0) != 0;
}

// Every length up to 256 bytes, then 64 lengths spread over the rest, then the last 8.
std::vector<std::size_t> truncationLengths(std::size_t size)
{
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n < std::min<std::size_t>(size, 256); ++n)
        lengths.push_back(n);
    for (std::size_t k = 1; k < 64; ++k)
        lengths.push_back(size * k / 64);
    for (std::size_t back = 1; back <= 8 && back <= size; ++back)
        lengths.push_back(size - back);
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    return lengths;
}

class DamagedFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedFixture, TruncatedFailsCleanly)
{
    const std::string& name = GetParam();
    const ByteVector bytes = readFixture(name);
    std::vector<std::string> faults;
    OutputCapture capture;
    for (std::size_t length : truncationLengths(bytes.size())) {
        const auto decoded = decodePicture(std::span<const std::uint8_t>(bytes.data(), length));
        if (const std::string fault = faultOf(decoded); !fault.empty())
            faults.push_back("cut to " + std::to_string(length) + ": " + fault);
        if (decoded && length <= bytes.size() / 2 && needsItsSecondHalf(name))
            faults.push_back("cut to " + std::to_string(length) + " still decodes");
    }
    const std::string output = capture.finish();
    EXPECT_EQ(output, "");
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
}

TEST_P(DamagedFixture, ChangedBytesFailCleanly)
{
    const std::string& name = GetParam();
    const ByteVector bytes = readFixture(name);
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(name)));
    std::vector<std::string> faults;
    OutputCapture capture;
    for (int round = 0; round < 300; ++round) {
        ByteVector damaged = bytes;
        // Headers are where the sizes live: half of the changes hit the first 64 bytes.
        const std::size_t span = round % 2 ? damaged.size() : std::min<std::size_t>(64, damaged.size());
        const int changes = 1 + round % 4;
        for (int i = 0; i < changes; ++i) {
            std::uint8_t& b = damaged[random() % span];
            switch (random() % 4) {
            case 0: b = 0xFF; break;
            case 1: b = 0x00; break;
            case 2: b ^= 0x80; break;
            default: b = static_cast<std::uint8_t>(b + 1); break;
            }
        }
        if (const std::string fault = faultOf(decodePicture(damaged)); !fault.empty())
            faults.push_back("round " + std::to_string(round) + ": " + fault);
    }
    const std::string output = capture.finish();
    EXPECT_EQ(output, "");
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
}

// ---------------------------------------------------------------------------------------------
// Headers claiming pictures far larger than their data: each must fail, and fail at once,
// not after filling a gigabyte.

ByteVector withBigEndian32(ByteVector bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    return bytes;
}

ByteVector withLittleEndian(ByteVector bytes, std::size_t offset, std::uint32_t value, int length)
{
    for (int i = 0; i < length; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t length)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

ByteVector pngClaiming(std::uint32_t side)
{
    ByteVector png = withBigEndian32(withBigEndian32(readFixture("png-rgb.png"), 16, side), 20, side);
    return withBigEndian32(png, 29, crc32(&png[12], 17));  // IHDR's type and data
}

ByteVector jpegClaiming(const std::string& name, std::uint16_t side)
{
    ByteVector jpeg = readFixture(name);
    for (std::size_t i = 2; i + 9 < jpeg.size();) {
        const std::uint8_t marker = jpeg[i + 1];
        if (marker == 0xC0 || marker == 0xC2) {
            jpeg[i + 5] = jpeg[i + 7] = static_cast<std::uint8_t>(side >> 8);
            jpeg[i + 6] = jpeg[i + 8] = static_cast<std::uint8_t>(side);
            break;
        }
        i += 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
    }
    return jpeg;
}

ByteVector tiffClaiming(std::uint16_t side)
{
    ByteVector tiff = readFixture("tiff-none.tif");
    tiff = withLittleEndian(tiff, tiffTagValueOffset(tiff, 256), side, 2);
    return withLittleEndian(tiff, tiffTagValueOffset(tiff, 257), side, 2);
}

ByteVector codestreamClaiming(std::uint32_t side)
{
    ByteVector j2k = readFixture("j2k-rgb.j2k");
    for (std::size_t offset : {8, 12, 24, 28})  // image and tile sides in SIZ
        j2k = withBigEndian32(j2k, offset, side);
    return j2k;
}

struct HugeClaim {
    const char* name;
    std::function<ByteVector()> bytes;
};

void PrintTo(const HugeClaim& c, std::ostream* os)
{
    *os << c.name;
}

const HugeClaim kHugeClaims[] = {
    {"Bmp16000Square",
     [] { return withLittleEndian(withLittleEndian(readFixture("bmp-24bit.bmp"), 18, 16000, 4), 22, 16000, 4); }},
    {"BmpInt32MaxSides",
     [] {
         return withLittleEndian(withLittleEndian(readFixture("bmp-24bit.bmp"), 18, 0x7FFFFFFF, 4), 22, 0x7FFFFFFF, 4);
     }},
    {"Tga16000Square",
     [] { return withLittleEndian(withLittleEndian(readFixture("tga-24.tga"), 12, 16000, 2), 14, 16000, 2); }},
    {"TgaRle16000Square",
     [] { return withLittleEndian(withLittleEndian(readFixture("tga-24-rle.tga"), 12, 16000, 2), 14, 16000, 2); }},
    {"TgaLargestSides", [] { return withLittleEndian(readFixture("tga-32.tga"), 12, 0xFFFFFFFF, 4); }},
    {"Png16000Square", [] { return pngClaiming(16000); }},
    {"Png100000Square", [] { return pngClaiming(100000); }},
    {"JpegBaselineLargestSides", [] { return jpegClaiming("jpeg-ycc.jpg", 65500); }},
    {"JpegProgressiveLargestSides", [] { return jpegClaiming("jpeg-progressive.jpg", 65500); }},
    {"Tiff60000Square", [] { return tiffClaiming(60000); }},
    {"Tiff16000Square", [] { return tiffClaiming(16000); }},
    {"Jpeg2000OneHugeTile", [] { return codestreamClaiming(60000); }},
    {"Jpeg2000OneLargeTile", [] { return codestreamClaiming(8000); }},
};

class HugeClaimTest : public ::testing::TestWithParam<HugeClaim> {};

TEST_P(HugeClaimTest, FailsWithoutDecoding)
{
    const ByteVector bytes = GetParam().bytes();
    OutputCapture capture;
    const bool whole = decodePicture(bytes).has_value();
    const bool reduced = decodePicture(bytes, fitInto(800, 600)).has_value();
    const std::string output = capture.finish();
    EXPECT_FALSE(whole);
    EXPECT_FALSE(reduced);
    EXPECT_EQ(output, "");
}

INSTANTIATE_TEST_SUITE_P(Picture, HugeClaimTest, ::testing::ValuesIn(kHugeClaims),
                         [](const ::testing::TestParamInfo<HugeClaim>& param) { return param.param.name; });

INSTANTIATE_TEST_SUITE_P(Picture, DamagedFixture, ::testing::ValuesIn(fixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

}  // namespace
}  // namespace tavimo
