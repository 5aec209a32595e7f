#pragma once
// Inside the platform layer only.

#include <QImage>

#include "platform/drawing.h"

namespace tavimo {

const QImage& canvasImage(const Canvas& canvas);
// The bounding box of everything drawn on the canvas since the last call (all of it for a new
// canvas), in its pixels; the next call starts afresh.
QRect takeChangedArea(const Canvas& canvas);

}  // namespace tavimo
