#pragma once
// Inside the platform layer only.

#include <QFont>

namespace tavimo {

// The one font for measuring the character cell, for every text drawn on a slide and for
// the options window's controls, so that the cell-based layout fits its texts.
QFont defaultDrawingFont();

// The font of the options window's controls.
QFont controlFont();

}  // namespace tavimo
