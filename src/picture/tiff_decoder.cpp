#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "picture/checked.h"
#include "picture/decoders.h"
#include "picture/row_sink.h"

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
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), file->bytes.size() - file->offset));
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
        (whence == SEEK_END &&
         __builtin_add_overflow(static_cast<std::int64_t>(file->bytes.size()), target, &target)) ||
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

// The bytes are in memory already: offered as a read-only "mapping", libtiff decodes strips
// and tiles straight from them instead of copying each into a buffer of its own first.
int mapFile(thandle_t handle, void** base, toff_t* size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<std::uint8_t*>(file->bytes.data());
    *size = file->bytes.size();
    return 1;
}

void unmapFile(thandle_t, void*, toff_t) {}

toff_t fileSize(thandle_t handle)
{
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

int ignoreMessage(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;  // handled: nothing reaches the global handlers
}

// The library's last error, kept for the refusal.
int keepError(TIFF*, void* user, const char*, const char* format, va_list arguments)
{
    char message[160];
    std::vsnprintf(message, sizeof message, format, arguments);
    *static_cast<std::string*>(user) = message;
    return 1;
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

std::unique_ptr<TIFF, TiffCloser> openFromMemory(MemoryFile& file, std::uint64_t cap, std::string& lastError)
{
    const std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(std::min(cap, kMaxDecodedBytes)));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepError, &lastError);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreMessage, nullptr);
    // Read-only mode: libtiff never writes through the mapping.
    return std::unique_ptr<TIFF, TiffCloser>(TIFFClientOpenExt("memory", "r", &file, readFile, writeFile, seekFile,
                                                               closeFile, fileSize, mapFile, unmapFile, options.get()));
}

// libtiff fills 32-bit words, R in the low byte: in memory on a little-endian machine that
// is already R, G, B, A.
void wordsToBytes(std::uint32_t* raster, std::size_t pixels)
{
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < pixels; ++i)
            raster[i] = __builtin_bswap32(raster[i]);
    }
}

struct RgbaImageEnd {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

// Decodes band after band of whole strips (or rows of tiles) into the sink, so that each
// strip is decoded once and only a band is in memory. Nothing when the stored orientation
// would deliver the rows bottom up; a picture without pixels when decoding fails.
std::optional<Picture> readInBands(TIFF* tiff, PictureSize full, PictureSize target, const DecodeRequest& request)
{
    char message[1024] = {};
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, tiff, 1, message))
        return Picture{};
    const std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> end(&image);
    // Orientations whose rows run top down once turned upright; left-right flips are fine.
    switch (image.orientation) {
    case ORIENTATION_TOPLEFT:
    case ORIENTATION_TOPRIGHT:
    case ORIENTATION_LEFTTOP:
    case ORIENTATION_RIGHTTOP: break;
    default: return std::nullopt;
    }
    image.req_orientation = ORIENTATION_TOPLEFT;
    std::uint32_t band = 0;
    if (TIFFIsTiled(tiff))
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &band);
    else
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &band);
    band = std::clamp<std::uint32_t>(band, 1, static_cast<std::uint32_t>(full.height));
    const auto bandBytes = pictureBytes(full.width, band, 4, request.maxDecodedBytes);
    RowSink sink;
    if (!bandBytes || !sink.begin(full, 4, target, request))
        return Picture{};
    std::vector<std::uint32_t, PixelAllocator<std::uint32_t>> raster(*bandBytes / 4);
    for (std::uint32_t row = 0; row < static_cast<std::uint32_t>(full.height); row += band) {
        const std::uint32_t rows = std::min(band, static_cast<std::uint32_t>(full.height) - row);
        image.row_offset = static_cast<int>(row);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), static_cast<std::uint32_t>(full.width), rows))
            return Picture{};
        wordsToBytes(raster.data(), std::size_t{rows} * static_cast<std::size_t>(full.width));
        sink.addRows(reinterpret_cast<const std::uint8_t*>(raster.data()), static_cast<std::int32_t>(rows));
    }
    return sink.finish();
}

std::string refusalOf(const std::string& libraryError, const char* otherwise)
{
    return std::string("TIFF: ") + (libraryError.empty() ? otherwise : libraryError.c_str());
}

// The ICC profile of tag 34675, for the kinds of data a profile of RGB or grey describes; CMYK
// keeps libtiff's conversion, Lab and the like are converted by libtiff itself, and grey stored
// white-is-zero reaches us inverted, no longer the values the profile describes.
ColourDescription colourOf(TIFF* tiff)
{
    ColourDescription colour;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = PHOTOMETRIC_RGB;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK: colour.model = ColourModel::Grey; break;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_YCBCR: colour.model = ColourModel::Rgb; break;
    default: colour.model = ColourModel::Other; return colour;
    }
    std::uint32_t bytes = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &bytes, &profile) && profile)
        colour.iccProfile = profileFor(colour.model, Bytes(static_cast<const std::uint8_t*>(profile), bytes));
    return colour;
}

DecodeResult decoded(Picture picture, PictureSize full, TIFF* tiff)
{
    DecodeResult result = DecodeResult::decoded(std::move(picture), full);
    result.colour = colourOf(tiff);
    return result;
}

}  // namespace

DecodeResult decodeTiff(Bytes bytes, const DecodeRequest& request)
{
    silenceGlobalHandlers();
    MemoryFile file{bytes, 0};
    std::string lastError;
    const auto tiff = openFromMemory(file, request.maxDecodedBytes, lastError);
    if (!tiff)
        return DecodeResult::notThisFormat();
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    if (compression == kCompressionOldJpeg || compression == kCompressionOldDeflate)
        return DecodeResult::notThisFormat();

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    char message[1024] = {};
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return DecodeResult::refused(RefusalCode::BadHeader, "TIFF: no picture size");
    if (!TIFFRGBAImageOK(tiff.get(), message))
        return DecodeResult::refused(RefusalCode::Unsupported, std::string("TIFF: ") + message);
    // The whole picture must stay within the cap even when it is reduced on the way.
    if (!pictureBytes(width, height, 4, request.maxDecodedBytes))
        return DecodeResult::refused(RefusalCode::TooLarge, "TIFF: larger than the decoded-size cap");
    const PictureSize full{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    const PictureSize target = requestedSize(request, full);
    // Strips that cannot be read: a compression the library does not have, else damage.
    const RefusalCode unreadable =
        TIFFIsCODECConfigured(compression) ? RefusalCode::CorruptData : RefusalCode::Unsupported;
    const bool reduce = request.fitInto && request.reduceWhileDecoding && target.width > 0 && target.height > 0 &&
                        (target.width < full.width || target.height < full.height);
    if (reduce) {
        if (auto reduced = readInBands(tiff.get(), full, target, request)) {
            if (!reduced->hasPixels())
                return DecodeResult::refused(unreadable, refusalOf(lastError, "undecodable strips"));
            return decoded(std::move(*reduced), full, tiff.get());
        }
    }
    Picture picture;
    if (!allocatePicture(picture, width, height, 4, request.maxDecodedBytes))
        return DecodeResult::refused(RefusalCode::TooLarge, "TIFF: larger than the decoded-size cap");
    auto* raster = reinterpret_cast<std::uint32_t*>(picture.pixels.data());
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster, ORIENTATION_TOPLEFT, 1))
        return DecodeResult::refused(unreadable, refusalOf(lastError, "undecodable strips"));
    wordsToBytes(raster, picture.pixels.size() / 4);
    return decoded(std::move(picture), full, tiff.get());
}

}  // namespace tavimo::picture
