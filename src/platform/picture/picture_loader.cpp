#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>

#include "platform/picture.h"
#include "platform/picture/decoders.h"

namespace tavimo {

namespace {

using namespace picture;

// A picture file is read whole; no supported picture needs more than the decoded cap and
// some headroom for its container.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{2} << 30;

std::uint64_t decodedBytesCap = kMaxDecodedBytes;

struct Decoder {
    PictureFormat format;
    DecodeResult (*decode)(Bytes, const DecodeRequest&);
};

// Strongest magic first; TGA's test is weak, and TIFF's needs the library.
constexpr Decoder kDecoders[] = {
    {PictureFormat::Icon, [](Bytes b, const DecodeRequest&) { return decodeIcon(b); }},
    {PictureFormat::Bmp, [](Bytes b, const DecodeRequest&) { return decodeBmp(b); }},
    {PictureFormat::Jpeg, [](Bytes b, const DecodeRequest& r) { return decodeJpeg(b, r); }},
    {PictureFormat::Jpeg2000, [](Bytes b, const DecodeRequest& r) { return decodeJpeg2000(b, r); }},
    {PictureFormat::Png, [](Bytes b, const DecodeRequest& r) { return decodePng(b, r); }},
    {PictureFormat::Tga, [](Bytes b, const DecodeRequest&) { return decodeTga(b); }},
    {PictureFormat::Tiff, [](Bytes b, const DecodeRequest& r) { return decodeTiff(b, r); }},
};

// The file's bytes, read into memory kept from one picture to the next: a slide show reads
// picture after picture of similar size, and fresh memory costs a page fault on every page.
// Only the bytes are kept, never a decoded picture; a buffer beyond kKeptFileBytes is let go.
constexpr std::size_t kKeptFileBytes = std::size_t{64} << 20;

class FileBuffer {
public:
    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    ~FileBuffer() { release(); }

    // Room for `bytes`, not cleared: read() fills what is used. Null when it cannot be had.
    // Pixel memory, so that a large file's bytes are faulted in as huge pages too.
    std::uint8_t* reserve(std::size_t bytes)
    {
        if (bytes > capacity_) {
            release();
            try {
                data_ = static_cast<std::uint8_t*>(allocatePixelMemory(bytes));
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            capacity_ = bytes;
        }
        return data_;
    }

    void trim()
    {
        if (capacity_ > kKeptFileBytes)
            release();
    }

private:
    void release()
    {
        if (data_)
            freePixelMemory(data_, capacity_);
        data_ = nullptr;
        capacity_ = 0;
    }

    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
};

FileBuffer fileBuffer;

// Gives the buffer back for the next picture however the decoding ends.
struct FileBufferTrim {
    ~FileBufferTrim() { fileBuffer.trim(); }
};

// The bytes of a regular file, valid until the next call; nothing when it cannot be read.
std::optional<Bytes> readWholeFile(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<Bytes> content;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<std::uint64_t>(info.st_size) <= kMaxFileBytes) {
        auto size = static_cast<std::size_t>(info.st_size);
        std::uint8_t* bytes = fileBuffer.reserve(size);
        std::size_t done = 0;
        if (!bytes)
            size = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, bytes + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (done > 0)
            content = Bytes(bytes, done);  // a file that shrank meanwhile is taken as it now is
    }
    ::close(fd);
    return content;
}

std::optional<DecodedPicture> decodeWith(Bytes bytes, const DecodeRequest& request)
{
    try {
        for (const Decoder& decoder : kDecoders) {
            DecodeResult result = decoder.decode(bytes, request);
            if (result.status == DecodeStatus::NotThisFormat)
                continue;
            if (result.status == DecodeStatus::Failed || !result.picture.hasPixels())
                return std::nullopt;
            return DecodedPicture{std::move(result.picture), decoder.format, result.fullSize};
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return std::nullopt;
}

}  // namespace

std::uint64_t maxDecodedBytes()
{
    return decodedBytesCap;
}

void setMaxDecodedBytes(std::uint64_t bytes)
{
    decodedBytesCap = std::min(bytes, kMaxDecodedBytes);
}

const char* formatName(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Icon: return "ico";
    case PictureFormat::Bmp: return "bmp";
    case PictureFormat::Jpeg: return "jpeg";
    case PictureFormat::Jpeg2000: return "jp2";
    case PictureFormat::Png: return "png";
    case PictureFormat::Tga: return "tga";
    case PictureFormat::Tiff: return "tiff";
    }
    return "?";
}

std::optional<DecodedPicture> decodePicture(std::span<const std::uint8_t> bytes, const FitRequest& fit)
{
    return decodeWith(bytes, DecodeRequest{fit, false});
}

std::optional<DecodedPicture> decodeFittedPicture(std::span<const std::uint8_t> bytes, const FitRequest& fit)
{
    auto decoded = decodeWith(bytes, DecodeRequest{fit, true});
    if (!decoded || decoded->picture.isIcon || !fit)
        return decoded;
    // Decoders that cannot reduce as they go deliver more; the rest of the way from here.
    const PictureSize target = fit(decoded->fullSize);
    decoded->picture = resizePicture(std::move(decoded->picture), target.width, target.height);
    return decoded;
}

std::optional<DecodedPicture> loadPictureFile(const std::string& path, const FitRequest& fit)
{
    if (path.empty())
        return std::nullopt;
    try {
        const FileBufferTrim trim;
        const auto bytes = readWholeFile(path);
        return bytes ? decodePicture(*bytes, fit) : std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<DecodedPicture> loadFittedPictureFile(const std::string& path, const FitRequest& fit)
{
    if (path.empty())
        return std::nullopt;
    try {
        const FileBufferTrim trim;
        const auto bytes = readWholeFile(path);
        return bytes ? decodeFittedPicture(*bytes, fit) : std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace tavimo
