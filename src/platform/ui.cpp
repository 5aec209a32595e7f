/*
 * Turns Qt's callbacks into a queue of plain Events that the program reads one at a time. Clicks,
 * timers, close requests and bound keys append to the queue; waitEvent runs Qt's loop while the
 * queue is empty and hands out the oldest entry. Windows and controls are addressed by number and
 * looked up in a map of WindowRecords, whose QPointers turn null when Qt deletes a widget.
 * Creating controls depends on shared state: setControlTarget chooses the window first, and the
 * frame box and option group open in its record decide where the next control goes.
 */
#include "platform/ui.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "platform/drawing_internal.h"
#include "platform/qt_ui_internal.h"
#include "platform/qt_window_placement.h"

namespace tavimo {
namespace {

// ---- the event queue ----------------------------------------------------------------------

std::deque<Event>& queue()
{
    // Built on first use, so it exists however early an event is posted. The queue has no lock:
    // post and read it on Qt's GUI thread.
    static std::deque<Event> events;
    return events;
}

std::function<void()>& waitHook()
{
    static std::function<void()> hook;
    return hook;
}

// ---- windows and their controls ---------------------------------------------------------------

// A top-level window: close requests become events instead of closing it.
class ProgramWindow : public QWidget {
public:
    ProgramWindow(WindowId id, QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags), id_(id) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Ignoring the event keeps the widget alive and shown. The program reads the CloseRequest
        // later and decides for itself whether to call closeWindow.
        event->ignore();
        postEvent(Event{EventKind::CloseRequest, id_, 0, ClickKind::None});
    }

private:
    WindowId id_;
};

// Shows a canvas 1:1 in device pixels. Where a Wayland output's scale remains, the window's
// logical pixels are larger than device pixels: the view is placed in logical pixels and the
// canvas drawn into a rectangle of its size divided by the ratio, which lands unscaled.
class ImageView : public QWidget {
public:
    ImageView(WindowId window, std::int32_t number, const WindowRect& rect, QWidget* parent)
        : QWidget(parent), window_(window), number_(number), rect_(rect)
    {
        // Qt does not clear the view before a paint, which avoids a flash of background. In
        // return, paintEvent has to cover the whole view itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
        // The view watches its parent because the resize and the screen change that matter here
        // arrive at the window, not at the view.
        parent->installEventFilter(this);
        fitToRatio();
    }

    void show(const Canvas& canvas)
    {
        canvas_ = &canvas;
        // Uses repaint, not update: a visible view is painted before this returns, without a turn
        // of the event loop. The counter goes up even while the view is still hidden.
        ++refreshes;
        repaint();
    }

    int refreshes = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (!canvas_ || canvasImage(*canvas_).isNull()) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        const QImage& image = canvasImage(*canvas_);
        const qreal ratio = devicePixelRatioF();
        // With a ratio of 1.5, a canvas 1920 pixels wide is drawn 1280 logical units wide, which
        // is 1920 device pixels again.
        painter.drawImage(QRectF(0, 0, image.width() / ratio, image.height() / ratio), image);
    }

    // The ratio changes with the output the window is on, and a move there resizes the window.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ScreenChangeInternal))
            fitToRatio();
        // Returning false lets the window handle its own event as well.
        return false;
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            report(ClickKind::Left);
        else if (event->button() == Qt::RightButton)
            rightPressed_ = true;
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::RightButton)
            return;
        // The release after a right double click's second press gives nothing.
        if (rightPressed_ && !rightDoubleClicked_)
            report(ClickKind::Right);
        rightPressed_ = false;
        rightDoubleClicked_ = false;
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // Qt sends press, release, double click, release. The left button therefore gives Left,
        // then LeftDouble. The right button gives Right at the first release; the double click
        // then sets both flags, so the second release reports nothing and clears them.
        if (event->button() == Qt::LeftButton)
            report(ClickKind::LeftDouble);
        else if (event->button() == Qt::RightButton)
            rightDoubleClicked_ = rightPressed_ = true;
    }

private:
    void report(ClickKind click) { postEvent(Event{EventKind::Control, window_, number_, click}); }

    void fitToRatio()
    {
        const QRect logical = logicalRect(*window(), rect_);
        // Setting only a changed geometry spares the view needless move and resize events while
        // its window is being resized.
        if (geometry() != logical)
            setGeometry(logical);
    }

    WindowId window_;
    std::int32_t number_;
    // In device pixels relative to the window. It is kept unchanged, so that each change of ratio
    // is computed from the exact value and not from an already rounded one.
    WindowRect rect_;
    // Not owned. Each paint reads the canvas as it is at that moment, so drawing done since the
    // last displayCanvas can already show up when the window system asks for a repaint.
    const Canvas* canvas_ = nullptr;
    bool rightPressed_ = false;
    bool rightDoubleClicked_ = false;
};

// What is known about one window. Qt's parent-child tree owns the widgets and timers; the
// QPointers here only observe them and become null on deletion.
struct WindowRecord {
    QPointer<QWidget> widget;
    std::map<std::int32_t, QPointer<QWidget>> controls;
    std::map<std::int32_t, QPointer<QWidget>> frames;  // outer widgets of frame boxes
    std::map<std::int32_t, QPointer<QTimer>> timers;
    // While set, addControl uses this widget as the parent, so control positions count from the
    // frame's inner corner. Null means controls go straight into the window.
    QPointer<QWidget> openFrameInner;
    QPointer<QButtonGroup> optionGroup;  // the group new options join; ends at another kind
};

std::map<WindowId, WindowRecord>& windows()
{
    static std::map<WindowId, WindowRecord> records;
    return records;
}

// Ids only go up and are not given out again after a close, so an id left over from a closed
// window does not match a newer one.
WindowId nextWindowId = 1;
WindowId target = 0;

WindowRecord* recordOf(WindowId window)
{
    auto found = windows().find(window);
    // An owned window is deleted by Qt along with its owner while its record remains. Such a
    // record counts as no window here; closeWindow can still remove it.
    if (found == windows().end() || !found->second.widget)
        return nullptr;
    return &found->second;
}

QRect toQRect(const WindowRect& rect) { return QRect(rect.x, rect.y, rect.width, rect.height); }

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

WindowId registerWindow(ProgramWindow* widget, WindowId id)
{
    WindowRecord record;
    record.widget = widget;
    windows()[id] = record;
    return id;
}

void dropQueuedEventsOf(WindowId window)
{
    auto& events = queue();
    events.erase(std::remove_if(events.begin(), events.end(), [&](const Event& e) { return e.window == window; }),
                 events.end());
}

// ---- controls -----------------------------------------------------------------------------

QWidget* controlParent(WindowRecord& record)
{
    return record.openFrameInner ? record.openFrameInner.data() : record.widget.data();
}

template <typename Widget>
Widget* addControl(std::int32_t number, const WindowRect& rect, bool isOption = false)
{
    WindowRecord* record = recordOf(target);
    if (!record)
        return nullptr;
    auto* widget = new Widget(controlParent(*record));
    widget->setGeometry(toQRect(rect));
    // Qt keeps a child hidden when it is added to a window that is already visible, so each
    // control has to be shown explicitly.
    widget->show();
    record->controls[number] = widget;
    // Any other kind of control ends the option group. For the sequence option, option, label,
    // option, the first two exclude each other and the last one starts a group of its own.
    if (!isOption)
        record->optionGroup = nullptr;
    return widget;
}

void postControl(WindowId window, std::int32_t number)
{
    postEvent(Event{EventKind::Control, window, number, ClickKind::None});
}

template <typename Widget>
Widget* findControl(WindowId window, std::int32_t number)
{
    return qobject_cast<Widget*>(controlWidget(window, number));
}


// Shortcuts are read from every key press before the focused control sees it. QShortcut is not
// used: it keeps a window's shortcuts alive while an owned tool window is active, so the show's
// Return and the options window's Return would collide.
class ShortcutFilter : public QObject {
public:
    std::map<WindowId, std::map<int, std::int32_t>> bindings;  // window → Qt key → command

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // A key press reaches Qt's window object before the widget. Skipping objects that are no
        // widgets keeps one press from posting twice, and makes the cast to QWidget below valid.
        if (event->type() != QEvent::KeyPress || !object->isWidgetType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // With one of these modifiers held, the key goes on to the focused control: Ctrl+Page Down
        // remains the control's own even where Page Down is bound.
        if (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const WindowId window = windowOfWidget(static_cast<QWidget*>(object)->window());
        const auto bound = bindings.find(window);
        if (bound == bindings.end())
            return false;
        // The keypad's Enter is Return; its arrows and pages arrive with the keypad flag only.
        const int code = key->key() == Qt::Key_Enter ? Qt::Key_Return : key->key();
        const auto command = bound->second.find(code);
        if (command == bound->second.end())
            return false;
        postEvent(Event{EventKind::Command, window, command->second, ClickKind::None, key->isAutoRepeat()});
        // True ends the delivery, so a bound Return or arrow does not also act on the focused
        // button or list.
        return true;
    }

private:
    static WindowId windowOfWidget(const QWidget* top);
};

ShortcutFilter& shortcutFilter()
{
    static ShortcutFilter* filter = [] {
        auto* created = new ShortcutFilter;
        // Installed on the application object, so the filter sees the keys of all windows. The
        // first call therefore needs an existing application object.
        QCoreApplication::instance()->installEventFilter(created);
        return created;
    }();
    return *filter;
}

WindowId ShortcutFilter::windowOfWidget(const QWidget* top)
{
    for (const auto& [id, record] : windows())
        if (record.widget == top)
            return id;
    // Zero is safe as "not found": ids start at 1 and bindShortcut demands a registered window, so
    // no bindings are stored under it.
    return 0;
}

}  // namespace

// ---- event queue ------------------------------------------------------------------------------

Event waitEvent()
{
    // Qt's loop may return after work that makes no Event, such as a repaint, so the queue is
    // tested again each time round.
    while (queue().empty()) {
        if (waitHook())
            waitHook()();
        // The hook may have posted an event itself. Blocking then would leave that event waiting
        // for unrelated input.
        if (!queue().empty())
            break;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    Event event = queue().front();
    queue().pop_front();
    return event;
}

void postEvent(const Event& event) { queue().push_back(event); }

void clearEvents() { queue().clear(); }

void mergeQueuedRepeats(WindowId window, std::int32_t command)
{
    // Key presses that Qt or the window system still holds have to enter the queue first, or the
    // repeats among them would escape the merge.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    auto isRepeat = [&](const Event& e) {
        return e.kind == EventKind::Command && e.autoRepeat && e.window == window && e.number == command;
    };
    auto& events = queue();
    // Only repeats after the first one go; the order of the rest stays. Press, repeat, timer,
    // repeat, repeat becomes press, repeat, timer.
    const auto first = std::find_if(events.begin(), events.end(), isRepeat);
    if (first != events.end())
        events.erase(std::remove_if(std::next(first), events.end(), isRepeat), events.end());
}

bool eventPending() { return !queue().empty(); }

void setWaitHook(std::function<void()> hook) { waitHook() = std::move(hook); }

// ---- windows ----------------------------------------------------------------------------------

WindowId openBorderlessWindow(const WindowRect& rect, const std::string& title)
{
    if (!QApplication::instance())
        return 0;
    const WindowId id = nextWindowId++;
    auto* widget = new ProgramWindow(id, nullptr, Qt::Window | Qt::FramelessWindowHint);
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    widget->setWindowTitle(fromUtf8(title));
    // Together with the black palette this paints every part of the window black that no control
    // covers, also before the first picture is shown.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
    // Registered before it is shown, because showOnMonitor may run Qt's event loop while it waits
    // for the window system, and the lookups by id have to work for what arrives meanwhile.
    registerWindow(widget, id);
    showOnMonitor(*widget, rect);
    widget->raise();
    widget->activateWindow();
    return id;
}

void moveWindow(WindowId window, const WindowRect& rect)
{
    if (WindowRecord* record = recordOf(window))
        showOnMonitor(*record->widget, rect);
}

WindowId openToolWindow(WindowId owner, const std::string& title, std::int32_t innerWidth, std::int32_t innerHeight)
{
    if (!QApplication::instance() || innerWidth <= 0 || innerHeight <= 0)
        return 0;
    WindowRecord* ownerRecord = recordOf(owner);
    // An unknown owner is no error: the tool window then opens without a parent. With one, Qt's
    // ownership makes it go when the owner is deleted.
    QWidget* ownerWidget = ownerRecord ? ownerRecord->widget.data() : nullptr;
    const WindowId id = nextWindowId++;
    const Qt::WindowFlags flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                  | Qt::WindowCloseButtonHint;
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
    // Copied out, since erasing the record destroys the pointer held in it. The owner, too, has to
    // be read before the widget is deleted.
    QPointer<QWidget> widget = found->second.widget;
    QWidget* owner = widget ? widget->parentWidget() : nullptr;
    // From here on the id is unknown, so a call that arrives while the widget is being taken down
    // finds no window to act on.
    windows().erase(found);
    // Without an application object the filter could not be installed, and asking for it would
    // create it. There is nothing to unbind in that case.
    if (QCoreApplication::instance())
        shortcutFilter().bindings.erase(window);
    if (target == window)
        target = 0;
    if (widget) {
        widget->hide();
        // Deletes controls, timers and owned windows at once, so this must not run inside a Qt
        // handler of the same window. The handlers here only queue Events, which leaves the
        // closing to the code that reads them.
        delete widget.data();
    }
    if (owner)
        owner->activateWindow();
    // Events that Qt still holds for the window arrive through here and are dropped below.
    QCoreApplication::sendPostedEvents();
    // Has to come last: the deletion and the delivery just above can still add events for this
    // window.
    dropQueuedEventsOf(window);
}

void closeAllWindows()
{
    // The highest id goes first. A tool window is opened after its owner and has the higher id, so
    // it is closed before the owner that would delete it.
    while (!windows().empty())
        closeWindow(windows().rbegin()->first);
}

bool windowExists(WindowId window) { return recordOf(window) != nullptr; }

// ---- shortcuts and timers ------------------------------------------------------------------

void bindShortcut(WindowId window, Key key, std::int32_t command)
{
    WindowRecord* record = recordOf(window);
    if (!record)
        return;
    // Binding the same key of a window again replaces its earlier command.
    shortcutFilter().bindings[window][qtKeyOf(key)] = command;
}

void armTimer(WindowId window, std::int32_t number, std::int32_t periodMilliseconds)
{
    WindowRecord* record = recordOf(window);
    if (!record)
        return;
    QPointer<QTimer>& timer = record->timers[number];
    if (!timer) {
        // The window is the timer's parent, so both end together. The handler captures only the
        // two numbers and holds no pointer that could go stale.
        timer = new QTimer(record->widget);
        // Qt's default coarse timers may be off by about 5 percent, which is 50 ms in a period of
        // 1000 ms.
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, record->widget, [window, number] {
            postEvent(Event{EventKind::Timer, window, number, ClickKind::None});
        });
    }
    // Also restarts a running timer with the new period. A negative period becomes 0, with which
    // the timer fires whenever Qt's loop has nothing else to do.
    timer->start(std::max(0, periodMilliseconds));
}

void stopTimer(WindowId window, std::int32_t number)
{
    WindowRecord* record = recordOf(window);
    if (!record)
        return;
    auto found = record->timers.find(number);
    // A Timer event that is already queued stays there, so waitEvent can still return one after
    // this call.
    if (found != record->timers.end() && found->second)
        found->second->stop();
}

// ---- image view ------------------------------------------------------------------------------

void createImageView(WindowId window, std::int32_t number, const WindowRect& rect, const Canvas& canvas)
{
    WindowRecord* record = recordOf(window);
    if (!record)
        return;
    // The parent is the window itself even while a frame box is open, since the view's rect counts
    // from the window's corner.
    auto* view = new ImageView(window, number, rect, record->widget);
    view->show(canvas);
    // ImageView::show(canvas) hides the inherited show(), so making the widget visible takes the
    // qualified name.
    view->QWidget::show();
    record->controls[number] = view;
}

void displayCanvas(WindowId window, std::int32_t number, const Canvas& canvas)
{
    // ImageView has no Q_OBJECT macro, so qobject_cast cannot identify it and dynamic_cast is
    // used. A number that belongs to another kind of control is ignored.
    if (auto* view = dynamic_cast<ImageView*>(controlWidget(window, number)))
        view->show(canvas);
}

void destroyControl(WindowId window, std::int32_t number)
{
    WindowRecord* record = recordOf(window);
    if (!record)
        return;
    auto found = record->controls.find(number);
    if (found == record->controls.end())
        return;
    // Deleting a null pointer is harmless, so this also works when Qt has already removed the
    // control and only the map entry is left.
    delete found->second.data();
    record->controls.erase(found);
}

// ---- controls of the options window --------------------------------------------------------

WindowId controlTarget() { return target; }

void setControlTarget(WindowId window) { target = window; }

void openFrameBox(std::int32_t number, const WindowRect& rect)
{
    WindowRecord* record = recordOf(target);
    if (!record)
        return;
    auto* frame = new QFrame(record->widget);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);  // two edges: light outer, dark inner
    frame->setGeometry(toQRect(rect));
    // Controls sit in an inner widget so that they are placed relative to, and clipped by,
    // the area inside the frame.
    auto* inner = new QWidget(frame);
    // Taken once, so the frame's style, line width and geometry must be set before. A frame of 100
    // by 50 with 2-pixel edges leaves 96 by 46 at (2, 2).
    inner->setGeometry(frame->contentsRect());
    frame->show();
    inner->show();
    // One number, two widgets: frameWidget finds the outer frame, while controlWidget finds the
    // inner area. setEnabled on a frame's number thus switches the controls inside it.
    record->frames[number] = frame;
    record->controls[number] = inner;
    record->openFrameInner = inner;
    record->optionGroup = nullptr;
}

void closeFrameBox()
{
    if (WindowRecord* record = recordOf(target)) {
        record->openFrameInner = nullptr;
        record->optionGroup = nullptr;
    }
}

void createPushButton(std::int32_t number, const WindowRect& rect, const std::string& text)
{
    // Copied, because the target may be another window by the time the button is clicked. The
    // other create functions with events do the same.
    const WindowId window = target;
    if (auto* button = addControl<QPushButton>(number, rect)) {
        button->setText(fromUtf8(text));
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, button, [window, number] { postControl(window, number); });
    }
}

void createCheckBox(std::int32_t number, const WindowRect& rect, const std::string& text)
{
    const WindowId window = target;
    if (auto* box = addControl<QCheckBox>(number, rect)) {
        box->setText(fromUtf8(text));
        // Qt emits clicked for the user's action but not for setChecked, so changes by the program
        // do not come back as events.
        QObject::connect(box, &QCheckBox::clicked, box, [window, number] { postControl(window, number); });
    }
}

void createOption(std::int32_t number, const WindowRect& rect, const std::string& text)
{
    const WindowId window = target;
    WindowRecord* record = recordOf(target);
    auto* option = addControl<QRadioButton>(number, rect, true);
    if (!record || !option)
        return;
    option->setText(fromUtf8(text));
    // Radio buttons without a group exclude all their siblings under the same parent. An explicit
    // group keeps two sets of options in one frame box independent.
    if (!record->optionGroup) {
        record->optionGroup = new QButtonGroup(record->widget);
        record->optionGroup->setExclusive(true);
    }
    record->optionGroup->addButton(option);
    QObject::connect(option, &QRadioButton::clicked, option, [window, number] { postControl(window, number); });
}

void createList(std::int32_t number, const WindowRect& rect)
{
    const WindowId window = target;
    auto* list = addControl<QListWidget>(number, rect);
    if (!list)
        return;
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // User changes and clicks of any kind are events; changes by program block signals.
    QObject::connect(list, &QListWidget::currentRowChanged, list, [window, number] { postControl(window, number); });
    QObject::connect(list, &QListWidget::itemPressed, list, [window, number] { postControl(window, number); });
    QObject::connect(list, &QListWidget::itemDoubleClicked, list, [window, number] { postControl(window, number); });
    // Like a classic list box, one entry stays selected: Ctrl+click must not leave none.
    QObject::connect(list, &QListWidget::itemSelectionChanged, list, [list] {
        if (list->selectedItems().isEmpty() && list->currentItem()) {
            // Selecting the entry again would emit the same signal and enter this handler once
            // more.
            const QSignalBlocker blocker(list);
            list->currentItem()->setSelected(true);
        }
    });
}

void createLabel(std::int32_t number, const WindowRect& rect, const std::string& text)
{
    if (auto* label = addControl<QLabel>(number, rect)) {
        label->setText(fromUtf8(text));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Plain text stops Qt from guessing the format, so a text such as "<b>" is shown as it is
        // written.
        label->setTextFormat(Qt::PlainText);
    }
}

void addListEntry(WindowId window, std::int32_t number, const std::string& text)
{
    if (auto* list = findControl<QListWidget>(window, number)) {
        const QSignalBlocker blocker(list);
        list->addItem(fromUtf8(text));
    }
}

void setTooltip(WindowId window, std::int32_t number, const std::string& text)
{
    if (QWidget* control = controlWidget(window, number))
        control->setToolTip(fromUtf8(text));
}

void setChecked(WindowId window, std::int32_t number, bool checked)
{
    // Serves check boxes and options alike. To switch an option group, check the new option: Qt
    // ignores a request to uncheck the checked button of an exclusive group.
    if (auto* button = qobject_cast<QAbstractButton*>(controlWidget(window, number))) {
        const QSignalBlocker blocker(button);
        button->setChecked(checked);
    }
}

void selectListEntry(WindowId window, std::int32_t number, std::int32_t index)
{
    if (auto* list = findControl<QListWidget>(window, number)) {
        const QSignalBlocker blocker(list);
        list->setCurrentRow(index);
    }
}

void setEnabled(WindowId window, std::int32_t number, bool enabled)
{
    if (QWidget* control = controlWidget(window, number))
        control->setEnabled(enabled);
}

bool isChecked(WindowId window, std::int32_t number)
{
    auto* button = qobject_cast<QAbstractButton*>(controlWidget(window, number));
    return button && button->isChecked();
}

std::string selectedListText(WindowId window, std::int32_t number)
{
    auto* list = findControl<QListWidget>(window, number);
    // Qt tracks the current item and the selection separately, and an item can be current without
    // being selected. Both must hold for its text to count.
    if (!list || !list->currentItem() || !list->currentItem()->isSelected())
        return {};
    return list->currentItem()->text().toStdString();
}

// ---- inside the platform ---------------------------------------------------------------------

Qt::Key qtKeyOf(Key key)
{
    switch (key) {
    case Key::Return: return Qt::Key_Return;
    case Key::Escape: return Qt::Key_Escape;
    case Key::PageUp: return Qt::Key_PageUp;
    case Key::PageDown: return Qt::Key_PageDown;
    case Key::Left: return Qt::Key_Left;
    case Key::Up: return Qt::Key_Up;
    case Key::Right: return Qt::Key_Right;
    case Key::Down: return Qt::Key_Down;
    }
    // Reached only by a value outside the enumeration. Leaving out a default label lets the
    // compiler warn when a new Key is not handled.
    return Qt::Key_unknown;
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
    // Null stands both for an unknown number and for a control that Qt has already deleted. The
    // caller does not own the result.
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

int imageViewRefreshes(WindowId window, std::int32_t number)
{
    auto* view = dynamic_cast<ImageView*>(controlWidget(window, number));
    // Counts calls of show(canvas), not paints. A new view starts at 1 because createImageView
    // makes the first call; 0 means there is no such view.
    return view ? view->refreshes : 0;
}

bool timerIsArmed(WindowId window, std::int32_t number)
{
    WindowRecord* record = recordOf(window);
    if (!record)
        return false;
    auto found = record->timers.find(number);
    return found != record->timers.end() && found->second && found->second->isActive();
}

int timerPeriod(WindowId window, std::int32_t number)
{
    WindowRecord* record = recordOf(window);
    if (!record)
        return -1;
    auto found = record->timers.find(number);
    // A stopped timer still reports its last period, so only timerIsArmed tells whether it runs.
    // The value -1 means the timer was never armed or its window is gone.
    return found != record->timers.end() && found->second ? found->second->interval() : -1;
}

}  // namespace tavimo
