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

bool readPixels(JpegDecompressor& d, Picture& picture, std::uint8_t* cmykRow)
{
    if (setjmp(d.errors.jump))
        return false;
    if (!jpeg_start_decompress(&d.cinfo))
        return false;
    const std::size_t width = d.cinfo.output_width;
    if (d.cinfo.output_width != static_cast<JDIMENSION>(picture.width) ||
        d.cinfo.output_height != static_cast<JDIMENSION>(picture.height) ||
        d.cinfo.output_components != (cmykRow ? 4 : 3))
        return false;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        std::uint8_t* rgbRow = picture.pixels.data() + std::size_t{d.cinfo.output_scanline} * width * 3;
        JSAMPROW row = cmykRow ? cmykRow : rgbRow;
        if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1)
            return false;
        if (cmykRow)
            cmykRowToRgb(cmykRow, rgbRow, width);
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
    if (fit) {
        const PictureSize fitted = fit(full);
        wanted = {std::min(fitted.width, full.width), std::min(fitted.height, full.height)};
    }
    const auto minWidth = static_cast<JDIMENSION>(std::max(0, swap ? wanted.height : wanted.width));
    const auto minHeight = static_cast<JDIMENSION>(std::max(0, swap ? wanted.width : wanted.height));
    if (!chooseOutput(d, outSpace, minWidth, minHeight))
        return DecodeResult::failed();

    Picture stored;
    std::vector<std::uint8_t> cmykRow;
    if (!allocatePicture(stored, d.cinfo.output_width, d.cinfo.output_height, 3))
        return DecodeResult::failed();
    if (outSpace == JCS_CMYK)
        cmykRow.resize(std::size_t{d.cinfo.output_width} * 4);
    if (!readPixels(d, stored, cmykRow.empty() ? nullptr : cmykRow.data()))
        return DecodeResult::failed();

    auto upright = applyOrientation(std::move(stored), orientation);
    if (!upright)
        return DecodeResult::failed();
    DecodeResult result = DecodeResult::decoded(std::move(*upright));
    result.fullSize = full;
    return result;
}

}  // namespace tavimo::picture
