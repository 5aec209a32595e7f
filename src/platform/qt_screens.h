#pragma once
// Inside the platform layer only: the monitors behind the areas that listMonitors gives.

#include <QScreen>

#include "platform/monitors.h"

namespace tavimo {

// The screen's area in the units of listMonitors.
PixelRect screenArea(const QScreen& screen);

// The screen that is the monitor at area; the primary screen when none is.
QScreen* screenOfArea(const PixelRect& area);

// From now on every change of the attached monitors that Qt reports posts a MonitorsChanged
// event. Called once, when the platform session starts.
void watchMonitors();

}  // namespace tavimo
