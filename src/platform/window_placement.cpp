#include "platform/qt_window_placement.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "platform/qt_screens.h"
#include "platform/qt_session_state.h"
#include "platform/qt_x11_window_manager.h"

namespace tavimo {
namespace {

// The compositor answers within a frame or two; these bounds only keep a compositor that
// never answers from stopping the program.
constexpr int kAnswerMilliseconds = 3000;
constexpr int kUnfullscreenMilliseconds = 1000;
// A window system that gives the keyboard to a new window does so as it maps it. One that
// takes it back does so at once, as its answer to the change of focus.
constexpr int kKeyboardMilliseconds = 1000;
constexpr int kSettleMilliseconds = 250;

// Where the window system puts the keyboard when one of the program's own windows opens over
// its full-screen window. sway 1.7 keeps it at the full-screen window: it never gives the
// keyboard to a window that maps over a full-screen one, not even to one transient for it, and
// takes a program's request for activation as a hint only; its X11 window manager takes the
// keyboard back from an X11 window that took it. Found out once a session, at the first such
// window.
KeyboardOverFullScreen& keyboardOverFullScreen()
{
    return sessionState().keyboardOverFullScreen;
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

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
    return handle && handle->isExposed() && handle->screen() == screen && window.size() == screen->geometry().size();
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
    if (onWayland())
        waitForAnswer([&] { return window.size() != fullSize && !window.isFullScreen(); }, kUnfullscreenMilliseconds);
}

// The X server's own answer. Qt's may differ where the window manager takes the keyboard back
// from a window that took it (sway's X11 window manager does): Qt keeps the window it last
// activated as its focus window and hands it the keys that reach the program.
bool hasX11Keyboard(const QWidget& window)
{
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool focused = reply && reply->focus == static_cast<xcb_window_t>(window.winId());
    std::free(reply);
    return focused;
}

bool hasKeyboard(const QWidget& window)
{
    if (!window.windowHandle())
        return false;
    if (onX11())
        return hasX11Keyboard(window);
    return QGuiApplication::focusWindow() == window.windowHandle();
}

// The program's window that covers a monitor, when one is shown.
QWidget* fullScreenWindow()
{
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops)
        if (top->isVisible() && top->isFullScreen())
            return top;
    return nullptr;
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

// A compositor that offers no way to ask for the keyboard (weston 10 has no activation
// protocol) gives it to a window as it maps it, or, when a window closes, to the next one in
// its own order, which may leave out a full-screen window. When the keyboard has reached none of
// the program's windows a moment after the program asked for it, the window is mapped anew, on
// the same monitor and full screen as it was.
void mapAgainForKeyboard(QWidget& window)
{
    if (!onWayland() || !window.isVisible() ||
        waitForAnswer([&] { return QGuiApplication::focusWindow() != nullptr; }, kKeyboardMilliseconds))
        return;
    QWindow* handle = window.windowHandle();
    QScreen* screen = handle ? handle->screen() : nullptr;
    const bool fullScreen = window.isFullScreen();
    window.hide();
    if (handle && screen)
        handle->setScreen(screen);
    if (fullScreen)
        window.showFullScreen();
    else
        window.show();
    waitForAnswer([&] { return hasKeyboard(window); }, kAnswerMilliseconds);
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
void fullScreenOnX11Monitor(QWidget& window, const PixelRect& rect, QScreen* screen)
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
void followToMonitorDesktop(QWidget& window, const PixelRect& rect)
{
    const QPoint topLeft(rect.x, rect.y);
    if (x11::moveToDesktopAt(window, topLeft))
        waitForAnswer([&] { return window.geometry().topLeft() == topLeft; }, kAnswerMilliseconds);
}

// The monitor a window was last put on: while a window manager is still moving it there, its
// own geometry does not tell yet.
const char* const kMonitorProperty = "tavimoMonitor";

bool onAttachedScreen(const QRect& area)
{
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QScreen* screen) { return screen->geometry().contains(area.center()); });
}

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

void showActive(QWidget& window)
{
    window.show();
    window.raise();
    takeKeyboardWhenShown(window);
}

void leaveFullScreenBehind(QWidget& window)
{
    window.hide();
    clearWayForOwnedWindow();
    showActive(window);
}

// Watches, from the event loop, where the keyboard goes once a window has opened over the
// full-screen window behind it; the program meanwhile builds the window and takes its keys. The
// answer counts once the keyboard has stayed at the new window for a while (a window system may
// take it back at once), or once the window has been shown long enough without it.
class KeyboardWatch : public QObject {
public:
    // Lives as long as the window; one watch at a time.
    static void start(QWidget& window, QWidget& behind)
    {
        if (!sessionState().keyboardWatchRunning)
            new KeyboardWatch(window, behind);
    }

private:
    KeyboardWatch(QWidget& window, QWidget& behind) : QObject(&window), window_(&window), behind_(&behind)
    {
        sessionState().keyboardWatchRunning = true;
        connect(&poll_, &QTimer::timeout, this, &KeyboardWatch::look);
        poll_.start(kPollMilliseconds);
    }
    ~KeyboardWatch() override { finish(); }
    KeyboardWatch(const KeyboardWatch&) = delete;
    KeyboardWatch& operator=(const KeyboardWatch&) = delete;

    static constexpr int kPollMilliseconds = 50;

    void look()
    {
        if (!behind_ || !behind_->isFullScreen() || !window_->isVisible())
            return finish();
        if (!window_->windowHandle() || !window_->windowHandle()->isExposed())
            return;
        if (!exposed_.isValid())
            exposed_.start();
        if (hasKeyboard(*window_)) {
            if (!keyboard_.isValid())
                keyboard_.start();
            if (keyboard_.hasExpired(kSettleMilliseconds)) {
                keyboardOverFullScreen() = KeyboardOverFullScreen::GoesToTheNewWindow;
                finish();
            }
            return;
        }
        keyboard_.invalidate();
        if (!exposed_.hasExpired(kKeyboardMilliseconds))
            return;
        if (hasKeyboard(*behind_)) {
            keyboardOverFullScreen() = KeyboardOverFullScreen::StaysBehind;
            finish();
            leaveFullScreenBehind(*window_);
            return;
        }
        finish();
    }

    void finish()
    {
        if (!poll_.isActive())
            return;
        poll_.stop();
        sessionState().keyboardWatchRunning = false;
    }

    QWidget* window_;
    QPointer<QWidget> behind_;
    QTimer poll_;
    QElapsedTimer exposed_;
    QElapsedTimer keyboard_;
};

// A window manager may move a full-screen window by itself when the monitors change: KWin puts
// a window back on a monitor that comes back, on X11 and on Wayland. The window stays on the
// monitor the program chose for it, so it goes back there, once after each change of the
// monitors, while that monitor is attached; a window manager that insists is not fought.
// A Wayland client never learns its place, only the output it is shown on; and Qt 6.4 does not
// learn that its window entered an output that has just come. So the window is sent full screen
// on its monitor again whenever a monitor comes, wherever the compositor has put it, and goes
// back when the compositor moves it to another output later.
// Found again by its object name: without Q_OBJECT, findChild<StayOnChosenMonitor*> would take
// any direct child of the window for it.
constexpr auto kKeeperName = "tavimo-stay-on-chosen-monitor";

class StayOnChosenMonitor final : public QObject {
public:
    StayOnChosenMonitor(QWidget& window, const PixelRect& rect) : QObject(&window), window_(window), rect_(rect)
    {
        setObjectName(QLatin1String(kKeeperName));
        window.installEventFilter(this);
        auto rearm = [this] { rearmed_ = true; };
        connect(qApp, &QGuiApplication::screenAdded, this, rearm);
        connect(qApp, &QGuiApplication::screenRemoved, this, rearm);
        if (!onWayland())
            return;
        connect(qApp, &QGuiApplication::screenAdded, this,
                [this] { QTimer::singleShot(0, this, [this] { fullScreenAgain(); }); });
        if (QWindow* handle = window.windowHandle())
            connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
                if (screen != screenOfArea(rect_))
                    goBack();
            });
    }

    void chosen(const PixelRect& rect) { rect_ = rect; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (onWayland() || (event->type() != QEvent::Move && event->type() != QEvent::Resize))
            return false;
        if (window_.geometry() != QRect(rect_.x, rect_.y, rect_.width, rect_.height))
            goBack();
        return false;
    }

private:
    void fullScreenAgain()
    {
        if (!window_.isVisible() || !window_.isFullScreen() ||
            !onAttachedScreen(QRect(rect_.x, rect_.y, rect_.width, rect_.height)))
            return;
        leaveFullScreen(window_);
        showOnMonitor(window_, rect_);
    }

    void goBack()
    {
        if (!rearmed_ || !onAttachedScreen(QRect(rect_.x, rect_.y, rect_.width, rect_.height)))
            return;
        // A window the program keeps out of full screen stays where it is. On X11 Qt's record of
        // full screen lags behind the window manager's while that moves the window (kwin_x11 may
        // report a full-screen show as an ordinary window while it takes it to a returning
        // monitor), so there only the program's own reason to leave full screen counts.
        if (!window_.isFullScreen() &&
            (onWayland() || keyboardOverFullScreen() == KeyboardOverFullScreen::StaysBehind))
            return;
        rearmed_ = false;
        QTimer::singleShot(0, this, [this] { showOnMonitor(window_, rect_); });
    }

    QWidget& window_;
    PixelRect rect_;
    bool rearmed_ = false;
};

void keepOnChosenMonitor(QWidget& window, const PixelRect& rect)
{
    if (auto* keeper = window.findChild<QObject*>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly))
        static_cast<StayOnChosenMonitor*>(keeper)->chosen(rect);
    else
        new StayOnChosenMonitor(window, rect);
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
    if (onWayland()) {
        window.winId();
        keepOnChosenMonitor(window, rect);
        const bool hadKeyboard = hasKeyboard(window);
        fullScreenOnWaylandOutput(window, screen);
        if (hadKeyboard)
            mapAgainForKeyboard(window);
        return;
    }
    if (onX11())
        keepOnChosenMonitor(window, rect);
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
        waitForAnswer([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, kAnswerMilliseconds);
        followToMonitorDesktop(window, rect);
    }
}

void showOverOwner(QWidget& window, QWidget* owner)
{
    QWidget* behind = (onWayland() || onX11()) ? fullScreenWindow() : nullptr;
    clearWayForOwnedWindow();
    // Centred by hand: Qt guesses a frame for a frameless owner and lands off centre. Wayland
    // ignores the position; the compositor places the window, over its owner at best.
    centreOn(window, centringArea(owner));
    showActive(window);
    // Most window systems give the keyboard to a window of the full-screen program over it. One
    // that does not is found out at the first such window: the full-screen window then leaves
    // full screen while the program's own windows are open, and the window opens again, now
    // with the keyboard, since nothing covers the monitor any more.
    if (behind && keyboardOverFullScreen() == KeyboardOverFullScreen::Unknown)
        KeyboardWatch::start(window, *behind);
}

void clearWayForOwnedWindow()
{
    if (keyboardOverFullScreen() != KeyboardOverFullScreen::StaysBehind)
        return;
    if (QWidget* behind = fullScreenWindow())
        leaveFullScreen(*behind);
}

void keepWindowsOnAttachedMonitors()
{
    // A Wayland compositor moves windows off an output it loses, and Qt does not know where.
    if (onWayland())
        return;
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* window : tops)
        if (window->isVisible() && !window->isFullScreen() && !onAttachedScreen(window->frameGeometry()))
            centreOn(*window, centringArea(window->parentWidget()));
}

void takeKeyboardWhenShown(QWidget& window)
{
    if (!x11::managerActivates()) {
        window.activateWindow();
        return;
    }
    // A window manager gives a new window the keyboard by itself, and i3 takes a request for a
    // window over a full-screen one as the wish to end full screen; so the request follows only
    // where the window manager has not given the keyboard within a moment. That is watched
    // without holding the program up: the window's controls are made meanwhile, and a key
    // pressed at once reaches them.
    auto* watch = new QTimer(&window);
    const WId shown = window.winId();
    QElapsedTimer waited;
    waited.start();
    QObject::connect(watch, &QTimer::timeout, &window, [watch, waited, shown, &window] {
        if (window.isVisible() && x11::activeWindow() != shown && waited.elapsed() < kKeyboardMilliseconds)
            return;
        watch->stop();
        watch->deleteLater();
        if (window.isVisible() && x11::activeWindow() != shown) {
            x11::refreshRequestTime(window);
            window.activateWindow();
        }
    });
    watch->start(10);
}

void returnKeyboard(QWidget& window, WId closed)
{
    // A window manager chooses the next window by itself, by its own rules: xfwm4 prefers a
    // normal window to a tool window, the show to the options. A request for the window that
    // had the keyboard follows only where it chose another, with the time of now, which is later
    // than the window manager's choice. i3 passes through no window at all (None) on the way to
    // its choice, and a request made then would end the full screen of the show behind.
    if (x11::managerActivates()) {
        waitForAnswer(
            [&] {
                const WId active = x11::activeWindow();
                return active != closed && active != 0;
            },
            kKeyboardMilliseconds);
        if (x11::activeWindow() == window.winId())
            return;
        x11::refreshRequestTime(window);
    }
    window.activateWindow();
    mapAgainForKeyboard(window);
}

QRect logicalRect(const QWidget& window, const PixelRect& rect)
{
    const double ratio = window.devicePixelRatioF();
    auto logical = [ratio](std::int32_t value) { return static_cast<int>(std::lround(value / ratio)); };
    return QRect(logical(rect.x), logical(rect.y), logical(rect.width), logical(rect.height));
}

}  // namespace tavimo
