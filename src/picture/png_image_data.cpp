#include "picture/png_image_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "picture/crc32.h"
#include "picture/inflate.h"
#include "picture/png_unfilter.h"

namespace tavimo::picture {

namespace {

constexpr std::uint32_t kLargestChunk = 0x7FFFFFFF;
// libpng takes any IDAT chunk up to its chunk allocation limit, and longer ones up to about
// the picture's filtered size; beyond the larger of these bounds it is libpng's to decide.
constexpr std::uint64_t kChunkAllocationLimit = 8000000;
// Inflated bytes produced per piece, besides the history and the row being completed.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The run of IDAT chunks from `at` that libpng would read without complaint: each wholly in
// the file, of an acceptable length and with its CRC right. The run ends before the first
// chunk that is not an IDAT chunk. An IDAT chunk that is not such makes the run empty: the
// stream either needs it or ends before it, and how libpng meets an IDAT chunk after the
// stream's end differs between its releases.
std::vector<InflateInput> idatRun(std::span<const std::uint8_t> file, std::size_t at, std::uint64_t longest)
{
    std::vector<InflateInput> run;
    while (file.size() - at >= 8 && std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) {
        const std::uint8_t* chunk = file.data() + at;
        const std::uint32_t length = bigEndian32(chunk);
        if (file.size() - at < 12 || length > kLargestChunk || length > longest || file.size() - at - 12 < length ||
            crc32Of(chunk + 4, std::size_t{length} + 4) != bigEndian32(chunk + 8 + length))
            return {};
        run.push_back({chunk + 8, length});
        at += std::size_t{length} + 12;
    }
    return run;
}

// Hands unfiltered rows to the sink in its batches. The row above the next one stays
// readable: inside the whole picture it stays where it is; a reducing sink reuses its batch,
// so the last row of each batch is kept aside. Two rows filtered alike within one batch are
// unfiltered together.
class RowWriter {
public:
    RowWriter(RowSink& sink, std::size_t pixelBytes)
        : sink_(sink), stride_(sink.stride()), pixelBytes_(pixelBytes), zeros_(stride_, 0),
          kept_(sink.reducing() ? stride_ : 0), row_(bestUnfilterRow()), pair_(bestUnfilterRowPair())
    {
        above_ = zeros_.data();
    }

    // Unfilters count rows, each a filter-type byte and stride bytes, back to back. False when
    // a filter type is unknown.
    bool add(const std::uint8_t* filtered, std::size_t count)
    {
        while (count > 0) {
            const std::uint8_t filter = filtered[0];
            if (filter >= kPngFilterTypes)
                return false;
            if (filled_ == batchRows_) {
                batch_ = sink_.nextRows();
                batchRows_ = sink_.batchRows();
                filled_ = 0;
            }
            std::uint8_t* out = batch_ + static_cast<std::size_t>(filled_) * stride_;
            const std::uint8_t* next = filtered + stride_ + 1;
            if (count >= 2 && batchRows_ - filled_ >= 2 && next[0] == filter) {
                pair_(filter, filtered + 1, next + 1, above_, out, out + stride_, stride_, pixelBytes_);
                rowsDone(out + stride_, 2);
                filtered = next + stride_ + 1;
                count -= 2;
            } else {
                row_(filter, filtered + 1, above_, out, stride_, pixelBytes_);
                rowsDone(out, 1);
                filtered = next;
                count -= 1;
            }
        }
        return true;
    }

private:
    void rowsDone(const std::uint8_t* last, std::int32_t count)
    {
        above_ = last;
        filled_ += count;
        if (filled_ < batchRows_)
            return;
        if (sink_.reducing()) {
            std::memcpy(kept_.data(), last, stride_);
            above_ = kept_.data();
        }
        sink_.rowsWritten(batchRows_);
        filled_ = batchRows_ = 0;
    }

    RowSink& sink_;
    std::size_t stride_;
    std::size_t pixelBytes_;
    std::vector<std::uint8_t> zeros_;
    std::vector<std::uint8_t> kept_;
    UnfilterRow row_;
    UnfilterRowPair pair_;
    const std::uint8_t* above_ = nullptr;
    std::uint8_t* batch_ = nullptr;
    std::int32_t batchRows_ = 0;
    std::int32_t filled_ = 0;
};

}  // namespace

bool readPlainImageData(std::span<const std::uint8_t> file, std::size_t firstIdat, const PlainPngLayout& layout,
                        RowSink& sink)
{
    const std::size_t pixelBytes = static_cast<std::size_t>(layout.channels);
    const std::size_t stride = sink.stride();
    const std::size_t filteredRow = stride + 1;
    if ((pixelBytes != 3 && pixelBytes != 4) || stride != static_cast<std::size_t>(layout.width) * pixelBytes ||
        firstIdat > file.size())
        return false;
    const std::uint64_t filteredBytes = std::uint64_t{filteredRow} * static_cast<std::uint64_t>(layout.height);
    const std::vector<InflateInput> input = idatRun(file, firstIdat, std::max(kChunkAllocationLimit, filteredBytes));
    // An empty last IDAT chunk follows the stream's end wherever the stream ends.
    if (input.empty() || input.back().size == 0)
        return false;

    // The piece buffer: history in front, then room for a piece. What is kept when it slides
    // down is the history or the unfinished row, whichever reaches further back.
    const std::size_t keptAtMost = std::max(ZlibInflater::kWindowBytes, filteredRow);
    std::vector<std::uint8_t> buffer(keptAtMost + kPieceBytes + ZlibInflater::kLongestMatch);
    std::uint8_t* const begin = buffer.data();
    std::uint8_t* const end = begin + buffer.size();
    std::uint8_t* out = begin;
    std::uint8_t* rowStart = begin;
    std::int32_t rows = 0;

    ZlibInflater inflater;
    inflater.begin(input);
    RowWriter writer(sink, pixelBytes);
    for (;;) {
        const ZlibInflater::Status status = inflater.run(out, end);
        if (status == ZlibInflater::Status::Malformed)
            return false;
        const std::size_t ready = std::min(static_cast<std::size_t>(out - rowStart) / filteredRow,
                                           static_cast<std::size_t>(layout.height - rows));
        if (!writer.add(rowStart, ready))
            return false;
        rowStart += ready * filteredRow;
        rows += static_cast<std::int32_t>(ready);
        if (rows == layout.height && out != rowStart)
            return false;  // more data than the picture has bytes
        // Bytes after the stream's end, in its last IDAT chunk or in further ones, are left to
        // libpng, whose releases warn about them or refuse them.
        if (status == ZlibInflater::Status::Ended)
            return rows == layout.height && inflater.readAllInput();
        const std::uint8_t* keepFrom = std::min<std::uint8_t*>(
            rowStart, out - std::min<std::size_t>(static_cast<std::size_t>(out - begin), ZlibInflater::kWindowBytes));
        const std::size_t kept = static_cast<std::size_t>(out - keepFrom);
        std::memmove(begin, keepFrom, kept);
        rowStart = begin + (rowStart - keepFrom);
        out = begin + kept;
    }
}

}  // namespace tavimo::picture
