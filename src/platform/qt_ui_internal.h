#pragma once
// Inside the platform layer (and its test support) only: the Qt widgets behind the ids.

#include <QWidget>

#include "platform/ui.h"

namespace tavimo {

Qt::Key qtKeyOf(Key key);
QWidget* windowWidget(WindowId window);
QWidget* controlWidget(WindowId window, std::int32_t number);
// Outer QWidget of a frame box (the control widget is its inner area).
QWidget* frameWidget(WindowId window, std::int32_t number);
// How often displayCanvas has repainted the image view.
int imageViewRefreshes(WindowId window, std::int32_t number);
bool timerIsArmed(WindowId window, std::int32_t number);
int timerPeriod(WindowId window, std::int32_t number);

}  // namespace tavimo
