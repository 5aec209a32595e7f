#include "show/cell_metrics.h"

namespace tavimo {

CellMetrics cellMetricsFromGlyphs(const std::optional<std::function<TextSize(char)>>& measure)
{
    if (!measure)
        return CellMetrics{16, 24};
    std::int32_t widthSum = 0;
    std::int32_t heightSum = 0;
    for (int code = 48; code <= 122; ++code) {
        const TextSize size = (*measure)(static_cast<char>(code));
        widthSum += size.width;
        heightSum += size.height;
    }
    // The 75 glyphs' sums divided by 74, not 75: that is how the cell is defined, so it comes
    // out a little larger than the average glyph.
    return CellMetrics{widthSum / 74, heightSum / 74};
}

void measureCellMetrics(Canvas& canvas)
{
    DrawingContext context(canvas);
    if (!context.isOpen()) {
        cellMetrics = cellMetricsFromGlyphs(std::nullopt);
        return;
    }
    cellMetrics = cellMetricsFromGlyphs([&](char c) { return context.measureText(std::string_view(&c, 1)); });
    context.close();
}

}  // namespace tavimo
