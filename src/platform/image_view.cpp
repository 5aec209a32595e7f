#include "platform/image_view.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/drawing_internal.h"
#include "platform/qt_image_view.h"
#include "platform/qt_window_placement.h"
#include "platform/qt_windows.h"

namespace tavimo {

ImageView::ImageView(WindowId window, std::int32_t number, const PixelRect& rect, QWidget* parent)
    : QWidget(parent), window_(window), number_(number), rect_(rect)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    parent->installEventFilter(this);
    fitToRatio();
}

void ImageView::show(const Canvas& canvas)
{
    const QRect changed = takeChangedArea(canvas);
    const bool sameCanvas = canvas_ == &canvas;
    canvas_ = &canvas;
    ++refreshes_;
    if (sameCanvas && devicePixelRatioF() == 1.0)
        repaint(changed);
    else
        repaint();
}

void ImageView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!canvas_ || canvasImage(*canvas_).isNull()) {
        painter.fillRect(rect(), Qt::black);
        lastPainted_ = rect();
        return;
    }
    const QImage& image = canvasImage(*canvas_);
    const qreal ratio = devicePixelRatioF();
    if (ratio != 1.0) {
        painter.drawImage(QRectF(0, 0, image.width() / ratio, image.height() / ratio), image);
        lastPainted_ = image.rect();
        return;
    }
    // Rectangle by rectangle, each a copy of rows: under a clip of several rectangles Qt would
    // send every pixel through its general path.
    lastPainted_ = QRect();
    for (const QRect& area : event->region()) {
        const QRect part = area & image.rect();
        painter.drawImage(part.topLeft(), image, part);
        lastPainted_ |= part;
    }
}

namespace {

// Events after which the view's logical size may no longer cover the canvas 1:1. The window's
// device pixel ratio can change after its screen did: on Wayland a compositor tells a surface its
// scale apart from the output it entered (sway 1.10 does so after a move from a scaled output to
// an unscaled one), and Qt from 6.6 on reports that on its own.
bool mayChangeDevicePixels(const QEvent& event)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    if (event.type() == QEvent::DevicePixelRatioChange)
        return true;
#endif
    return event.type() == QEvent::Resize || event.type() == QEvent::ScreenChangeInternal;
}

}  // namespace

bool ImageView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && mayChangeDevicePixels(*event))
        fitToRatio();
    return false;
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        report(ClickKind::Left);
    else if (event->button() == Qt::RightButton)
        rightPressed_ = true;
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
        return;
    // The release after a right double click's second press gives nothing.
    if (rightPressed_ && !rightDoubleClicked_)
        report(ClickKind::Right);
    rightPressed_ = false;
    rightDoubleClicked_ = false;
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        report(ClickKind::LeftDouble);
    else if (event->button() == Qt::RightButton)
        rightDoubleClicked_ = rightPressed_ = true;
}

void ImageView::report(ClickKind click)
{
    postEvent(Event{EventKind::Control, window_, number_, click});
}

void ImageView::fitToRatio()
{
    const QRect logical = logicalRect(*window(), rect_);
    if (geometry() != logical)
        setGeometry(logical);
}

void createImageView(WindowId window, std::int32_t number, const PixelRect& rect, const Canvas& canvas)
{
    WindowRecord* record = recordOf(window);
    if (!record)
        return;
    auto* view = new ImageView(window, number, rect, record->widget);
    view->show(canvas);
    view->QWidget::show();
    record->controls[number] = view;
}

void displayCanvas(WindowId window, std::int32_t number, const Canvas& canvas)
{
    if (auto* view = dynamic_cast<ImageView*>(controlWidget(window, number)))
        view->show(canvas);
}

}  // namespace tavimo
