#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "platform/qt_screens.h"
#include "platform/qt_window_placement.h"
#include "platform/qt_window_system.h"

namespace tavimo {
namespace {

// Found again by its object name: without Q_OBJECT, findChild<StayOnChosenMonitor*> would take
// any direct child of the window for it.
constexpr auto kKeeperName = "tavimo-stay-on-chosen-monitor";

QRect areaOf(const PixelRect& rect)
{
    return QRect(rect.x, rect.y, rect.width, rect.height);
}

// A window manager may move a full-screen window by itself when the monitors change: KWin puts
// a window back on a monitor that comes back, on X11 and on Wayland. The window stays on the
// monitor the program chose for it, so it goes back there, once after each change of the
// monitors, while that monitor is attached; a window manager that insists is not fought.
// A Wayland client never learns its place, only the output it is shown on; and Qt 6.4 does not
// learn that its window entered an output that has just come. So where the record says so the
// window is sent full screen on its monitor again when the monitor it had to leave comes back,
// wherever the compositor has put it, and it goes back when the compositor moves it to another
// output later.
class StayOnChosenMonitor final : public QObject {
public:
    StayOnChosenMonitor(QWidget& window, const PixelRect& rect) : QObject(&window), window_(window), rect_(rect)
    {
        setObjectName(QLatin1String(kKeeperName));
        window.installEventFilter(this);
        auto rearm = [this] { rearmed_ = true; };
        connect(qApp, &QGuiApplication::screenAdded, this, rearm);
        connect(qApp, &QGuiApplication::screenRemoved, this, rearm);
        connect(qApp, &QGuiApplication::screenRemoved, this, &StayOnChosenMonitor::noteIfLeft);
        connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            // Looked at once the screen is set up.
            QTimer::singleShot(0, this, [this, added = QPointer<QScreen>(screen)] { monitorCame(added); });
        });
        const WindowSystem& system = windowSystem();
        if (!followsMovesByOutput(system))
            return;
        if (QWindow* handle = window.windowHandle())
            connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
                if (screen != screenOfArea(rect_))
                    goBack();
            });
    }

    void chosen(const PixelRect& rect) { rect_ = rect; }
    const PixelRect& chosen() const { return rect_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (!followsMovesByGeometry(windowSystem()) ||
            (event->type() != QEvent::Move && event->type() != QEvent::Resize))
            return false;
        if (window_.geometry() != areaOf(rect_))
            goBack();
        return false;
    }

private:
    void noteIfLeft(const QScreen* screen)
    {
        // The place of a monitor is in the layout's pixels, its size in the device's.
        if (screen->geometry().contains(QPoint(rect_.x, rect_.y))) {
            leftName_ = screen->name();
            leftArea_ = screen->geometry();
        }
    }

    void monitorCame(const QScreen* screen)
    {
        const bool itsOwn =
            screen && !leftArea_.isNull() && (screen->name() == leftName_ || screen->geometry().intersects(leftArea_));
        if (!renewsFullScreenWhenMonitorComes(windowSystem(), itsOwn))
            return;
        leftArea_ = QRect();
        fullScreenAgain();
    }

    void fullScreenAgain()
    {
        if (!window_.isVisible() || !window_.isFullScreen() || !onAttachedScreen(areaOf(rect_)))
            return;
        leaveFullScreen(window_);
        showOnMonitor(window_, rect_);
    }

    void goBack()
    {
        if (!rearmed_ || !onAttachedScreen(areaOf(rect_)))
            return;
        // A window the program keeps out of full screen stays where it is.
        if (leftFullScreenOnPurpose(windowSystem(), window_.isFullScreen()))
            return;
        rearmed_ = false;
        QTimer::singleShot(0, this, [this] { showOnMonitor(window_, rect_); });
    }

    QWidget& window_;
    PixelRect rect_;
    bool rearmed_ = false;
    // The monitor the window had to leave when it went away.
    QString leftName_;
    QRect leftArea_;
};

StayOnChosenMonitor* keeperOf(const QWidget& window)
{
    return static_cast<StayOnChosenMonitor*>(
        window.findChild<QObject*>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly));
}

}  // namespace

void keepOnChosenMonitor(QWidget& window, const PixelRect& rect)
{
    if (StayOnChosenMonitor* keeper = keeperOf(window))
        keeper->chosen(rect);
    else
        new StayOnChosenMonitor(window, rect);
}

std::optional<PixelRect> chosenMonitorOf(const QWidget& window)
{
    if (const StayOnChosenMonitor* keeper = keeperOf(window))
        return keeper->chosen();
    return std::nullopt;
}

}  // namespace tavimo
