#include "platform/qt_window_placement.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <functional>

#include "platform/qt_screens.h"
#include "platform/qt_x11_window_manager.h"

namespace tavimo {
namespace {

// The compositor answers within a frame or two; these bounds only keep a compositor that
// never answers from stopping the program.
constexpr int kAnswerMilliseconds = 3000;
constexpr int kUnfullscreenMilliseconds = 1000;
// A window manager gives a new window the keyboard, or chooses another one when a window
// closes, while it handles the map or unmap.
constexpr int kKeyboardAnswerMilliseconds = 1000;

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }
bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Runs the event loop until answered() holds, at most milliseconds long. Events that arrive
// meanwhile are handled as usual and reach the program's queue.
bool waitForAnswer(const std::function<bool()>& answered, int milliseconds)
{
    if (answered())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (answered())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    return answered();
}

bool coversScreen(const QWidget& window, const QScreen* screen)
{
    const QWindow* handle = window.windowHandle();
    return handle && handle->isExposed() && handle->screen() == screen
           && window.size() == screen->geometry().size();
}

// X11 window managers handle a program's requests in order, so the next request may follow at
// once; a Wayland compositor's answer has to be waited for.
void leaveFullScreen(QWidget& window)
{
    const QSize fullSize = window.size();
    window.setWindowState(window.windowState() & ~Qt::WindowFullScreen);
    if (onWayland())
        waitForAnswer([&] { return window.size() != fullSize; }, kUnfullscreenMilliseconds);
}

// Qt 6.4 asks a Wayland compositor for full screen on an output only when the full-screen state
// changes, and a window that is hidden and shown again to move it loses the keyboard. So a full
// screen window goes back to normal first, and only once the compositor has answered that is it
// sent full screen on the other output.
void fullScreenOnWaylandOutput(QWidget& window, QScreen* screen)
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
QRect geometryOn(const QScreen& screen, const WindowRect& rect)
{
    const double ratio = screen.devicePixelRatio();
    auto logical = [ratio](std::int32_t value) { return static_cast<int>(std::lround(value / ratio)); };
    return QRect(rect.x, rect.y, logical(rect.width), logical(rect.height));
}

// A window manager that tiles or frames windows leaves a full-screen window alone: it covers
// the monitor it is on. Without a window manager the request does nothing, and the geometry
// alone covers the monitor.
void fullScreenOnX11Monitor(QWidget& window, const WindowRect& rect, QScreen* screen)
{
    const QRect wanted = geometryOn(*screen, rect);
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
void followToMonitorDesktop(QWidget& window, const WindowRect& rect)
{
    const QPoint topLeft(rect.x, rect.y);
    if (x11::moveToDesktopAt(window, topLeft))
        waitForAnswer([&] { return window.geometry().topLeft() == topLeft; }, kAnswerMilliseconds);
}

// The monitor a window was last put on: while a window manager is still moving it there, its
// own geometry does not tell yet.
const char* const kMonitorProperty = "tavimoMonitor";

}  // namespace

void showOnMonitor(QWidget& window, const WindowRect& rect)
{
    QScreen* screen = screenOfArea(ScreenArea{rect.x, rect.y, rect.width, rect.height});
    if (!screen) {  // Qt without any screen
        window.setGeometry(rect.x, rect.y, rect.width, rect.height);
        window.show();
        return;
    }
    window.setProperty(kMonitorProperty, geometryOn(*screen, rect));
    if (onWayland()) {
        fullScreenOnWaylandOutput(window, screen);
        return;
    }
    const bool wasShown = window.isVisible();
    if (onX11()) {
        if (wasShown)
            followToMonitorDesktop(window, rect);
        fullScreenOnX11Monitor(window, rect, screen);
    } else {
        window.setGeometry(geometryOn(*screen, rect));
    }
    if (!wasShown)
        window.show();
    // Until the window is mapped Qt changes its states by property, which a window manager only
    // reads when mapping it: a later request would be lost.
    if (onX11() && !wasShown) {
        waitForAnswer([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                      kAnswerMilliseconds);
        followToMonitorDesktop(window, rect);
    }
}

void showOverOwner(QWidget& window, QWidget* owner)
{
    // Centred by hand: Qt guesses a frame for a frameless owner and lands off centre. Wayland
    // ignores the position; the compositor places the window, over its owner at best.
    if (owner) {
        const QVariant monitor = owner->property(kMonitorProperty);
        const QRect outer = monitor.isValid() ? monitor.toRect() : owner->frameGeometry();
        window.move(outer.x() + (outer.width() - window.width()) / 2,
                    outer.y() + (outer.height() - window.height()) / 2);
    }
    window.show();
    window.raise();
    takeKeyboardWhenShown(window);
}

void takeKeyboardWhenShown(QWidget& window)
{
    // A window manager gives a new window the keyboard by itself, and i3 takes a request for a
    // window over a full-screen one as the wish to end full screen; so the request follows only
    // where the window manager has not given the keyboard within a moment.
    if (x11::managerActivates()) {
        const WId shown = window.winId();
        if (waitForAnswer([&] { return x11::activeWindow() == shown; }, kKeyboardAnswerMilliseconds))
            return;
        x11::refreshRequestTime(window);
    }
    window.activateWindow();
}

void returnKeyboard(QWidget& window, WId closed)
{
    // A window manager chooses the next window by itself, by its own rules: xfwm4 prefers a
    // normal window to a tool window, the show to the options. A request for the window that
    // had the keyboard follows only where it chose another, with the time of now, which is later
    // than the window manager's choice.
    if (x11::managerActivates()) {
        waitForAnswer([&] { return x11::activeWindow() != closed; }, kKeyboardAnswerMilliseconds);
        if (x11::activeWindow() == window.winId())
            return;
        x11::refreshRequestTime(window);
    }
    window.activateWindow();
}

QRect logicalRect(const QWidget& window, const WindowRect& rect)
{
    const double ratio = window.devicePixelRatioF();
    auto logical = [ratio](std::int32_t value) { return static_cast<int>(std::lround(value / ratio)); };
    return QRect(logical(rect.x), logical(rect.y), logical(rect.width), logical(rect.height));
}

}  // namespace tavimo
