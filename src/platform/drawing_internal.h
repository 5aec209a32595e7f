#pragma once
// Inside the platform layer only.

#include <QImage>

#include "platform/drawing.h"

namespace tavimo {

const QImage& canvasImage(const Canvas& canvas);

}  // namespace tavimo
