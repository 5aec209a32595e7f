/*
 * Keeps the events in a deque held by the shared session state and joins it to Qt's own event
 * loop. While waitEvent or mergeQueuedRepeats lets Qt run, handlers can append through postEvent,
 * and waitEvent then takes from the front, so events leave in the order they came. The wait hook
 * lives in the same session state.
 */
#include "platform/event_queue.h"

#include <QCoreApplication>

#include <algorithm>
#include <deque>

#include "platform/qt_session_state.h"

namespace tavimo {
namespace {

std::deque<Event>& queue()
{
    return sessionState().events;
}

std::function<void()>& waitHook()
{
    return sessionState().waitHook;
}

}  // namespace

Event waitEvent()
{
    while (queue().empty()) {
        if (waitHook())
            waitHook()();
        // The hook may have posted an event. Appending to the deque does not wake Qt, so blocking
        // now could leave that event waiting.
        if (!queue().empty())
            break;
        QCoreApplication::sendPostedEvents();
        // Qt returns after handling events that may have queued nothing here, so the loop tests
        // the deque again.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    Event event = queue().front();
    queue().pop_front();
    return event;
}

void postEvent(const Event& event)
{
    queue().push_back(event);
}

void postEventOnce(const Event& event)
{
    const auto& events = queue();
    const bool queued = std::any_of(events.begin(), events.end(),
                                    [&](const Event& e) { return e.kind == event.kind && e.window == event.window; });
    if (!queued)
        postEvent(event);
}

void clearEvents()
{
    queue().clear();
}

void mergeQueuedRepeats(WindowId window, std::int32_t command)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    auto isRepeat = [&](const Event& e) {
        return e.kind == EventKind::Command && e.autoRepeat && e.window == window && e.number == command;
    };
    auto& events = queue();
    const auto first = std::find_if(events.begin(), events.end(), isRepeat);
    // The search starts after the first repeat, which keeps its place: repeat, click, repeat,
    // repeat becomes repeat, click.
    if (first != events.end())
        events.erase(std::remove_if(std::next(first), events.end(), isRepeat), events.end());
}

bool eventPending()
{
    return !queue().empty();
}

void setWaitHook(std::function<void()> hook)
{
    waitHook() = std::move(hook);
}

void dropQueuedEvents(WindowId window)
{
    auto& events = queue();
    events.erase(std::remove_if(events.begin(), events.end(), [&](const Event& e) { return e.window == window; }),
                 events.end());
}

}  // namespace tavimo
