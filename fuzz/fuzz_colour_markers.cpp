// The colour descriptions of JPEG files: the input is a run of segments, each a 16-bit
// big-endian length and that many bytes, as APP2 and APP1 payloads come out of a file. The
// ICC pieces among them are joined (at most the cap, and then exactly the pieces in order),
// each segment is read as Exif for the R03 index, and the joined profile is judged for RGB and
// grey pictures.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz_checks.h"
#include "picture/colour_description.h"

namespace {

using namespace tavimo;
using picture::Bytes;

std::vector<Bytes> segments(Bytes input)
{
    std::vector<Bytes> out;
    while (input.size() >= 2) {
        const std::size_t length = std::size_t{input[0]} << 8 | input[1];
        input = input.subspan(2);
        const std::size_t taken = length < input.size() ? length : input.size();
        out.push_back(input.first(taken));
        input = input.subspan(taken);
    }
    return out;
}

// What the pieces hold beyond their headers, in order: the joined profile must be exactly this.
std::vector<std::uint8_t> piecesInOrder(const std::vector<Bytes>& payloads)
{
    std::vector<std::uint8_t> all;
    for (const Bytes payload : payloads)
        if (payload.size() >= 14 && std::memcmp(payload.data(), "ICC_PROFILE", 12) == 0)
            all.insert(all.end(), payload.begin() + 14, payload.end());
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<Bytes> payloads = segments(Bytes(data, size));
    const std::vector<std::uint8_t> joined = picture::joinIccMarkers(payloads);
    FUZZ_CHECK(joined.size() <= picture::kMaxIccProfileBytes);
    if (!joined.empty())
        FUZZ_CHECK(joined == piecesInOrder(payloads));
    for (const Bytes payload : payloads)
        (void)picture::exifMarksAdobeRgb(payload);
    for (const auto model : {picture::ColourModel::Rgb, picture::ColourModel::Grey}) {
        const std::vector<std::uint8_t> profile = picture::profileFor(model, joined);
        FUZZ_CHECK(profile.size() <= joined.size());
    }
    return 0;
}
