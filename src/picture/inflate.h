#pragma once
// A zlib stream inflater that works in pieces of output: the caller hands it a buffer whose
// front holds what was decoded before (the match window), it decodes until the buffer is
// nearly full or the stream ends, the caller takes the new bytes and slides the window down.
// Built for speed in the spirit of libdeflate: wide bit buffer, one table look-up per symbol
// for almost every code, several literals per refill, matches copied a word at a time.
//
// It accepts no stream that zlib would refuse. Where zlib's verdict depends on how its input
// and output are split (a window smaller than the distances used) it refuses too, and it
// refuses a preset dictionary; so a caller can fall back on zlib or on a library built on it
// whenever this one says Malformed, and get that library's verdict. The Adler-32 trailer is
// checked, as zlib checks it by default: a reader that has zlib skip the check, or that lets a
// wrong one pass once it has all it needs, decides such a stream itself.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tavimo::picture {

// One stretch of the compressed stream; the stream is the stretches read one after another.
struct InflateInput {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

class ZlibInflater {
public:
    enum class Status {
        NeedRoom,   // stopped between two symbols because less than kLongestMatch bytes of room are left
        Ended,      // the final block and a right Adler-32 trailer were read
        Malformed,  // not a stream zlib would inflate, cut short, or its trailer wrong
    };

    // The longest one symbol can write; the buffer given to run() must leave this much room
    // beyond the history, or more, for run() to make progress.
    static constexpr std::size_t kLongestMatch = 258;
    // Bytes of history a stream may refer back to: what the caller keeps in front of the output.
    static constexpr std::size_t kWindowBytes = 32768;

    ZlibInflater();
    ~ZlibInflater();
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;

    // Starts on a stream made of the stretches, which must stay valid while it is inflated.
    void begin(std::span<const InflateInput> input);

    // Decodes into [out, end). The bytes in front of out, back to the stream's first byte or at
    // least kWindowBytes, must be the output of the earlier calls. Advances out past what it
    // wrote. Once Ended or Malformed, every further call answers the same.
    Status run(std::uint8_t*& out, std::uint8_t* end);

    // Bytes written since begin().
    std::uint64_t produced() const;

    // Once Ended: true when the stream took every byte of the stretches, none left after it.
    bool readAllInput() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace tavimo::picture
