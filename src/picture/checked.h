#pragma once
// Overflow-checked arithmetic for everything that sizes a buffer or indexes into one. Every
// width × height × channels, stride and offset taken from a file goes through these.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "picture/picture.h"

namespace tavimo::picture {

inline std::optional<std::uint64_t> checkedMultiply(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return std::nullopt;
    return product;
}

inline std::optional<std::uint64_t> checkedMultiply(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    const auto ab = checkedMultiply(a, b);
    return ab ? checkedMultiply(*ab, c) : std::nullopt;
}

inline std::optional<std::uint64_t> checkedAdd(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

// Bytes of a width × height × channels picture, when both sides are positive 32-bit values
// and the whole stays within cap.
inline std::optional<std::size_t> pictureBytes(std::int64_t width, std::int64_t height, std::int64_t channels,
                                               std::uint64_t cap)
{
    if (width <= 0 || height <= 0 || channels <= 0 || width > INT32_MAX || height > INT32_MAX || channels > 4)
        return std::nullopt;
    const auto bytes = checkedMultiply(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                                       static_cast<std::uint64_t>(channels));
    if (!bytes || *bytes > std::min(cap, kMaxDecodedBytes))
        return std::nullopt;
    return static_cast<std::size_t>(*bytes);
}

// Sizes picture and allocates its pixels (zeroed); false, with nothing allocated, when the
// size is not acceptable.
inline bool allocatePicture(Picture& picture, std::int64_t width, std::int64_t height, std::int32_t channels,
                            std::uint64_t cap)
{
    const auto bytes = pictureBytes(width, height, channels, cap);
    if (!bytes)
        return false;
    picture.width = static_cast<std::int32_t>(width);
    picture.height = static_cast<std::int32_t>(height);
    picture.channels = channels;
    picture.pixels.assign(*bytes, 0);
    return true;
}

}  // namespace tavimo::picture
