#pragma once
// Decoded pictures, decoding by content, and smooth reduction. Plain C++ outward; the codec
// libraries stay inside src/platform/picture/.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavimo {

enum class PictureFormat { Icon, Bmp, Jpeg, Jpeg2000, Png, Tga, Tiff };

// "ico", "bmp", "jpeg", "jp2", "png", "tga", "tiff"
const char* formatName(PictureFormat format);

// Memory for pixels. Fresh memory costs a page fault for every 4 KiB page on first touch, and
// on virtual machines that costs more than decoding the pixels in it; a large buffer therefore
// starts on a 2 MiB boundary, asks for transparent huge pages and has its pages mapped in one
// call, instead of thousands of faults. Small buffers come from operator new as usual.
void* allocatePixelMemory(std::size_t bytes);
void freePixelMemory(void* memory, std::size_t bytes) noexcept;

template <typename T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <typename U>
    PixelAllocator(const PixelAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocatePixelMemory(n * sizeof(T))); }
    void deallocate(T* memory, std::size_t n) noexcept { freePixelMemory(memory, n * sizeof(T)); }
    template <typename U>
    bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
};

using PixelBuffer = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

// Row-major, tightly packed 8-bit pixels: RGB (3 channels) or RGBA (4 channels).
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 0;
    bool isIcon = false;  // drawn with its transparency and never resized
    PixelBuffer pixels;

    bool hasPixels() const { return width > 0 && height > 0 && !pixels.empty(); }
};

struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// No picture is decoded into more than this many bytes (8 bits per channel, 4 channels):
// 1 GiB, about 268 million pixels. Larger pictures fail before anything is allocated,
// unless the decoder can deliver them reduced.
inline constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{1} << 30;

// The cap in force: kMaxDecodedBytes unless lowered. Fuzzers lower it, since huge but valid
// allocations only slow their search; the program never changes it.
std::uint64_t maxDecodedBytes();
void setMaxDecodedBytes(std::uint64_t bytes);

// Given a picture's full, upright size, the size it will be fitted to. A decoder that can
// decode at reduced scale may deliver any size between that and the full size.
using FitRequest = std::function<PictureSize(PictureSize)>;

struct DecodedPicture {
    Picture picture;
    PictureFormat format = PictureFormat::Bmp;
    PictureSize fullSize;  // upright size of the whole picture, before any reduced decode
};

// Offers the bytes to the decoders in the order icon, BMP, JPEG, JPEG 2000, PNG, TGA, TIFF;
// the first whose content test accepts decides. Never throws, never prints.
std::optional<DecodedPicture> decodePicture(std::span<const std::uint8_t> bytes,
                                            const FitRequest& fit = {});

// Reads the whole file and decodes it. Nothing when the file cannot be read or decoded.
std::optional<DecodedPicture> loadPictureFile(const std::string& path, const FitRequest& fit = {});

// As decodePicture and loadPictureFile, with the picture already reduced to fit(fullSize),
// pixel for pixel as resizePicture would reduce the decoder's output (icons as decoded). JPEG,
// PNG and TIFF rows are reduced as they are decoded, so the whole picture is never in memory
// at once. The file's bytes are read into memory kept for the next call.
std::optional<DecodedPicture> decodeFittedPicture(std::span<const std::uint8_t> bytes, const FitRequest& fit);
std::optional<DecodedPicture> loadFittedPictureFile(const std::string& path, const FitRequest& fit);

// Smooth reduction to width × height: area averaging for 3 channels, a Mitchell–Netravali
// filter (B = C = 1/3) for 4. A request for the present size returns the picture untouched.
// A side of 0 or a failure yields a picture without pixels.
Picture resizePicture(Picture picture, std::int32_t width, std::int32_t height);

}  // namespace tavimo
