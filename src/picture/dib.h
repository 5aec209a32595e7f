#pragma once
// The device-independent bitmap shared by BMP files and the BMP entries of icons: its header
// (the 12-byte OS/2 core header, OS/2 2.x headers and the Windows headers of 40, 52, 56, 108
// and 124 bytes), colour masks, palette and pixel data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "picture/decoders.h"

namespace tavimo::picture {

enum class DibEncoding { Plain, Rle8, Rle4, BitFields };

struct DibInfo {
    std::int64_t width = 0;
    std::int64_t height = 0;  // rows of colour data, always positive
    bool topDown = false;
    std::uint16_t bitsPerPixel = 0;
    DibEncoding encoding = DibEncoding::Plain;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha for 16 and 32 bits
    // RGB plus 255; all 256 entries exist, those the file does not give are black, so any
    // index read from the pixels is in range.
    std::array<std::array<std::uint8_t, 4>, 256> palette{};
    std::size_t paletteEnd = 0;  // offset just after the header, masks and palette
};

// What is wrong with a bitmap: the cause, and its words for the refusal.
struct DibProblem {
    RefusalCode code = RefusalCode::None;
    const char* what = "";
};

// A value, or the problem that stands in its way.
template <typename T>
class DibResult {
public:
    DibResult(T value) : value_(std::move(value)) {}
    DibResult(DibProblem problem) : problem_(problem) {}

    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const DibProblem& problem() const { return problem_; }

private:
    std::optional<T> value_;
    DibProblem problem_;
};

// Reads the header at headerOffset and the masks and palette after it. The palette is read
// no further than paletteLimit. A problem for an unsupported or inconsistent header.
DibResult<DibInfo> readDibInfo(Bytes bytes, std::size_t headerOffset, std::size_t paletteLimit);

// Bytes of one uncompressed row (rows are padded to 4 bytes).
std::optional<std::uint64_t> dibRowStride(std::int64_t width, std::uint32_t bitsPerPixel);

// Decodes the pixel data at pixelOffset into an upright picture of 3 or 4 channels; the
// fourth channel comes from the alpha mask of 16- and 32-bit data, else it is 255.
DibResult<Picture> decodeDibPixels(const DibInfo& info, Bytes bytes, std::size_t pixelOffset, std::int32_t channels,
                                   std::uint64_t cap);

}  // namespace tavimo::picture
