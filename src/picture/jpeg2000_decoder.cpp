#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/checked.h"
#include "picture/cielab.h"
#include "picture/colour_conversion.h"
#include "picture/decoders.h"
#include "picture/row_sink.h"

namespace tavimo::picture {

namespace {

constexpr std::uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::uint8_t kCodestreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};

bool startsWith(Bytes bytes, std::span<const std::uint8_t> prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

struct MemoryStream {
    Bytes bytes;
    std::uint64_t offset = 0;
};

OPJ_SIZE_T readStream(void* out, OPJ_SIZE_T count, void* user)
{
    auto* stream = static_cast<MemoryStream*>(user);
    const std::uint64_t left = stream->bytes.size() - stream->offset;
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
    if (count < 0 || static_cast<std::uint64_t>(count) > stream->bytes.size() - stream->offset)
        return -1;
    stream->offset += static_cast<std::uint64_t>(count);
    return count;
}

OPJ_BOOL seekStream(OPJ_OFF_T position, void* user)
{
    auto* stream = static_cast<MemoryStream*>(user);
    if (position < 0 || static_cast<std::uint64_t>(position) > stream->bytes.size())
        return OPJ_FALSE;
    stream->offset = static_cast<std::uint64_t>(position);
    return OPJ_TRUE;
}

void ignoreMessage(const char*, void*) {}

// The library's last error, kept for the refusal; its messages end with a line break.
void keepError(const char* message, void* user)
{
    std::string& kept = *static_cast<std::string*>(user);
    kept = message;
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == ' '))
        kept.pop_back();
}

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

CodecPtr makeCodec(OPJ_CODEC_FORMAT format, std::string& lastError)
{
    CodecPtr codec(opj_create_decompress(format));
    if (!codec)
        return nullptr;
    opj_set_info_handler(codec.get(), ignoreMessage, nullptr);
    opj_set_warning_handler(codec.get(), ignoreMessage, nullptr);
    opj_set_error_handler(codec.get(), keepError, &lastError);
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
        if (!c.data || c.w == 0 || c.h == 0 || c.dx == 0 || c.dy == 0 || c.prec == 0 || c.prec > 31)
            return false;
    }
    return true;
}

// Sample values of any precision, signed or not, brought to 0..255.
class SampleScale {
public:
    explicit SampleScale(const opj_image_comp_t& c)
        : offset_(c.sgnd ? std::int64_t{1} << (c.prec - 1) : 0), max_((std::int64_t{1} << c.prec) - 1)
    {}

    std::uint8_t operator()(OPJ_INT32 sample) const
    {
        const std::int64_t v = std::clamp<std::int64_t>(sample + offset_, 0, max_);
        return static_cast<std::uint8_t>(max_ == 255 ? v : (v * 255 + max_ / 2) / max_);
    }

    // The sample's place in the component's range, 0 to 1, at its full precision.
    double fraction(OPJ_INT32 sample) const
    {
        return static_cast<double>(std::clamp<std::int64_t>(sample + offset_, 0, max_)) / static_cast<double>(max_);
    }

private:
    std::int64_t offset_;
    std::int64_t max_;
};

bool sampledAs(const opj_image_comp_t& c, OPJ_UINT32 dx, OPJ_UINT32 dy)
{
    return c.dx == dx && c.dy == dy;
}

// The components hold sYCC: declared so by the file, or (as OpenJPEG's own tools assume)
// meant when a raw codestream of three components carries sub-sampled chroma. Converted only
// in the layouts of luma at full resolution with chroma at 4:2:0, 4:2:2 or (declared only)
// 4:4:4; components all sub-sampled alike are colour planes as they are.
bool isYcc(const opj_image_t& image)
{
    if (image.numcomps < 3)
        return false;
    const opj_image_comp_t* c = image.comps;
    const bool declared = image.color_space == OPJ_CLRSPC_SYCC;
    const bool guessed =
        image.color_space == OPJ_CLRSPC_UNSPECIFIED && image.numcomps == 3 && c[0].dx == c[0].dy && c[1].dx != 1;
    if (!(declared || guessed) || !sampledAs(c[0], 1, 1))
        return false;
    const bool chroma420 = sampledAs(c[1], 2, 2) && sampledAs(c[2], 2, 2);
    const bool chroma422 = sampledAs(c[1], 2, 1) && sampledAs(c[2], 2, 1);
    const bool chroma444 = sampledAs(c[1], 1, 1) && sampledAs(c[2], 1, 1);
    return chroma420 || chroma422 || (chroma444 && declared);
}

// A JP2 colour specification of CIELab: OpenJPEG marks it with an unknown colour space and
// passes its range parameters where an ICC profile would be, with a length of 0.
constexpr OPJ_UINT32 kEnumeratedCieLab = 14;

bool isCieLab(const opj_image_t& image)
{
    if (image.color_space != OPJ_CLRSPC_UNKNOWN || !image.icc_profile_buf || image.icc_profile_len != 0)
        return false;
    OPJ_UINT32 enumerated = 0;
    std::memcpy(&enumerated, image.icc_profile_buf, sizeof enumerated);
    return enumerated == kEnumeratedCieLab;
}

// How a CIELab picture's samples stand for L*, a* and b*: each component's fraction of its
// range (0 to 1, SampleScale::fraction) times the range, plus the least value.
// The JP2 colour box gives the ranges and offsets, or says "DEF" for the defaults of the JPEG
// 2000 standard (L* 0..100, a* over 170 and b* over 200 with offsets of a half and 3/8).
class LabEncoding {
public:
    explicit LabEncoding(const opj_image_t& image)
    {
        OPJ_UINT32 words[9] = {};
        std::memcpy(words, image.icc_profile_buf, sizeof words);  // OpenJPEG's record of the box
        constexpr OPJ_UINT32 kDefault = 0x44454600;
        const double max0 = std::ldexp(1.0, static_cast<int>(image.comps[0].prec)) - 1;
        const double max1 = std::ldexp(1.0, static_cast<int>(image.comps[1].prec)) - 1;
        const double max2 = std::ldexp(1.0, static_cast<int>(image.comps[2].prec)) - 1;
        double range[3] = {words[2] * 1.0, words[4] * 1.0, words[6] * 1.0};
        double offset[3] = {words[3] * 1.0, words[5] * 1.0, words[7] * 1.0};
        if (words[1] == kDefault) {
            range[0] = 100, range[1] = 170, range[2] = 200;
            offset[0] = 0, offset[1] = (max1 + 1) / 2, offset[2] = (max2 + 1) / 4 + (max2 + 1) / 8;
        }
        const double max[3] = {max0, max1, max2};
        for (int i = 0; i < 3; ++i) {
            range_[i] = range[i];
            least_[i] = -range[i] * offset[i] / max[i];
        }
    }

    // Component `i`'s sample, as a fraction of its range, in the 16-bit encoding labToSrgb reads:
    // L* × 655.35, (a* + 128) × 257, (b* + 128) × 257.
    std::uint16_t encode(std::size_t i, double fraction) const
    {
        const double value = least_[i] + fraction * range_[i];
        const double encoded = i == 0 ? value * 655.35 : (value + 128.0) * 257.0;
        return static_cast<std::uint16_t>(std::clamp(encoded, 0.0, 65535.0) + 0.5);
    }

private:
    double range_[3] = {};
    double least_[3] = {};
};

std::uint8_t clampToByte(float v)
{
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// Full-range YCbCr (ITU-R BT.601) to RGB, in place in the first three channels.
void yccToRgb(std::uint8_t* pixels, std::size_t count, std::size_t channels)
{
    for (std::size_t i = 0; i < count; ++i, pixels += channels) {
        std::uint8_t* p = pixels;
        const float y = p[0];
        const float cb = static_cast<float>(p[1]) - 128.0f;
        const float cr = static_cast<float>(p[2]) - 128.0f;
        p[0] = clampToByte(y + std::trunc(1.402f * cr));
        p[1] = clampToByte(y - std::trunc(0.344f * cb + 0.714f * cr));
        p[2] = clampToByte(y + std::trunc(1.772f * cb));
    }
}

std::int64_t ceilDivPow2(std::int64_t value, OPJ_UINT32 power)
{
    return (value + (std::int64_t{1} << power) - 1) >> power;
}

// The picture's area on the reference grid at a resolution `factor` halvings below the full.
struct GridArea {
    std::int64_t x0, y0, x1, y1;
    PictureSize size() const { return {static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)}; }
};

GridArea reducedArea(const opj_image_t& image, OPJ_UINT32 factor)
{
    return {ceilDivPow2(image.x0, factor), ceilDivPow2(image.y0, factor), ceilDivPow2(image.x1, factor),
            ceilDivPow2(image.y1, factor)};
}

// The most halvings the codestream allows (its fewest resolution levels of any component,
// less one) whose picture still covers `wanted` in both directions.
OPJ_UINT32 reductionFor(opj_codec_t* codec, const opj_image_t& image, PictureSize wanted)
{
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    if (!info)
        return 0;
    OPJ_UINT32 levels = 0;
    if (info->m_default_tile_info.tccp_info && info->nbcomps > 0) {
        levels = UINT32_MAX;
        for (OPJ_UINT32 i = 0; i < info->nbcomps; ++i)
            levels = std::min(levels, info->m_default_tile_info.tccp_info[i].numresolutions);
    }
    opj_destroy_cstr_info(&info);
    OPJ_UINT32 factor = 0;
    while (factor + 1 < levels && factor < 30) {
        const PictureSize next = reducedArea(image, factor + 1).size();
        if (next.width < wanted.width || next.height < wanted.height)
            break;
        ++factor;
    }
    return factor;
}

// Makes the picture's rows, one at a time, from the decoded components: each sample brought
// to 8 bits, sub-sampled components repeated over the pixels each stands for, sYCC to RGB,
// CIELab to sRGB (from the samples at their own precision).
// Pixels before a component's first sample (its origin lies right of or below the picture's)
// take the sample value 0 there, as OpenJPEG's own tools have them.
class RowAssembler {
public:
    RowAssembler(const opj_image_t& image, const GridArea& area)
        : image_(image), area_(area), width_(static_cast<std::size_t>(area.x1 - area.x0)),
          lab_(isCieLab(image) ? std::optional<LabEncoding>(image) : std::nullopt), ycc_(!lab_ && isYcc(image))
    {
        for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
            const opj_image_comp_t& c = image.comps[i];
            scales_.emplace_back(c);
            // The component's decoded samples start at its own origin, reduced alike.
            const std::int64_t origin = ceilDivPow2(c.x0, c.factor);
            Columns columns;
            columns.sample.resize(width_);
            for (std::size_t x = 0; x < width_; ++x) {
                const std::int64_t sample = (area.x0 + static_cast<std::int64_t>(x)) / c.dx - origin;
                if (sample < 0)
                    columns.before = x + 1;
                const std::int64_t last = std::int64_t{c.w} - 1;
                columns.sample[x] = static_cast<std::size_t>(std::clamp<std::int64_t>(sample, 0, last));
            }
            columns_.push_back(std::move(columns));
        }
    }

    void fill(std::int32_t y, std::uint8_t* out) const
    {
        const std::size_t channels = image_.numcomps;
        const std::size_t firstByteChannel = lab_ ? 3 : 0;
        for (std::size_t i = firstByteChannel; i < channels; ++i) {
            const SampleScale& scale = scales_[i];
            std::uint8_t* dst = out + i;
            forEachSample(y, i, [&](std::size_t x, OPJ_INT32 sample) { dst[x * channels] = scale(sample); });
        }
        if (ycc_)
            yccToRgb(out, width_, channels);
        if (lab_) {
            labRow_.resize(width_ * 3);
            for (std::size_t i = 0; i < 3; ++i)
                forEachSample(y, i, [&](std::size_t x, OPJ_INT32 sample) {
                    labRow_[x * 3 + i] = lab_->encode(i, scales_[i].fraction(sample));
                });
            labToSrgb(labRow_.data(), out, width_, static_cast<int>(channels));
        }
    }

private:
    // Calls store(x, sample) for each pixel x of row y with component i's sample there (0
    // before the component's first sample).
    template <typename Store>
    void forEachSample(std::int32_t y, std::size_t i, Store store) const
    {
        const opj_image_comp_t& c = image_.comps[i];
        const std::int64_t origin = ceilDivPow2(c.y0, c.factor);
        const std::int64_t sampleRow = (area_.y0 + y) / c.dy - origin;
        if (sampleRow < 0) {
            for (std::size_t x = 0; x < width_; ++x)
                store(x, 0);
            return;
        }
        const auto row = static_cast<std::size_t>(std::min<std::int64_t>(sampleRow, std::int64_t{c.h} - 1));
        const OPJ_INT32* src = c.data + row * c.w;
        const Columns& columns = columns_[i];
        std::size_t x = 0;
        for (; x < columns.before; ++x)
            store(x, 0);
        for (; x < width_; ++x)
            store(x, src[columns.sample[x]]);
    }

    // For each pixel of a row, the component's sample; the first `before` pixels have none.
    struct Columns {
        std::vector<std::size_t> sample;
        std::size_t before = 0;
    };

    const opj_image_t& image_;
    GridArea area_;
    std::size_t width_;
    std::optional<LabEncoding> lab_;
    mutable std::vector<std::uint16_t> labRow_;
    bool ycc_;
    std::vector<SampleScale> scales_;
    std::vector<Columns> columns_;
};

// The colour box: an ICC profile (method 2, passed on by OpenJPEG with its length), or an
// enumerated space, of which sRGB and sYCC need nothing more; CMYK and the rest are shown as
// decoded.
ColourDescription colourOf(const opj_image_t& image)
{
    ColourDescription colour;
    if (isCieLab(image))
        return colour;  // made sRGB while the rows are assembled
    if (image.color_space == OPJ_CLRSPC_CMYK || image.color_space == OPJ_CLRSPC_EYCC) {
        colour.model = ColourModel::Other;
        return colour;
    }
    if (image.icc_profile_buf && image.icc_profile_len > 0)
        colour.iccProfile = profileFor(colour.model, Bytes(image.icc_profile_buf, image.icc_profile_len));
    return colour;
}

std::string refusalOf(const std::string& libraryError, const char* otherwise)
{
    return std::string("JPEG 2000: ") + (libraryError.empty() ? otherwise : libraryError.c_str());
}

}  // namespace

bool looksLikeJpeg2000(Bytes bytes)
{
    return startsWith(bytes, kJp2Signature) || startsWith(bytes, kCodestreamStart);
}

namespace {

// One attempt at decoding, at the reduced resolution that the fit allows when `reduce`.
DecodeResult decodeOnce(Bytes bytes, const DecodeRequest& request, bool reduce, bool& reduced)
{
    reduced = false;
    MemoryStream source{bytes, 0};
    std::string lastError;
    const CodecPtr codec = makeCodec(startsWith(bytes, kJp2Signature) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K, lastError);
    const StreamPtr stream = codec ? makeStream(source) : nullptr;
    if (!stream)
        return DecodeResult::refused(RefusalCode::DecoderSetup, "JPEG 2000: cannot set up the decoder");
    opj_image_t* header = nullptr;
    const bool headerRead = opj_read_header(stream.get(), codec.get(), &header);
    const ImagePtr image(header);
    if (!headerRead || !image)
        return DecodeResult::refused(RefusalCode::BadHeader, refusalOf(lastError, "unreadable header"));
    if (image->numcomps != 3 && image->numcomps != 4)
        return DecodeResult::refused(RefusalCode::Unsupported,
                                     "JPEG 2000: " + std::to_string(image->numcomps) +
                                         (image->numcomps == 1 ? " component" : " components"));
    if (image->x1 <= image->x0 || image->y1 <= image->y0)
        return DecodeResult::refused(RefusalCode::BadHeader, "JPEG 2000: empty picture area");
    const std::uint64_t width = image->x1 - image->x0;
    const std::uint64_t height = image->y1 - image->y0;
    const auto channels = static_cast<std::int32_t>(image->numcomps);
    // The whole picture is held to the cap, and so is the library's buffer, which holds every
    // sample as a 32-bit integer.
    const std::uint64_t cap = std::min(request.maxDecodedBytes, kMaxDecodedBytes);
    const auto libraryBytes = checkedMultiply(width, height, image->numcomps * sizeof(OPJ_INT32));
    if (!libraryBytes || *libraryBytes > cap || !pictureBytes(width, height, channels, cap))
        return DecodeResult::refused(RefusalCode::TooLarge, "JPEG 2000: larger than the decoded-size cap");
    const PictureSize full{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    const PictureSize target = requestedSize(request, full);
    OPJ_UINT32 factor = 0;
    if (reduce && request.fitInto && target.width > 0 && target.height > 0)
        factor = reductionFor(codec.get(), *image, target);
    if (factor > 0 && !opj_set_decoded_resolution_factor(codec.get(), factor))
        factor = 0;
    reduced = factor > 0;
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return DecodeResult::refused(RefusalCode::CorruptData, refusalOf(lastError, "undecodable data"));
    if (!componentsUsable(*image))
        return DecodeResult::refused(RefusalCode::Unsupported,
                                     "JPEG 2000: components without samples or of unusable precision");
    const GridArea area = reducedArea(*image, factor);
    const PictureSize decoded = area.size();
    const RowAssembler rows(*image, area);
    RowSink sink;
    if (!sink.begin(decoded, channels, target, request))
        return DecodeResult::refused(RefusalCode::TooLarge, "JPEG 2000: larger than the decoded-size cap");
    for (std::int32_t y = 0; sink.rowsLeft() > 0;) {
        std::uint8_t* out = sink.nextRows();
        const std::int32_t count = sink.batchRows();
        for (std::int32_t k = 0; k < count; ++k)
            rows.fill(y + k, out + static_cast<std::size_t>(k) * sink.stride());
        sink.rowsWritten(count);
        y += count;
    }
    Picture picture = sink.finish();
    if (!picture.hasPixels())
        return DecodeResult::refused(RefusalCode::TooLarge, "JPEG 2000: larger than the decoded-size cap");
    DecodeResult result = DecodeResult::decoded(std::move(picture), full);
    result.colour = colourOf(*image);
    return result;
}

}  // namespace

DecodeResult decodeJpeg2000(Bytes bytes, const DecodeRequest& request)
{
    if (!looksLikeJpeg2000(bytes))
        return DecodeResult::notThisFormat();
    bool reduced = false;
    DecodeResult result = decodeOnce(bytes, request, true, reduced);
    // A tile may declare fewer resolution levels than the main header: then the whole.
    if (result.status == DecodeStatus::Refused && reduced)
        result = decodeOnce(bytes, request, false, reduced);
    return result;
}

}  // namespace tavimo::picture
