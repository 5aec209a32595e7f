#pragma once
// Checks shared by the fuzz targets. A failed check aborts, which libFuzzer reports as a crash
// and the replay as a failed test.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "picture/picture.h"

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

namespace tavimo::fuzz {

// Pictures of valid sizes up to the real cap only cost time while fuzzing; every size check
// still runs, just against a smaller bound.
inline constexpr std::uint64_t kFuzzDecodedBytesCap = std::uint64_t{16} << 20;

// The whole picture at full size, within the fuzzing cap.
inline DecodeRequest wholePictureRequest()
{
    DecodeRequest request;
    request.maxDecodedBytes = kFuzzDecodedBytesCap;
    return request;
}

// A decoded picture: positive sides, an allowed channel count, and exactly its pixels.
inline void checkDecodedPicture(const Picture& picture, std::initializer_list<std::int32_t> allowedChannels)
{
    FUZZ_CHECK(picture.width > 0 && picture.height > 0);
    bool allowed = false;
    for (const std::int32_t channels : allowedChannels)
        allowed = allowed || picture.channels == channels;
    FUZZ_CHECK(allowed);
    const std::uint64_t bytes = std::uint64_t{static_cast<std::uint32_t>(picture.width)} *
                                static_cast<std::uint32_t>(picture.height) *
                                static_cast<std::uint32_t>(picture.channels);
    FUZZ_CHECK(bytes <= kFuzzDecodedBytesCap);
    FUZZ_CHECK(picture.pixels.size() == bytes);
}

}  // namespace tavimo::fuzz
