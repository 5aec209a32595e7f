#pragma once
// Inside the platform layer only: the monitors behind the areas that listMonitors gives.

#include <QScreen>

#include "platform/monitors.h"

namespace tavimo {

// The screen's area in the units of listMonitors.
ScreenArea screenArea(const QScreen& screen);

// The screen that is the monitor at area; the primary screen when none is.
QScreen* screenOfArea(const ScreenArea& area);

}  // namespace tavimo
