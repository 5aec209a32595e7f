#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    DecodeResult (*decode)(Bytes, const FitRequest&);
};

// Strongest magic first; TGA's test is weak, and TIFF's needs the library.
constexpr Decoder kDecoders[] = {
    {PictureFormat::Icon, [](Bytes b, const FitRequest&) { return decodeIcon(b); }},
    {PictureFormat::Bmp, [](Bytes b, const FitRequest&) { return decodeBmp(b); }},
    {PictureFormat::Jpeg, [](Bytes b, const FitRequest& fit) { return decodeJpeg(b, fit); }},
    {PictureFormat::Jpeg2000, [](Bytes b, const FitRequest&) { return decodeJpeg2000(b); }},
    {PictureFormat::Png, [](Bytes b, const FitRequest&) { return decodePng(b); }},
    {PictureFormat::Tga, [](Bytes b, const FitRequest&) { return decodeTga(b); }},
    {PictureFormat::Tiff, [](Bytes b, const FitRequest&) { return decodeTiff(b); }},
};

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<std::vector<std::uint8_t>> content;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<std::uint64_t>(info.st_size) <= kMaxFileBytes) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (done > 0) {
            bytes.resize(done);  // a file that shrank meanwhile is taken as it now is
            content = std::move(bytes);
        }
    }
    ::close(fd);
    return content;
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
    try {
        for (const Decoder& decoder : kDecoders) {
            DecodeResult result = decoder.decode(bytes, fit);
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

std::optional<DecodedPicture> loadPictureFile(const std::string& path, const FitRequest& fit)
{
    if (path.empty())
        return std::nullopt;
    try {
        const auto bytes = readWholeFile(path);
        if (!bytes)
            return std::nullopt;
        return decodePicture(*bytes, fit);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace tavimo
