#pragma once
// Inside the platform layer (and its test support) only: the widget behind an image view.

#include <QWidget>

#include "platform/event_queue.h"
#include "platform/windows.h"

namespace tavimo {

class Canvas;

// Shows a canvas 1:1 in device pixels. Where a Wayland output's scale remains, the window's
// logical pixels are larger than device pixels: the view is placed in logical pixels and the
// canvas drawn into a rectangle of its size divided by the ratio, which lands unscaled.
// Showing the same canvas again repaints only what was drawn on it meanwhile: the window
// keeps the rest, and a countdown tick need not copy the whole screen.
class ImageView : public QWidget {
public:
    ImageView(WindowId window, std::int32_t number, const PixelRect& rect, QWidget* parent);

    void show(const Canvas& canvas);

    // How often show has repainted the view.
    int refreshes() const { return refreshes_; }
    const Canvas* canvas() const { return canvas_; }
    // The bounding box of what the last paint copied, in device pixels.
    QRect lastPainted() const { return lastPainted_; }

protected:
    void paintEvent(QPaintEvent*) override;
    // The ratio changes with the output the window is on, and a move there resizes the window.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void report(ClickKind click);
    void fitToRatio();

    WindowId window_;
    std::int32_t number_;
    PixelRect rect_;
    const Canvas* canvas_ = nullptr;
    int refreshes_ = 0;
    QRect lastPainted_;
    bool rightPressed_ = false;
    bool rightDoubleClicked_ = false;
};

}  // namespace tavimo
