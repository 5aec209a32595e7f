#pragma once
// Decoded pictures, the loader that reads a file, decodes it by its content and fits it to a
// monitor, and smooth reduction. Plain C++ outward; the codec libraries stay inside
// src/picture/.

#include <cstddef>
#include <cstdint>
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
// call, instead of thousands of faults. A large buffer given back is kept for a later request
// of about its size (128 MiB at most wait so), since the next picture of a show mostly needs
// the same buffers again. Small buffers come from operator new as usual. One thread only.
void* allocatePixelMemory(std::size_t bytes);
void freePixelMemory(void* memory, std::size_t bytes) noexcept;

template <typename T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <typename U>
    PixelAllocator(const PixelAllocator<U>&) noexcept
    {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocatePixelMemory(n * sizeof(T))); }
    void deallocate(T* memory, std::size_t n) noexcept { freePixelMemory(memory, n * sizeof(T)); }
    template <typename U>
    bool operator==(const PixelAllocator<U>&) const noexcept
    {
        return true;
    }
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

// The size a w0 × h0 picture gets on a W × H monitor: width step first, then the height step
// on its truncated result; 64-bit products, truncation toward zero; never enlarged.
PictureSize fittedSize(PictureSize full, std::int32_t monitorWidth, std::int32_t monitorHeight);

// No picture is decoded into more than this many bytes (8 bits per channel, 4 channels):
// 1 GiB, about 268 million pixels. Larger pictures fail before anything is allocated,
// unless the decoder can deliver them reduced.
inline constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{1} << 30;

// What a caller asks of the loader beyond the bytes.
struct DecodeRequest {
    // The monitor the picture is fitted to (fittedSize); none: the whole picture at full size.
    // With a fit, a JPEG is decoded at the smallest DCT scale and a JPEG 2000 at the lowest
    // resolution level that still covers the fitted size.
    std::optional<PictureSize> fitInto;
    // With a fit: rows are reduced as they are decoded, so that the whole picture is never in
    // memory at once. Without: decoded whole, then reduced. The pixels are the same.
    bool reduceWhileDecoding = true;
    // No buffer of the picture's pixels may exceed this; fuzzers lower it, since huge but
    // valid allocations only slow their search. Never above kMaxDecodedBytes.
    std::uint64_t maxDecodedBytes = kMaxDecodedBytes;
    // The ICC profile of the colours the pixels are for (the monitor's); empty: sRGB. A picture
    // that describes its colours is converted to these once fitted; CMYK pictures keep their
    // fixed formula, and an untagged picture on an sRGB destination is left as decoded.
    std::vector<std::uint8_t> destinationProfile;
    // False: the values as the file holds them, whatever colours it describes (CIELab, which
    // has no such form, is still converted). For comparing decoders with references that
    // manage no colours.
    bool manageColours = true;
};

struct DecodedPicture {
    Picture picture;  // fitted to the request's monitor (icons as decoded)
    PictureFormat format = PictureFormat::Bmp;
    PictureSize fullSize;  // upright size of the whole picture, before any reduction
    // The colours the file describes, as an ICC profile (built for descriptions that are not
    // one); empty for sRGB, no description, or one that cannot be used.
    std::vector<std::uint8_t> iccProfile;
};

// Why a picture is refused, for callers that act on the cause; the reason text beside it
// is for people.
enum class RefusalCode {
    None,            // not refused
    NoPath,          // no file named
    CannotOpen,      // missing, or not to be opened
    NotRegularFile,  // a folder, a device, a pipe
    EmptyFile,
    FileTooLarge,  // more bytes than the loader reads
    ReadFailed,
    UnknownFormat,  // no decoder recognises the content
    Truncated,      // the bytes end before what the headers promise
    BadHeader,      // header values that contradict each other or describe no picture
    Unsupported,    // a well-formed picture of a kind not decoded (depth, compression, colour space)
    CorruptData,    // the codec library rejects the data
    TooLarge,       // beyond the decoded-size cap, or beyond a limit kept against costly files
    NoPixels,       // a decoder that accepted the bytes delivered no pixels
    OutOfMemory,
    DecoderSetup,  // the codec library could not be set up
};

// A decoded picture, or why there is none: a code and a reason ("BMP: palette index table
// shorter than the header says", "JPEG 2000: 2 components"). Used like
// std::optional<DecodedPicture>.
class LoadedPicture {
public:
    LoadedPicture(DecodedPicture decoded) : decoded_(std::move(decoded)) {}
    static LoadedPicture refused(RefusalCode code, std::string reason)
    {
        LoadedPicture refusal;
        refusal.code_ = code;
        refusal.reason_ = std::move(reason);
        return refusal;
    }

    bool has_value() const { return decoded_.has_value(); }
    explicit operator bool() const { return has_value(); }
    DecodedPicture& operator*() { return *decoded_; }
    const DecodedPicture& operator*() const { return *decoded_; }
    DecodedPicture* operator->() { return &*decoded_; }
    const DecodedPicture* operator->() const { return &*decoded_; }
    // None and empty when decoded.
    RefusalCode refusalCode() const { return code_; }
    const std::string& refusal() const { return reason_; }

private:
    LoadedPicture() = default;
    std::optional<DecodedPicture> decoded_;
    RefusalCode code_ = RefusalCode::None;
    std::string reason_;
};

// Offers the bytes to the decoders in the order icon, BMP, JPEG, JPEG 2000, PNG, TGA, TIFF;
// the first whose content test accepts decides. Then fits the picture as the request asks.
// Never throws, never prints.
LoadedPicture decodePicture(std::span<const std::uint8_t> bytes, const DecodeRequest& request = {});

// Reads the whole regular file at path and decodes it as decodePicture does. The file's bytes
// are read into memory kept for the next call.
LoadedPicture loadPicture(const std::string& path, const DecodeRequest& request = {});

// Smooth reduction to width × height: area averaging for 3 channels, a Mitchell–Netravali
// filter (B = C = 1/3) for 4. A request for the present size returns the picture untouched.
// A side of 0 or a failure yields a picture without pixels.
Picture resizePicture(Picture picture, std::int32_t width, std::int32_t height);

}  // namespace tavimo
