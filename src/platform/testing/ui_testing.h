#pragma once
// Test support: looks into the program's windows and acts as a user would, on Qt's offscreen
// platform. Linked by tests only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/event_queue.h"
#include "platform/shortcuts.h"
#include "platform/windows.h"

namespace tavimo::testing {

struct ControlState {
    bool exists = false;
    std::string kind;  // "button", "check", "option", "list", "label", "frame", "view"
    std::string text;
    std::string tooltip;
    PixelRect rect;  // relative to the parent's inner area
    bool enabled = false;
    bool checked = false;
    std::vector<std::string> entries;  // list entries
    std::int32_t selectedRow = -1;
    // What a screen reader is told the control is: "radio button", "check box", "push button",
    // "list", "label", "frame" or "other".
    std::string accessibleRole;
};

ControlState inspectControl(WindowId window, std::int32_t number);

struct WindowState {
    bool exists = false;
    bool visible = false;
    std::string title;
    PixelRect inner;  // position on the desktop and inner size
    bool toolWindow = false;
    bool frameless = false;
    bool hasCloseButton = false;
    bool hasMinimizeButton = false;
    bool hasMaximizeButton = false;
    bool fixedSize = false;
    WindowId owner = 0;
};

WindowState inspectWindow(WindowId window);

// Control numbers in the order Tab moves the focus.
std::vector<std::int32_t> tabOrder(WindowId window);
std::int32_t focusedControl(WindowId window);  // -1 when none

void focusControl(WindowId window, std::int32_t number);
void clickControl(WindowId window, std::int32_t number);  // a left mouse click on its centre
void clickListRow(WindowId window, std::int32_t number, std::int32_t row, bool withControl = false);
// A key press on the window's focused widget, as the keyboard delivers it.
void pressKey(WindowId window, Key key, bool withShift = false, bool fromKeypad = false);
void pressTab(WindowId window);
// A key held down: its press, then `repeats` repeated presses as the keyboard sends them
// while the key stays down, then its release.
void holdKey(WindowId window, Key key, int repeats);
void requestClose(WindowId window);  // as the close box does

enum class MouseButton { Left, Right };
void mousePress(WindowId window, std::int32_t number, MouseButton button);
void mouseRelease(WindowId window, std::int32_t number, MouseButton button);
void mouseDoubleClick(WindowId window, std::int32_t number, MouseButton button);

// Whether the control is a native window of its own, on top of its window's surface, rather
// than drawn into it.
bool controlHasOwnWindow(WindowId window, std::int32_t number);

// The next message box or chooser that opens is cancelled, as Escape cancels it, once shown.
void cancelNextDialog();

int viewRefreshes(WindowId window, std::int32_t number);
// Whether the canvas the view shows has the pixel layout of its window's backing store, alpha
// aside, so that a repaint copies rows without converting a pixel.
bool viewCopiesCanvasRows(WindowId window, std::int32_t number);
// What the window shows, in device pixels, each pixel as 0xRRGGBB, row after row.
struct WindowPixels {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> rgb;
};
WindowPixels grabWindow(WindowId window);
// The ratio of device pixels to the window's own pixels that the platform gives the window.
double windowPixelRatio(WindowId window);
// What the window system was given to show for the window: its backing store as last flushed,
// where grabWindow paints the widgets afresh.
WindowPixels shownPixels(WindowId window);
// The bounding box of what the view's last repaint copied from its canvas.
PixelRect viewLastPainted(WindowId window, std::int32_t number);
// A window owned by owner asks for its native handle before it is shown, as the message box
// does, and goes again.
void openNativeOwnedWindow(WindowId owner);
bool timerArmed(WindowId window, std::int32_t number);
int timerPeriodMs(WindowId window, std::int32_t number);

// Whether the busy cursor shows over the program's windows.
bool busyCursorShown();

// Waits (up to a few seconds) until the window is the active one; false if it never is.
bool waitUntilActive(WindowId window);
// Runs what Qt has pending without blocking, so posted signals reach the event queue.
void processPending();

// Gives Qt's offscreen platform one screen per rectangle (ratio 1), the first one primary, as a
// desktop does when monitors are plugged in and out: Qt reports screens that go, come or change.
// A screen stays the same screen while its index does. False on any other platform.
bool setScreens(const std::vector<PixelRect>& screens);
// Puts back the screens the test program started with.
void restoreScreens();
// Drains the program's event queue without blocking.
std::vector<Event> takeQueuedEvents();

}  // namespace tavimo::testing
