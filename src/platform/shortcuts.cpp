#include "platform/shortcuts.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <memory>

#include "platform/event_queue.h"
#include "platform/qt_session_state.h"
#include "platform/qt_shortcuts.h"
#include "platform/qt_windows.h"

namespace tavimo {
namespace {

// Shortcuts are read from every key press before the focused control sees it. QShortcut is not
// used: it keeps a window's shortcuts alive while an owned tool window is active, so the show's
// Return and the options window's Return would collide.
class ShortcutFilter : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !object->isWidgetType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const WindowId window = windowOfWidget(static_cast<QWidget*>(object)->window());
        const auto& bindings = sessionState().shortcuts;
        const auto bound = bindings.find(window);
        if (bound == bindings.end())
            return false;
        // The keypad's Enter is Return; its arrows and pages arrive with the keypad flag only.
        const int code = key->key() == Qt::Key_Enter ? Qt::Key_Return : key->key();
        const auto command = bound->second.find(code);
        if (command == bound->second.end())
            return false;
        postEvent(Event{EventKind::Command, window, command->second, ClickKind::None, key->isAutoRepeat()});
        return true;
    }
};

// Made with the first shortcut of the session; from then on a window's shortcuts go with it.
void filterKeys(SessionState& state)
{
    if (state.shortcutFilter)
        return;
    state.shortcutFilter = std::make_unique<ShortcutFilter>();
    QCoreApplication::instance()->installEventFilter(state.shortcutFilter.get());
    whenWindowCloses([](WindowId window) { sessionState().shortcuts.erase(window); });
}

}  // namespace

void bindShortcut(WindowId window, Key key, std::int32_t command)
{
    if (!recordOf(window))
        return;
    SessionState& state = sessionState();
    filterKeys(state);
    state.shortcuts[window][qtKeyOf(key)] = command;
}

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
    return Qt::Key_unknown;
}

}  // namespace tavimo
