#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/picture/checked.h"
#include "platform/picture/decoders.h"
#include "platform/picture/row_reducer.h"

namespace tavimo::picture {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Far beyond any real picture; the decoded-size cap does the real limiting.
constexpr png_uint_32 kMaxSide = 1u << 24;
constexpr std::uint64_t kMaxDeflateExpansion = 1032;

struct MemorySource {
    Bytes bytes;
    std::size_t offset = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (count > source->bytes.size() - source->offset)
        png_error(png, "truncated");
    std::memcpy(out, source->bytes.data() + source->offset, count);
    source->offset += count;
}

void onError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

class PngReader {
public:
    PngReader()
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
        if (png_)
            info_ = png_create_info_struct(png_);
    }
    ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool usable() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Reads the header and sets the transformations: palette and grey to RGB, transparency chunk
// to alpha, 16 bits scaled to 8, interlacing undone. No C++ object with a destructor may live
// in this frame, since libpng leaves it by longjmp.
bool readHeader(PngReader& reader, MemorySource& source, png_uint_32& width, png_uint_32& height, int& channels,
                int& passes)
{
    png_structp png = reader.png();
    png_infop info = reader.info();
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &source, readFromMemory);
    png_set_user_limits(png, kMaxSide, kMaxSide);
#ifdef PNG_IGNORE_ADLER32
    // The chunk CRCs already guard the compressed data; zlib's own checksum over the
    // inflated bytes costs a twentieth of the decode and guards nothing more.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    // Deflate expands at most 1032-fold: a header claiming more raw data than the file can
    // hold fails here, before the picture is allocated.
    const std::uint64_t rawBytes = (std::uint64_t{png_get_rowbytes(png, info)} + 1) * png_get_image_height(png, info);
    if (rawBytes / kMaxDeflateExpansion > source.bytes.size())
        return false;
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    channels = png_get_channels(png, info);
    return png_get_bit_depth(png, info) == 8 && (channels == 3 || channels == 4) &&
           png_get_rowbytes(png, info) == std::size_t{width} * static_cast<std::size_t>(channels);
}

bool readRows(PngReader& reader, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(reader.png())))
        return false;
    png_read_image(reader.png(), rows);
    return true;
}

// Rows decoded per batch on their way into the reducer.
constexpr std::size_t kBatchRows = 16;

// Reads a picture stored without interlacing batch by batch into the reducer. Plain
// pointers only: libpng may leave this frame by longjmp.
bool readRowsReducing(PngReader& reader, std::uint8_t* batch, std::size_t stride, RowReducer* reducer)
{
    if (setjmp(png_jmpbuf(reader.png())))
        return false;
    png_bytep rows[kBatchRows];
    while (reducer->rowsLeft() > 0) {
        const std::size_t count = std::min<std::size_t>(kBatchRows, static_cast<std::size_t>(reducer->rowsLeft()));
        for (std::size_t k = 0; k < count; ++k)
            rows[k] = batch + k * stride;
        png_read_rows(reader.png(), rows, nullptr, static_cast<png_uint_32>(count));
        reducer->addRows(batch, count);
    }
    return true;
}

}  // namespace

bool looksLikePng(Bytes bytes)
{
    return bytes.size() >= sizeof kSignature && std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin());
}

DecodeResult decodePng(Bytes bytes)
{
    return decodePng(bytes, DecodeRequest{});
}

DecodeResult decodePng(Bytes bytes, const DecodeRequest& request)
{
    if (!looksLikePng(bytes))
        return DecodeResult::notThisFormat();
    PngReader reader;
    MemorySource source{bytes, 0};
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    int passes = 0;
    // The whole picture must stay within the cap even when it is reduced on the way.
    if (!reader.usable() || !readHeader(reader, source, width, height, channels, passes) ||
        !pictureBytes(width, height, channels))
        return DecodeResult::failed();
    const PictureSize full{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    const PictureSize target = request.fit && request.reduceToFit ? request.fit(full) : full;
    const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(channels);
    // Interlaced rows come in seven passes over the whole picture: those are decoded whole.
    if (passes == 1 && target.width > 0 && target.height > 0 &&
        (target.width < full.width || target.height < full.height)) {
        RowReducer reducer;
        if (!reducer.begin(full, channels, target))
            return DecodeResult::failed();
        std::vector<std::uint8_t> batch(stride * kBatchRows);
        if (!readRowsReducing(reader, batch.data(), stride, &reducer))
            return DecodeResult::failed();
        DecodeResult result = DecodeResult::decoded(reducer.finish());
        result.fullSize = full;
        return result.picture.hasPixels() ? std::move(result) : DecodeResult::failed();
    }
    Picture picture;
    if (!allocatePicture(picture, width, height, channels))
        return DecodeResult::failed();
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = picture.pixels.data() + y * stride;
    if (!readRows(reader, rows.data()))
        return DecodeResult::failed();
    return DecodeResult::decoded(std::move(picture));
}

}  // namespace tavimo::picture
