/*
 * Checks how the size of a character cell is found, either from glyph sizes supplied by a callback
 * or by measuring on a canvas, which stores the result in the shared cellMetrics.
 */
#include <gtest/gtest.h>

#include "platform/drawing.h"
#include "show/cell_metrics.h"
#include "state/shared_state.h"

namespace tavimo {
namespace {

TEST(CellMetrics, CanvasWithoutPixelsGivesTheFallbackCell)
{
    Canvas nothing;
    measureCellMetrics(nothing);
    EXPECT_EQ(cellMetrics.cellWidth, 16);
    EXPECT_EQ(cellMetrics.cellHeight, 24);
}

TEST(CellMetrics, SumsOfSeventyFiveGlyphsAreDividedBySeventyFour)
{
    // The characters from '0' to 'z' are 75, yet the divisor is 74, so 75 * 8 = 600 gives 8.1 and
    // ends as 8.
    int measured = 0;
    const auto cell = cellMetricsFromGlyphs([&](char c) {
        EXPECT_GE(c, '0');
        EXPECT_LE(c, 'z');
        ++measured;
        return TextSize{8, 16};
    });
    EXPECT_EQ(measured, 75);
    EXPECT_EQ(cell.cellWidth, 8);    // 600 / 74
    EXPECT_EQ(cell.cellHeight, 16);  // 1200 / 74
}

TEST(CellMetrics, RealCanvasGivesAPlausibleCellAndStaysBlack)
{
    Canvas canvas(64, 32);
    measureCellMetrics(canvas);
    EXPECT_GE(cellMetrics.cellWidth, 4);
    EXPECT_LE(cellMetrics.cellWidth, 20);
    EXPECT_GE(cellMetrics.cellHeight, 8);
    EXPECT_LE(cellMetrics.cellHeight, 40);
    // Measuring must leave no drawn glyphs behind on the canvas.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(canvas.pixel(x, y), (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace tavimo
