#pragma once
// The options window "Startauswahl": builds the picture list, sets ShowSettings, and answers
// whether the show is to start (or resume) or the program is to end.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows.h"
#include "state/shared_state.h"

namespace tavimo {

namespace settings {

// Numbers by which the window's controls and shortcut commands are told apart.
enum Control : std::int32_t {
    FrameBox = 300,
    ButtonChooseFolder = 301,
    CheckRandomOrder = 303,
    CheckAutoAdvance = 304,
    ListInterval = 305,
    LabelAfter = 306,
    LabelSeconds = 307,
    CheckShowNames = 308,
    ButtonLoadOrder = 309,
    ButtonStart = 310,
    ButtonQuit = 311,
    OptionMonitorFirst = 400,  // option of monitor i is OptionMonitorFirst + i
};

// Only these option numbers are handled; more monitors get options that do nothing.
inline constexpr std::int32_t kLastHandledOption = 420;

enum Command : std::int32_t {
    CmdReturn = 98,
    CmdEscape = 99,
};

}  // namespace settings

// Every rectangle of the window, in pixels. frameBox is relative to the window's inner area,
// all other controls to the inner area of FrameBox.
struct SettingsLayout {
    std::int32_t buttonWidth = 0;
    std::int32_t rowHeight = 0;
    std::int32_t innerWidth = 0;
    std::int32_t innerHeight = 0;
    PixelRect frameBox;
    PixelRect buttonChooseFolder;
    PixelRect buttonLoadOrder;
    std::vector<PixelRect> monitorOptions;  // rows 0 .. lastMonitor
    PixelRect checkRandomOrder;
    PixelRect checkAutoAdvance;
    PixelRect listInterval;
    PixelRect labelAfter;
    PixelRect labelSeconds;
    PixelRect checkShowNames;
    PixelRect buttonStart;
    PixelRect buttonQuit;
};

// The layout in character cells: each coordinate is evaluated in double precision and
// converted once, halves to the even neighbour. The window and FrameBox keep their size
// whatever the number of monitors; with four or more the lowest controls are cut off.
SettingsLayout computeSettingsLayout(const CellMetrics& cell, std::int32_t lastMonitor);

// x to the nearest integer, a half to the even one; clamped to the 32-bit range, NaN gives 0.
std::int32_t nearestEven(double x);

// "Bildschirm 1 (1920*1080)" for row 0 of a 1920 × 1080 monitor.
std::string monitorOptionText(std::int32_t index, const MonitorRect& monitor);

// The leading decimal digits of text as a number (saturating); 0 when there are none.
std::int32_t leadingNumber(std::string_view text);

// Runs the options window owned by showWindow until the user starts or quits. True: end the
// program. False: start or resume the show (the list then holds at least one picture), or
// the window could not be opened, in which case nothing has changed. monitorsChanged, when
// given, is called whenever the attached monitors change while the window is open.
bool runSettingsDialog(WindowId showWindow, const std::function<void()>& monitorsChanged = {});

}  // namespace tavimo
