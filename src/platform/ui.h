#pragma once
// Windows, controls, keyboard shortcuts, window timers and the program's one event queue.
// Qt's signals, shortcuts, timers, clicks and close requests all become Events here, and both
// event loops of the program read them with waitEvent().

#include <cstdint>
#include <functional>
#include <string>

namespace tavimo {

class Canvas;

using WindowId = std::int32_t;  // 0: no window

enum class EventKind { Control, Command, Timer, CloseRequest };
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
// Drops every queued event; for tests.
void clearEvents();
// Whether an event is queued, without waiting.
bool eventPending();
// A held key repeats faster than a large picture is composed. Takes in what the window system
// holds by now, then keeps only the first of the queued repeated presses of that command on
// that window, so that together they count as one. Distinct presses and clicks stay.
void mergeQueuedRepeats(WindowId window, std::int32_t command);
// Called whenever waitEvent finds the queue empty, before it blocks; tests drive the loops
// from here. An empty function removes the hook.
void setWaitHook(std::function<void()> hook);

struct WindowRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A top-level window without caption or frame covering the monitor at rect (a monitor's area as
// listMonitors gives it), shown and activated: full screen on that monitor, and on X11 also
// exactly at rect. 0 when it cannot be opened.
WindowId openBorderlessWindow(const WindowRect& rect, const std::string& title);
// Moves the window onto the monitor at rect, without activating it where the window system
// lets the program choose (a Wayland compositor may give it the keyboard).
void moveWindow(WindowId window, const WindowRect& rect);
// An owned tool window: caption with title and close box only, fixed inner size, no task-bar
// entry, centred over the owner (on Wayland placed by the compositor), shown and activated.
// A full-screen owner leaves full screen meanwhile, so that the window can get the keyboard;
// moveWindow puts the owner back. 0 when it cannot be opened.
WindowId openToolWindow(WindowId owner, const std::string& title, std::int32_t innerWidth,
                        std::int32_t innerHeight);
// Destroys the window with its controls, shortcuts and timers and drops its queued events;
// activation goes back to its owner.
void closeWindow(WindowId window);
void closeAllWindows();
bool windowExists(WindowId window);

enum class Key { Return, Escape, PageUp, PageDown, Left, Up, Right, Down };

// Pressing key without Shift, Ctrl or Alt while the window is active posts a Command event
// with the number, whichever control has the focus and before that control sees the key; a
// held key's repeats are marked autoRepeat.
// Return includes the keypad's Enter; the keypad's arrows and pages count as the main ones.
void bindShortcut(WindowId window, Key key, std::int32_t command);

// Periodic window timers by number; arming a running number restarts its period.
void armTimer(WindowId window, std::int32_t number, std::int32_t periodMilliseconds);
void stopTimer(WindowId window, std::int32_t number);

// An image control showing canvas 1:1 at rect inside window. It reports a left click on press,
// a right click on release, a left double click after its first press's left click; the second
// click of a right double click reports nothing. The canvas must outlive the control.
void createImageView(WindowId window, std::int32_t number, const WindowRect& rect, const Canvas& canvas);
// Shows the canvas again and repaints at once.
void displayCanvas(WindowId window, std::int32_t number, const Canvas& canvas);
void destroyControl(WindowId window, std::int32_t number);

// The window into which create… puts new controls.
WindowId controlTarget();
void setControlTarget(WindowId window);

// A container with a raised, double-edged frame. Until closeFrameBox, new controls go into its
// inner area: positioned relative to it and clipped to it.
void openFrameBox(std::int32_t number, const WindowRect& rect);
void closeFrameBox();

// Controls, each with the number its events carry. Options created one right after another
// form one group.
void createPushButton(std::int32_t number, const WindowRect& rect, const std::string& text);
void createCheckBox(std::int32_t number, const WindowRect& rect, const std::string& text);
void createOption(std::int32_t number, const WindowRect& rect, const std::string& text);
void createList(std::int32_t number, const WindowRect& rect);
void createLabel(std::int32_t number, const WindowRect& rect, const std::string& text);
void addListEntry(WindowId window, std::int32_t number, const std::string& text);
void setTooltip(WindowId window, std::int32_t number, const std::string& text);

// Changes by the program; none of them raises an event.
void setChecked(WindowId window, std::int32_t number, bool checked);
void selectListEntry(WindowId window, std::int32_t number, std::int32_t index);
void setEnabled(WindowId window, std::int32_t number, bool enabled);

bool isChecked(WindowId window, std::int32_t number);
// Empty when nothing is selected.
std::string selectedListText(WindowId window, std::int32_t number);

}  // namespace tavimo
