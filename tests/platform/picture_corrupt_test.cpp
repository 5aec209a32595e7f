// Every fixture cut short and with bytes changed: the loader must fail cleanly or deliver a
// well-formed picture, never crash, hang or print; a file cut to half its length must fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "picture_test_support.h"
#include "platform/picture.h"

namespace tavimo {
namespace {

using namespace tavimo::testing;

// What is wrong with a decode result; empty when it is a clean failure or a sound picture.
// (Checked after the output capture ends, so that a failure message is not swallowed.)
std::string faultOf(const std::optional<DecodedPicture>& decoded)
{
    if (!decoded)
        return {};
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

INSTANTIATE_TEST_SUITE_P(Picture, DamagedFixture, ::testing::ValuesIn(fixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

}  // namespace
}  // namespace tavimo
