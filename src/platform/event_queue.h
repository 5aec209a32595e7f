#pragma once
// The program's one event queue. Qt's signals, shortcuts, timers, clicks, close requests and
// changes of the attached monitors all become Events, and both event loops of the program read
// them with waitEvent().

#include <cstdint>
#include <functional>

#include "platform/windows.h"

namespace tavimo {

// MonitorsChanged: monitors were attached, removed, moved or resized (window 0). One event
// stands for a burst of changes; listMonitors() then tells how they are.
enum class EventKind { Control, Command, Timer, CloseRequest, MonitorsChanged };
enum class ClickKind { None, Left, Right, LeftDouble };

struct Event {
    EventKind kind = EventKind::Control;
    WindowId window = 0;
    std::int32_t number = 0;            // control, command or timer number
    ClickKind click = ClickKind::None;  // for clicks on an image view
    bool autoRepeat = false;            // a command from a held key's repeated press
};

// Blocks until the next event of any window of the program is there and returns it.
Event waitEvent();
void postEvent(const Event& event);
// Posts the event unless one of the same kind for the same window is queued already.
void postEventOnce(const Event& event);
// Drops every queued event; for tests.
void clearEvents();
// Drops the queued events of one window; closeWindow does so.
void dropQueuedEvents(WindowId window);
// Whether an event is queued, without waiting.
bool eventPending();
// A held key repeats faster than a large picture is composed. Takes in what the window system
// holds by now, then keeps only the first of the queued repeated presses of that command on
// that window, so that together they count as one. Distinct presses and clicks stay.
void mergeQueuedRepeats(WindowId window, std::int32_t command);
// Called whenever waitEvent finds the queue empty, before it blocks; tests drive the loops
// from here. An empty function removes the hook.
void setWaitHook(std::function<void()> hook);

}  // namespace tavimo
