// The reduction fed row by row: the target rows whose source rows have all arrived are
// written at once, the others wait in slots of their own.

#include "picture/row_reducer.h"

#include <algorithm>

#include "picture/checked.h"
#include "picture/reduction_filters.h"

namespace tavimo::picture {

namespace {

// The most target rows in the making at once when source rows arrive one by one: a target
// starts with its first source row and is written out after its last. Zero when the windows
// do not move down monotonically, which the streaming order relies on.
std::size_t slotsNeeded(const ReductionFilter& filter, std::int32_t sourceHeight, std::int32_t targetHeight)
{
    std::size_t most = 0;
    std::int32_t started = 0;
    std::int32_t finished = 0;
    std::int32_t lastFirst = 0;
    std::int32_t lastEnd = 0;
    for (std::int32_t i = 0; i < targetHeight; ++i) {
        const std::int32_t first = filter.firstRow(i);
        const std::int32_t end = first + filter.rowCount(i);
        if (first < lastFirst || end < lastEnd)
            return 0;
        lastFirst = first;
        lastEnd = end;
    }
    for (std::int32_t y = 0; y < sourceHeight; ++y) {
        while (started < targetHeight && filter.firstRow(started) <= y)
            ++started;
        most = std::max(most, static_cast<std::size_t>(started - finished));
        while (finished < targetHeight && filter.firstRow(finished) + filter.rowCount(finished) - 1 <= y)
            ++finished;
    }
    return most;
}

}  // namespace

struct RowReducer::State {
    std::unique_ptr<ReductionFilter> filter;
    Picture result;
    std::size_t slots = 0;
    std::size_t sourceStride = 0;
    std::size_t targetStride = 0;
    std::int32_t sourceHeight = 0;
    std::int32_t nextRow = 0;     // the source row expected next
    std::int32_t nextTarget = 0;  // the first target row not yet written
};

RowReducer::RowReducer() = default;
RowReducer::~RowReducer() = default;

bool RowReducer::begin(PictureSize source, std::int32_t channels, PictureSize target, std::uint64_t cap)
{
    state_.reset();
    if (!reductionSizesUsable(source, channels, target, cap) || target.width > source.width ||
        target.height > source.height)
        return false;
    auto state = std::make_unique<State>();
    state->filter = makeReductionFilter(source, channels, target);
    state->slots = slotsNeeded(*state->filter, source.height, target.height);
    const auto slotBytes = state->filter->slotBytes(state->slots);
    if (state->slots == 0 || !slotBytes || *slotBytes > cap)
        return false;
    state->filter->reserveSlots(state->slots);
    state->result = emptyPicture(target.width, target.height, channels);
    state->result.pixels.resize(*pictureBytes(target.width, target.height, channels, cap));
    state->sourceStride = static_cast<std::size_t>(source.width) * static_cast<std::size_t>(channels);
    state->targetStride = static_cast<std::size_t>(target.width) * static_cast<std::size_t>(channels);
    state->sourceHeight = source.height;
    state_ = std::move(state);
    return true;
}

void RowReducer::addRows(const std::uint8_t* rows, std::size_t count)
{
    if (!state_)
        return;
    State& s = *state_;
    ReductionFilter& filter = *s.filter;
    const std::int32_t from = s.nextRow;
    const std::int32_t to = from + static_cast<std::int32_t>(std::min<std::size_t>(count, rowsLeft()));
    // Target by target, so that each slot takes all its rows of this batch in one pass. A
    // target is written out as soon as its last row has been added; the windows move down
    // monotonically, so the finished ones always come first.
    for (std::int32_t i = s.nextTarget; i < s.result.height; ++i) {
        const std::int32_t first = filter.firstRow(i);
        const std::int32_t end = first + filter.rowCount(i);
        if (first >= to)
            break;
        const std::int32_t lo = std::max(first, from);
        const std::int32_t hi = std::min(end, to);
        const std::size_t slot = static_cast<std::size_t>(i) % s.slots;
        if (lo < hi)
            filter.add(slot, i, lo, rows + static_cast<std::size_t>(lo - from) * s.sourceStride,
                       static_cast<std::size_t>(hi - lo));
        if (end <= to) {
            filter.emit(slot, i, s.result.pixels.data() + static_cast<std::size_t>(i) * s.targetStride);
            s.nextTarget = i + 1;
        }
    }
    s.nextRow = to;
}

std::int32_t RowReducer::rowsLeft() const
{
    return state_ ? state_->sourceHeight - state_->nextRow : 0;
}

Picture RowReducer::finish()
{
    if (!state_)
        return {};
    Picture result = std::move(state_->result);
    const bool complete = state_->nextTarget == result.height;
    state_.reset();
    if (!complete)
        result.pixels.clear();
    return result;
}

}  // namespace tavimo::picture
