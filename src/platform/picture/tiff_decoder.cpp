#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/picture/checked.h"
#include "platform/picture/decoders.h"

namespace tavimo::picture {

namespace {

constexpr std::uint16_t kCompressionOldJpeg = 6;
constexpr std::uint16_t kCompressionOldDeflate = 32946;

struct MemoryFile {
    Bytes bytes;
    std::uint64_t offset = 0;
};

tmsize_t readFile(thandle_t handle, void* out, tmsize_t count)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (count < 0)
        return -1;
    if (file->offset >= file->bytes.size())
        return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count),
                                                                    file->bytes.size() - file->offset));
    std::memcpy(out, file->bytes.data() + file->offset, n);
    file->offset += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t writeFile(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t seekFile(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    // Relative seeks may go backwards: the offset is then a negative number in unsigned form.
    std::int64_t target = static_cast<std::int64_t>(offset);
    if (whence == SEEK_SET && offset > std::uint64_t{INT64_MAX})
        return static_cast<toff_t>(-1);
    if ((whence == SEEK_CUR && __builtin_add_overflow(static_cast<std::int64_t>(file->offset), target, &target)) ||
        (whence == SEEK_END && __builtin_add_overflow(static_cast<std::int64_t>(file->bytes.size()), target, &target)) ||
        target < 0)
        return static_cast<toff_t>(-1);
    // Seeking past the end is allowed, as for files; reads there just return nothing.
    file->offset = static_cast<std::uint64_t>(target);
    return file->offset;
}

int closeFile(thandle_t)
{
    return 0;
}

toff_t fileSize(thandle_t handle)
{
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

int ignoreMessage(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;  // handled: nothing reaches the global handlers
}

// Some messages are raised before a file handle exists and go to the global handlers, whose
// default prints to standard error.
void silenceGlobalHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

std::unique_ptr<TIFF, TiffCloser> openFromMemory(MemoryFile& file)
{
    const std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(maxDecodedBytes()));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ignoreMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreMessage, nullptr);
    // "m": no memory mapping, every read goes through readFile.
    return std::unique_ptr<TIFF, TiffCloser>(TIFFClientOpenExt("memory", "rm", &file, readFile, writeFile,
                                                               seekFile, closeFile, fileSize, nullptr, nullptr,
                                                               options.get()));
}

}  // namespace

DecodeResult decodeTiff(Bytes bytes)
{
    silenceGlobalHandlers();
    MemoryFile file{bytes, 0};
    const auto tiff = openFromMemory(file);
    if (!tiff)
        return DecodeResult::notThisFormat();
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    if (compression == kCompressionOldJpeg || compression == kCompressionOldDeflate)
        return DecodeResult::notThisFormat();

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    char message[1024] = {};
    Picture picture;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) ||
        !TIFFRGBAImageOK(tiff.get(), message) || !allocatePicture(picture, width, height, 4))
        return DecodeResult::failed();
    // libtiff fills 32-bit words, R in the low byte: in memory on a little-endian machine that
    // is already R, G, B, A.
    auto* raster = reinterpret_cast<std::uint32_t*>(picture.pixels.data());
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster, ORIENTATION_TOPLEFT, 1))
        return DecodeResult::failed();
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < picture.pixels.size() / 4; ++i)
            raster[i] = __builtin_bswap32(raster[i]);
    }
    return DecodeResult::decoded(std::move(picture));
}

DecodeResult decodeTiff(Bytes bytes, const DecodeRequest&)
{
    return decodeTiff(bytes);
}

}  // namespace tavimo::picture
