#pragma once
// The image control that shows an off-screen canvas in a window and reports clicks on it.

#include <cstdint>

#include "platform/windows.h"

namespace tavimo {

class Canvas;

// An image control showing canvas 1:1 at rect inside window. It reports a left click on press,
// a right click on release, a left double click after its first press's left click; the second
// click of a right double click reports nothing. The canvas must outlive the control.
void createImageView(WindowId window, std::int32_t number, const PixelRect& rect, const Canvas& canvas);
// Shows the canvas again and repaints at once.
void displayCanvas(WindowId window, std::int32_t number, const Canvas& canvas);

}  // namespace tavimo
