#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <vector>

#include "platform/qt_keyboard_focus.h"
#include "platform/qt_window_placement.h"
#include "platform/qt_window_system.h"
#include "platform/qt_x11_window_manager.h"

namespace tavimo {
namespace {

// A window system that gives the keyboard to a new window does so as it maps it; one that is
// asked answers within a frame or two. The bounds only keep one that never answers from
// stopping the program.
constexpr int kKeyboardMilliseconds = 1000;
constexpr int kAnswerMilliseconds = 3000;
// How long after a window is mapped a window manager that gives it the keyboard by itself has
// done so: it decides as it maps the window.
constexpr int kManagerChoiceMilliseconds = 150;
// Long enough for a compositor that gives the keyboard by itself to have sent it.
constexpr int kGlanceMilliseconds = 400;
// Keys typed before the keyboard arrives are handed on at the latest after this long.
constexpr int kHoldMilliseconds = 3000;

constexpr auto kHolderName = "tavimo-keys-for-window";

// Whether window is owner or one of its owned windows, which lie in front of it.
bool ownedBy(const QWidget& window, const QWidget& owner)
{
    for (const QWidget* above = &window; above; above = above->parentWidget())
        if (above == &owner)
            return true;
    return false;
}

// Keys typed at another of the program's windows while window waits for the keyboard are held,
// and handed on to it in the order typed once it has the keyboard (a control of a window without
// the keyboard does not take every key: a radio button's arrows need it). The user types at the
// window in front; a window system that is slow to give it the keyboard loses no key.
class KeysForWindow final : public QObject {
public:
    static void hold(QWidget& window)
    {
        if (QApplication::activeWindow() == &window ||
            window.findChild<QObject*>(QLatin1String(kHolderName), Qt::FindDirectChildrenOnly))
            return;
        new KeysForWindow(window);
    }

private:
    explicit KeysForWindow(QWidget& window) : QObject(&window), window_(window)
    {
        setObjectName(QLatin1String(kHolderName));
        QCoreApplication::instance()->installEventFilter(this);
        QTimer::singleShot(kHoldMilliseconds, this, [this] { handOn(); });
    }
    ~KeysForWindow() override { QCoreApplication::instance()->removeEventFilter(this); }
    KeysForWindow(const KeysForWindow&) = delete;
    KeysForWindow& operator=(const KeysForWindow&) = delete;

    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (target == &window_ && event->type() == QEvent::WindowActivate) {
            // Qt gives the window's control the focus only after this event.
            QTimer::singleShot(0, this, [this] { handOn(); });
            return false;
        }
        if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !target->isWidgetType())
            return false;
        const QWidget* top = static_cast<QWidget*>(target)->window();
        if (top == &window_) {
            handOn();  // the held keys come first
            return false;
        }
        if (top->windowType() == Qt::Popup || ownedBy(*top, window_))
            return false;
        held_.emplace_back(static_cast<QKeyEvent*>(event)->clone());
        return true;
    }

    void handOn()
    {
        if (done_)
            return;
        done_ = true;
        QCoreApplication::instance()->removeEventFilter(this);
        for (const auto& key : held_)
            QCoreApplication::sendEvent(receiver(), key.get());
        held_.clear();
        deleteLater();
    }

    QWidget* receiver() const
    {
        QWidget* focused = QApplication::focusWidget();
        if (focused && focused->window() == &window_)
            return focused;
        return window_.focusWidget() ? window_.focusWidget() : &window_;
    }

    QWidget& window_;
    std::vector<std::unique_ptr<QKeyEvent>> held_;
    bool done_ = false;
};

// Where the window manager hands out the keyboard but the program must not ask for it at once,
// the window manager's own choice is awaited without holding the program up: the window's
// controls are made meanwhile. The request follows only where the window manager did not give
// the keyboard by itself, and what it did goes into the record.
class ManagersChoice final : public QObject {
public:
    static void await(QWidget& window) { new ManagersChoice(window); }

private:
    explicit ManagersChoice(QWidget& window) : QObject(&window), window_(window), shown_(window.winId())
    {
        waited_.start();
        connect(&poll_, &QTimer::timeout, this, &ManagersChoice::look);
        poll_.start(10);
    }

    void look()
    {
        const bool given = x11::activeWindow() == shown_;
        if (!mapped_.isValid() && window_.windowHandle() && window_.windowHandle()->isExposed())
            mapped_.start();
        const bool decided = mapped_.isValid() && mapped_.hasExpired(kManagerChoiceMilliseconds);
        if (window_.isVisible() && !given && !decided && !waited_.hasExpired(kKeyboardMilliseconds))
            return;
        poll_.stop();
        deleteLater();
        Seen& gives = windowSystem().managerGivesNewWindowsKeyboard;
        if (given)
            learn(gives, Seen::Yes, "window manager gives new windows the keyboard");
        else if (decided && gives == Seen::NotYet)
            learn(gives, Seen::No, "window manager gives new windows the keyboard");
        if (window_.isVisible() && !given) {
            x11::refreshRequestTime(window_);
            window_.activateWindow();
        }
    }

    QWidget& window_;
    const WId shown_;
    QTimer poll_;
    QElapsedTimer waited_;
    QElapsedTimer mapped_;
};

}  // namespace

bool hasKeyboard(const QWidget& window)
{
    if (!window.windowHandle())
        return false;
    // Qt's own answer may differ where the window manager takes the keyboard back from a window
    // that took it (sway's X11 window manager does): Qt keeps the window it last activated as
    // its focus window and hands it the keys that reach the program.
    if (asksServerForKeyboard(windowSystem()))
        return x11::hasInputFocus(window);
    return QGuiApplication::focusWindow() == window.windowHandle();
}

void takeKeyboardWhenShown(QWidget& window)
{
    KeysForWindow::hold(window);
    if (mayAskForKeyboard(windowSystem()))
        window.activateWindow();
    else
        ManagersChoice::await(window);
}

void showActive(QWidget& window)
{
    window.show();
    window.raise();
    takeKeyboardWhenShown(window);
}

void returnKeyboard(QWidget& window, WId closed)
{
    KeysForWindow::hold(window);
    // A window manager chooses the next window by itself, by its own rules: xfwm4 prefers a
    // normal window to a tool window, the show to the options. A request for the window that
    // had the keyboard follows only where it chose another, with the time of now, which is later
    // than the window manager's choice. i3 passes through no window at all (None) on the way to
    // its choice, and a request made then would end the full screen of the show behind.
    if (windowSystem().managerHandsOutKeyboard) {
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

// A compositor that offers no way to ask for the keyboard (weston 10 and 14 offer no activation
// protocol) gives it to a window as it maps it, or, when a window closes, to the next one in
// its own order, which may leave out a full-screen window.
void mapAgainForKeyboard(QWidget& window)
{
    WindowSystem& system = windowSystem();
    if (!mapsAgainForKeyboard(system) || !window.isVisible())
        return;
    const int wait = mapsAgainAtOnce(system) ? kGlanceMilliseconds : kKeyboardMilliseconds;
    if (waitForAnswer([&] { return QGuiApplication::focusWindow() != nullptr; }, wait)) {
        if (system.keyboardComesBackByItself == Seen::NotYet)
            learn(system.keyboardComesBackByItself, Seen::Yes, "keyboard comes back by itself");
        return;
    }
    learn(system.keyboardComesBackByItself, Seen::No, "keyboard comes back by itself");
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

void clearWayForOwnedWindow()
{
    if (keepsFullScreenUnderDialogs(windowSystem()))
        return;
    if (QWidget* behind = fullScreenWindow())
        leaveFullScreen(*behind);
}

void reopenWithoutFullScreenBehind(QWidget& window)
{
    window.hide();
    clearWayForOwnedWindow();
    showActive(window);
}

}  // namespace tavimo
