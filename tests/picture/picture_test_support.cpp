/*
 * Builds picture files byte by byte in memory, loads fixtures from disk and captures what the
 * process prints, so that tests can feed decoders exact input and compare exact output. The
 * builders share the little-endian writers put16 and put32, and the BMP and icon paths also share
 * one header writer and one row-stride rule. Pictures are read through pixelOf, which fills in an
 * opaque alpha, and the BMP, TGA and icon builders then store the colours in blue, green, red
 * order. Where a format stores sizes or offsets ahead of the data they describe, the code either
 * patches them afterwards or builds the data first. File failures are thrown as exceptions, so a
 * missing fixture can't pass for an empty one.
 */
#include "picture_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace tavimo::testing {

DecodeRequest fitInto(std::int32_t width, std::int32_t height, bool reduceWhileDecoding)
{
    DecodeRequest request;
    request.fitInto = PictureSize{width, height};
    request.reduceWhileDecoding = reduceWhileDecoding;
    return request;
}

namespace fs = std::filesystem;

std::string fixturePath(const std::string& name)
{
    return std::string(TAVIMO_TEST_DATA) + "/picture/" + name;
}

ByteVector readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

ByteVector readFixture(const std::string& name)
{
    return readFile(fixturePath(name));
}

ByteVector readReference(const std::string& name)
{
    // The suffix is added to the whole name, so "jp2-smooth.jp2.level2" is read from
    // "jp2-smooth.jp2.level2.rgba".
    return readFile(fixturePath(name + ".rgba"));
}

std::vector<std::string> fixtureNames()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fixturePath(""))) {
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        // extension() gives only the last suffix, so a reference such as "x.jp2.rgba" is left out
        // while "x.jp2" stays.
        if (ext != ".rgba" && ext != ".sh" && ext != ".py" && ext != ".cmyk")
            names.push_back(name);
    }
    // Directory iteration has no specified order; sorting keeps the order of tests generated from
    // these names stable.
    std::sort(names.begin(), names.end());
    return names;
}

OutputCapture::OutputCapture()
{
    // Text still buffered from before the capture must reach the original streams, or it would end
    // up in the file.
    std::fflush(stdout);
    std::fflush(stderr);
    // The process id keeps test processes running in parallel apart. Two captures alive at once in
    // one process would share this file, so they must not overlap.
    file_ = (fs::temp_directory_path() / ("tavimo-capture-" + std::to_string(::getpid()))).string();
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open " + file_);
    // The duplicates keep the original streams reachable for finish(). Once descriptors 1 and 2
    // refer to the file, fd itself is no longer needed; the copies made by dup2 don't inherit its
    // close-on-exec flag, so child processes write to the file too.
    savedOut_ = ::dup(1);
    savedErr_ = ::dup(2);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
}

std::string OutputCapture::finish()
{
    // A negative descriptor marks a capture already finished, so the destructor's call after an
    // explicit finish() does nothing and a second call returns an empty string.
    if (savedOut_ < 0)
        return {};
    // Flushed while 1 and 2 still point at the file; after the restore, the buffered tail would go
    // to the real streams instead.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut_, 1);
    ::dup2(savedErr_, 2);
    ::close(savedOut_);
    ::close(savedErr_);
    savedOut_ = savedErr_ = -1;
    const ByteVector bytes = readFile(file_);
    fs::remove(file_);
    return std::string(bytes.begin(), bytes.end());
}

OutputCapture::~OutputCapture()
{
    finish();
}

std::array<std::uint8_t, 4> pixelOf(const Picture& picture, std::int32_t x, std::int32_t y)
{
    // Alpha starts at 255, so a 3-channel picture reads as fully opaque.
    std::array<std::uint8_t, 4> p{0, 0, 0, 255};
    const std::size_t at = (static_cast<std::size_t>(y) * picture.width + x) * picture.channels;
    for (std::int32_t c = 0; c < picture.channels; ++c)
        p[c] = picture.pixels[at + c];
    return p;
}

void put16(ByteVector& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(ByteVector& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

namespace {

// Appends a BMP information header. The 12-byte form has 16-bit sizes and ends after the bit
// depth; any other headerSize must be at least 40, since the final resize would otherwise cut off
// fields already written.
void putInfoHeader(ByteVector& out, std::uint32_t headerSize, std::int32_t width, std::int32_t height,
                   std::uint16_t bits, std::uint32_t compression, std::uint32_t colorsUsed)
{
    const std::size_t start = out.size();
    put32(out, headerSize);
    if (headerSize == 12) {
        put16(out, static_cast<std::uint32_t>(width));
        put16(out, static_cast<std::uint32_t>(height));
        put16(out, 1);
        put16(out, bits);
        return;
    }
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1);
    put16(out, bits);
    put32(out, compression);
    put32(out, 0);  // image size
    put32(out, 2835);
    put32(out, 2835);
    put32(out, colorsUsed);
    put32(out, 0);
    // The fields above fill exactly 40 bytes, so this adds nothing for a 40-byte header and 84
    // zero bytes for a 124-byte one.
    out.resize(start + headerSize, 0);
}

std::size_t rowStride(std::int32_t width, std::uint32_t bits)
{
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) /
    // 32 = 4 words, so 16 bytes for 15 used.
    return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
}

}  // namespace

ByteVector buildBmp(const BmpLayout& layout)
{
    ByteVector out{'B', 'M'};
    put32(out, 0);  // file size, patched below
    put32(out, 0);  // reserved
    put32(out, 0);  // pixel offset, patched below
    putInfoHeader(out, layout.headerSize, layout.width, layout.height, layout.bitsPerPixel, layout.compression,
                  layout.colorsUsed);
    for (std::uint32_t mask : layout.masks)
        put32(out, mask);
    for (const auto& c : layout.palette) {
        // Palette entries are three bytes after a 12-byte header and four, the last one zero,
        // after the longer ones.
        out.insert(out.end(), {c[2], c[1], c[0]});
        if (layout.headerSize != 12)
            out.push_back(0);
    }
    // Known only once headers, masks and palette are written; with the default header and neither
    // masks nor palette it is 14 + 40 = 54.
    const auto pixelOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), layout.pixelData.begin(), layout.pixelData.end());
    const auto size = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) {
        out[2 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        out[10 + i] = static_cast<std::uint8_t>(pixelOffset >> (8 * i));
    }
    return out;
}

ByteVector encodeBmp(const Picture& picture)
{
    BmpLayout layout;
    layout.width = picture.width;
    layout.height = picture.height;
    layout.bitsPerPixel = static_cast<std::uint16_t>(picture.channels * 8);
    const std::size_t stride = rowStride(picture.width, layout.bitsPerPixel);
    layout.pixelData.assign(stride * picture.height, 0);
    for (std::int32_t y = 0; y < picture.height; ++y)
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const auto p = pixelOf(picture, x, y);
            // A positive height means bottom-up rows, so picture row 0 goes into the last stored
            // row. Padding bytes keep the zero from assign.
            std::uint8_t* dst = &layout.pixelData[(picture.height - 1 - y) * stride + x * picture.channels];
            dst[0] = p[2];
            dst[1] = p[1];
            dst[2] = p[0];
            if (picture.channels == 4)
                dst[3] = p[3];
        }
    return buildBmp(layout);
}

ByteVector encodeTga(const Picture& picture)
{
    // Together with the sizes, depth and descriptor below this makes the 18-byte TGA header; the 2
    // is the type for uncompressed true-colour.
    ByteVector out{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(out, static_cast<std::uint32_t>(picture.width));
    put16(out, static_cast<std::uint32_t>(picture.height));
    out.push_back(static_cast<std::uint8_t>(picture.channels * 8));
    // The descriptor's low bits give the alpha depth. Its origin bits stay 0, meaning bottom-left,
    // which is why rows are written from the last to the first, without padding.
    out.push_back(picture.channels == 4 ? 8 : 0);
    for (std::int32_t y = picture.height - 1; y >= 0; --y)
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const auto p = pixelOf(picture, x, y);
            out.insert(out.end(), {p[2], p[1], p[0]});
            if (picture.channels == 4)
                out.push_back(p[3]);
        }
    return out;
}

namespace {

ByteVector iconBitmap(const IconImage& image)
{
    const Picture& rgba = image.rgba;
    const std::uint16_t bits = image.bitsPerPixel;
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::map<std::array<std::uint8_t, 3>, std::size_t> indexOf;
    if (bits <= 8) {
        for (std::int32_t y = 0; y < rgba.height; ++y)
            for (std::int32_t x = 0; x < rgba.width; ++x) {
                const auto p = pixelOf(rgba, x, y);
                const std::array<std::uint8_t, 3> rgb{p[0], p[1], p[2]};
                // A new colour gets the next free index; emplace leaves a known colour's index
                // alone. Alpha is ignored here, so the colours of transparent pixels take up
                // palette entries as well.
                if (indexOf.emplace(rgb, palette.size()).second)
                    palette.push_back(rgb);
            }
        if (palette.size() > (1u << bits))
            throw std::runtime_error("too many colours for the icon depth");
        // The header gives 0 colours used, which in a BMP means the full palette for the depth, so
        // at 4 bits all 16 entries must be present.
        palette.resize(1u << bits, {0, 0, 0});
    }
    ByteVector out;
    // An icon's bitmap header counts the colour rows and the mask rows together, hence twice the
    // height.
    putInfoHeader(out, 40, rgba.width, rgba.height * 2, bits, 0, 0);
    for (const auto& c : palette)
        out.insert(out.end(), {c[2], c[1], c[0], 0});
    const std::size_t stride = rowStride(rgba.width, bits);
    const std::size_t maskStride = rowStride(rgba.width, 1);
    ByteVector colors(stride * rgba.height, 0);
    ByteVector mask(maskStride * rgba.height, 0);
    for (std::int32_t y = 0; y < rgba.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(rgba.height - 1 - y);
        for (std::int32_t x = 0; x < rgba.width; ++x) {
            const auto p = pixelOf(rgba, x, y);
            std::uint8_t* dst = &colors[row * stride];
            if (bits <= 8) {
                const std::size_t index = indexOf.at({p[0], p[1], p[2]});
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                // Pixels are packed from the high bits down. At 4 bits, x = 3 starts at bit 12:
                // byte 1, shift 8 - 4 - 4 = 0, the low half.
                dst[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bits - bit % 8));
            } else {
                std::uint8_t* px = dst + static_cast<std::size_t>(x) * (bits / 8);
                px[0] = p[2];
                px[1] = p[1];
                px[2] = p[0];
                if (bits == 32)
                    px[3] = p[3];
            }
            // A set mask bit means transparent. Only alpha 0 sets it, at 32 bits too; x = 10 sets
            // 0x20 in byte 1 of the row.
            if (p[3] == 0)
                mask[row * maskStride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    out.insert(out.end(), colors.begin(), colors.end());
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

}  // namespace

ByteVector buildIcon(const std::vector<IconImage>& images)
{
    std::vector<ByteVector> data;
    // All image data is built first because the directory, which precedes it, needs each size and
    // offset.
    for (const IconImage& image : images)
        data.push_back(image.png.empty() ? iconBitmap(image) : image.png);
    ByteVector out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(images.size()));
    // The first image follows the 6-byte header and the 16-byte entries: with two images, at 6 +
    // 32 = 38.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        // The size field is one byte, and the format writes 256 as 0. It comes from the IconImage
        // fields, not from rgba or the PNG, so the caller must set them.
        out.push_back(static_cast<std::uint8_t>(images[i].width == 256 ? 0 : images[i].width));
        out.push_back(static_cast<std::uint8_t>(images[i].height == 256 ? 0 : images[i].height));
        out.push_back(0);
        out.push_back(0);
        put16(out, 1);
        put16(out, images[i].directoryBits == 0xFFFF ? images[i].bitsPerPixel : images[i].directoryBits);
        put32(out, static_cast<std::uint32_t>(data[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(data[i].size());
    }
    for (const ByteVector& d : data)
        out.insert(out.end(), d.begin(), d.end());
    return out;
}

ByteVector withExifOrientation(std::span<const std::uint8_t> jpeg, int orientation, bool bigEndian)
{
    auto put16In = [bigEndian](ByteVector& out, std::uint32_t v) {
        if (bigEndian)
            out.insert(out.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        else
            put16(out, v);
    };
    auto put32In = [&](ByteVector& out, std::uint32_t v) {
        put16In(out, bigEndian ? v >> 16 : v & 0xFFFF);
        put16In(out, bigEndian ? v & 0xFFFF : v >> 16);
    };
    ByteVector payload{'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'}
                                            : std::initializer_list<std::uint8_t>{'I', 'I'});
    put16In(payload, 42);
    // The first directory starts 8 bytes into the TIFF data, straight after its header; the offset
    // doesn't count the six "Exif" bytes.
    put32In(payload, 8);
    put16In(payload, 1);       // one entry
    put16In(payload, 0x0112);  // orientation
    put16In(payload, 3);       // SHORT
    put32In(payload, 1);
    // A SHORT sits in the first two bytes of the four-byte value field in either byte order, so
    // the zero padding always follows it.
    put16In(payload, static_cast<std::uint32_t>(orientation));
    put16In(payload, 0);
    put32In(payload, 0);  // no next directory
    // The segment length includes its own two bytes but not the marker: 32 bytes of payload give
    // 34.
    const std::size_t length = payload.size() + 2;
    // The segment is put together whole and then inserted: GCC 14 takes a run of push_back
    // calls after reserve for a free of a pointer into the block (-Wfree-nonheap-object).
    ByteVector segment{0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    ByteVector out(jpeg.begin(), jpeg.end());
    out.insert(out.begin() + 2, segment.begin(), segment.end());
    return out;
}

// Walks the first directory in the file's own byte order. The input must be a well-formed TIFF, as
// offsets and counts are used as read. For values longer than four bytes, the field found holds an
// offset to the data, not the data.
std::size_t tiffTagValueOffset(std::span<const std::uint8_t> tiff, std::uint16_t tag)
{
    const bool big = tiff[0] == 'M';
    auto read16 = [&](std::size_t at) {
        return big ? static_cast<std::uint32_t>(tiff[at] << 8 | tiff[at + 1])
                   : static_cast<std::uint32_t>(tiff[at] | tiff[at + 1] << 8);
    };
    auto read32 = [&](std::size_t at) {
        return big ? read16(at) << 16 | read16(at + 2) : read16(at) | read16(at + 2) << 16;
    };
    const std::size_t ifd = read32(4);
    const std::uint32_t count = read16(ifd);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the 2-byte count, with the value field 8 bytes in: for a
        // directory at 8, the third entry starts at 34 and its value at 42.
        const std::size_t entry = ifd + 2 + 12 * i;
        if (read16(entry) == tag)
            return entry + 8;
    }
    return 0;
}

}  // namespace tavimo::testing
