// The options window on Qt's offscreen platform: runSettingsDialog is driven by a script of
// user actions run from the event wait, with scripted answers from the choosers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/event_queue.h"
#include "platform/shortcuts.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/testing/ui_testing.h"
#include "platform/windows.h"
#include "settings/settings_dialog.h"
#include "state/shared_state.h"
#include "system/random.h"
#include "temp_tree.h"

namespace tavimo {
namespace {

using namespace settings;
using namespace tavimo::testing;
namespace fs = std::filesystem;

// The tests compare these texts in full with what the dialog reports, so a new wording in the
// program has to be repeated here.
const std::string kMessageNoList = "Es wurden kein Verzeichnis mit Bildern ausgewählt!";
const std::string kMessageNoPicturesInFolder =
    "Keine Bilddateien im Verzeichnis und seinen Unterverzeichnissen gefunden!";
const std::string kMessageNoPicturesInFile = "Keine gültigen Pfadnamen oder Bilddateien in der Datei gefunden!";

// One action of the user, or a look at the dialog; gets the dialog's window.
using Step = std::function<void(WindowId dialog)>;

// The dialog does not exist yet when a script is written down, so the step keeps the control's
// number and is given the window when it runs.
Step click(std::int32_t number)
{
    return [number](WindowId dialog) { clickControl(dialog, number); };
}

// With focusOn left at -1 the key goes to whatever has the focus. Otherwise the control is focused
// first, which lets a test show that Return and Escape act on the dialog and not on the focused
// button.
Step press(Key key, std::int32_t focusOn = -1, bool fromKeypad = false)
{
    return [=](WindowId dialog) {
        if (focusOn >= 0)
            focusControl(dialog, focusOn);
        pressKey(dialog, key, false, fromKeypad);
    };
}

// Gives each test a show window, one faked monitor, scripted choosers and a temporary folder. A
// test sets the shared state, passes its steps to runScript and looks at the shared state
// afterwards. The state is global, so SetUp and TearDown both reset it.
class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, since the lines below overwrite parts of the state it resets.
        resetSharedState();
        imagePatterns = kImagePatterns;
        // The layout is computed from this cell size; the 200 × 365 expected for the dialog's
        // inner area holds for 8 × 16 and has to be worked out anew if it changes.
        cellMetrics = CellMetrics{8, 16};
        setMonitors(1);
        clearEvents();
        showWindow = openBorderlessWindow(PixelRect{0, 0, 800, 600}, "Tavimo");
        // Leaves SetUp before a control target is set up for a window that did not open.
        ASSERT_NE(showWindow, 0);
        showTarget.emplace(showWindow);
        startFolder = fs::current_path();
    }

    void TearDown() override
    {
        // The hooks go first: wait hooks and random sources set by the tests hold references to
        // locals of the test body. The control target is given up while its window still exists,
        // and the queue is emptied after the windows have closed, so that nothing they raised
        // reaches the next test. The working directory is put back before the sandbox, a member,
        // is destroyed.
        setWaitHook({});
        EXPECT_EQ(scripted.unexpectedChoosers, 0) << "a chooser opened that the test did not expect";
        // Whatever message a test provoked, its title has to be this one, so the tests themselves
        // compare just the texts.
        for (const std::string& title : scripted.messageTitles)
            EXPECT_EQ(title, "Fehler");
        setRandomSource({});
        showTarget.reset();
        closeAllWindows();
        clearEvents();
        fs::current_path(startFolder);
        resetSharedState();
        restoreScreens();
    }

    // The desktop's monitors, and the table as start-up reads it.
    static void setMonitors(int count)
    {
        // Sizes shrink by 10 per monitor so that each option gets a text of its own: with three,
        // the rows are 1920 × 1080 at 0, 1910 × 1070 at 1920 and 1900 × 1060 at 3840.
        monitorTable.rows.clear();
        for (int i = 0; i < count; ++i)
            monitorTable.rows.push_back(MonitorRect{1920 * i, 0, 1920 - 10 * i, 1080 - 10 * i});
        // An index and not a count: five monitors give 4.
        monitorTable.lastMonitor = count - 1;
        // The faked screens are the very rows of the table, so a dialog that looks at the attached
        // monitors again when it opens finds the same ones.
        ASSERT_TRUE(setScreens(monitorTable.rows));
        clearEvents();
    }

    // Runs the dialog; each time it waits with nothing queued, the next steps run until one of
    // them has raised an event.
    bool runScript(const std::vector<Step>& steps)
    {
        // Counts the steps already run, over all waits of this one dialog. A step that merely
        // looks raises nothing, so the next follows in the same wait; a click raises an event, and
        // the dialog handles it before the hook runs again. With look, click, look, quit, the
        // first wait runs two steps and the second the other two, so the second look sees the
        // result of the click.
        std::size_t next = 0;
        setWaitHook([&] {
            // runSettingsDialog does not hand out its window, but while it waits the dialog is the
            // control target.
            dialog = controlTarget();
            while (!eventPending() && next < steps.size())
                steps[next++](dialog);
            // The script is used up and the dialog would wait for good. The failure is recorded
            // and a close request sent, so that the call returns and the test run goes on.
            if (!eventPending()) {
                ADD_FAILURE() << "the dialog still waits after the last step";
                postEvent(Event{EventKind::CloseRequest, dialog, 0, ClickKind::None});
            }
        });
        const bool quit = runSettingsDialog(showWindow);
        // The hook refers to next and steps, which end with this call.
        setWaitHook({});
        // A dialog that closed too soon leaves steps unrun, and their expectations would otherwise
        // be skipped in silence.
        EXPECT_EQ(next, steps.size()) << "the dialog closed before the script ended";
        EXPECT_FALSE(windowExists(dialog));
        EXPECT_EQ(controlTarget(), showWindow);
        return quit;
    }

    // A folder holding one picture file (only its name makes it one for the scan).
    std::string folderWithOnePicture()
    {
        sandbox.file("one.jpg", "not decoded here");
        // Callers append names directly, as in folder + "one.jpg", so the root has to end with a
        // slash.
        return sandbox.root();
    }

    ScriptedDialogs scripted;
    WindowId showWindow = 0;
    std::optional<ControlTargetScope> showTarget;  // as the show has it when it opens the dialog
    // Set anew at each wait and kept after the dialog has closed, so that runScript can check that
    // the window is gone.
    WindowId dialog = 0;
    fs::path startFolder;
    TempTree sandbox;
};

// ---- the window and its controls -------------------------------------------------------------

struct ControlExpectation {
    std::int32_t number;
    const char* kind;
    const char* text;
    const char* tooltip;
};

// Controls that are there whatever the number of monitors; the frame and the monitor options are
// checked apart from them. The space in front of the check box texts is part of what is expected.
const ControlExpectation kControls[] = {
    {ButtonChooseFolder, "button", "Wähle Verzeichnis", "Das Verzeichnis mit den Bildern auswählen"},
    {ButtonLoadOrder, "button", "Bildreihenfolge laden", "Eine Textdatei mit einem Pfadnamen je Zeile"},
    {CheckRandomOrder, "check", " Zufällige Reihenfolge", "Ausgabe der Bilder in zufälliger Reihenfolge"},
    {CheckAutoAdvance, "check", " Automatischer Bildwechsel", "Bld wechselt nach den vorgegebenen Sekunden"},
    {ListInterval, "list", "", "Sekunden bis zum nächsten Bildwechsel"},
    {LabelAfter, "label", "nach", ""},
    {LabelSeconds, "label", "Sekunden", ""},
    {CheckShowNames, "check", " Bildname anzeigen", "Ausgabe des Pfad- und Bildnamens"},
    {ButtonStart, "button", "Bildausgabe starten", "Das Fenster der Einstellungen schließen"},
    {ButtonQuit, "button", "Programm beenden", "Beendet das Programm"},
};

// Ties a control's number to its place in the computed layout. Monitor options are numbered
// upwards from OptionMonitorFirst, so 402 is entry 2. A number that belongs to no option makes
// at() throw, which fails the test instead of reading past the list.
PixelRect rectOf(std::int32_t number, const SettingsLayout& layout)
{
    switch (number) {
    case ButtonChooseFolder: return layout.buttonChooseFolder;
    case ButtonLoadOrder: return layout.buttonLoadOrder;
    case CheckRandomOrder: return layout.checkRandomOrder;
    case CheckAutoAdvance: return layout.checkAutoAdvance;
    case ListInterval: return layout.listInterval;
    case LabelAfter: return layout.labelAfter;
    case LabelSeconds: return layout.labelSeconds;
    case CheckShowNames: return layout.checkShowNames;
    case ButtonStart: return layout.buttonStart;
    case ButtonQuit: return layout.buttonQuit;
    default: return layout.monitorOptions.at(static_cast<std::size_t>(number - OptionMonitorFirst));
    }
}

// Compares side by side, so that a failure tells which coordinate is off and, through the text, of
// which control.
void expectRect(const PixelRect& actual, const PixelRect& expected, const std::string& what)
{
    EXPECT_EQ(actual.x, expected.x) << what;
    EXPECT_EQ(actual.y, expected.y) << what;
    EXPECT_EQ(actual.width, expected.width) << what;
    EXPECT_EQ(actual.height, expected.height) << what;
}

TEST_F(SettingsDialogTest, WindowAndControlsAreBuiltAsLaidOut)
{
    for (const int monitors : {1, 2, 5}) {
        SCOPED_TRACE(monitors);
        setMonitors(monitors);
        // The layout takes the index of the last monitor, hence the count less one.
        const SettingsLayout layout = computeSettingsLayout(cellMetrics, monitors - 1);
        const bool quit = runScript({
            [&](WindowId d) {
                const WindowState window = inspectWindow(d);
                EXPECT_TRUE(window.visible);
                EXPECT_EQ(window.title, "Startauswahl");
                EXPECT_EQ(window.owner, showWindow);
                EXPECT_TRUE(window.toolWindow);
                EXPECT_TRUE(window.hasCloseButton);
                EXPECT_FALSE(window.hasMinimizeButton);
                EXPECT_FALSE(window.hasMaximizeButton);
                EXPECT_TRUE(window.fixedSize);
                // The same for one, two and five monitors: the options have to fit into a window
                // whose size does not grow with them.
                EXPECT_EQ(window.inner.width, 200);
                EXPECT_EQ(window.inner.height, 365);
                // Over the middle of the 800 × 600 show window, give or take the frame that
                // the offscreen platform pretends to draw around the inner area.
                EXPECT_NEAR(window.inner.x, 300, 3);
                // (600 - 365) / 2 = 117.5, cut to 117.
                EXPECT_NEAR(window.inner.y, 117, 3);

                const ControlState frame = inspectControl(d, FrameBox);
                EXPECT_EQ(frame.kind, "frame");
                expectRect(frame.rect, layout.frameBox, "FrameBox");
                for (const ControlExpectation& expected : kControls) {
                    const ControlState control = inspectControl(d, expected.number);
                    const std::string what = std::to_string(expected.number);
                    EXPECT_EQ(control.kind, expected.kind) << what;
                    EXPECT_EQ(control.text, expected.text) << what;
                    EXPECT_EQ(control.tooltip, expected.tooltip) << what;
                    EXPECT_TRUE(control.enabled) << what;
                    expectRect(control.rect, rectOf(expected.number, layout), what);
                }
                for (int i = 0; i < monitors; ++i) {
                    const ControlState option = inspectControl(d, OptionMonitorFirst + i);
                    const MonitorRect& row = monitorTable.rows[static_cast<std::size_t>(i)];
                    EXPECT_EQ(option.kind, "option");
                    EXPECT_EQ(option.accessibleRole, "radio button");
                    // Numbered from 1 for the user while the index counts from 0: the second of
                    // two reads "Bildschirm 2 (1910*1070)".
                    EXPECT_EQ(option.text, "Bildschirm " + std::to_string(i + 1) + " (" + std::to_string(row.width) +
                                               "*" + std::to_string(row.height) + ")");
                    EXPECT_EQ(option.tooltip, "");
                    EXPECT_EQ(option.checked, i == 0);
                    expectRect(option.rect, rectOf(OptionMonitorFirst + i, layout), option.text);
                }
                const ControlState list = inspectControl(d, ListInterval);
                EXPECT_EQ(list.entries, (std::vector<std::string>{"3", "5", "7", "11", "13", "17", "19", "23", "29",
                                                                  "31", "37", "41", "43", "47", "53"}));
                // Rows count from 0, so row 2 is the entry "7".
                EXPECT_EQ(list.selectedRow, 2);

                // The tab key goes from top to bottom, with the monitor options between the two
                // load buttons and the check boxes. Labels and frame are not in it: one monitor
                // gives 2 + 1 + 6 = 9 stops, five give 13.
                std::vector<std::int32_t> order{ButtonChooseFolder, ButtonLoadOrder};
                for (int i = 0; i < monitors; ++i)
                    order.push_back(OptionMonitorFirst + i);
                for (std::int32_t n :
                     {CheckRandomOrder, CheckAutoAdvance, ListInterval, CheckShowNames, ButtonStart, ButtonQuit})
                    order.push_back(n);
                EXPECT_EQ(tabOrder(d), order);
            },
            click(ButtonQuit),
        });
        EXPECT_TRUE(quit);
    }
}

TEST_F(SettingsDialogTest, ControlsStartFromTheSharedSettings)
{
    const ShowSettings cases[] = {
        ShowSettings{true, true, true, 13, 0},
        ShowSettings{false, false, false, 3, 2},
        ShowSettings{true, false, false, 53, 1},
    };
    // Three monitors, so that the indexes 0, 2 and 1 of the cases all belong to an attached one
    // and are kept when the dialog opens.
    setMonitors(3);
    for (const ShowSettings& settings : cases) {
        showSettings = settings;
        runScript({
            [&](WindowId d) {
                EXPECT_EQ(inspectControl(d, CheckRandomOrder).checked, settings.randomOrder);
                EXPECT_EQ(inspectControl(d, CheckShowNames).checked, settings.showNames);
                EXPECT_EQ(inspectControl(d, CheckAutoAdvance).checked, settings.autoAdvance);
                EXPECT_EQ(inspectControl(d, ListInterval).enabled, settings.autoAdvance);
                // The list opens at "7" whatever the interval is: 13 would be row 4, 3 row 0 and
                // 53 row 14. The check after the script makes sure that this preset row is not
                // written back to the interval.
                EXPECT_EQ(inspectControl(d, ListInterval).selectedRow, 2);
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(inspectControl(d, OptionMonitorFirst + i).checked, i == settings.monitorIndex) << i;
            },
            click(ButtonQuit),
        });
        EXPECT_EQ(showSettings.intervalSeconds, settings.intervalSeconds);
        EXPECT_EQ(showSettings.monitorIndex, settings.monitorIndex);
    }
}

TEST_F(SettingsDialogTest, AWindowThatCannotOpenReturnsFalseAndChangesNothing)
{
    cellMetrics = CellMetrics{0, 0};  // a window of no size cannot be made
    showSettings.intervalSeconds = 13;
    setImageList({"a.jpg"});
    bool waited = false;
    // runScript does not fit, as it expects a dialog to have opened. Should one open after all,
    // the close request ends it, and waited tells that it got as far as waiting.
    setWaitHook([&] {
        waited = true;
        postEvent(Event{EventKind::CloseRequest, 0, 0, ClickKind::None});
    });
    EXPECT_FALSE(runSettingsDialog(showWindow));
    setWaitHook({});
    EXPECT_FALSE(waited);
    // The failed attempt has to leave the control target at the show window, or later calls on
    // controls would go astray.
    EXPECT_EQ(controlTarget(), showWindow);
    EXPECT_EQ(showSettings.intervalSeconds, 13);
    EXPECT_EQ(imageList.imageCount, 1);
}

// A change of the monitors while the options are open is passed to the show at once, each time,
// and leaves the options open.
TEST_F(SettingsDialogTest, MonitorChangesAreHandedToTheShowWhileOpen)
{
    int handed = 0;
    int step = 0;
    // Each wait raises one event: a change of monitors at the first and second, the quit button at
    // the third. That makes two calls of the handler and three waits; a dialog that closed on a
    // change would end with fewer.
    setWaitHook([&] {
        if (++step <= 2)
            postEvent(Event{EventKind::MonitorsChanged, 0, 0, ClickKind::None});
        else
            clickControl(controlTarget(), ButtonQuit);
    });
    EXPECT_TRUE(runSettingsDialog(showWindow, [&] { ++handed; }));
    setWaitHook({});
    EXPECT_EQ(handed, 2);
    EXPECT_EQ(step, 3);
}

// ---- start and quit ------------------------------------------------------------------------------

struct Action {
    // Shown by SCOPED_TRACE, as the tests run all requests of a list through the same
    // expectations.
    const char* name;
    Step step;
};

// Ignores the dialog it is given and posts in the name of the show window, whose number is copied
// into the step. Key commands and close requests that reach the show window while the options are
// open arrive this way.
Step fromShowWindow(EventKind kind, std::int32_t number, WindowId showWindow)
{
    return [=](WindowId) { postEvent(Event{kind, showWindow, number, ClickKind::None}); };
}

// The ways to ask for the show. Return is pressed with the focus on the folder button and on the
// list, where it has to mean start as well; were the button pressed instead, TearDown would report
// an unexpected chooser.
std::vector<Action> startRequests(WindowId showWindow)
{
    return {
        {"ButtonStart", click(ButtonStart)},
        {"Return on a focused button", press(Key::Return, ButtonChooseFolder)},
        {"keypad Enter on the list", press(Key::Return, ListInterval, true)},
        {"Return of the show window", fromShowWindow(EventKind::Command, CmdReturn, showWindow)},
    };
}

// The ways to end the program. Escape is pressed with the focus on the start button, which must
// not turn it into a start.
std::vector<Action> quitRequests(WindowId showWindow)
{
    return {
        {"ButtonQuit", click(ButtonQuit)},
        {"Escape on a focused button", press(Key::Escape, ButtonStart)},
        {"close box", [](WindowId d) { requestClose(d); }},
        {"Escape of the show window", fromShowWindow(EventKind::Command, CmdEscape, showWindow)},
        {"close request of the show window", fromShowWindow(EventKind::CloseRequest, 0, showWindow)},
    };
}

TEST_F(SettingsDialogTest, StartWithAnEmptyListSaysNoPicturesWereChosenAndStaysOpen)
{
    for (const Action& start : startRequests(showWindow)) {
        SCOPED_TRACE(start.name);
        // The fixture is set up once for the whole test, so messages of the request before would
        // still be there.
        scripted.messages.clear();
        // The start request ends the first wait and the dialog shows its message while handling
        // it. The look therefore runs in the second wait, which also proves that the dialog stayed
        // open.
        const bool quit = runScript({
            start.step,
            [&](WindowId) { EXPECT_EQ(scripted.messages, std::vector<std::string>{kMessageNoList}); },
            click(ButtonQuit),
        });
        EXPECT_TRUE(quit);
        EXPECT_EQ(scripted.messages.size(), 1u);
    }
}

TEST_F(SettingsDialogTest, StartWithPicturesClosesWithFalse)
{
    setImageList({"b.jpg", "a.jpg"});
    for (const Action& start : startRequests(showWindow)) {
        SCOPED_TRACE(start.name);
        // One step is the whole script: a dialog that did not close on it would wait again and be
        // reported by runScript.
        EXPECT_FALSE(runScript({start.step}));
        EXPECT_TRUE(scripted.messages.empty());
        EXPECT_EQ(imageList.imageCount, 2);
        // Neither the focused button's action nor anything else ran.
        EXPECT_EQ(imageList.paths, (std::vector<std::string>{"b.jpg", "a.jpg"}));
    }
}

TEST_F(SettingsDialogTest, QuitClosesWithTrueWhateverTheList)
{
    // The round without a list has to come first, as nothing empties the list between the rounds.
    for (const bool withList : {false, true}) {
        if (withList)
            setImageList({"a.jpg"});
        for (const Action& quitAction : quitRequests(showWindow)) {
            SCOPED_TRACE(std::string(quitAction.name) + (withList ? " with a list" : " without a list"));
            EXPECT_TRUE(runScript({quitAction.step}));
            EXPECT_TRUE(scripted.messages.empty());
            EXPECT_EQ(imageList.imageCount, withList ? 1 : 0);
        }
    }
}

TEST_F(SettingsDialogTest, ClosingDropsTheDialogsPendingEventsButNotTheShowWindows)
{
    const bool quit = runScript({
        [&](WindowId d) {
            // All three are queued within one step, before the dialog handles any. Escape comes
            // first and closes it; the button event behind it must vanish with the window, while
            // the timer belongs to the show window and has to survive.
            postEvent(Event{EventKind::Command, d, CmdEscape, ClickKind::None});
            postEvent(Event{EventKind::Control, d, ButtonChooseFolder, ClickKind::None});
            postEvent(Event{EventKind::Timer, showWindow, 1, ClickKind::None});
        },
    });
    EXPECT_TRUE(quit);
    // Taken right after the dialog, before TearDown empties the queue.
    const std::vector<Event> left = takeQueuedEvents();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].window, showWindow);
    EXPECT_EQ(left[0].kind, EventKind::Timer);
}

TEST_F(SettingsDialogTest, EventsOfTheShowWindowOtherThanReturnEscapeAndCloseAreIgnored)
{
    setImageList({"a.jpg"});
    // Each of these steps raises one event, so the dialog handles it before the next is posted.
    // Had it taken the show window's ButtonQuit for its own, it would have closed there and
    // runScript would have found steps left over.
    const bool quit = runScript({
        fromShowWindow(EventKind::Command, 104, showWindow),
        fromShowWindow(EventKind::Command, 100, showWindow),
        fromShowWindow(EventKind::Timer, 1, showWindow),
        fromShowWindow(EventKind::Timer, 2, showWindow),
        fromShowWindow(EventKind::Control, 200, showWindow),
        // A control number of the dialog, but from the show window: not the dialog's button.
        fromShowWindow(EventKind::Control, ButtonQuit, showWindow),
        fromShowWindow(EventKind::Control, CheckAutoAdvance, showWindow),
        [](WindowId d) {
            postEvent(Event{EventKind::Command, d, 97, ClickKind::None});
        },
        [](WindowId d) {
            postEvent(Event{EventKind::Control, d, 302, ClickKind::None});
        },
        [&](WindowId d) {
            EXPECT_TRUE(windowExists(d));
            // On from the start; the show window's CheckAutoAdvance event would have switched it
            // off.
            EXPECT_TRUE(showSettings.autoAdvance);
            EXPECT_TRUE(scripted.messages.empty());
        },
        fromShowWindow(EventKind::Command, CmdReturn, showWindow),
    });
    // The last step is a Return from the show window, so the events before it were passed over one
    // by one and the dialog had not stopped listening to that window.
    EXPECT_FALSE(quit);
    EXPECT_EQ(showSettings.monitorIndex, 0);
    EXPECT_EQ(imageList.imageCount, 1);
}

// ---- loads -----------------------------------------------------------------------------------------

TEST_F(SettingsDialogTest, AFolderWithOnePictureLetsTheShowStart)
{
    const std::string folder = folderWithOnePicture();
    // Answers have to be in place before the script runs, because the chooser takes them while the
    // click is being handled.
    scripted.folders = {folder};
    const bool quit = runScript({
        click(ButtonChooseFolder),
        [&](WindowId d) {
            EXPECT_TRUE(scripted.messages.empty());
            EXPECT_EQ(imageList.imageCount, 1);
            EXPECT_TRUE(windowExists(d));
        },
        click(ButtonStart),
    });
    EXPECT_FALSE(quit);
    EXPECT_TRUE(scripted.messages.empty());
    ASSERT_EQ(imageList.paths.size(), 1u);
    EXPECT_EQ(imageList.paths[0], folder + "one.jpg");
}

TEST_F(SettingsDialogTest, AnOrderFileWithOnePictureLetsTheShowStart)
{
    const std::string folder = folderWithOnePicture();
    const std::string listFile = folder + "order.txt";
    // The stream is a temporary that ends with this statement, so the file is written and closed
    // before the dialog reads it. It holds one line with the picture's full path.
    std::ofstream(listFile) << folder << "one.jpg\n";
    scripted.files = {listFile};
    const bool quit = runScript({click(ButtonLoadOrder), click(ButtonStart)});
    EXPECT_FALSE(quit);
    EXPECT_TRUE(scripted.messages.empty());
    EXPECT_EQ(imageList.imageCount, 1);
}

TEST_F(SettingsDialogTest, ALoadThatFindsNothingShowsItsMessageAndEmptiesTheList)
{
    struct Case {
        const char* name;
        std::int32_t button;
        // Points to the member of ScriptedDialogs that holds the answers for this button's
        // chooser, so that one loop serves folders and files alike.
        std::deque<std::string> ScriptedDialogs::*answers;
        std::string answer;
        std::string message;
    };
    // The empty folder lies inside one that holds a picture, so a scan that looked at the parent
    // as well would be noticed.
    const std::string emptyFolder = folderWithOnePicture() + "empty/";
    fs::create_directory(emptyFolder);
    const std::string uselessList = sandbox.path("useless.txt");
    std::ofstream(uselessList) << "/no/such/picture.jpg\n";
    const Case cases[] = {
        {"folder chooser cancelled", ButtonChooseFolder, &ScriptedDialogs::folders, "", kMessageNoPicturesInFolder},
        {"folder without pictures", ButtonChooseFolder, &ScriptedDialogs::folders, emptyFolder,
         kMessageNoPicturesInFolder},
        {"file chooser cancelled", ButtonLoadOrder, &ScriptedDialogs::files, "", kMessageNoPicturesInFile},
        {"file without pictures", ButtonLoadOrder, &ScriptedDialogs::files, uselessList, kMessageNoPicturesInFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A list from before, so that the load can be seen to empty it and not merely to add
        // nothing.
        setImageList({"earlier.jpg"});
        scripted.messages.clear();
        // Picks the deque through the case's member pointer and replaces its whole content by the
        // one answer.
        scripted.*c.answers = {c.answer};
        const bool quit = runScript({
            click(c.button),
            [&](WindowId) {
                EXPECT_EQ(scripted.messages, std::vector<std::string>{c.message});
                EXPECT_EQ(imageList.imageCount, 0);
                EXPECT_TRUE(imageList.paths.empty());
            },
            click(ButtonStart),
            click(ButtonQuit),
        });
        EXPECT_TRUE(quit);
        // The second message comes from the start button: the failed load emptied the list, so
        // starting is refused as if no folder had been chosen.
        EXPECT_EQ(scripted.messages, (std::vector<std::string>{c.message, kMessageNoList}));
    }
}

// ---- the options -------------------------------------------------------------------------------------

TEST_F(SettingsDialogTest, RandomOrderReordersTheListAtOnce)
{
    // The fixed seed gives the same shuffle in each run, so the check that the order differs from
    // the sorted one cannot fail by chance now and then.
    Random32 generator(7);
    setRandomSource([&] { return generator.next(); });
    std::vector<std::string> paths;
    // Runs from z.jpg down to a.jpg, 26 names in reverse, so the sorted order differs from the one
    // the test starts with.
    for (char c = 'z'; c >= 'a'; --c)
        paths.push_back(std::string(1, c) + ".jpg");
    setImageList(paths);
    std::vector<std::string> sorted = paths;
    std::sort(sorted.begin(), sorted.end());

    const bool quit = runScript({
        click(CheckRandomOrder),
        [&](WindowId) {
            // Random order is on at the start, so the first click switches it off and has to sort
            // the list without a new load; the second shuffles it again.
            EXPECT_FALSE(showSettings.randomOrder);
            EXPECT_EQ(imageList.paths, sorted);
        },
        click(CheckRandomOrder),
        [&](WindowId d) {
            EXPECT_TRUE(showSettings.randomOrder);
            EXPECT_TRUE(inspectControl(d, CheckRandomOrder).checked);
            EXPECT_NE(imageList.paths, sorted);
            // Shuffling may move names but must not lose or double one.
            EXPECT_TRUE(std::is_permutation(imageList.paths.begin(), imageList.paths.end(), sorted.begin()));
            EXPECT_EQ(imageList.imageCount, 26);
        },
        click(ButtonQuit),
    });
    EXPECT_TRUE(quit);
}

TEST_F(SettingsDialogTest, AutoAdvanceTogglesTheListWithoutTouchingTheInterval)
{
    showSettings.intervalSeconds = 13;
    // Builds a look for either state. The inner lambda copies autoAdvance, since it runs long
    // after this call has returned.
    const auto expectState = [](bool autoAdvance) {
        return [=](WindowId d) {
            EXPECT_EQ(showSettings.autoAdvance, autoAdvance);
            EXPECT_EQ(inspectControl(d, CheckAutoAdvance).checked, autoAdvance);
            EXPECT_EQ(inspectControl(d, ListInterval).enabled, autoAdvance);
            // Switching the list off and on neither moves its mark to 13 nor takes over the 7 it
            // shows; the interval stays as it was.
            EXPECT_EQ(inspectControl(d, ListInterval).selectedRow, 2);
            EXPECT_EQ(showSettings.intervalSeconds, 13);
        };
    };
    const bool quit = runScript({
        click(CheckAutoAdvance),
        expectState(false),
        click(CheckAutoAdvance),
        expectState(true),
        click(CheckShowNames),
        [](WindowId) { EXPECT_FALSE(showSettings.showNames); },
        click(ButtonQuit),
    });
    EXPECT_TRUE(quit);
}

TEST_F(SettingsDialogTest, ReopeningShowsSevenWhileTheIntervalKeepsItsValue)
{
    setImageList({"a.jpg"});
    // Row 4 of 3, 5, 7, 11, 13.
    const auto chooseThirteen = [](WindowId d) { clickListRow(d, ListInterval, 4); };
    EXPECT_FALSE(runScript({
        chooseThirteen,
        [](WindowId) { EXPECT_EQ(showSettings.intervalSeconds, 13); },
        click(ButtonStart),
    }));
    // The second dialog marks "7" again although 13 is in force. Its click on row 2 hits the row
    // already marked and still has to set the interval to 7, so the dialog must act on the click
    // itself and not just on a changed selection.
    EXPECT_TRUE(runScript({
        [](WindowId d) {
            const ControlState list = inspectControl(d, ListInterval);
            EXPECT_EQ(list.entries.at(static_cast<std::size_t>(list.selectedRow)), "7");
            EXPECT_EQ(showSettings.intervalSeconds, 13);
        },
        [](WindowId d) { clickListRow(d, ListInterval, 2); },
        [](WindowId) { EXPECT_EQ(showSettings.intervalSeconds, 7); },
        click(ButtonQuit),
    }));
}

TEST_F(SettingsDialogTest, AnOptionSetsTheMonitorIndex)
{
    struct Case {
        int monitors;
        std::int32_t initial;
        std::int32_t clicked;
        std::int32_t expected;
    };
    // Only options 400 to 420 are handled.
    for (const Case c : {Case{3, 1, 402, 2}, Case{3, 2, 400, 0}, Case{22, 0, 420, 20}, Case{22, 0, 421, 0}}) {
        SCOPED_TRACE(c.clicked);
        setMonitors(c.monitors);
        // In the handled cases the index before differs from the one expected, 1 to 2, 2 to 0 and
        // 0 to 20, so an ignored click would show.
        showSettings.monitorIndex = c.initial;
        runScript({
            click(c.clicked),
            [&](WindowId d) {
                EXPECT_EQ(showSettings.monitorIndex, c.expected);
                // The mark follows the click in each case. With 421 the option is marked, yet the
                // shared index stays at 0.
                for (int i = 0; i < c.monitors; ++i)
                    EXPECT_EQ(inspectControl(d, OptionMonitorFirst + i).checked, OptionMonitorFirst + i == c.clicked);
            },
            click(ButtonQuit),
        });
    }
}

// Start-up read two monitors, the second chosen; monitors came and went before the options open.
TEST_F(SettingsDialogTest, TheOptionsOfferTheMonitorsAttachedWhenTheyOpen)
{
    const PixelRect first{0, 0, 1920, 1080};
    // Same rectangles as the two rows setMonitors(2) makes, so the chosen monitor can be found
    // again among those attached; the third begins at 1920 + 1910 = 3830.
    const PixelRect second{1920, 0, 1910, 1070};
    const PixelRect third{3830, 0, 1024, 768};
    struct Case {
        const char* what;
        std::vector<PixelRect> attached;
        std::int32_t chosen;
    } cases[] = {
        {"a third plugged in", {first, second, third}, 1},
        {"the first unplugged", {second}, 0},
        {"the chosen one unplugged", {first, third}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setMonitors(2);
        showSettings.monitorIndex = 1;
        // Changes the screens but not the table, which still lists two monitors when the dialog
        // opens and has to be read again by it.
        ASSERT_TRUE(setScreens(c.attached));
        const auto count = static_cast<std::int32_t>(c.attached.size());
        runScript({
            [&](WindowId d) {
                for (std::int32_t i = 0; i < count; ++i) {
                    const PixelRect& area = c.attached[static_cast<std::size_t>(i)];
                    const ControlState option = inspectControl(d, OptionMonitorFirst + i);
                    EXPECT_EQ(option.text, monitorOptionText(i, area));
                    EXPECT_EQ(option.checked, i == c.chosen) << i;
                }
                // There must be no option beyond the attached monitors: with the first one
                // unplugged, option 0 is left and option 1 must not exist, though the old table
                // had it.
                EXPECT_FALSE(inspectControl(d, OptionMonitorFirst + count).exists);
                // The controls below move with the number of options, so the layout too must be
                // computed from the new count.
                expectRect(inspectControl(d, CheckRandomOrder).rect,
                           computeSettingsLayout(cellMetrics, count - 1).checkRandomOrder, "below the options");
            },
            click(ButtonQuit),
        });
        // Index 0 has two meanings in the cases: with the first monitor unplugged it is the chosen
        // one moved up, with the chosen one unplugged it is the fallback.
        EXPECT_EQ(showSettings.monitorIndex, c.chosen);
        EXPECT_EQ(monitorTable.lastMonitor, count - 1);
    }
}

// The show follows its monitor once the options have closed; meanwhile they stay as they opened.
TEST_F(SettingsDialogTest, MonitorsThatGoWhileTheOptionsAreOpenChangeNothingThere)
{
    setMonitors(2);
    showSettings.monitorIndex = 1;
    setImageList({"a.jpg"});
    const bool quit = runScript({
        [](WindowId) {
            // Takes away the chosen monitor while its option is on show.
            ASSERT_TRUE(setScreens({PixelRect{0, 0, 1920, 1080}}));
        },
        [&](WindowId d) {
            EXPECT_TRUE(windowExists(d));
            // The option of the monitor that has gone stays and keeps its mark, and the table
            // keeps both rows. Options and indexes thus go on matching until the dialog closes.
            EXPECT_TRUE(inspectControl(d, OptionMonitorFirst + 1).checked);
            EXPECT_EQ(monitorTable.lastMonitor, 1);
        },
        click(ButtonStart),
    });
    EXPECT_FALSE(quit);
    // Still the index into the unchanged table: starting the show does not choose another monitor
    // here.
    EXPECT_EQ(showSettings.monitorIndex, 1);
}

}  // namespace
}  // namespace tavimo
