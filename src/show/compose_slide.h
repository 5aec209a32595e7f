#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drawing.h"
#include "platform/windows.h"

namespace tavimo {

// The image control that shows SlideCanvas inside ShowWindow.
struct SlideView {
    WindowId window = 0;
    std::int32_t number = 0;
};

inline constexpr std::int32_t kAdvanceTimer = 1;
inline constexpr std::int32_t kCountdownTimer = 2;

// A text drawn on a slide, with its box's top-left corner.
struct SlideText {
    std::string text;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Draws the entry of imageList at position on the canvas: black, the picture centred and,
// with showNames, the path, the position and the first countdown. Then refreshes the view
// and, with autoAdvance, re-arms both timers. When the entry cannot be loaded nothing is
// drawn, refreshed or armed. Returns the clock reading taken last of all.
std::int32_t composeSlide(std::int32_t position, Canvas& slideCanvas, const SlideView& slideView, WindowId showWindow);

// The slide itself, from nothing but its parts: the canvas all black, the picture centred on
// it, then each text at its place. Arms no timer and needs no window. False when drawing on
// the canvas cannot start.
bool drawSlide(Canvas& canvas, const Picture& picture, const std::vector<SlideText>& texts);

// The texts the show draws on the slide at position: the path at the top left, the position
// at the bottom left and the first countdown at the bottom right; none without showNames.
std::vector<SlideText> slideOverlays(std::int32_t position);

// Draws value as at least two characters ("07", "00", "-1", "11") at the canvas's lower right,
// inside an already open drawing context.
void drawCountdown(DrawingContext& context, std::int32_t value);

}  // namespace tavimo
