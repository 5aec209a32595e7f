/*
 * Builds a window's controls as Qt widgets and turns the user's actions on them into queued
 * Control events. Creation goes to the window named by the session's control target and, while a
 * frame box is open, into that frame's inner widget; without a live target nothing is made. Later
 * calls find a control by window and number instead, and do nothing when it is missing or of
 * another kind. The window record also remembers the current run of options, so the order of
 * creation calls decides which options exclude each other.
 */
#include "platform/controls.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "platform/event_queue.h"
#include "platform/qt_session_state.h"
#include "platform/qt_text.h"
#include "platform/qt_windows.h"

namespace tavimo {
namespace {

QRect toQRect(const PixelRect& rect)
{
    return QRect(rect.x, rect.y, rect.width, rect.height);
}

QWidget* controlParent(WindowRecord& record)
{
    return record.openFrameInner ? record.openFrameInner.data() : record.widget.data();
}

// Shared by the create functions; null when there is no target window, so callers set text and
// connect signals only on a real widget.
template <typename Widget>
Widget* addControl(std::int32_t number, const PixelRect& rect, bool isOption = false)
{
    WindowRecord* record = recordOf(controlTarget());
    if (!record)
        return nullptr;
    auto* widget = new Widget(controlParent(*record));
    widget->setGeometry(toQRect(rect));
    // Qt leaves a child hidden when it is added to a window already on screen, so it has to be
    // shown explicitly.
    widget->show();
    // The first control that takes the focus has it, as when Qt activates a window that has
    // its controls already: the window may have been activated before they were made.
    if (!record->widget->focusWidget() && (widget->focusPolicy() & Qt::TabFocus))
        widget->setFocus();
    record->controls[number] = widget;
    // Anything but an option ends the current run: options 1 and 2, label 3, option 4 give one
    // group of 1 and 2 and another that starts with 4.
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

}  // namespace

WindowId controlTarget()
{
    const WindowId target = sessionState().controlTarget;
    return windowExists(target) ? target : 0;
}

ControlTargetScope::ControlTargetScope(WindowId window) : previous_(sessionState().controlTarget)
{
    sessionState().controlTarget = window;
}

ControlTargetScope::~ControlTargetScope()
{
    // The earlier window may have closed meanwhile; controlTarget() checks for that at each read,
    // so the plain id can be put back.
    sessionState().controlTarget = previous_;
}

void openFrameBox(std::int32_t number, const PixelRect& rect)
{
    WindowRecord* record = recordOf(controlTarget());
    if (!record)
        return;
    // The parent is the window itself, so a frame opened while another is open does not nest: rect
    // counts from the window.
    auto* frame = new QFrame(record->widget);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);  // two edges: light outer, dark inner
    frame->setGeometry(toQRect(rect));
    // Controls sit in an inner widget so that they are placed relative to, and clipped by,
    // the area inside the frame.
    auto* inner = new QWidget(frame);
    // Needs the line width and geometry set above: a 100 by 50 frame with 2-pixel edges leaves an
    // inner area of 96 by 46 at (2, 2).
    inner->setGeometry(frame->contentsRect());
    frame->show();
    inner->show();
    record->frames[number] = frame;
    record->controls[number] = inner;
    record->openFrameInner = inner;
    // Options inside the frame must not join a group begun before it; closeFrameBox does the same
    // for those that follow.
    record->optionGroup = nullptr;
}

void closeFrameBox()
{
    if (WindowRecord* record = recordOf(controlTarget())) {
        record->openFrameInner = nullptr;
        record->optionGroup = nullptr;
    }
}

void createPushButton(std::int32_t number, const PixelRect& rect, const std::string& text)
{
    const WindowId window = controlTarget();
    if (auto* button = addControl<QPushButton>(number, rect)) {
        button->setText(fromUtf8(text));
        // In a QDialog an auto-default button can be pressed by Enter while the focus is on
        // another control.
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, button, [window, number] { postControl(window, number); });
    }
}

void createCheckBox(std::int32_t number, const PixelRect& rect, const std::string& text)
{
    const WindowId window = controlTarget();
    if (auto* box = addControl<QCheckBox>(number, rect)) {
        box->setText(fromUtf8(text));
        // clicked, unlike toggled, is not emitted by setChecked, so only the user's clicks post
        // events.
        QObject::connect(box, &QCheckBox::clicked, box, [window, number] { postControl(window, number); });
    }
}

void createOption(std::int32_t number, const PixelRect& rect, const std::string& text)
{
    const WindowId window = controlTarget();
    WindowRecord* record = recordOf(window);
    auto* option = addControl<QRadioButton>(number, rect, true);
    if (!record || !option)
        return;
    option->setText(fromUtf8(text));
    // Qt by itself makes all radio buttons of one parent exclude each other; a group limits that
    // to one run. The window widget owns the group, so it lives on when the record's pointer is
    // cleared for the next run.
    if (!record->optionGroup) {
        record->optionGroup = new QButtonGroup(record->widget);
        record->optionGroup->setExclusive(true);
    }
    record->optionGroup->addButton(option);
    // Choosing an option posts one event, with its own number; the option that loses its mark
    // posts none.
    QObject::connect(option, &QRadioButton::clicked, option, [window, number] { postControl(window, number); });
}

void createList(std::int32_t number, const PixelRect& rect)
{
    const WindowId window = controlTarget();
    auto* list = addControl<QListWidget>(number, rect);
    if (!list)
        return;
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // User changes and clicks of any kind are events; changes by program block signals.
    QObject::connect(list, &QListWidget::currentRowChanged, list, [window, number] { postControl(window, number); });
    // Catches a press on the entry that is already current, where the row does not change. A press
    // on another entry therefore posts two equal events, one from each signal.
    QObject::connect(list, &QListWidget::itemPressed, list, [window, number] { postControl(window, number); });
    QObject::connect(list, &QListWidget::itemDoubleClicked, list, [window, number] { postControl(window, number); });
    // Like a classic list box, one entry stays selected: Ctrl+click must not leave none.
    QObject::connect(list, &QListWidget::itemSelectionChanged, list, [list] {
        // After Ctrl+click the current entry is the one just deselected, so it is selected again;
        // an empty list has no current entry.
        if (list->selectedItems().isEmpty() && list->currentItem()) {
            // Otherwise setSelected would emit itemSelectionChanged and enter this handler again.
            const QSignalBlocker blocker(list);
            list->currentItem()->setSelected(true);
        }
    });
}

void createLabel(std::int32_t number, const PixelRect& rect, const std::string& text)
{
    if (auto* label = addControl<QLabel>(number, rect)) {
        label->setText(fromUtf8(text));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Without this QLabel guesses the format, and text that looks like HTML would be rendered
        // instead of shown literally.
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

void destroyControl(WindowId window, std::int32_t number)
{
    WindowRecord* record = recordOf(window);
    if (!record)
        return;
    auto found = record->controls.find(number);
    if (found == record->controls.end())
        return;
    delete found->second.data();
    record->controls.erase(found);
}

void setChecked(WindowId window, std::int32_t number, bool checked)
{
    // The common base class serves check boxes and options alike. Unchecking the chosen option of
    // a group has no effect, since Qt keeps one checked in an exclusive group; checking another
    // one moves the mark.
    if (auto* button = qobject_cast<QAbstractButton*>(controlWidget(window, number))) {
        const QSignalBlocker blocker(button);
        button->setChecked(checked);
    }
}

void selectListEntry(WindowId window, std::int32_t number, std::int32_t index)
{
    if (auto* list = findControl<QListWidget>(window, number)) {
        const QSignalBlocker blocker(list);
        // Rows count from 0 in the order addListEntry appended them.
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
    // In Qt an entry can be current, holding the keyboard position, without being selected; that
    // counts as no selection here.
    if (!list || !list->currentItem() || !list->currentItem()->isSelected())
        return {};
    return list->currentItem()->text().toStdString();
}

}  // namespace tavimo
