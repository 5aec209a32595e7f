#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "picture/checked.h"
#include "picture/colour_conversion.h"
#include "picture/decoders.h"
#include "picture/png_image_data.h"
#include "picture/row_sink.h"

namespace tavimo::picture {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Far beyond any real picture; the decoded-size cap does the real limiting.
constexpr png_uint_32 kMaxSide = 1u << 24;
constexpr std::uint64_t kMaxDeflateExpansion = 1032;
constexpr std::size_t kMessageBytes = 160;

struct MemorySource {
    Bytes bytes;
    std::size_t offset = 0;
    bool ranOut = false;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (count > source->bytes.size() - source->offset) {
        source->ranOut = true;
        png_error(png, "truncated");
    }
    std::memcpy(out, source->bytes.data() + source->offset, count);
    source->offset += count;
}

// The library's message goes to the reader's buffer for the refusal.
void onError(png_structp png, png_const_charp message)
{
    auto* kept = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(kept, kMessageBytes, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

class PngReader {
public:
    PngReader()
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, message_, onError, onWarning);
        if (png_)
            info_ = png_create_info_struct(png_);
    }
    ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool usable() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }
    std::string refusal() const { return std::string("PNG: ") + message_; }
    char* message() { return message_; }
    // The cause: running out of bytes, a cause found beside the library's checks, or what the
    // library's errors mean where they came.
    RefusalCode refusalCode(const MemorySource& source, RefusalCode otherwise) const
    {
        return source.ranOut ? RefusalCode::Truncated : found_ != RefusalCode::None ? found_ : otherwise;
    }
    void found(RefusalCode code) { found_ = code; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    char message_[kMessageBytes] = "unreadable";
    RefusalCode found_ = RefusalCode::None;
};

// What the header says, and the shape of the rows once transformed.
struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    int passes = 0;
    // As stored: 8-bit RGB or RGBA without a transparency chunk needs no transformation.
    bool plain = false;
    bool grey = false;  // stored as grey, delivered as R = G = B
};

// Reads the header and sets the transformations: palette and grey to RGB, transparency chunk
// to alpha, 16 bits scaled to 8, interlacing undone. No C++ object with a destructor may live
// in this frame, since libpng leaves it by longjmp.
bool readHeader(PngReader& reader, MemorySource& source, PngHeader& header)
{
    png_structp png = reader.png();
    png_infop info = reader.info();
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &source, readFromMemory);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    // Bounds what an ancillary chunk may take, an iCCP profile once inflated among them.
    png_set_chunk_malloc_max(png, kMaxIccProfileBytes);
#ifdef PNG_IGNORE_ADLER32
    // The chunk CRCs already guard the compressed data; zlib's own checksum over the
    // inflated bytes costs a twentieth of the decode and guards nothing more.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    // Deflate expands at most 1032-fold: a header claiming more raw data than the file can
    // hold fails here, before the picture is allocated.
    const std::uint64_t rawBytes = (std::uint64_t{png_get_rowbytes(png, info)} + 1) * png_get_image_height(png, info);
    if (rawBytes / kMaxDeflateExpansion > source.bytes.size()) {
        reader.found(RefusalCode::Truncated);
        std::snprintf(reader.message(), kMessageBytes, "more rows than the file can hold");
        return false;
    }
    const int storedType = png_get_color_type(png, info);
    header.grey = (storedType & PNG_COLOR_MASK_COLOR) == 0;
    header.plain = png_get_bit_depth(png, info) == 8 &&
                   (storedType == PNG_COLOR_TYPE_RGB || storedType == PNG_COLOR_TYPE_RGB_ALPHA) &&
                   png_get_interlace_type(png, info) == PNG_INTERLACE_NONE && !png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    header.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    header.channels = png_get_channels(png, info);
    const int channels = header.channels;
    if (png_get_bit_depth(png, info) == 8 && (channels == 3 || channels == 4) &&
        png_get_rowbytes(png, info) == std::size_t{header.width} * static_cast<std::size_t>(channels))
        return true;
    reader.found(RefusalCode::Unsupported);
    std::snprintf(reader.message(), kMessageBytes, "unexpected layout after the transformations");
    return false;
}

bool readRows(PngReader& reader, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(reader.png())))
        return false;
    png_read_image(reader.png(), rows);
    return true;
}

// Reads a picture stored without interlacing batch by batch into the sink. Plain pointers
// only: libpng may leave this frame by longjmp.
bool readRowsInBatches(PngReader& reader, RowSink* sink)
{
    if (setjmp(png_jmpbuf(reader.png())))
        return false;
    png_bytep rows[RowSink::kBatchRows];
    while (sink->rowsLeft() > 0) {
        std::uint8_t* out = sink->nextRows();
        const std::int32_t count = sink->batchRows();
        for (std::int32_t k = 0; k < count; ++k)
            rows[k] = out + static_cast<std::size_t>(k) * sink->stride();
        png_read_rows(reader.png(), rows, nullptr, static_cast<png_uint_32>(count));
        sink->rowsWritten(count);
    }
    return true;
}

// libpng has read everything up to the first IDAT chunk's data; source's offset is there.
bool readPlainRows(const MemorySource& source, const PngHeader& header, RowSink& sink)
{
    constexpr std::size_t kChunkHeaderBytes = 8;
    if (!header.plain || header.passes != 1 || source.offset < kChunkHeaderBytes ||
        std::memcmp(source.bytes.data() + source.offset - 4, "IDAT", 4) != 0)
        return false;
    const PlainPngLayout layout{static_cast<std::int32_t>(header.width), static_cast<std::int32_t>(header.height),
                                header.channels};
    return readPlainImageData(source.bytes, source.offset - kChunkHeaderBytes, layout, sink);
}

// gAMA and cHRM values as libpng keeps them: times 100000.
constexpr double kPngFixed = 100000.0;
constexpr png_fixed_point kSrgbGamma = 45455;
// How far stated values may stray from sRGB's and still be taken for it: encoders write
// gAMA 45455 with sRGB's primaries to mean sRGB, and rounding varies.
constexpr png_fixed_point kSrgbTolerance = 100;

bool closeTo(png_fixed_point value, png_fixed_point wanted)
{
    return value >= wanted - kSrgbTolerance && value <= wanted + kSrgbTolerance;
}

bool srgbPrimaries(const Primaries& p)
{
    const Primaries& s = kSrgbPrimaries;
    auto same = [](double a, double b) {
        return closeTo(static_cast<png_fixed_point>(a * kPngFixed + 0.5),
                       static_cast<png_fixed_point>(b * kPngFixed + 0.5));
    };
    return same(p.white.x, s.white.x) && same(p.white.y, s.white.y) && same(p.red.x, s.red.x) &&
           same(p.red.y, s.red.y) && same(p.green.x, s.green.x) && same(p.green.y, s.green.y) &&
           same(p.blue.x, s.blue.x) && same(p.blue.y, s.blue.y);
}

// The colour description in the order of precedence the PNG format gives: iCCP, then sRGB, then
// cHRM with gAMA, then gAMA alone (with sRGB's primaries). libpng has read and checked the
// chunks before the image data; a chunk it found damaged or inconsistent is not reported.
ColourDescription colourOf(png_structp png, png_infop info, bool grey)
{
    ColourDescription colour;
    colour.model = grey ? ColourModel::Grey : ColourModel::Rgb;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileBytes) && profile) {
        colour.iccProfile = profileFor(colour.model, Bytes(profile, profileBytes));
        return colour;
    }
    int intent = 0;
    png_fixed_point gamma = 0;
    if (png_get_sRGB(png, info, &intent) || !png_get_gAMA_fixed(png, info, &gamma) || gamma <= 0)
        return colour;
    Primaries primaries = kSrgbPrimaries;
    png_fixed_point c[8] = {};
    if (!grey && png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]))
        primaries = {{c[0] / kPngFixed, c[1] / kPngFixed},
                     {c[2] / kPngFixed, c[3] / kPngFixed},
                     {c[4] / kPngFixed, c[5] / kPngFixed},
                     {c[6] / kPngFixed, c[7] / kPngFixed}};
    if (closeTo(gamma, kSrgbGamma) && srgbPrimaries(primaries))
        return colour;
    const double exponent = kPngFixed / gamma;
    colour.iccProfile = grey ? greyIccFromGamma(exponent) : iccFromPrimaries(primaries, exponent);
    return colour;
}

DecodeResult decodeWith(Bytes bytes, const DecodeRequest& request, bool plainRowsAllowed)
{
    if (!looksLikePng(bytes))
        return DecodeResult::notThisFormat();
    PngReader reader;
    MemorySource source{bytes, 0};
    PngHeader header;
    if (!reader.usable())
        return DecodeResult::refused(RefusalCode::DecoderSetup, "PNG: cannot set up the decoder");
    if (!readHeader(reader, source, header))
        return DecodeResult::refused(reader.refusalCode(source, RefusalCode::BadHeader), reader.refusal());
    const png_uint_32 width = header.width;
    const png_uint_32 height = header.height;
    // The whole picture must stay within the cap even when it is reduced on the way.
    if (!pictureBytes(width, height, header.channels, request.maxDecodedBytes))
        return DecodeResult::refused(RefusalCode::TooLarge, "PNG: larger than the decoded-size cap");
    const PictureSize full{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    // Interlaced rows come in seven passes over the whole picture: those are decoded whole.
    DecodeRequest rowRequest = request;
    rowRequest.reduceWhileDecoding = request.reduceWhileDecoding && header.passes == 1;
    RowSink sink;
    if (!sink.begin(full, header.channels, requestedSize(request, full), rowRequest))
        return DecodeResult::refused(RefusalCode::TooLarge, "PNG: larger than the decoded-size cap");
    if (header.passes == 1) {
        // The plain rows declining leaves the file to libpng, which has not yet read a byte of
        // the image data; the sink starts over.
        const bool plainDone = plainRowsAllowed && readPlainRows(source, header, sink);
        if (!plainDone && plainRowsAllowed && header.plain &&
            !sink.begin(full, header.channels, requestedSize(request, full), rowRequest))
            return DecodeResult::refused(RefusalCode::TooLarge, "PNG: larger than the decoded-size cap");
        if (!plainDone && !readRowsInBatches(reader, &sink))
            return DecodeResult::refused(reader.refusalCode(source, RefusalCode::CorruptData), reader.refusal());
    } else {
        std::vector<png_bytep> rows(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = sink.wholeRow(static_cast<std::int32_t>(y));
        if (!readRows(reader, rows.data()))
            return DecodeResult::refused(reader.refusalCode(source, RefusalCode::CorruptData), reader.refusal());
        sink.rowsWritten(static_cast<std::int32_t>(height));
    }
    Picture picture = sink.finish();
    if (!picture.hasPixels())
        return DecodeResult::refused(RefusalCode::Truncated, "PNG: rows missing");
    DecodeResult result = DecodeResult::decoded(std::move(picture), full);
    result.colour = colourOf(reader.png(), reader.info(), header.grey);
    return result;
}

}  // namespace

bool looksLikePng(Bytes bytes)
{
    return bytes.size() >= sizeof kSignature && std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin());
}

DecodeResult decodePng(Bytes bytes, const DecodeRequest& request)
{
    return decodeWith(bytes, request, true);
}

DecodeResult decodePngThroughLibpng(Bytes bytes, const DecodeRequest& request)
{
    return decodeWith(bytes, request, false);
}

}  // namespace tavimo::picture
