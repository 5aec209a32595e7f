/*
 * Lets tests read the state of windows and controls, send them input, and rearrange the screens of
 * the offscreen platform. Window and control numbers are resolved to Qt widgets on each call, and
 * an unknown number gives a default result or does nothing. Input goes straight to the widgets, so
 * the program's own event filters and handlers run as usual; what they post is then collected with
 * takeQueuedEvents. The one state kept between calls is the screen configuration saved by the
 * first setScreens.
 */
#include "platform/testing/ui_testing.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <qpa/qplatformnativeinterface.h>

#include <memory>
#include <optional>

#include "platform/drawing_internal.h"
#include "platform/qt_image_view.h"
#include "platform/qt_shortcuts.h"
#include "platform/qt_windows.h"

namespace tavimo::testing {
namespace {

std::string text(const QString& string)
{
    return string.toStdString();
}

PixelRect rectOf(const QRect& rect)
{
    return PixelRect{rect.x(), rect.y(), rect.width(), rect.height()};
}

// Reverse lookup by trying the numbers 0 to 999 in turn. A control numbered outside that range, a
// widget without a number and null all give -1.
std::int32_t numberOf(WindowId window, const QWidget* widget)
{
    for (std::int32_t number = 0; number < 1000; ++number)
        if (widget && controlWidget(window, number) == widget)
            return number;
    return -1;
}

Qt::MouseButton qtButton(MouseButton button)
{
    return button == MouseButton::Left ? Qt::LeftButton : Qt::RightButton;
}

// focusWidget remembers the window's focused child even while the window is inactive, so keys can
// be sent without activating it first. With no focused child the window itself gets them.
QWidget* keyTarget(WindowId window)
{
    QWidget* top = windowWidget(window);
    if (!top)
        return nullptr;
    QWidget* focus = top->focusWidget();
    return focus ? focus : top;
}

std::string roleName(QWidget* widget)
{
    const QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible)
        return "other";
    switch (accessible->role()) {
    case QAccessible::RadioButton: return "radio button";
    case QAccessible::CheckBox: return "check box";
    case QAccessible::PushButton: return "push button";
    case QAccessible::List: return "list";
    case QAccessible::StaticText: return "label";
    case QAccessible::Border:
    case QAccessible::Grouping: return "frame";
    default: return "other";
    }
}

// The offscreen platform takes a new configuration at run time through its native interface,
// diffing the screens by name.
using SetConfiguration = void (*)(const QJsonObject&, QPlatformNativeInterface*);
using GetConfiguration = QJsonObject (*)(QPlatformNativeInterface*);

// The platform hands back an untyped pointer, so Function must match the real signature of the
// named resource. Null on other platforms, which callers test before calling.
template <typename Function>
Function offscreenFunction(const char* name)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native || QGuiApplication::platformName() != QLatin1String("offscreen"))
        return nullptr;
    return reinterpret_cast<Function>(native->nativeResourceForIntegration(name));
}

// Empty until setScreens first stores what it found; restoreScreens relies on that to know whether
// there is anything to put back.
std::optional<QJsonObject>& startingConfiguration()
{
    static std::optional<QJsonObject> configuration;
    return configuration;
}

bool configureScreens(const QJsonObject& configuration)
{
    const auto set = offscreenFunction<SetConfiguration>("setConfiguration");
    if (!set)
        return false;
    set(configuration, QGuiApplication::platformNativeInterface());
    // Lets Qt deliver the resulting screen changes before the caller looks at its windows.
    processPending();
    return true;
}

}  // namespace

bool setScreens(const std::vector<PixelRect>& screens)
{
    const auto get = offscreenFunction<GetConfiguration>("configuration");
    if (!get)
        return false;
    // Starts from the current configuration so that settings other than the screens are carried
    // over unchanged.
    QJsonObject configuration = get(QGuiApplication::platformNativeInterface());
    // Saved the first time only; a later call would otherwise store screens that a test had set.
    if (!startingConfiguration())
        startingConfiguration() = configuration;
    // The zero-padded index keeps name order equal to index order: screen002 sorts before
    // screen010, while screen10 would sort before screen2.
    QJsonArray list;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        // Qt takes the screen whose name sorts first as the primary one.
        list.append(QJsonObject{{"name", QString::asprintf("screen%03zu", i)},
                                {"x", screens[i].x},
                                {"y", screens[i].y},
                                {"width", screens[i].width},
                                {"height", screens[i].height},
                                {"logicalDpi", 96},
                                {"logicalBaseDpi", 96},
                                {"dpr", 1.0}});
    }
    configuration[QLatin1String("screens")] = list;
    return configureScreens(configuration);
}

void restoreScreens()
{
    if (startingConfiguration())
        configureScreens(*startingConfiguration());
}

ControlState inspectControl(WindowId window, std::int32_t number)
{
    ControlState state;
    QWidget* widget = controlWidget(window, number);
    if (!widget)
        return state;
    state.exists = true;
    state.tooltip = text(widget->toolTip());
    state.rect = rectOf(widget->geometry());
    state.enabled = widget->isEnabled();
    state.accessibleRole = roleName(widget);
    // Frames are recognised by their number before any cast by type, and the frame widget's own
    // geometry replaces the rectangle taken above.
    if (auto* frame = frameWidget(window, number)) {
        state.kind = "frame";
        state.rect = rectOf(frame->geometry());
    } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
        state.kind = "option";
        state.text = text(radio->text());
        state.checked = radio->isChecked();
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        state.kind = "check";
        state.text = text(check->text());
        state.checked = check->isChecked();
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        state.kind = "button";
        state.text = text(button->text());
    } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
        state.kind = "list";
        for (int row = 0; row < list->count(); ++row)
            state.entries.push_back(text(list->item(row)->text()));
        // The current row, which is -1 when the list has none.
        state.selectedRow = list->currentRow();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        state.kind = "label";
        state.text = text(label->text());
    } else {
        state.kind = "view";
    }
    return state;
}

WindowState inspectWindow(WindowId window)
{
    WindowState state;
    QWidget* widget = windowWidget(window);
    if (!widget)
        return state;
    state.exists = true;
    state.visible = widget->isVisible();
    state.title = text(widget->windowTitle());
    // Mapping the widget's own origin gives the desktop position of the inner area, without the
    // title bar and borders.
    state.inner = rectOf(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
    const Qt::WindowFlags flags = widget->windowFlags();
    // Window types share bits, so the whole type field is compared. A splash screen (0xf) contains
    // all bits of Tool (0xb) and would pass a plain flag test.
    state.toolWindow = (flags & Qt::WindowType_Mask) == Qt::Tool;
    state.frameless = flags.testFlag(Qt::FramelessWindowHint);
    state.hasCloseButton = flags.testFlag(Qt::WindowCloseButtonHint);
    state.hasMinimizeButton = flags.testFlag(Qt::WindowMinimizeButtonHint);
    state.hasMaximizeButton = flags.testFlag(Qt::WindowMaximizeButtonHint);
    state.fixedSize = widget->minimumSize() == widget->maximumSize();
    // Only lower window numbers are tried, so an owner is found only if its number is below that
    // of the window it owns. Otherwise owner stays 0.
    for (WindowId other = 1; other < window; ++other)
        if (widget->parentWidget() && windowWidget(other) == widget->parentWidget())
            state.owner = other;
    return state;
}

std::vector<std::int32_t> tabOrder(WindowId window)
{
    std::vector<std::int32_t> order;
    QWidget* top = windowWidget(window);
    if (!top)
        return order;
    QWidget* start = top->nextInFocusChain();
    // The focus chain is a ring, so the walk ends on returning to the window. Widgets without a
    // control number, such as inner parts of a control, are passed over; whether a control is
    // enabled or visible plays no part.
    for (QWidget* w = start; w && w != top; w = w->nextInFocusChain()) {
        const std::int32_t number = numberOf(window, w);
        if (number >= 0 && (w->focusPolicy() & Qt::TabFocus))
            order.push_back(number);
    }
    return order;
}

std::int32_t focusedControl(WindowId window)
{
    QWidget* top = windowWidget(window);
    return top ? numberOf(window, top->focusWidget()) : -1;
}

void focusControl(WindowId window, std::int32_t number)
{
    if (QWidget* widget = controlWidget(window, number))
        widget->setFocus(Qt::OtherFocusReason);
}

void clickControl(WindowId window, std::int32_t number)
{
    // Clicks 8 pixels from the left edge at half height. A check box or radio button reacts only
    // over its indicator and text, which the middle of a wide control may miss.
    if (QWidget* widget = controlWidget(window, number))
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(8, widget->height() / 2));
}

void clickListRow(WindowId window, std::int32_t number, std::int32_t row, bool withControl)
{
    auto* list = qobject_cast<QListWidget*>(controlWidget(window, number));
    if (!list || !list->item(row))
        return;
    // The row must be scrolled into view before its rectangle is read, because the rectangle is in
    // viewport coordinates. The click goes to the viewport for the same reason: it is the widget
    // that receives a list's mouse events.
    list->scrollToItem(list->item(row));
    const QRect cell = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, withControl ? Qt::ControlModifier : Qt::NoModifier,
                      cell.center());
}

void pressKey(WindowId window, Key key, bool withShift, bool fromKeypad)
{
    Qt::KeyboardModifiers modifiers = withShift ? Qt::ShiftModifier : Qt::NoModifier;
    Qt::Key code = qtKeyOf(key);
    // On the keypad, Return has a key code of its own, Key_Enter, while arrows and page keys keep
    // their code and differ by the modifier alone. The shortcut filter has to cope with both
    // forms.
    if (fromKeypad) {
        modifiers |= Qt::KeypadModifier;
        if (key == Key::Return)
            code = Qt::Key_Enter;
    }
    if (QWidget* target = keyTarget(window))
        QTest::keyClick(target, code, modifiers);
}

void pressTab(WindowId window)
{
    if (QWidget* target = keyTarget(window))
        QTest::keyClick(target, Qt::Key_Tab);
}

void holdKey(WindowId window, Key key, int repeats)
{
    QWidget* target = keyTarget(window);
    if (!target)
        return;
    const Qt::Key code = qtKeyOf(key);
    // With repeats at 2 this sends three presses, the first plain and the next two marked as
    // auto-repeat. The target is chosen once, so all events reach the same widget even if the
    // focus moves.
    for (int press = 0; press <= repeats; ++press) {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier, QString(), press > 0);
        QApplication::sendEvent(target, &event);
    }
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

void requestClose(WindowId window)
{
    // Goes through the widget's close event, so the window's handler can still refuse or merely
    // report the request.
    if (QWidget* widget = windowWidget(window))
        widget->close();
}

void mousePress(WindowId window, std::int32_t number, MouseButton button)
{
    // Press and release use the same point, so a pair of them involves no movement.
    if (QWidget* widget = controlWidget(window, number))
        QTest::mousePress(widget, qtButton(button), Qt::NoModifier, QPoint(10, 10));
}

void mouseRelease(WindowId window, std::int32_t number, MouseButton button)
{
    if (QWidget* widget = controlWidget(window, number))
        QTest::mouseRelease(widget, qtButton(button), Qt::NoModifier, QPoint(10, 10));
}

void mouseDoubleClick(WindowId window, std::int32_t number, MouseButton button)
{
    if (QWidget* widget = controlWidget(window, number))
        QTest::mouseDClick(widget, qtButton(button), Qt::NoModifier, QPoint(10, 10));
}

bool controlHasOwnWindow(WindowId window, std::int32_t number)
{
    const QWidget* control = controlWidget(window, number);
    // windowHandle only reports an existing native window, whereas winId would create one and
    // change the answer.
    return control && control->windowHandle() != nullptr;
}

// Call it before the dialog opens: it returns at once, and the timer then fires inside the
// dialog's own event loop while the caller is blocked there.
void cancelNextDialog()
{
    constexpr int kPollMilliseconds = 10;
    constexpr int kGiveUpMilliseconds = 5000;
    auto* poll = new QTimer(QCoreApplication::instance());
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    QObject::connect(poll, &QTimer::timeout, [poll, waited] {
        QDialog* open = nullptr;
        // If several dialogs are visible, the last one in Qt's list is taken.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                open = dialog;
        if (!open && !waited->hasExpired(kGiveUpMilliseconds))
            return;
        // The timer is stopped before the dialog is rejected, so it acts once. It is deleted later
        // because this code runs inside its own signal.
        poll->stop();
        poll->deleteLater();
        if (open)
            open->reject();
    });
    poll->start(kPollMilliseconds);
}

int viewRefreshes(WindowId window, std::int32_t number)
{
    // A control that is not an image view gives 0, the same as a view that has not refreshed.
    auto* view = dynamic_cast<ImageView*>(controlWidget(window, number));
    return view ? view->refreshes() : 0;
}

namespace {

// Alpha usage and premultiplication are left out of the comparison. Format_RGB32 and
// Format_ARGB32_Premultiplied therefore match, since their bytes lie in the same places.
bool sameLayoutAlphaAside(QImage::Format a, QImage::Format b)
{
    const QPixelFormat x = QImage::toPixelFormat(a);
    const QPixelFormat y = QImage::toPixelFormat(b);
    return x.colorModel() == y.colorModel() && x.bitsPerPixel() == y.bitsPerPixel() && x.redSize() == y.redSize() &&
           x.greenSize() == y.greenSize() && x.blueSize() == y.blueSize() && x.alphaSize() == y.alphaSize() &&
           x.alphaPosition() == y.alphaPosition() && x.typeInterpretation() == y.typeInterpretation() &&
           x.byteOrder() == y.byteOrder();
}

}  // namespace

bool viewCopiesCanvasRows(WindowId window, std::int32_t number)
{
    auto* view = dynamic_cast<ImageView*>(controlWidget(window, number));
    if (!view || !view->canvas() || !view->window()->backingStore())
        return false;
    QPaintDevice* device = view->window()->backingStore()->paintDevice();
    // The device type has to be checked first, as the cast to QImage below is valid only for an
    // image-backed store.
    if (!device || device->devType() != QInternal::Image)
        return false;
    return sameLayoutAlphaAside(canvasImage(*view->canvas()).format(), static_cast<QImage*>(device)->format());
}

namespace {

WindowPixels pixelsOf(const QImage& grabbed)
{
    WindowPixels pixels;
    const QImage image = grabbed.convertToFormat(QImage::Format_RGB32);
    pixels.width = image.width();
    pixels.height = image.height();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            pixels.rgb.push_back(image.pixel(x, y) & 0xFFFFFFu);
    return pixels;
}

}  // namespace

WindowPixels grabWindow(WindowId window)
{
    QWidget* top = windowWidget(window);
    return top ? pixelsOf(top->grab().toImage()) : WindowPixels{};
}

double windowPixelRatio(WindowId window)
{
    const QWidget* top = windowWidget(window);
    return top ? top->devicePixelRatioF() : 0.0;
}

WindowPixels shownPixels(WindowId window)
{
    QWidget* top = windowWidget(window);
    if (!top || !top->screen())
        return {};
    // Reads from the screen by native handle, so unlike a grab of the widget it does not trigger a
    // repaint that could hide a missing one.
    return pixelsOf(top->screen()->grabWindow(top->winId()).toImage());
}

PixelRect viewLastPainted(WindowId window, std::int32_t number)
{
    auto* view = dynamic_cast<ImageView*>(controlWidget(window, number));
    if (!view)
        return {};
    const QRect painted = view->lastPainted();
    return PixelRect{painted.x(), painted.y(), painted.width(), painted.height()};
}

void openNativeOwnedWindow(WindowId owner)
{
    const WindowRecord* record = recordOf(owner);
    if (!record)
        return;
    // The Dialog flag makes the box a top-level window despite its parent. Asking for winId forces
    // the native handle into being, and leaving the scope destroys the box unshown.
    QWidget box(record->widget, Qt::Dialog);
    box.winId();
}

bool timerArmed(WindowId window, std::int32_t number)
{
    const QTimer* timer = windowTimer(window, number);
    return timer && timer->isActive();
}

int timerPeriodMs(WindowId window, std::int32_t number)
{
    const QTimer* timer = windowTimer(window, number);
    // A stopped timer still reports its period; only a missing one gives -1. Use timerArmed to
    // learn whether it is running.
    return timer ? timer->interval() : -1;
}

bool busyCursorShown()
{
    // Looks at the application-wide override cursor, not at cursors set on single widgets.
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

bool waitUntilActive(WindowId window)
{
    QWidget* widget = windowWidget(window);
    if (!widget)
        return false;
    widget->activateWindow();
    return QTest::qWaitForWindowActive(widget, 5000);
}

void processPending()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::vector<Event> takeQueuedEvents()
{
    // Qt's pending work runs first because it may post further events. After that, waitEvent is
    // called only while an event is reported as pending.
    processPending();
    std::vector<Event> events;
    while (eventPending())
        events.push_back(waitEvent());
    return events;
}

}  // namespace tavimo::testing
