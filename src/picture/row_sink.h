#pragma once
// Where a streaming decoder's rows go, top to bottom, in batches: into a whole picture of the
// decoded size, or through a RowReducer straight to the requested size, so that the whole
// picture is never in memory. JPEG, JPEG 2000, PNG and TIFF decoders share it.

#include <cstdint>
#include <vector>

#include "picture/picture.h"
#include "picture/row_reducer.h"

namespace tavimo::picture {

class RowSink {
public:
    // Rows asked of a codec per call: as many as one row group of a 2 × 2 sub-sampled JPEG.
    static constexpr std::int32_t kBatchRows = 16;

    // Prepares for a decoded.width × decoded.height source of 3 or 4 channels. Reduces to
    // target on the way when the request asks for it and target is smaller; false when a
    // buffer would exceed the request's cap.
    bool begin(PictureSize decoded, std::int32_t channels, PictureSize target, const DecodeRequest& request);

    bool reducing() const { return reducing_; }
    std::size_t stride() const { return stride_; }  // bytes of one decoded row
    std::int32_t rowsLeft() const { return height_ - next_; }

    // Room for the next batchRows() rows, stride() bytes apart: inside the whole picture, or
    // the batch that goes to the reducer.
    std::uint8_t* nextRows();
    std::int32_t batchRows() const { return rowsLeft() < kBatchRows ? rowsLeft() : kBatchRows; }
    // The first count rows at nextRows() are written.
    void rowsWritten(std::int32_t count);
    // Copies count packed rows in, for decoders that fill buffers of their own.
    void addRows(const std::uint8_t* rows, std::int32_t count);

    // Row y of the whole picture, for decoders that need every row at once (interlaced PNG).
    // Only when not reducing.
    std::uint8_t* wholeRow(std::int32_t y) { return whole_.pixels.data() + static_cast<std::size_t>(y) * stride_; }

    // The whole or the reduced picture; without pixels when rows are missing.
    Picture finish();

private:
    bool reducing_ = false;
    std::size_t stride_ = 0;
    std::int32_t height_ = 0;
    std::int32_t next_ = 0;
    Picture whole_;
    RowReducer reducer_;
    std::vector<std::uint8_t> batch_;
};

}  // namespace tavimo::picture
