/*
 * Decodes JPEG 2000 pictures of three or four components through OpenJPEG, either in a JP2
 * container or as a raw codestream. The library pulls the bytes through callbacks over a
 * MemoryStream, and its codec, stream and image are held by owning pointers, so an early return
 * releases them. The header is read first and its sizes are held to the memory cap before the
 * samples are decoded. Each component is then scaled to 8 bits and spread over its channel, and
 * YCC pictures are turned into RGB last.
 */
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/picture/checked.h"
#include "platform/picture/decoders.h"

namespace tavimo::picture {

namespace {

constexpr std::uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::uint8_t kCodestreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};

bool startsWith(Bytes bytes, std::span<const std::uint8_t> prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The reading position that the three callbacks below share. They keep offset between 0 and
// bytes.size(), so subtracting it from the size cannot wrap.
struct MemoryStream {
    Bytes bytes;
    std::uint64_t offset = 0;
};

OPJ_SIZE_T readStream(void* out, OPJ_SIZE_T count, void* user)
{
    auto* stream = static_cast<MemoryStream*>(user);
    const std::uint64_t left = stream->bytes.size() - stream->offset;
    // OpenJPEG takes -1, not 0, for the end of the stream; a shorter read than asked for is fine
    // before that.
    if (left == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
    std::memcpy(out, stream->bytes.data() + stream->offset, n);
    stream->offset += n;
    return n;
}

OPJ_OFF_T skipStream(OPJ_OFF_T count, void* user)
{
    auto* stream = static_cast<MemoryStream*>(user);
    // A skip past the end fails as a whole and leaves the position where it was.
    if (count < 0 || static_cast<std::uint64_t>(count) > stream->bytes.size() - stream->offset)
        return -1;
    stream->offset += static_cast<std::uint64_t>(count);
    return count;
}

OPJ_BOOL seekStream(OPJ_OFF_T position, void* user)
{
    auto* stream = static_cast<MemoryStream*>(user);
    // The position just past the last byte is allowed; the next read then reports the end.
    if (position < 0 || static_cast<std::uint64_t>(position) > stream->bytes.size())
        return OPJ_FALSE;
    stream->offset = static_cast<std::uint64_t>(position);
    return OPJ_TRUE;
}

void ignoreMessage(const char*, void*) {}

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

CodecPtr makeCodec(OPJ_CODEC_FORMAT format)
{
    CodecPtr codec(opj_create_decompress(format));
    if (!codec)
        return nullptr;
    // Without handlers of its own the decoder could not promise to print nothing; they are set
    // before setup so that its messages are caught too.
    opj_set_info_handler(codec.get(), ignoreMessage, nullptr);
    opj_set_warning_handler(codec.get(), ignoreMessage, nullptr);
    opj_set_error_handler(codec.get(), ignoreMessage, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    // No worker threads, whatever OPJ_NUM_THREADS says: everything runs on the calling thread.
    if (!opj_setup_decoder(codec.get(), &parameters) || !opj_codec_set_threads(codec.get(), 0))
        return nullptr;
    return codec;
}

StreamPtr makeStream(MemoryStream& source)
{
    StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream)
        return nullptr;
    // The stream keeps a pointer to source, which must outlive it; the null free function leaves
    // source to its owner.
    opj_stream_set_user_data(stream.get(), &source, nullptr);
    opj_stream_set_user_data_length(stream.get(), source.bytes.size());
    opj_stream_set_read_function(stream.get(), readStream);
    opj_stream_set_skip_function(stream.get(), skipStream);
    opj_stream_set_seek_function(stream.get(), seekStream);
    return stream;
}

bool componentsUsable(const opj_image_t& image)
{
    for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
        const opj_image_comp_t& c = image.comps[i];
        // SampleScale shifts by prec and by prec - 1, and copyComponent divides by dx and dy and
        // clamps to w - 1 and h - 1, so zeros must be refused here.
        if (!c.data || c.w == 0 || c.h == 0 || c.dx == 0 || c.dy == 0 || c.prec == 0 || c.prec > 31)
            return false;
    }
    return true;
}

// Sample values of any precision, signed or not, brought to 0..255.
class SampleScale {
public:
    // Signed samples are shifted up by half the range: at 8 bits the offset is 128, so -128
    // becomes 0 and 127 becomes 255.
    explicit SampleScale(const opj_image_comp_t& c)
        : offset_(c.sgnd ? std::int64_t{1} << (c.prec - 1) : 0), max_((std::int64_t{1} << c.prec) - 1)
    {
    }

    std::uint8_t operator()(OPJ_INT32 sample) const
    {
        const std::int64_t v = std::clamp<std::int64_t>(sample + offset_, 0, max_);
        // Half of max_ is added to round to nearest: at 12 bits max_ is 4095, and 2048 gives
        // (522240 + 2047) / 4095 = 128.
        return static_cast<std::uint8_t>(max_ == 255 ? v : (v * 255 + max_ / 2) / max_);
    }

private:
    std::int64_t offset_;
    std::int64_t max_;
};

// Fills channel `channel` of the picture from one component, repeating the samples of a
// sub-sampled component over the pixels each stands for.
void copyComponent(const opj_image_t& image, const opj_image_comp_t& c, std::int32_t channel, Picture& picture)
{
    const auto width = static_cast<std::size_t>(picture.width);
    const auto channels = static_cast<std::size_t>(picture.channels);
    const SampleScale scale(c);
    std::vector<std::size_t> column(width);
    for (std::size_t x = 0; x < width; ++x) {
        // Pixels are counted on the image's grid and samples from the component's own origin. With
        // dx = 2 and both origins 0, pixels 0, 1, 2, 3 take samples 0, 0, 1, 1. With image.x0 = 1
        // and c.x0 = 1, the first pixel gives 1 / 2 - 1 = -1, which the clamp brings to 0.
        const std::int64_t sample = (std::int64_t{image.x0} + static_cast<std::int64_t>(x)) / c.dx - c.x0;
        column[x] = static_cast<std::size_t>(std::clamp<std::int64_t>(sample, 0, std::int64_t{c.w} - 1));
    }
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::int64_t sampleRow = (std::int64_t{image.y0} + y) / c.dy - c.y0;
        const auto row = static_cast<std::size_t>(std::clamp<std::int64_t>(sampleRow, 0, std::int64_t{c.h} - 1));
        const OPJ_INT32* src = c.data + row * c.w;
        // Starts at this channel's byte in the row's first pixel; stepping by channels leaves the
        // other channels alone.
        std::uint8_t* dst = picture.pixels.data() + static_cast<std::size_t>(y) * width * channels + channel;
        for (std::size_t x = 0; x < width; ++x, dst += channels)
            *dst = scale(src[column[x]]);
    }
}

// sYCC is declared by the file, or (as OpenJPEG's own tools assume) meant when a raw
// codestream of three components carries sub-sampled chroma.
bool isYcc(const opj_image_t& image)
{
    if (image.color_space == OPJ_CLRSPC_SYCC)
        return true;
    // The component count is tested before comps[1] is touched. Chroma at half width has
    // comps[1].dx = 2 and passes; three components at full width are taken for RGB.
    return image.color_space == OPJ_CLRSPC_UNSPECIFIED && image.numcomps == 3 &&
           image.comps[0].dx == image.comps[0].dy && image.comps[1].dx != 1;
}

std::uint8_t clampToByte(float v)
{
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// Full-range YCbCr (ITU-R BT.601) to RGB, in place in the first three channels.
void yccToRgb(Picture& picture)
{
    const auto channels = static_cast<std::size_t>(picture.channels);
    // Stepping by whole pixels leaves a fourth channel as it is. For example 100, 128, 228 has cb
    // = 0 and cr = 100, and becomes 240, 29, 100.
    for (std::size_t i = 0; i < picture.pixels.size(); i += channels) {
        std::uint8_t* p = &picture.pixels[i];
        const float y = p[0];
        const float cb = static_cast<float>(p[1]) - 128.0f;
        const float cr = static_cast<float>(p[2]) - 128.0f;
        p[0] = clampToByte(y + std::trunc(1.402f * cr));
        p[1] = clampToByte(y - std::trunc(0.344f * cb + 0.714f * cr));
        p[2] = clampToByte(y + std::trunc(1.772f * cb));
    }
}

}  // namespace

bool looksLikeJpeg2000(Bytes bytes)
{
    return startsWith(bytes, kJp2Signature) || startsWith(bytes, kCodestreamStart);
}

DecodeResult decodeJpeg2000(Bytes bytes)
{
    if (!looksLikeJpeg2000(bytes))
        return DecodeResult::notThisFormat();
    // Declared before the stream so that it is destroyed after it.
    MemoryStream source{bytes, 0};
    const CodecPtr codec = makeCodec(startsWith(bytes, kJp2Signature) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    const StreamPtr stream = codec ? makeStream(source) : nullptr;
    if (!stream)
        return DecodeResult::failed();
    opj_image_t* header = nullptr;
    const bool headerRead = opj_read_header(stream.get(), codec.get(), &header);
    // Takes ownership before the checks, so a header that is refused is still freed.
    const ImagePtr image(header);
    // The corners are unsigned: without these comparisons the subtractions below could wrap to
    // huge sizes.
    if (!headerRead || !image || (image->numcomps != 3 && image->numcomps != 4) || image->x1 <= image->x0 ||
        image->y1 <= image->y0)
        return DecodeResult::failed();
    const std::uint64_t width = image->x1 - image->x0;
    const std::uint64_t height = image->y1 - image->y0;
    const auto channels = static_cast<std::int32_t>(image->numcomps);
    // The library holds every sample as a 32-bit integer: that buffer is held to the cap too.
    const auto libraryBytes = checkedMultiply(width, height, image->numcomps * sizeof(OPJ_INT32));
    // With the default cap of 1 GiB, four components cost 16 bytes a pixel, so 8192 × 8192 just
    // fits.
    if (!libraryBytes || *libraryBytes > maxDecodedBytes() || !pictureBytes(width, height, channels))
        return DecodeResult::failed();
    // The components are checked only after decoding, since their sample data is not there when
    // just the header has been read.
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()) ||
        !componentsUsable(*image))
        return DecodeResult::failed();
    Picture picture;
    if (!allocatePicture(picture, width, height, channels))
        return DecodeResult::failed();
    for (std::int32_t i = 0; i < channels; ++i)
        copyComponent(*image, image->comps[i], i, picture);
    // Must wait until the loop has filled all channels, because each RGB value mixes several of
    // them.
    if (isYcc(*image))
        yccToRgb(picture);
    // Nothing was reduced here, so the picture's own size also serves as its full size.
    return DecodeResult::decoded(std::move(picture));
}

DecodeResult decodeJpeg2000(Bytes bytes, const DecodeRequest&)
{
    return decodeJpeg2000(bytes);
}

}  // namespace tavimo::picture
