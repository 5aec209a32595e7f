/*
 * Shows the options window and runs it until the user starts the show or quits. runSettingsDialog
 * rereads the monitors, computes the layout from the cell size, opens the window, and lets
 * runDialog build the controls and take events one by one. Each event yields an Outcome, and
 * anything but StayOpen ends the loop. Choices go into the shared settings as they are made, so
 * quitting does not take them back.
 */
#include "settings/settings_dialog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "imagelist/order_image_list.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/event_queue.h"
#include "platform/shortcuts.h"
#include "settings/choose_list.h"
#include "settings/monitor_table.h"

namespace tavimo {

using namespace settings;

namespace {

constexpr std::array<const char*, 15> kIntervalEntries = {
    "3", "5", "7", "11", "13", "17", "19", "23", "29", "31", "37", "41", "43", "47", "53",
};
// "11" is selected before the tooltip goes on, "7" after it: every opening shows "7",
// whatever intervalSeconds holds.
constexpr std::int32_t kFirstIntervalRow = 3;
constexpr std::int32_t kShownIntervalRow = 2;

constexpr const char* kErrorTitle = "Fehler";
constexpr const char* kNoListToStart = "Es wurden kein Verzeichnis mit Bildern ausgewählt!";
constexpr const char* kNoPicturesInFolder = "Keine Bilddateien im Verzeichnis und seinen Unterverzeichnissen gefunden!";
constexpr const char* kNoPicturesInFile = "Keine gültigen Pfadnamen oder Bilddateien in der Datei gefunden!";

// Start and Quit both close the window; only Quit makes runSettingsDialog return true.
enum class Outcome { StayOpen, Start, Quit };

// The monitors that get an option: rows 0 .. lastMonitor, never more than the table holds.
std::int32_t lastShownMonitor()
{
    // Signed 64-bit arithmetic makes an empty table give -1, meaning no options, where an unsigned
    // size would wrap round.
    const auto lastRow = static_cast<std::int64_t>(monitorTable.rows.size()) - 1;
    return static_cast<std::int32_t>(std::min<std::int64_t>(monitorTable.lastMonitor, lastRow));
}

PixelRect cellRect(double x, double y, double width, double height)
{
    return PixelRect{nearestEven(x), nearestEven(y), nearestEven(width), nearestEven(height)};
}

// Creation takes no window: it goes to the one that ControlTargetScope names in runDialog. The
// tooltip needs the dialog's id and an existing control, so it comes second.
void addButton(WindowId dialog, std::int32_t number, const PixelRect& rect, const char* text, const char* tooltip)
{
    createPushButton(number, rect, text);
    setTooltip(dialog, number, tooltip);
}

void addCheckBox(WindowId dialog, std::int32_t number, const PixelRect& rect, const char* text, const char* tooltip,
                 bool ticked)
{
    createCheckBox(number, rect, text);
    setTooltip(dialog, number, tooltip);
    setChecked(dialog, number, ticked);
}

void addMonitorOptions(WindowId dialog, const SettingsLayout& layout)
{
    // The layout was made for lastShownMonitor(), so each option has a row in the table. A
    // monitorIndex outside the options leaves them all unticked.
    const auto count = static_cast<std::int32_t>(layout.monitorOptions.size());
    for (std::int32_t i = 0; i < count; ++i)
        createOption(OptionMonitorFirst + i, layout.monitorOptions[static_cast<std::size_t>(i)],
                     monitorOptionText(i, monitorTable.rows[static_cast<std::size_t>(i)]));
    const std::int32_t chosen = showSettings.monitorIndex;
    if (chosen >= 0 && chosen < count)
        setChecked(dialog, OptionMonitorFirst + chosen, true);
}

void addIntervalList(WindowId dialog, const PixelRect& rect)
{
    createList(ListInterval, rect);
    for (const char* entry : kIntervalEntries)
        addListEntry(dialog, ListInterval, entry);
    selectListEntry(dialog, ListInterval, kFirstIntervalRow);
    setTooltip(dialog, ListInterval, "Sekunden bis zum nächsten Bildwechsel");
    selectListEntry(dialog, ListInterval, kShownIntervalRow);
    // Matches the state that handleControl keeps when the tick changes.
    if (!showSettings.autoAdvance)
        setEnabled(dialog, ListInterval, false);
}

// Creation order is also the Tab order.
void buildControls(WindowId dialog, const SettingsLayout& layout)
{
    openFrameBox(FrameBox, layout.frameBox);
    addButton(dialog, ButtonChooseFolder, layout.buttonChooseFolder, "Wähle Verzeichnis",
              "Das Verzeichnis mit den Bildern auswählen");
    addButton(dialog, ButtonLoadOrder, layout.buttonLoadOrder, "Bildreihenfolge laden",
              "Eine Textdatei mit einem Pfadnamen je Zeile");
    addMonitorOptions(dialog, layout);
    addCheckBox(dialog, CheckRandomOrder, layout.checkRandomOrder, " Zufällige Reihenfolge",
                "Ausgabe der Bilder in zufälliger Reihenfolge", showSettings.randomOrder);
    // The tooltip's "Bld" is the program's own wording.
    addCheckBox(dialog, CheckAutoAdvance, layout.checkAutoAdvance, " Automatischer Bildwechsel",
                "Bld wechselt nach den vorgegebenen Sekunden", showSettings.autoAdvance);
    addIntervalList(dialog, layout.listInterval);
    createLabel(LabelAfter, layout.labelAfter, "nach");
    createLabel(LabelSeconds, layout.labelSeconds, "Sekunden");
    addCheckBox(dialog, CheckShowNames, layout.checkShowNames, " Bildname anzeigen", "Ausgabe des Pfad- und Bildnamens",
                showSettings.showNames);
    addButton(dialog, ButtonStart, layout.buttonStart, "Bildausgabe starten",
              "Das Fenster der Einstellungen schließen");
    addButton(dialog, ButtonQuit, layout.buttonQuit, "Programm beenden", "Beendet das Programm");
    closeFrameBox();
}

// A load that found nothing empties the list, so a later start request is refused even
// when an earlier load had found pictures. The count never exceeds what the list holds.
void keepLoadedCount(std::int32_t count)
{
    // Limited before the cast, as a size above the 32-bit range would not survive it.
    const auto held = static_cast<std::int32_t>(
        std::min<std::size_t>(imageList.paths.size(), std::numeric_limits<std::int32_t>::max()));
    // With 3 paths held, a reported 5 becomes 3; a reported 0 clears the list.
    if (count <= 0 || held == 0)
        clearImageList();
    else
        imageList.imageCount = std::min(count, held);
}

// A cancelled chooser also returns 0, so it leads to the same message as a search without result.
void load(std::int32_t (*loader)(), const char* messageWhenEmpty)
{
    keepLoadedCount(loader());
    if (imageList.imageCount == 0)
        dialogs().showMessage(kErrorTitle, messageWhenEmpty);
}

// Shared by the start button and the Return key, so both refuse an empty list in the same way.
Outcome startRequest()
{
    if (imageList.imageCount > 0)
        return Outcome::Start;
    dialogs().showMessage(kErrorTitle, kNoListToStart);
    return Outcome::StayOpen;
}

// Takes the first ticked option. With none ticked, or with lastMonitor at -1, monitorIndex keeps
// its value.
void takeChosenMonitor(WindowId dialog, std::int32_t lastMonitor)
{
    for (std::int32_t i = 0; i <= lastMonitor; ++i) {
        if (isChecked(dialog, OptionMonitorFirst + i)) {
            showSettings.monitorIndex = i;
            return;
        }
    }
}

// Only the control number counts, not whether it was a click, a double click or a change.
Outcome handleControl(WindowId dialog, std::int32_t number, std::int32_t lastMonitor)
{
    switch (number) {
    case ButtonChooseFolder: load(scanFolder, kNoPicturesInFolder); break;
    case ButtonLoadOrder: load(loadOrderFile, kNoPicturesInFile); break;
    case CheckRandomOrder:
        showSettings.randomOrder = isChecked(dialog, CheckRandomOrder);
        // Ordered again at once, so the list already fits the tick when the show starts.
        orderImageList();
        break;
    case CheckAutoAdvance:
        // Inverted rather than read: the tick starts from autoAdvance and flips with it.
        showSettings.autoAdvance = !showSettings.autoAdvance;
        setEnabled(dialog, ListInterval, showSettings.autoAdvance);
        break;
    // The entry's text is the value: "17" gives 17, and an empty text gives 0.
    case ListInterval: showSettings.intervalSeconds = leadingNumber(selectedListText(dialog, ListInterval)); break;
    case CheckShowNames: showSettings.showNames = isChecked(dialog, CheckShowNames); break;
    case ButtonStart: return startRequest();
    case ButtonQuit: return Outcome::Quit;
    default:
        // The number only tells that some option was touched; which one is chosen is read from the
        // options themselves.
        if (number >= OptionMonitorFirst && number <= kLastHandledOption)
            takeChosenMonitor(dialog, lastMonitor);
        break;
    }
    return Outcome::StayOpen;
}

// The wait delivers the events of every window of the program. Return, Escape and close
// requests act whichever window they come from; control events only count when they are
// the dialog's own, so clicks on the show window never pass for the dialog's buttons.
Outcome handleEvent(WindowId dialog, const Event& event, std::int32_t lastMonitor,
                    const std::function<void()>& monitorsChanged)
{
    switch (event.kind) {
    case EventKind::Control:
        return event.window == dialog ? handleControl(dialog, event.number, lastMonitor) : Outcome::StayOpen;
    case EventKind::Command:
        if (event.number == CmdReturn)
            return startRequest();
        if (event.number == CmdEscape)
            return Outcome::Quit;
        return Outcome::StayOpen;
    // Closing the window therefore means quitting, not starting the show.
    case EventKind::CloseRequest: return Outcome::Quit;
    case EventKind::MonitorsChanged:
        // The callback may be left empty, and calling an empty std::function throws.
        if (monitorsChanged)
            monitorsChanged();
        return Outcome::StayOpen;
    // Ticks of timers that run on behind the dialog are taken and dropped.
    case EventKind::Timer: return Outcome::StayOpen;
    }
    return Outcome::StayOpen;
}

// Builds the controls into the open dialog and handles its events until it is to close.
Outcome runDialog(WindowId dialog, const SettingsLayout& layout, std::int32_t lastMonitor,
                  const std::function<void()>& monitorsChanged)
{
    // Must exist before buildControls, whose create calls name no window.
    const ControlTargetScope target(dialog);
    buildControls(dialog, layout);
    bindShortcut(dialog, Key::Return, CmdReturn);
    bindShortcut(dialog, Key::Escape, CmdEscape);
    Outcome outcome = Outcome::StayOpen;
    // Takes one event per pass; those behind the deciding one are not read here.
    while (outcome == Outcome::StayOpen)
        outcome = handleEvent(dialog, waitEvent(), lastMonitor, monitorsChanged);
    return outcome;
}

}  // namespace

std::int32_t nearestEven(double x)
{
    if (std::isnan(x))
        return 0;
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    const double below = std::floor(x);
    // Since floor goes down for negative values too, the fraction is never negative: -2.5 splits
    // into -3 and 0.5.
    const double fraction = x - below;
    double nearest = below;
    // Compared with 0 and not 1, because fmod gives -1 for a negative odd number.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0))
        nearest = below + 1.0;
    // Clamped first, as converting an out-of-range double to an integer is undefined.
    return static_cast<std::int32_t>(std::clamp(nearest, lowest, highest));
}

// Places everything in units of the rounded button width and row height. A cell of 8 by 16 gives a
// button width of 160 and a row height of 24, hence an inner size of 200 by 365 (15.2 * 24 =
// 364.8). The inner height does not depend on the number of monitors.
SettingsLayout computeSettingsLayout(const CellMetrics& cell, std::int32_t lastMonitor)
{
    const double cw = cell.cellWidth;
    const double ch = cell.cellHeight;
    const double lm = lastMonitor;
    SettingsLayout layout;
    // These two are rounded before anything is derived from them, so the rows build on whole
    // pixels: a cell height of 15 gives 22.5, hence rows of 22.
    layout.buttonWidth = nearestEven(20.0 * cw);
    layout.rowHeight = nearestEven(1.5 * ch);
    const double bw = layout.buttonWidth;
    const double r = layout.rowHeight;

    layout.innerWidth = nearestEven(1.25 * bw);
    layout.innerHeight = nearestEven(15.2 * r);
    layout.frameBox = cellRect(cw, ch, 1.15 * bw, 14.0 * r);
    layout.buttonChooseFolder = cellRect(cw, ch, bw, r);
    layout.buttonLoadOrder = cellRect(cw, 1.75 * r + r / 4.0 + 0.0, bw, r);
    // With rows of 24, the options start at 72, 96 and so on. A lastMonitor of -1 gives no option,
    // and the controls below then move up by one row.
    for (std::int32_t i = 0; i <= lastMonitor; ++i)
        layout.monitorOptions.push_back(cellRect(cw, (i + 3.0) * r, bw, r));
    // Everything below the options moves down one row per further monitor.
    layout.checkRandomOrder = cellRect(cw, 4.0 * r + lm * r, bw, r);
    layout.checkAutoAdvance = cellRect(cw, 5.0 * r + lm * r, bw, r);
    layout.listInterval = cellRect(7.0 * cw, 6.0 * r + lm * r, 5.0 * cw, 2.0 * ch);
    // Lower than the top of the list, so that the words stand beside its text: with rows of 24 and
    // one monitor, the list is at 144 and the labels are at 155.
    const double labelY = 6.2 * r + 0.25 * r + lm * r + 0.0;
    layout.labelAfter = cellRect(3.0 * cw, labelY, 4.0 * cw, r);
    // Wider than FrameBox; the frame clips it after its text.
    layout.labelSeconds = cellRect(13.0 * cw, labelY, 15.0 * cw, r);
    layout.checkShowNames = cellRect(cw, 7.5 * r + lm * r + 0.0, bw, r);
    layout.buttonStart = cellRect(cw, 8.5 * r + r / 8.0 + lm * r + 0.0, bw, r);
    layout.buttonQuit = cellRect(cw, 9.5 * r + r / 2.0 + lm * r + 0.0, bw, r);
    return layout;
}

// People count from 1, so index 0 at 1920 by 1080 reads "Bildschirm 1 (1920*1080)". The sum is
// done in 64 bits, so even the highest index does not overflow.
std::string monitorOptionText(std::int32_t index, const MonitorRect& monitor)
{
    return "Bildschirm " + std::to_string(static_cast<std::int64_t>(index) + 1) + " (" + std::to_string(monitor.width) +
           "*" + std::to_string(monitor.height) + ")";
}

// Reads digits up to the first other character: "7 s" gives 7, while an empty text, a sign or a
// leading space gives 0.
std::int32_t leadingNumber(std::string_view text)
{
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        const std::int32_t digit = c - '0';
        // Tested before multiplying, so the sum cannot overflow. After 214748364, a 7 still fits
        // and gives 2147483647; an 8 makes the limit 214748363, and the highest value is returned.
        if (value > (highest - digit) / 10)
            return highest;
        value = value * 10 + digit;
    }
    return value;
}

// False stands for a start request and also for a window that could not be opened.
bool runSettingsDialog(WindowId showWindow, const std::function<void()>& monitorsChanged)
{
    // The options offer the monitors attached now; they may have come and gone since the last
    // opening.
    readMonitorTable();
    // Fixed for this opening: layout and event handling share the value, so they agree on the
    // options even if monitorsChanged alters the table meanwhile.
    const std::int32_t lastMonitor = lastShownMonitor();
    const SettingsLayout layout = computeSettingsLayout(cellMetrics, lastMonitor);
    const WindowId dialog = openToolWindow(showWindow, "Startauswahl", layout.innerWidth, layout.innerHeight);
    if (dialog == 0)
        return false;

    const Outcome outcome = runDialog(dialog, layout, lastMonitor, monitorsChanged);
    // Runs after runDialog has returned, when its ControlTargetScope for this window has already
    // ended.
    closeWindow(dialog);
    return outcome == Outcome::Quit;
}

}  // namespace tavimo
