// The own zlib inflater against zlib: a stream it inflates to the end must be one zlib
// inflates to the end too, to the same bytes (it may refuse more than zlib does, never less).
// The first input byte chooses how the stream is cut into stretches and how much room each
// call gets, so that every resumption point is met; the rest is the stream.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_checks.h"
#include "picture/inflate.h"

namespace {

using tavimo::picture::InflateInput;
using tavimo::picture::ZlibInflater;

constexpr std::size_t kMostOutput = std::size_t{1} << 18;

struct Outcome {
    bool ended = false;
    std::vector<std::uint8_t> bytes;
};

Outcome inflateOurs(const std::uint8_t* stream, std::size_t size, std::uint8_t shape)
{
    std::vector<InflateInput> input;
    const std::size_t stretch = shape & 0x0F ? std::size_t{1} << (shape & 0x0F) : size;
    for (std::size_t at = 0; at < size; at += stretch)
        input.push_back({stream + at, std::min(stretch, size - at)});
    const std::size_t room = ZlibInflater::kLongestMatch + (static_cast<std::size_t>(shape >> 4) << 8);
    std::vector<std::uint8_t> buffer(ZlibInflater::kWindowBytes + room);
    ZlibInflater inflater;
    inflater.begin(input);
    Outcome outcome;
    std::uint8_t* out = buffer.data();
    for (;;) {
        std::uint8_t* const from = out;
        const ZlibInflater::Status status = inflater.run(out, buffer.data() + buffer.size());
        outcome.bytes.insert(outcome.bytes.end(), from, out);
        if (status != ZlibInflater::Status::NeedRoom || outcome.bytes.size() > kMostOutput) {
            outcome.ended = status == ZlibInflater::Status::Ended;
            return outcome;
        }
        const std::size_t keep =
            std::min<std::size_t>(static_cast<std::size_t>(out - buffer.data()), ZlibInflater::kWindowBytes);
        std::memmove(buffer.data(), out - keep, keep);
        out = buffer.data() + keep;
    }
}

// As libpng drives zlib: the window from the stream's header, the Adler-32 not checked.
Outcome inflateZlib(const std::uint8_t* stream, std::size_t size)
{
    z_stream z{};
    Outcome outcome;
    if (inflateInit2(&z, 0) != Z_OK)
        return outcome;
    inflateValidate(&z, 0);
    outcome.bytes.resize(kMostOutput + 1);
    z.next_in = const_cast<std::uint8_t*>(stream);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = outcome.bytes.data();
    z.avail_out = static_cast<uInt>(outcome.bytes.size());
    outcome.ended = inflate(&z, Z_NO_FLUSH) == Z_STREAM_END;
    outcome.bytes.resize(z.total_out);
    inflateEnd(&z);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const Outcome ours = inflateOurs(data + 1, size - 1, data[0]);
    if (!ours.ended || ours.bytes.size() > kMostOutput)
        return 0;
    const Outcome zlib = inflateZlib(data + 1, size - 1);
    FUZZ_CHECK(zlib.ended);
    FUZZ_CHECK(zlib.bytes == ours.bytes);
    return 0;
}
