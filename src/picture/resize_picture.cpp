// Smooth reduction of a whole picture in memory: each target row is made from its source
// rows in one slot, with the filters RowReducer uses, so both give the same pixels.

#include <memory>
#include <new>

#include "picture/checked.h"
#include "picture/picture.h"
#include "picture/reduction_filters.h"

namespace tavimo {

namespace {

using picture::emptyPicture;
using picture::makeReductionFilter;
using picture::pictureBytes;
using picture::ReductionFilter;
using picture::reductionSizesUsable;

// A whole source in memory: each target row from its source rows, one slot.
void resizeWhole(const Picture& src, Picture& dst)
{
    const std::unique_ptr<ReductionFilter> filter =
        makeReductionFilter({src.width, src.height}, src.channels, {dst.width, dst.height});
    filter->reserveSlots(1);
    const std::size_t srcStride = static_cast<std::size_t>(src.width) * static_cast<std::size_t>(src.channels);
    const std::size_t dstStride = static_cast<std::size_t>(dst.width) * static_cast<std::size_t>(dst.channels);
    for (std::int32_t y = 0; y < dst.height; ++y) {
        const std::int32_t first = filter->firstRow(y);
        filter->add(0, y, first, src.pixels.data() + static_cast<std::size_t>(first) * srcStride,
                    static_cast<std::size_t>(filter->rowCount(y)));
        filter->emit(0, y, dst.pixels.data() + static_cast<std::size_t>(y) * dstStride);
    }
}

bool wellFormed(const Picture& picture)
{
    if (picture.channels != 3 && picture.channels != 4)
        return false;
    const auto bytes = pictureBytes(picture.width, picture.height, picture.channels, kMaxDecodedBytes);
    return bytes && *bytes == picture.pixels.size();
}

}  // namespace

Picture resizePicture(Picture picture, std::int32_t width, std::int32_t height)
{
    if (width == picture.width && height == picture.height)
        return picture;
    Picture result = emptyPicture(width, height, picture.channels);
    result.isIcon = picture.isIcon;
    if (!wellFormed(picture) ||
        !reductionSizesUsable({picture.width, picture.height}, picture.channels, {width, height}, kMaxDecodedBytes))
        return result;  // without pixels
    try {
        const auto bytes = pictureBytes(width, height, picture.channels, kMaxDecodedBytes);
        result.pixels.resize(*bytes);
        resizeWhole(picture, result);
    } catch (const std::bad_alloc&) {
        result.pixels.clear();
    }
    return result;
}

}  // namespace tavimo
