#pragma once
// The character cell (CellMetrics, state/shared_state.h): the layout unit of the slide overlays
// and the options window, measured by the show once, on its first canvas.

#include <functional>
#include <optional>

#include "platform/drawing.h"
#include "state/shared_state.h"

namespace tavimo {

// Sets cellMetrics from the default drawing font, measured on the given canvas: the sums of
// the heights and widths of the characters '0' … 'z' (75 of them), each divided by 74.
// When drawing on the canvas cannot start, 16 × 24.
void measureCellMetrics(Canvas& canvas);

// The same arithmetic over any measurer; nothing when measuring cannot start.
CellMetrics cellMetricsFromGlyphs(const std::optional<std::function<TextSize(char)>>& measure);

}  // namespace tavimo
