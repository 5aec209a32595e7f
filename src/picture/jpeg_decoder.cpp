#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "picture/colour_conversion.h"
#include "picture/colour_description.h"
#include "picture/decoders.h"
#include "picture/jpeg_coefficients.h"
#include "picture/orientation.h"
#include "picture/row_sink.h"

namespace tavimo::picture {

namespace {

// Progressive files may hold any number of scans; a corrupt one with thousands of tiny scans
// would keep the decoder busy for minutes. Real files have a few dozen at most.
constexpr int kMaxScans = 500;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];  // the library's words for what went wrong
    RefusalCode code;
};

// The cause behind one of the library's message codes; anything else is damaged data.
RefusalCode refusalCodeOf(int messageCode)
{
    switch (messageCode) {
    case JERR_INPUT_EOF:
    case JERR_INPUT_EMPTY:
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER: return RefusalCode::Truncated;
    case JERR_ARITH_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOTIMPL:
    case JERR_NOT_COMPILED: return RefusalCode::Unsupported;
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW: return RefusalCode::TooLarge;
    case JERR_OUT_OF_MEMORY: return RefusalCode::OutOfMemory;
    default: return RefusalCode::CorruptData;
    }
}

void onErrorExit(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    cinfo->err->format_message(cinfo, errors->message);
    errors->code = refusalCodeOf(cinfo->err->msg_code);
    std::longjmp(errors->jump, 1);
}

// Warnings about corrupt data are passed over, as every viewer does; running out of picture
// data is not (the file ends, or a marker comes before the last block): libjpeg would fill
// the rest with grey, and a small file claiming a huge picture would keep it busy for long.
void onEmitMessage(j_common_ptr cinfo, int level)
{
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        onErrorExit(cinfo);
}

void onOutputMessage(j_common_ptr) {}

void onProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxScans);
        errors->code = RefusalCode::TooLarge;
        std::longjmp(errors->jump, 1);
    }
}

class JpegDecompressor {
public:
    JpegDecompressor()
    {
        cinfo.err = jpeg_std_error(&errors.base);
        errors.code = RefusalCode::CorruptData;
        errors.base.error_exit = onErrorExit;
        errors.base.emit_message = onEmitMessage;
        errors.base.output_message = onOutputMessage;
        progress.progress_monitor = onProgress;
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo); }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    // "JPEG: " and the library's message.
    std::string refusal() const { return std::string("JPEG: ") + errors.message; }
    RefusalCode refusalCode() const { return errors.code; }

    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    jpeg_progress_mgr progress{};
    CoefficientMemory coefficients;
};

// The functions below call into libjpeg, which leaves them by longjmp on any error: none of
// them may hold a C++ object with a destructor.

bool readHeader(JpegDecompressor& d, Bytes bytes, std::uint64_t cap)
{
    if (setjmp(d.errors.jump))
        return false;
    jpeg_create_decompress(&d.cinfo);
    d.cinfo.progress = &d.progress;
    d.coefficients.install(d.cinfo);
    // Multi-scan files keep all coefficients in memory; past this the decoding fails cleanly.
    d.cinfo.mem->max_memory_to_use = static_cast<long>(std::min(cap, kMaxDecodedBytes));
    jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 2, 0xFFFF);
    return jpeg_read_header(&d.cinfo, TRUE) == JPEG_HEADER_OK;
}

// What libjpeg-turbo's decode at scale M/8 costs beyond its decode at 8/8, in picoseconds of
// CPU time per pixel of the full picture, index M − 1; negative where M/8 is quicker. The
// entropy decoding costs the same at every scale and drops out. libjpeg-turbo has vector
// inverse DCTs for 1/8, 2/8, 4/8 and 8/8 only: 3/8, 5/8, 6/8 and 7/8 run plain C and cost more
// than their size suggests, so that 4/8 beats 3/8 and 8/8 beats 5/8 to 7/8. Measured with
// bench/jpeg-scale-costs (least CPU time of 7 decodes; x86-64 with AVX2, libjpeg-turbo 2.1):
// for 4:2:0 the median over five photos (two camera-like, three wallpapers), for 4:2:2 and
// 4:4:4 the mean over two baseline wallpapers each; progressive files agree within their noise.
using ScaleCosts = std::array<int, 8>;
constexpr ScaleCosts kCostsYuv420 = {-2160, -1350, -400, -940, 1920, 3070, 5680, 0};
constexpr ScaleCosts kCostsYuv422 = {-2490, -1630, -1040, -1250, 910, 1810, 4360, 0};
constexpr ScaleCosts kCostsOther = {-2750, -1650, -700, -1110, 1770, 3370, 7170, 0};  // 4:4:4, grey, CMYK

// What the area reduction costs per pixel that it takes in, in the same unit (tavimo-bench
// reduce 3 …: about 0.5 ns a source pixel beside a share per target pixel that does not depend
// on the scale): a larger scale's extra pixels are paid for once more there.
constexpr int kReductionCost = 500;

const ScaleCosts& scaleCostsOf(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.num_components != 3)
        return kCostsOther;
    const jpeg_component_info* c = cinfo.comp_info;
    const bool chromaFull =
        c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
    if (chromaFull && c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2)
        return kCostsYuv420;
    if (chromaFull && c[0].h_samp_factor == 2 && c[0].v_samp_factor == 1)
        return kCostsYuv422;
    return kCostsOther;
}

// Sets the output colour space and, among the scales M/8 whose output still covers
// minWidth × minHeight (the stored orientation's sides), the one that decodes and reduces the
// quickest by the costs above. Every such scale is at least as close to a full decode as the
// smallest one. A scale whose output keeps the full size is scale 1: below 8 pixels a side,
// 7/8 rounds back up to the full size, yet its pixels differ from the full decode's.
bool chooseOutput(JpegDecompressor& d, J_COLOR_SPACE colorSpace, JDIMENSION minWidth, JDIMENSION minHeight)
{
    if (setjmp(d.errors.jump))
        return false;
    d.cinfo.out_color_space = colorSpace;
    const ScaleCosts& costs = scaleCostsOf(d.cinfo);
    const double fullPixels = static_cast<double>(d.cinfo.image_width) * d.cinfo.image_height;
    unsigned int best = 8;  // covers whatever is asked: it is the full size
    double bestCost = 0;
    bool found = false;
    for (unsigned int eighths = 1; eighths <= 8; ++eighths) {
        d.cinfo.scale_num = eighths;
        d.cinfo.scale_denom = 8;
        jpeg_calc_output_dimensions(&d.cinfo);
        const bool covers = d.cinfo.output_width >= minWidth && d.cinfo.output_height >= minHeight;
        const bool fullSize =
            d.cinfo.output_width >= d.cinfo.image_width && d.cinfo.output_height >= d.cinfo.image_height;
        if (!covers || (fullSize && eighths < 8))
            continue;
        const double outputPixels = static_cast<double>(d.cinfo.output_width) * d.cinfo.output_height;
        const double cost = costs[eighths - 1] * fullPixels + kReductionCost * outputPixels;
        if (!found || cost < bestCost) {
            best = eighths;
            bestCost = cost;
            found = true;
        }
    }
    d.cinfo.scale_num = best == 8 ? 1 : best;
    d.cinfo.scale_denom = best == 8 ? 1 : 8;
    jpeg_calc_output_dimensions(&d.cinfo);
    return true;
}

// CMYK as libjpeg delivers it (Adobe's inverted values stay as they are) to RGB.
void cmykRowToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned k = cmyk[3];
        rgb[0] = static_cast<std::uint8_t>(cmyk[0] * k / 255);
        rgb[1] = static_cast<std::uint8_t>(cmyk[1] * k / 255);
        rgb[2] = static_cast<std::uint8_t>(cmyk[2] * k / 255);
    }
}

// Reads every row into the sink; CMYK rows one by one through cmykRow, converted from there.
// The sink and the row are plain pointers made outside: libjpeg may leave this frame by longjmp.
bool readPixels(JpegDecompressor& d, RowSink* sink, PictureSize size, std::int32_t components, std::uint8_t* cmykRow)
{
    if (setjmp(d.errors.jump))
        return false;
    if (!jpeg_start_decompress(&d.cinfo))
        return false;
    if (d.cinfo.output_width != static_cast<JDIMENSION>(size.width) ||
        d.cinfo.output_height != static_cast<JDIMENSION>(size.height) || d.cinfo.output_components != components) {
        std::snprintf(d.errors.message, sizeof d.errors.message, "output size differs from the one calculated");
        d.errors.code = RefusalCode::CorruptData;
        return false;
    }
    JSAMPROW rows[RowSink::kBatchRows];
    while (sink->rowsLeft() > 0) {
        std::uint8_t* out = sink->nextRows();
        const std::int32_t wanted = cmykRow ? 1 : sink->batchRows();
        for (std::int32_t k = 0; k < wanted; ++k)
            rows[k] = cmykRow ? cmykRow : out + static_cast<std::size_t>(k) * sink->stride();
        const JDIMENSION got = jpeg_read_scanlines(&d.cinfo, rows, static_cast<JDIMENSION>(wanted));
        if (got == 0) {
            std::snprintf(d.errors.message, sizeof d.errors.message, "no rows decoded");
            d.errors.code = RefusalCode::Truncated;
            return false;
        }
        if (cmykRow)
            cmykRowToRgb(cmykRow, out, d.cinfo.output_width);
        sink->rowsWritten(static_cast<std::int32_t>(got));
    }
    return true;
}

int orientationOf(const jpeg_decompress_struct& cinfo)
{
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1)
            continue;
        const int orientation = exifOrientation(Bytes(marker->data, marker->data_length));
        if (orientation != 1)
            return orientation;
    }
    return 1;
}

// The ICC profile of the APP2 markers; without one, Adobe RGB where the Exif data marks it.
ColourDescription colourOf(const jpeg_decompress_struct& cinfo)
{
    ColourDescription colour;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: colour.model = ColourModel::Grey; break;
    case JCS_YCbCr:
    case JCS_RGB: colour.model = ColourModel::Rgb; break;
    default: colour.model = ColourModel::Other; return colour;  // CMYK keeps its formula
    }
    std::vector<Bytes> app2;
    bool adobeRgb = false;
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        const Bytes payload(marker->data, marker->data_length);
        if (marker->marker == JPEG_APP0 + 2)
            app2.push_back(payload);
        else if (marker->marker == JPEG_APP0 + 1)
            adobeRgb = adobeRgb || exifMarksAdobeRgb(payload);
    }
    colour.iccProfile = profileFor(colour.model, joinIccMarkers(app2));
    if (colour.iccProfile.empty() && adobeRgb && colour.model == ColourModel::Rgb)
        colour.iccProfile = adobeRgbIcc();
    return colour;
}

}  // namespace

bool looksLikeJpeg(Bytes bytes)
{
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

DecodeResult decodeJpeg(Bytes bytes, const DecodeRequest& request)
{
    if (!looksLikeJpeg(bytes))
        return DecodeResult::notThisFormat();
    JpegDecompressor d;
    if (!readHeader(d, bytes, request.maxDecodedBytes))
        return DecodeResult::notThisFormat();  // the test asks for a readable header

    J_COLOR_SPACE outSpace = JCS_RGB;
    switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB: break;
    case JCS_CMYK:
    case JCS_YCCK: outSpace = JCS_CMYK; break;
    default: return DecodeResult::refused(RefusalCode::Unsupported, "JPEG: unknown colour space");
    }

    const int orientation = orientationOf(d.cinfo);
    const bool swap = swapsSides(orientation);
    const JDIMENSION storedWidth = d.cinfo.image_width;
    const JDIMENSION storedHeight = d.cinfo.image_height;
    const PictureSize full{static_cast<std::int32_t>(swap ? storedHeight : storedWidth),
                           static_cast<std::int32_t>(swap ? storedWidth : storedHeight)};
    const PictureSize wanted = requestedSize(request, full);
    // The fitted size in the stored orientation: reducing before turning gives the same pixels,
    // since area averaging treats both directions and both ends alike.
    const PictureSize storedWanted{swap ? wanted.height : wanted.width, swap ? wanted.width : wanted.height};
    const auto minWidth = static_cast<JDIMENSION>(std::max(0, storedWanted.width));
    const auto minHeight = static_cast<JDIMENSION>(std::max(0, storedWanted.height));
    if (!chooseOutput(d, outSpace, minWidth, minHeight))
        return DecodeResult::refused(d.refusalCode(), d.refusal());

    const PictureSize output{static_cast<std::int32_t>(d.cinfo.output_width),
                             static_cast<std::int32_t>(d.cinfo.output_height)};
    RowSink sink;
    if (!sink.begin(output, 3, storedWanted, request))
        return DecodeResult::refused(RefusalCode::TooLarge, "JPEG: larger than the decoded-size cap");
    std::vector<std::uint8_t> cmykRow;
    if (outSpace == JCS_CMYK)
        cmykRow.resize(std::size_t{d.cinfo.output_width} * 4);
    if (!readPixels(d, &sink, output, outSpace == JCS_CMYK ? 4 : 3, cmykRow.empty() ? nullptr : cmykRow.data()))
        return DecodeResult::refused(d.refusalCode(), d.refusal());
    Picture stored = sink.finish();
    if (!stored.hasPixels())
        return DecodeResult::refused(RefusalCode::Truncated, "JPEG: rows missing");

    auto upright = applyOrientation(std::move(stored), orientation);
    if (!upright)
        return DecodeResult::refused(RefusalCode::OutOfMemory, "JPEG: out of memory");
    DecodeResult result = DecodeResult::decoded(std::move(*upright), full);
    result.colour = colourOf(d.cinfo);
    return result;
}

}  // namespace tavimo::picture
