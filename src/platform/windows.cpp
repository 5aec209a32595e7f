/*
 * Keeps the registry of top-level windows: opening one stores a record under a fresh id, and later
 * calls reach the widget, its controls and its timers through that record. The records live in the
 * session state, which other platform code shares. A close request by the user or a timer tick
 * only posts an event carrying the window's id; the program decides what follows. closeWindow
 * takes the record out before it destroys the widget, so code that runs in between no longer finds
 * the window.
 */
#include "platform/windows.h"

#include <QApplication>
#include <QCloseEvent>

#include <algorithm>

#include "platform/event_queue.h"
#include "platform/qt_session_state.h"
#include "platform/qt_text.h"
#include "platform/qt_keyboard_focus.h"
#include "platform/qt_window_placement.h"
#include "platform/qt_windows.h"

namespace tavimo {
namespace {

// A top-level window: close requests become events instead of closing it.
class ProgramWindow : public QWidget {
public:
    ProgramWindow(WindowId id, QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags), id_(id) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Ignoring the event keeps Qt from hiding the widget, so the window stays up until
        // closeWindow is called for its id.
        event->ignore();
        postEvent(Event{EventKind::CloseRequest, id_, 0, ClickKind::None});
    }

private:
    WindowId id_;
};

std::map<WindowId, WindowRecord>& windows()
{
    return sessionState().windows;
}

WindowId registerWindow(ProgramWindow* widget, WindowId id)
{
    WindowRecord record;
    record.widget = widget;
    windows()[id] = record;
    return id;
}

}  // namespace

WindowId openBorderlessWindow(const PixelRect& rect, const std::string& title)
{
    if (!QApplication::instance())
        return 0;
    // Ids come from a counter that goes up, so the map's order is also the order of opening;
    // frontWindow and closeAllWindows rely on that.
    const WindowId id = sessionState().nextWindowId++;
    auto* widget = new ProgramWindow(id, nullptr, Qt::Window | Qt::FramelessWindowHint);
    // Qt must not delete the widget on a close: closeWindow deletes it itself.
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    widget->setWindowTitle(fromUtf8(title));
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
    // Registered before it is shown, so that a lookup by id already works while the window comes
    // up.
    registerWindow(widget, id);
    showOnMonitor(*widget, rect);
    widget->raise();
    widget->activateWindow();
    return id;
}

void moveWindow(WindowId window, const PixelRect& rect)
{
    if (WindowRecord* record = recordOf(window))
        showOnMonitor(*record->widget, rect);
}

WindowId openToolWindow(WindowId owner, const std::string& title, std::int32_t innerWidth, std::int32_t innerHeight)
{
    if (!QApplication::instance() || innerWidth <= 0 || innerHeight <= 0)
        return 0;
    WindowRecord* ownerRecord = recordOf(owner);
    // An unknown or closed owner gives null, and the tool window then opens without an owner.
    QWidget* ownerWidget = ownerRecord ? ownerRecord->widget.data() : nullptr;
    const WindowId id = sessionState().nextWindowId++;
    // CustomizeWindowHint switches off Qt's default decorations, leaving only the title and close
    // button named after it.
    const Qt::WindowFlags flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    auto* widget = new ProgramWindow(id, ownerWidget, flags);
    widget->setWindowTitle(fromUtf8(title));
    widget->setFixedSize(innerWidth, innerHeight);
    registerWindow(widget, id);
    showOverOwner(*widget, ownerWidget);
    return id;
}

void closeWindow(WindowId window)
{
    auto found = windows().find(window);
    if (found == windows().end())
        return;
    // Everything needed later is read before the erase and the delete. The QPointer turns null if
    // a callback destroys the widget first, which is why it is tested again below.
    QPointer<QWidget> widget = found->second.widget;
    QWidget* owner = widget ? widget->parentWidget() : nullptr;
    // Unlike winId, internalWinId does not create a native window just to name it; it gives 0
    // instead.
    const WId closed = widget ? widget->internalWinId() : 0;
    windows().erase(found);
    for (const auto& forget : sessionState().windowClosed)
        forget(window);
    if (widget) {
        widget->hide();
        // Deleted at once, not later, and with it its child objects, among them the timers
        // armTimer parented to it.
        delete widget.data();
    }
    if (owner)
        returnKeyboard(*owner, closed);
    // Events that Qt still holds for the window arrive through here and are dropped below.
    QCoreApplication::sendPostedEvents();
    dropQueuedEvents(window);
}

void closeAllWindows()
{
    // Newest first, so a tool window goes before the owner whose deletion would take it along.
    // Each pass looks up the last entry afresh, because closeWindow erases it and runs callbacks.
    while (!windows().empty())
        closeWindow(windows().rbegin()->first);
}

bool windowExists(WindowId window)
{
    return recordOf(window) != nullptr;
}

void armTimer(WindowId window, std::int32_t number, std::int32_t periodMilliseconds)
{
    WindowRecord* record = recordOf(window);
    if (!record)
        return;
    // The first use of a number creates an empty entry, which the next step fills; later calls
    // reuse the same QTimer.
    QPointer<QTimer>& timer = record->timers[number];
    if (!timer) {
        timer = new QTimer(record->widget);
        timer->setTimerType(Qt::PreciseTimer);
        // The lambda captures the id and number by value, not the record, so it holds no pointer
        // into the registry.
        QObject::connect(timer, &QTimer::timeout, record->widget, [window, number] {
            postEvent(Event{EventKind::Timer, window, number, ClickKind::None});
        });
    }
    // A negative period counts as 0, which makes Qt fire whenever its event loop gets round to it.
    timer->start(std::max(0, periodMilliseconds));
}

void stopTimer(WindowId window, std::int32_t number)
{
    WindowRecord* record = recordOf(window);
    if (!record)
        return;
    auto found = record->timers.find(number);
    if (found != record->timers.end() && found->second)
        found->second->stop();
}

// ---- the registry, inside the platform ------------------------------------------------------

void whenWindowCloses(std::function<void(WindowId)> forget)
{
    // Callbacks run in the order they were added, for each window closed, when its id is already
    // out of the registry.
    sessionState().windowClosed.push_back(std::move(forget));
}

// Null also when the record is still there but its widget has been destroyed elsewhere, so callers
// may use the widget without testing it. The pointer holds until that record is erased.
WindowRecord* recordOf(WindowId window)
{
    auto found = windows().find(window);
    if (found == windows().end() || !found->second.widget)
        return nullptr;
    return &found->second;
}

WindowId windowOfWidget(const QWidget* top)
{
    for (const auto& [id, record] : windows())
        if (record.widget == top)
            return id;
    return 0;
}

QWidget* frontWindow()
{
    // Goes by the highest id, so this is the most recently opened visible window, whatever the
    // stacking on screen.
    for (auto it = windows().rbegin(); it != windows().rend(); ++it)
        if (it->second.widget && it->second.widget->isVisible())
            return it->second.widget;
    return nullptr;
}

QWidget* windowWidget(WindowId window)
{
    WindowRecord* record = recordOf(window);
    return record ? record->widget.data() : nullptr;
}

QWidget* controlWidget(WindowId window, std::int32_t number)
{
    WindowRecord* record = recordOf(window);
    if (!record)
        return nullptr;
    auto found = record->controls.find(number);
    return found == record->controls.end() ? nullptr : found->second.data();
}

QWidget* frameWidget(WindowId window, std::int32_t number)
{
    WindowRecord* record = recordOf(window);
    if (!record)
        return nullptr;
    auto found = record->frames.find(number);
    return found == record->frames.end() ? nullptr : found->second.data();
}

QTimer* windowTimer(WindowId window, std::int32_t number)
{
    WindowRecord* record = recordOf(window);
    if (!record)
        return nullptr;
    // Searched with find, as operator[] would add an empty entry for every number asked about.
    auto found = record->timers.find(number);
    return found == record->timers.end() ? nullptr : found->second.data();
}

}  // namespace tavimo
