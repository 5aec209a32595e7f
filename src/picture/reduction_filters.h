#pragma once
// The two filters of smooth reduction behind one face: area averaging for 3 channels and
// Mitchell–Netravali for 4. For each target row a filter names the run of source rows it
// draws from, gathers what it needs of those rows (area averaging in a slot of the target's
// own, Mitchell in rows all targets share) and writes the target row from there.
// resizePicture and RowReducer drive the filters; they differ only in how the source rows
// arrive, and both give a filter the same rows in the same order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "picture/picture.h"

namespace tavimo::picture {

class ReductionFilter {
public:
    virtual ~ReductionFilter() = default;

    virtual std::int32_t firstRow(std::int32_t target) const = 0;
    virtual std::int32_t rowCount(std::int32_t target) const = 0;

    // The bytes reserveSlots(slots) takes; none when they do not fit 64 bits.
    virtual std::optional<std::uint64_t> slotBytes(std::size_t slots) const = 0;
    // Room for this many target rows in the making at once, each in a slot of its own.
    virtual void reserveSlots(std::size_t slots) = 0;
    // Adds count source rows, starting at the target's source row `from`, to its slot.
    virtual void add(std::size_t slot, std::int32_t target, std::int32_t from, const std::uint8_t* rows,
                     std::size_t count) = 0;
    // Writes the target row from its slot, which the next target's first row then overwrites.
    virtual void emit(std::size_t slot, std::int32_t target, std::uint8_t* out) = 0;
};

// Area averaging for 3 channels, Mitchell for 4.
std::unique_ptr<ReductionFilter> makeReductionFilter(PictureSize source, std::int32_t channels, PictureSize target);

// Whether a reduction between the two sizes is possible at all: 3 or 4 channels, and both
// pictures within cap.
bool reductionSizesUsable(PictureSize source, std::int32_t channels, PictureSize target, std::uint64_t cap);

// A picture of the given size and channels, without pixels.
Picture emptyPicture(std::int32_t width, std::int32_t height, std::int32_t channels);

}  // namespace tavimo::picture
