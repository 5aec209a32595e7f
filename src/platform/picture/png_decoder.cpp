#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/picture/checked.h"
#include "platform/picture/decoders.h"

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
bool readHeader(PngReader& reader, MemorySource& source, png_uint_32& width, png_uint_32& height, int& channels)
{
    png_structp png = reader.png();
    png_infop info = reader.info();
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &source, readFromMemory);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    // Deflate expands at most 1032-fold: a header claiming more raw data than the file can
    // hold fails here, before the picture is allocated.
    const std::uint64_t rawBytes = (std::uint64_t{png_get_rowbytes(png, info)} + 1) * png_get_image_height(png, info);
    if (rawBytes / kMaxDeflateExpansion > source.bytes.size())
        return false;
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    (void)png_set_interlace_handling(png);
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

}  // namespace

bool looksLikePng(Bytes bytes)
{
    return bytes.size() >= sizeof kSignature && std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin());
}

DecodeResult decodePng(Bytes bytes)
{
    if (!looksLikePng(bytes))
        return DecodeResult::notThisFormat();
    PngReader reader;
    MemorySource source{bytes, 0};
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    Picture picture;
    if (!reader.usable() || !readHeader(reader, source, width, height, channels) ||
        !allocatePicture(picture, width, height, channels))
        return DecodeResult::failed();
    std::vector<png_bytep> rows(height);
    const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(channels);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = picture.pixels.data() + y * stride;
    if (!readRows(reader, rows.data()))
        return DecodeResult::failed();
    return DecodeResult::decoded(std::move(picture));
}

DecodeResult decodePng(Bytes bytes, const DecodeRequest&)
{
    return decodePng(bytes);
}

}  // namespace tavimo::picture
