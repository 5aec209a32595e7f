#pragma once
// Smooth reduction fed row by row. A decoder that produces rows from top to bottom hands them
// over as they come, so the whole source picture never needs to be in memory: only a few
// rows of sums or of rows filtered across, and the reduced result. resizePicture feeds it a
// whole picture and gets the very same pixels.

#include <cstdint>
#include <memory>

#include "picture/picture.h"

namespace tavimo::picture {

class RowReducer {
public:
    RowReducer();
    ~RowReducer();
    RowReducer(const RowReducer&) = delete;
    RowReducer& operator=(const RowReducer&) = delete;

    // Prepares the reduction of a source of 3 channels (area averaging) or 4 (Mitchell–
    // Netravali) to target. False when target is larger than source in either direction, a
    // side is not positive, or a picture or the working rows would exceed cap.
    bool begin(PictureSize source, std::int32_t channels, PictureSize target, std::uint64_t cap);

    // The next count source rows, top to bottom, each source.width × channels bytes, packed.
    // Rows beyond the source's height are ignored.
    void addRows(const std::uint8_t* rows, std::size_t count);

    // How many source rows are still expected.
    std::int32_t rowsLeft() const;

    // The reduced picture once every source row was added; without pixels otherwise.
    Picture finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tavimo::picture
