/*
 * Takes a decoder's rows from top to bottom and either keeps them all or feeds them to a
 * reduction, a choice that begin makes once per picture. A decoder then fills the room from
 * nextRows and reports it through rowsWritten, or hands over its own buffer with addRows; both
 * ways advance the same row position. finish gives the picture up.
 */
#include "picture/row_sink.h"

#include <algorithm>
#include <cstring>

#include "picture/checked.h"

namespace tavimo::picture {

bool RowSink::begin(PictureSize decoded, std::int32_t channels, PictureSize target, const DecodeRequest& request)
{
    const auto stride = pictureBytes(decoded.width, 1, channels, request.maxDecodedBytes);
    if (!stride)
        return false;
    stride_ = *stride;
    height_ = decoded.height;
    next_ = 0;
    // A target smaller on one side but larger on the other passes here, and the reducer then
    // refuses it.
    reducing_ = request.fitInto && request.reduceWhileDecoding && target.width > 0 && target.height > 0 &&
                (target.width < decoded.width || target.height < decoded.height);
    if (!reducing_)
        return allocatePicture(whole_, decoded.width, decoded.height, channels, request.maxDecodedBytes);
    const auto batchBytes = pictureBytes(decoded.width, kBatchRows, channels, request.maxDecodedBytes);
    if (!batchBytes || !reducer_.begin(decoded, channels, target, request.maxDecodedBytes))
        return false;
    batch_.resize(*batchBytes);
    return true;
}

std::uint8_t* RowSink::nextRows()
{
    return reducing_ ? batch_.data() : wholeRow(next_);
}

void RowSink::rowsWritten(std::int32_t count)
{
    count = std::min(count, rowsLeft());
    if (reducing_)
        reducer_.addRows(batch_.data(), static_cast<std::size_t>(count));
    // Without a reduction the rows already lie in place, so only the position moves.
    next_ += count;
}

void RowSink::addRows(const std::uint8_t* rows, std::int32_t count)
{
    // The clamp keeps the copy below inside the whole picture.
    count = std::min(count, rowsLeft());
    if (reducing_)
        reducer_.addRows(rows, static_cast<std::size_t>(count));
    else
        std::memcpy(wholeRow(next_), rows, static_cast<std::size_t>(count) * stride_);
    next_ += count;
}

Picture RowSink::finish()
{
    if (reducing_)
        return reducer_.finish();
    if (next_ < height_)
        return {};
    return std::move(whole_);
}

}  // namespace tavimo::picture
