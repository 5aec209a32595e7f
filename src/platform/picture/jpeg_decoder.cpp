#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <vector>

#include "platform/picture/checked.h"
#include "platform/picture/decoders.h"
#include "platform/picture/orientation.h"
#include "platform/picture/row_reducer.h"

namespace tavimo::picture {

namespace {

// Progressive files may hold any number of scans; a corrupt one with thousands of tiny scans
// would keep the decoder busy for minutes. Real files have a few dozen at most.
constexpr int kMaxScans = 500;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void onErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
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
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        onErrorExit(cinfo);
}

class JpegDecompressor {
public:
    JpegDecompressor()
    {
        cinfo.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = onErrorExit;
        errors.base.emit_message = onEmitMessage;
        errors.base.output_message = onOutputMessage;
        progress.progress_monitor = onProgress;
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo); }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    jpeg_progress_mgr progress{};
};

// The functions below call into libjpeg, which leaves them by longjmp on any error: none of
// them may hold a C++ object with a destructor.

bool readHeader(JpegDecompressor& d, Bytes bytes)
{
    if (setjmp(d.errors.jump))
        return false;
    jpeg_create_decompress(&d.cinfo);
    d.cinfo.progress = &d.progress;
    // Multi-scan files keep all coefficients in memory; past this libjpeg fails cleanly.
    d.cinfo.mem->max_memory_to_use = static_cast<long>(maxDecodedBytes());
    jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
    return jpeg_read_header(&d.cinfo, TRUE) == JPEG_HEADER_OK;
}

// Sets the output colour space and the smallest scale M/8 whose output still covers
// minWidth × minHeight (the stored orientation's sides).
bool chooseOutput(JpegDecompressor& d, J_COLOR_SPACE colorSpace, JDIMENSION minWidth, JDIMENSION minHeight)
{
    if (setjmp(d.errors.jump))
        return false;
    d.cinfo.out_color_space = colorSpace;
    for (unsigned int eighths = 1; eighths <= 8; ++eighths) {
        d.cinfo.scale_num = eighths;
        d.cinfo.scale_denom = 8;
        jpeg_calc_output_dimensions(&d.cinfo);
        if (d.cinfo.output_width >= minWidth && d.cinfo.output_height >= minHeight)
            return true;
    }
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

// Where decoded rows go: straight into a picture of the output size, or in batches through
// `batch` into a reducer. Plain pointers: it lives in frames that libjpeg may leave by longjmp.
struct RowDestination {
    PictureSize size;  // the output size the buffers were made for
    std::uint8_t* picture = nullptr;
    RowReducer* reducer = nullptr;
    std::uint8_t* batch = nullptr;
    std::uint8_t* cmykRow = nullptr;  // one row as libjpeg delivers CMYK, converted from there
};

// Rows asked of libjpeg per call: as many as one row group of a 2 × 2 sub-sampled picture.
constexpr std::size_t kBatchRows = 16;

bool readPixels(JpegDecompressor& d, const RowDestination& to, std::int32_t components)
{
    if (setjmp(d.errors.jump))
        return false;
    if (!jpeg_start_decompress(&d.cinfo))
        return false;
    if (d.cinfo.output_width != static_cast<JDIMENSION>(to.size.width) ||
        d.cinfo.output_height != static_cast<JDIMENSION>(to.size.height) || d.cinfo.output_components != components)
        return false;
    const std::size_t stride = std::size_t{d.cinfo.output_width} * 3;
    JSAMPROW rows[kBatchRows];
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        const std::size_t wanted = to.cmykRow ? 1 : std::min<std::size_t>(kBatchRows, d.cinfo.output_height - d.cinfo.output_scanline);
        std::uint8_t* out = to.reducer ? to.batch : to.picture + std::size_t{d.cinfo.output_scanline} * stride;
        for (std::size_t k = 0; k < wanted; ++k)
            rows[k] = to.cmykRow ? to.cmykRow : out + k * stride;
        const JDIMENSION got = jpeg_read_scanlines(&d.cinfo, rows, static_cast<JDIMENSION>(wanted));
        if (got == 0)
            return false;
        if (to.cmykRow)
            cmykRowToRgb(to.cmykRow, out, d.cinfo.output_width);
        if (to.reducer)
            to.reducer->addRows(out, got);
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

}  // namespace

bool looksLikeJpeg(Bytes bytes)
{
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

DecodeResult decodeJpeg(Bytes bytes, const FitRequest& fit)
{
    return decodeJpeg(bytes, DecodeRequest{fit, false});
}

DecodeResult decodeJpeg(Bytes bytes, const DecodeRequest& request)
{
    if (!looksLikeJpeg(bytes))
        return DecodeResult::notThisFormat();
    JpegDecompressor d;
    if (!readHeader(d, bytes))
        return DecodeResult::notThisFormat();  // the test asks for a readable header

    J_COLOR_SPACE outSpace = JCS_RGB;
    switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB: break;
    case JCS_CMYK:
    case JCS_YCCK: outSpace = JCS_CMYK; break;
    default: return DecodeResult::failed();
    }

    const int orientation = orientationOf(d.cinfo);
    const bool swap = swapsSides(orientation);
    const JDIMENSION storedWidth = d.cinfo.image_width;
    const JDIMENSION storedHeight = d.cinfo.image_height;
    const PictureSize full{static_cast<std::int32_t>(swap ? storedHeight : storedWidth),
                           static_cast<std::int32_t>(swap ? storedWidth : storedHeight)};
    PictureSize wanted = full;
    if (request.fit) {
        const PictureSize fitted = request.fit(full);
        wanted = {std::min(fitted.width, full.width), std::min(fitted.height, full.height)};
    }
    // The fitted size in the stored orientation: reducing before turning gives the same pixels,
    // since area averaging treats both directions and both ends alike.
    const PictureSize storedWanted{swap ? wanted.height : wanted.width, swap ? wanted.width : wanted.height};
    const auto minWidth = static_cast<JDIMENSION>(std::max(0, storedWanted.width));
    const auto minHeight = static_cast<JDIMENSION>(std::max(0, storedWanted.height));
    if (!chooseOutput(d, outSpace, minWidth, minHeight))
        return DecodeResult::failed();

    const PictureSize output{static_cast<std::int32_t>(d.cinfo.output_width),
                             static_cast<std::int32_t>(d.cinfo.output_height)};
    const bool reduce = request.fit && request.reduceToFit && storedWanted.width > 0 && storedWanted.height > 0 &&
                        (storedWanted.width < output.width || storedWanted.height < output.height);
    Picture stored;
    RowReducer reducer;
    std::vector<std::uint8_t> batch;
    std::vector<std::uint8_t> cmykRow;
    RowDestination to;
    to.size = output;
    if (reduce) {
        const auto batchBytes = pictureBytes(output.width, kBatchRows, 3);
        if (!batchBytes || !reducer.begin(output, 3, storedWanted))
            return DecodeResult::failed();
        batch.resize(*batchBytes);
        to.reducer = &reducer;
        to.batch = batch.data();
    } else {
        if (!allocatePicture(stored, output.width, output.height, 3))
            return DecodeResult::failed();
        to.picture = stored.pixels.data();
    }
    if (outSpace == JCS_CMYK) {
        cmykRow.resize(std::size_t{d.cinfo.output_width} * 4);
        to.cmykRow = cmykRow.data();
    }
    if (!readPixels(d, to, outSpace == JCS_CMYK ? 4 : 3))
        return DecodeResult::failed();
    if (reduce) {
        stored = reducer.finish();
        if (!stored.hasPixels())
            return DecodeResult::failed();
    }

    auto upright = applyOrientation(std::move(stored), orientation);
    if (!upright)
        return DecodeResult::failed();
    DecodeResult result = DecodeResult::decoded(std::move(*upright));
    result.fullSize = full;
    return result;
}

}  // namespace tavimo::picture
