#include <new>
#include <stdexcept>

#include "picture/decoders.h"
#include "picture/picture.h"
#include "system/files.h"

namespace tavimo {

namespace {

using namespace picture;

// A picture file is read whole; no supported picture needs more than the decoded cap and
// some headroom for its container.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{2} << 30;

struct Decoder {
    PictureFormat format;
    DecodeResult (*decode)(Bytes, const DecodeRequest&);
};

// Strongest magic first; TGA's test is weak, and TIFF's needs the library.
constexpr Decoder kDecoders[] = {
    {PictureFormat::Icon, decodeIcon},         {PictureFormat::Bmp, decodeBmp}, {PictureFormat::Jpeg, decodeJpeg},
    {PictureFormat::Jpeg2000, decodeJpeg2000}, {PictureFormat::Png, decodePng}, {PictureFormat::Tga, decodeTga},
    {PictureFormat::Tiff, decodeTiff},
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

// The bytes of a file, valid until the next call, or why there are none.
struct FileBytes {
    std::optional<Bytes> bytes;
    const char* problem = nullptr;
    RefusalCode code = RefusalCode::None;
};

// The bytes of a regular file, valid until the next call.
FileBytes readWholeFile(const std::string& path)
{
    ReadOnlyFile file;
    switch (file.open(path)) {
    case ReadOnlyFile::Opening::Failed: return {std::nullopt, "cannot open the file", RefusalCode::CannotOpen};
    case ReadOnlyFile::Opening::NotRegularFile:
        return {std::nullopt, "not a regular file", RefusalCode::NotRegularFile};
    case ReadOnlyFile::Opening::Opened: break;
    }
    if (file.size() <= 0)
        return {std::nullopt, "empty file", RefusalCode::EmptyFile};
    if (static_cast<std::uint64_t>(file.size()) > kMaxFileBytes)
        return {std::nullopt, "file larger than 2 GiB", RefusalCode::FileTooLarge};
    const auto size = static_cast<std::size_t>(file.size());
    std::uint8_t* bytes = fileBuffer.reserve(size);
    if (!bytes)
        return {std::nullopt, "out of memory", RefusalCode::OutOfMemory};
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = file.read(bytes + done, size - done);
        if (n == 0)
            break;
        done += n;
    }
    if (done == 0)
        return {std::nullopt, "cannot read the file", RefusalCode::ReadFailed};
    return {Bytes(bytes, done), nullptr};  // a file that shrank meanwhile is taken as it now is
}

// The decoder's result fitted as the request asks: the rest of the way from the size the
// decoder chose (icons keep their own size); then in the destination's colours, converted at
// the fitted size, where there are the fewest pixels to convert.
LoadedPicture fitted(DecodeResult result, PictureFormat format, const DecodeRequest& request)
{
    DecodedPicture decoded{std::move(result.picture), format, result.fullSize, {}};
    if (request.fitInto && !decoded.picture.isIcon) {
        const PictureSize target = requestedSize(request, decoded.fullSize);
        decoded.picture = resizePicture(std::move(decoded.picture), target.width, target.height);
    }
    if (request.manageColours)
        convertColours(decoded.picture, result.colour, request.destinationProfile);
    decoded.iccProfile = std::move(result.colour.iccProfile);
    return decoded;
}

LoadedPicture decodeBytes(Bytes bytes, const DecodeRequest& request)
{
    for (const Decoder& decoder : kDecoders) {
        DecodeResult result = decoder.decode(bytes, request);
        if (result.status == DecodeStatus::NotThisFormat)
            continue;
        if (result.status == DecodeStatus::Refused)
            return LoadedPicture::refused(result.code, std::move(result.refusal));
        if (!result.picture.hasPixels())
            return LoadedPicture::refused(RefusalCode::NoPixels,
                                          std::string(formatName(decoder.format)) + ": no pixels decoded");
        return fitted(std::move(result), decoder.format, request);
    }
    return LoadedPicture::refused(RefusalCode::UnknownFormat, "no decoder recognises the content");
}

}  // namespace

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

LoadedPicture decodePicture(std::span<const std::uint8_t> bytes, const DecodeRequest& request)
{
    try {
        return decodeBytes(bytes, request);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {}
    return LoadedPicture::refused(RefusalCode::OutOfMemory, "out of memory");
}

LoadedPicture loadPicture(const std::string& path, const DecodeRequest& request)
{
    if (path.empty())
        return LoadedPicture::refused(RefusalCode::NoPath, "no file named");
    try {
        const FileBufferTrim trim;
        const FileBytes file = readWholeFile(path);
        return file.bytes ? decodePicture(*file.bytes, request) : LoadedPicture::refused(file.code, file.problem);
    } catch (const std::bad_alloc&) {
        return LoadedPicture::refused(RefusalCode::OutOfMemory, "out of memory");
    }
}

}  // namespace tavimo
