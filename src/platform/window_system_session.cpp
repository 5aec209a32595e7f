#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "platform/qt_keyboard_focus.h"
#include "platform/qt_session_state.h"
#include "platform/qt_window_system.h"
#include "platform/qt_x11_window_manager.h"

namespace tavimo {
namespace {

Q_LOGGING_CATEGORY(windowSystemLog, "tavimo.windowsystem", QtWarningMsg)

// A window system that gives the keyboard to a new window does so as it maps it. One that
// takes it back does so at once, as its answer to the change of focus.
constexpr int kKeyboardMilliseconds = 1000;
constexpr int kSettleMilliseconds = 250;

// The answer counts once the keyboard has stayed at the new window for a while (a window system
// may take it back at once), or once the window has been shown long enough without it. The
// program meanwhile builds the window and takes its keys.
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
        if (hasKeyboard(*window_))
            return settleWithKeyboard();
        keyboard_.invalidate();
        if (!exposed_.hasExpired(kKeyboardMilliseconds))
            return;
        if (hasKeyboard(*behind_)) {
            learn(windowSystem().keyboardReachesWindowOverFullScreen, Seen::No,
                  "keyboard reaches a window over full screen");
            finish();
            reopenWithoutFullScreenBehind(*window_);
            return;
        }
        finish();
    }

    void settleWithKeyboard()
    {
        if (!keyboard_.isValid())
            keyboard_.start();
        if (!keyboard_.hasExpired(kSettleMilliseconds))
            return;
        learn(windowSystem().keyboardReachesWindowOverFullScreen, Seen::Yes,
              "keyboard reaches a window over full screen");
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

}  // namespace

WindowSystem& windowSystem()
{
    WindowSystem& system = sessionState().windowSystem;
    if (system.protocol == Protocol::X11)
        system.managerHandsOutKeyboard = x11::managerActivates();
    return system;
}

void learn(Seen& fact, Seen seen, const char* name)
{
    if (fact != seen)
        qCInfo(windowSystemLog, "%s: %s", name, seen == Seen::Yes ? "yes" : "no");
    fact = seen;
}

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

void learnWhereKeyboardGoesOverFullScreen(QWidget& window, QWidget& behind)
{
    if (watchesKeyboardOverFullScreen(windowSystem()))
        KeyboardWatch::start(window, behind);
}

}  // namespace tavimo
