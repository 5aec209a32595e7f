#pragma once
// Inside the platform layer (and its test support) only: the registry of the program's windows,
// with the Qt widgets and timers behind the ids.

#include <QButtonGroup>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>

#include "platform/windows.h"

namespace tavimo {

struct WindowRecord {
    QPointer<QWidget> widget;
    std::map<std::int32_t, QPointer<QWidget>> controls;
    std::map<std::int32_t, QPointer<QWidget>> frames;  // outer widgets of frame boxes
    std::map<std::int32_t, QPointer<QTimer>> timers;
    QPointer<QWidget> openFrameInner;
    QPointer<QButtonGroup> optionGroup;  // the group new options join; ends at another kind
};

// Null when the window is not (or no longer) open.
WindowRecord* recordOf(WindowId window);
// The id of the program's top-level window top; 0 when it is none of them.
WindowId windowOfWidget(const QWidget* top);
// The program's window in front: the one opened last of those shown. Null when none is shown.
QWidget* frontWindow();

QWidget* windowWidget(WindowId window);
QWidget* controlWidget(WindowId window, std::int32_t number);
// Outer QWidget of a frame box (the control widget is its inner area).
QWidget* frameWidget(WindowId window, std::int32_t number);
QTimer* windowTimer(WindowId window, std::int32_t number);

// What a part of the platform keeps per window (shortcuts, say) is forgotten here when the
// window closes, for the rest of the session.
void whenWindowCloses(std::function<void(WindowId)> forget);

}  // namespace tavimo
