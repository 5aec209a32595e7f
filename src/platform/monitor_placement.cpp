#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "platform/qt_keyboard_focus.h"
#include "platform/qt_screens.h"
#include "platform/qt_window_placement.h"
#include "platform/qt_window_system.h"
#include "platform/qt_x11_window_manager.h"

namespace tavimo {
namespace {

// The compositor answers within a frame or two; these bounds only keep a compositor that
// never answers from stopping the program.
constexpr int kAnswerMilliseconds = 3000;
constexpr int kUnfullscreenMilliseconds = 1000;

bool coversScreen(const QWidget& window, const QScreen* screen)
{
    const QWindow* handle = window.windowHandle();
    return handle && handle->isExposed() && handle->screen() == screen && window.size() == screen->geometry().size();
}

// Qt 6.4 asks a Wayland compositor for full screen on an output only when the full-screen state
// changes, and a window that is hidden and shown again to move it loses the keyboard. So a full
// screen window goes back to normal first, and only once the compositor has answered that is it
// sent full screen on the other output.
void fullScreenOnOutput(QWidget& window, QScreen* screen)
{
    window.winId();
    QWindow* handle = window.windowHandle();
    if (!handle)
        return;
    if (window.isVisible() && window.isFullScreen()) {
        if (coversScreen(window, screen))
            return;
        leaveFullScreen(window);
    }
    handle->setScreen(screen);
    window.showFullScreen();
    waitForAnswer([&] { return coversScreen(window, screen); }, kAnswerMilliseconds);
}

// The window geometry that covers rect on screen: the place stays, as in screenArea, and the size
// is in the screen's logical pixels.
QRect geometryOn(const QScreen& screen, const PixelRect& rect)
{
    const double ratio = screen.devicePixelRatio();
    auto logical = [ratio](std::int32_t value) { return static_cast<int>(std::lround(value / ratio)); };
    return QRect(rect.x, rect.y, logical(rect.width), logical(rect.height));
}

// A window manager that tiles or frames windows leaves a full-screen window alone: it covers
// the monitor it is on. Without a window manager the request does nothing, and the geometry
// alone covers the monitor.
void fullScreenAtGeometry(QWidget& window, const QRect& wanted, QScreen* screen)
{
    if (window.isFullScreen()) {
        if (window.geometry() == wanted)
            return;
        leaveFullScreen(window);
    }
    window.winId();
    if (QWindow* handle = window.windowHandle())
        handle->setScreen(screen);
    window.setGeometry(wanted);
    window.setWindowState(window.windowState() | Qt::WindowFullScreen);
    window.setGeometry(wanted);
}

// Where the window manager ties each desktop to a monitor (see x11::moveToDesktopAt), the window
// first goes to the desktop of the monitor at rect; the window manager answers with its new place.
void followToMonitorDesktop(QWidget& window, const PixelRect& rect)
{
    const QPoint topLeft(rect.x, rect.y);
    if (x11::moveToDesktopAt(window, topLeft))
        waitForAnswer([&] { return window.geometry().topLeft() == topLeft; }, kAnswerMilliseconds);
}

void showFullScreenAtGeometry(QWidget& window, const PixelRect& rect, QScreen* screen)
{
    keepOnChosenMonitor(window, rect);
    const bool wasShown = window.isVisible();
    if (wasShown)
        followToMonitorDesktop(window, rect);
    fullScreenAtGeometry(window, geometryOn(*screen, rect), screen);
    if (wasShown)
        return;
    window.show();
    // Until the window is mapped Qt changes its states by property, which a window manager only
    // reads when mapping it: a later request would be lost.
    waitForAnswer([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, kAnswerMilliseconds);
    followToMonitorDesktop(window, rect);
}

void showFullScreenOnOutput(QWidget& window, const PixelRect& rect, QScreen* screen)
{
    window.winId();
    keepOnChosenMonitor(window, rect);
    const bool hadKeyboard = hasKeyboard(window);
    fullScreenOnOutput(window, screen);
    if (hadKeyboard)
        mapAgainForKeyboard(window);
}

// The monitor a window was last put on: while a window manager is still moving it there, its
// own geometry does not tell yet.
const char* const kMonitorProperty = "tavimoMonitor";

// Where an owned window is centred: over the monitor of its owner, or over the primary monitor
// when the owner's has gone.
QRect centringArea(const QWidget* owner)
{
    if (owner) {
        const QVariant monitor = owner->property(kMonitorProperty);
        const QRect area = monitor.isValid() ? monitor.toRect() : owner->frameGeometry();
        if (onAttachedScreen(area))
            return area;
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

void centreOn(QWidget& window, const QRect& area)
{
    if (area.isValid())
        window.move(area.x() + (area.width() - window.width()) / 2, area.y() + (area.height() - window.height()) / 2);
}

}  // namespace

void showOnMonitor(QWidget& window, const PixelRect& rect)
{
    QScreen* screen = screenOfArea(rect);
    if (!screen) {  // Qt without any screen
        window.setGeometry(rect.x, rect.y, rect.width, rect.height);
        window.show();
        return;
    }
    window.setProperty(kMonitorProperty, geometryOn(*screen, rect));
    switch (coveringOf(windowSystem())) {
    case Covering::FullScreenOnOutput: return showFullScreenOnOutput(window, rect, screen);
    case Covering::FullScreenAtGeometry: return showFullScreenAtGeometry(window, rect, screen);
    case Covering::Geometry: break;
    }
    window.setGeometry(geometryOn(*screen, rect));
    window.show();
}

void showOverOwner(QWidget& window, QWidget* owner)
{
    QWidget* behind = fullScreenWindow();
    clearWayForOwnedWindow();
    // Centred by hand: Qt guesses a frame for a frameless owner and lands off centre. Wayland
    // ignores the position; the compositor places the window, over its owner at best.
    centreOn(window, centringArea(owner));
    showActive(window);
    // Most window systems give the keyboard to a window of the full-screen program over it. One
    // that does not is found out at the first such window: the full-screen window then leaves
    // full screen while the program's own windows are open, and the window opens again, now
    // with the keyboard, since nothing covers the monitor any more.
    if (behind)
        learnWhereKeyboardGoesOverFullScreen(window, *behind);
}

// X11 window managers handle a program's requests in order, so the next request may follow at
// once; a Wayland compositor's answer has to be waited for. The answer is the one that leaves
// full screen: a compositor may still be sending one of its own that keeps it (GNOME moves a
// full-screen window off an output it loses, full screen on another, before it reads ours),
// and a request for full screen made meanwhile would look like no change to Qt and be lost.
void leaveFullScreen(QWidget& window)
{
    const QSize fullSize = window.size();
    window.setWindowState(window.windowState() & ~Qt::WindowFullScreen);
    if (waitsForFullScreenAnswer(windowSystem()))
        waitForAnswer([&] { return window.size() != fullSize && !window.isFullScreen(); }, kUnfullscreenMilliseconds);
}

QWidget* fullScreenWindow()
{
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops)
        if (top->isVisible() && top->isFullScreen())
            return top;
    return nullptr;
}

bool onAttachedScreen(const QRect& area)
{
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QScreen* screen) { return screen->geometry().contains(area.center()); });
}

void keepWindowsOnAttachedMonitors()
{
    // A Wayland compositor moves windows off an output it loses, and Qt does not know where.
    if (placesWindowsItself(windowSystem()))
        return;
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* window : tops)
        if (window->isVisible() && !window->isFullScreen() && !onAttachedScreen(window->frameGeometry()))
            centreOn(*window, centringArea(window->parentWidget()));
}

QRect logicalRect(const QWidget& window, const PixelRect& rect)
{
    const double ratio = window.devicePixelRatioF();
    auto logical = [ratio](std::int32_t value) { return static_cast<int>(std::lround(value / ratio)); };
    return QRect(logical(rect.x), logical(rect.y), logical(rect.width), logical(rect.height));
}

}  // namespace tavimo
