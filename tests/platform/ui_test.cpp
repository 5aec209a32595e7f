#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "picture/picture.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/drawing.h"
#include "platform/event_queue.h"
#include "platform/image_view.h"
#include "platform/shortcuts.h"
#include "platform/testing/ui_testing.h"
#include "platform/windows.h"

namespace tavimo {
namespace {

using testing::MouseButton;

class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearEvents();
        window = openBorderlessWindow(PixelRect{0, 0, 320, 240}, "Tavimo");
        ASSERT_NE(window, 0);
    }
    void TearDown() override
    {
        closeAllWindows();
        clearEvents();
    }

    std::vector<Event> events() { return testing::takeQueuedEvents(); }

    WindowId window = 0;
    Canvas canvas{320, 240};
};

TEST_F(UiTest, BorderlessWindowHasTitleAndNoFrame)
{
    const auto state = testing::inspectWindow(window);
    EXPECT_TRUE(state.visible);
    EXPECT_TRUE(state.frameless);
    EXPECT_EQ(state.title, "Tavimo");
    EXPECT_EQ(state.inner.width, 320);
    EXPECT_EQ(state.inner.height, 240);
}

TEST_F(UiTest, ShortcutsTurnPlainKeysIntoCommandsWhateverHasTheFocus)
{
    bindShortcut(window, Key::Return, 98);
    bindShortcut(window, Key::Right, 104);
    bindShortcut(window, Key::PageDown, 101);
    const ControlTargetScope target(window);
    createPushButton(7, PixelRect{0, 0, 80, 24}, "Knopf");
    ASSERT_TRUE(testing::waitUntilActive(window));
    testing::focusControl(window, 7);

    struct Case {
        Key key;
        bool shift;
        bool keypad;
        std::vector<std::int32_t> commands;
    };
    const Case cases[] = {
        {Key::Return, false, false, {98}},    {Key::Return, false, true, {98}},  // keypad Enter
        {Key::Right, false, true, {104}},                                        // keypad arrow with Num Lock off
        {Key::PageDown, false, false, {101}}, {Key::Right, true, false, {}},     // Shift+Right is not the shortcut
    };
    for (const Case& c : cases) {
        testing::pressKey(window, c.key, c.shift, c.keypad);
        std::vector<std::int32_t> got;
        for (const Event& e : events()) {
            EXPECT_EQ(e.kind, EventKind::Command);
            EXPECT_EQ(e.window, window);
            got.push_back(e.number);
        }
        EXPECT_EQ(got, c.commands) << static_cast<int>(c.key) << " shift " << c.shift << " keypad " << c.keypad;
    }
}

TEST_F(UiTest, AnOwnedToolWindowsShortcutsDoNotCollideWithTheOwners)
{
    bindShortcut(window, Key::Return, 98);
    bindShortcut(window, Key::Right, 104);
    const WindowId tool = openToolWindow(window, "Startauswahl", 200, 100);
    bindShortcut(tool, Key::Return, 98);
    ASSERT_TRUE(testing::waitUntilActive(tool));
    testing::pressKey(tool, Key::Return);
    testing::pressKey(tool, Key::Right);
    const auto got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, tool);
    EXPECT_EQ(got[0].number, 98);
}

// Where the window system activates a window before its controls exist (it may, while the
// program waits to see where the keyboard went), the first control that takes the focus still
// has it: Space on the options' first button chooses a folder.
TEST_F(UiTest, TheFirstControlThatTakesTheFocusHasItWhenTheWindowWasActivatedFirst)
{
    const WindowId tool = openToolWindow(window, "Startauswahl", 200, 100);
    ASSERT_TRUE(testing::waitUntilActive(tool));
    {
        const ControlTargetScope target(tool);
        createLabel(1, PixelRect{0, 0, 80, 20}, "nach");
        createPushButton(2, PixelRect{0, 20, 80, 24}, "Wähle Verzeichnis");
        createPushButton(3, PixelRect{0, 50, 80, 24}, "Bildreihenfolge laden");
    }
    EXPECT_EQ(testing::focusedControl(tool), 2);
}

// The dialog's controls go into the dialog while it is built, and the show's window is the
// target again afterwards; a window that closes meanwhile takes nothing more.
TEST_F(UiTest, ControlTargetScopesNestAndAClosedWindowTakesNoControls)
{
    EXPECT_EQ(controlTarget(), 0);
    {
        const ControlTargetScope show(window);
        const WindowId tool = openToolWindow(window, "Startauswahl", 200, 100);
        {
            const ControlTargetScope dialog(tool);
            createLabel(1, PixelRect{0, 0, 80, 20}, "nach");
            EXPECT_TRUE(testing::inspectControl(tool, 1).exists);
            closeWindow(tool);
            EXPECT_EQ(controlTarget(), 0);
            createLabel(2, PixelRect{0, 0, 80, 20}, "nach");
            EXPECT_FALSE(testing::inspectControl(window, 2).exists);
        }
        EXPECT_EQ(controlTarget(), window);
        createLabel(3, PixelRect{0, 0, 80, 20}, "nach");
        EXPECT_TRUE(testing::inspectControl(window, 3).exists);
    }
    EXPECT_EQ(controlTarget(), 0);
}

// A message box or chooser over the options leaves the controls of the windows behind it drawn
// into their windows. A control that became a native window of its own covers its window's
// surface on Wayland, and weston then sent the show no more frames: it stopped painting.
TEST_F(UiTest, DialogsLeaveTheControlsBehindThemWithoutWindowsOfTheirOwn)
{
    createImageView(window, 1, PixelRect{0, 0, 320, 240}, canvas);
    const WindowId options = openToolWindow(window, "Startauswahl", 200, 100);
    {
        const ControlTargetScope target(options);
        createPushButton(2, PixelRect{0, 0, 80, 24}, "Wähle Verzeichnis");
    }
    ASSERT_TRUE(testing::waitUntilActive(options));
    testing::cancelNextDialog();
    dialogs().showMessage("Fehler", "Keine Bilder");
    testing::cancelNextDialog();
    EXPECT_EQ(dialogs().chooseFolder("Bilderverzeichnis", "/"), "");
    EXPECT_FALSE(testing::controlHasOwnWindow(window, 1));
    EXPECT_FALSE(testing::controlHasOwnWindow(options, 2));
}

TEST_F(UiTest, OptionsAreRadioButtonsToScreenReadersAndEachRunFormsOneGroup)
{
    const ControlTargetScope target(window);
    for (std::int32_t number : {1, 2, 3})
        createOption(number, PixelRect{0, 20 * number, 80, 20}, "Option");
    createCheckBox(4, PixelRect{100, 0, 80, 20}, "Kasten");
    for (std::int32_t number : {5, 6})  // a second group after a control of another kind
        createOption(number, PixelRect{100, 20 * number, 80, 20}, "Option");
    createPushButton(7, PixelRect{200, 0, 80, 20}, "Knopf");

    for (std::int32_t number : {1, 2, 3, 5, 6})
        EXPECT_EQ(testing::inspectControl(window, number).accessibleRole, "radio button") << number;
    EXPECT_EQ(testing::inspectControl(window, 4).accessibleRole, "check box");
    EXPECT_EQ(testing::inspectControl(window, 7).accessibleRole, "push button");

    auto checked = [&] {
        std::vector<std::int32_t> numbers;
        for (std::int32_t number : {1, 2, 3, 5, 6})
            if (isChecked(window, number))
                numbers.push_back(number);
        return numbers;
    };
    setChecked(window, 1, true);
    setChecked(window, 5, true);
    EXPECT_TRUE(events().empty());  // selecting by program raises nothing
    EXPECT_EQ(checked(), (std::vector<std::int32_t>{1, 5}));

    testing::clickControl(window, 2);
    const auto got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].number, 2);
    EXPECT_EQ(checked(), (std::vector<std::int32_t>{2, 5}));
    testing::clickControl(window, 2);  // the selected option stays selected
    events();
    setChecked(window, 3, true);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(checked(), (std::vector<std::int32_t>{3, 5}));
    testing::clickControl(window, 6);
    events();
    EXPECT_EQ(checked(), (std::vector<std::int32_t>{3, 6}));
}

TEST_F(UiTest, AHeldKeysRepeatsAreMarkedAndMergeIntoOne)
{
    bindShortcut(window, Key::Right, 104);
    bindShortcut(window, Key::Left, 102);
    ASSERT_TRUE(testing::waitUntilActive(window));
    testing::holdKey(window, Key::Right, 3);
    auto got = events();
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].number, 104);
        EXPECT_EQ(got[i].autoRepeat, i > 0) << i;
    }

    // Queued: a held Right's repeats, a distinct press, a click, a held Left's repeats.
    testing::holdKey(window, Key::Right, 3);
    testing::pressKey(window, Key::Right);
    postEvent(Event{EventKind::Control, window, 200, ClickKind::Left});
    testing::holdKey(window, Key::Left, 2);
    testing::processPending();
    mergeQueuedRepeats(window, 104);
    std::vector<std::pair<std::int32_t, bool>> kept;
    for (const Event& e : events())
        kept.emplace_back(e.number, e.autoRepeat);
    EXPECT_EQ(kept,
              (std::vector<std::pair<std::int32_t, bool>>{
                  {104, false}, {104, true}, {104, false}, {200, false}, {102, false}, {102, true}, {102, true}}));
}

TEST_F(UiTest, ListKeepsOneEntrySelectedAndReportsUserChangesOnly)
{
    const ControlTargetScope target(window);
    createList(5, PixelRect{0, 0, 80, 60});
    for (const char* entry : {"3", "5", "7"})
        addListEntry(window, 5, entry);
    selectListEntry(window, 5, 2);
    EXPECT_TRUE(events().empty());  // a change by the program raises nothing
    EXPECT_EQ(selectedListText(window, 5), "7");

    testing::clickListRow(window, 5, 1);
    EXPECT_FALSE(events().empty());
    EXPECT_EQ(selectedListText(window, 5), "5");
    testing::clickListRow(window, 5, 1, true);  // Ctrl+click on the selected entry
    events();
    EXPECT_EQ(selectedListText(window, 5), "5");
}

TEST_F(UiTest, ClicksOnTheImageViewFollowPressReleaseRules)
{
    createImageView(window, 200, PixelRect{0, 0, 320, 240}, canvas);
    auto clicks = [&] {
        std::vector<ClickKind> kinds;
        for (const Event& e : events())
            if (e.kind == EventKind::Control && e.number == 200)
                kinds.push_back(e.click);
        return kinds;
    };

    testing::mousePress(window, 200, MouseButton::Left);
    EXPECT_EQ(clicks(), std::vector<ClickKind>{ClickKind::Left});  // on press
    testing::mouseRelease(window, 200, MouseButton::Left);
    EXPECT_TRUE(clicks().empty());

    testing::mousePress(window, 200, MouseButton::Right);
    EXPECT_TRUE(clicks().empty());
    testing::mouseRelease(window, 200, MouseButton::Right);
    EXPECT_EQ(clicks(), std::vector<ClickKind>{ClickKind::Right});  // on release

    // A left double click: a left click for the first press, then the double click.
    testing::mousePress(window, 200, MouseButton::Left);
    testing::mouseRelease(window, 200, MouseButton::Left);
    testing::mouseDoubleClick(window, 200, MouseButton::Left);
    EXPECT_EQ(clicks(), (std::vector<ClickKind>{ClickKind::Left, ClickKind::LeftDouble}));

    // A right double click is one right click.
    testing::mousePress(window, 200, MouseButton::Right);
    testing::mouseRelease(window, 200, MouseButton::Right);
    testing::mouseDoubleClick(window, 200, MouseButton::Right);
    EXPECT_EQ(clicks(), std::vector<ClickKind>{ClickKind::Right});
}

// A message box over the options asks for its native handle before it is shown; the show's
// picture stays drawn into the show's own surface all the same. As a surface of its own it
// would cover the show, which some compositors then take for hidden.
TEST_F(UiTest, TheImageViewStaysInItsWindowWhenAWindowOverItGetsANativeHandle)
{
    createImageView(window, 200, PixelRect{0, 0, 320, 240}, canvas);
    const WindowId options = openToolWindow(window, "Startauswahl", 200, 100);
    {
        const ControlTargetScope target(options);
        createPushButton(1, PixelRect{0, 0, 80, 24}, "OK");
    }
    testing::openNativeOwnedWindow(options);
    EXPECT_FALSE(testing::controlHasOwnWindow(window, 200));
    createImageView(window, 201, PixelRect{0, 0, 320, 240}, canvas);  // the next slide's layout
    EXPECT_FALSE(testing::controlHasOwnWindow(window, 201));
}

// Pixels of a window that differ from the canvas, which fills it.
int differingFromCanvas(const testing::WindowPixels& shown, const Canvas& canvas)
{
    if (shown.width != canvas.width() || shown.height != canvas.height())
        return -1;
    int differing = 0;
    for (std::int32_t y = 0; y < shown.height; ++y)
        for (std::int32_t x = 0; x < shown.width; ++x) {
            const Rgb want = canvas.pixel(x, y);
            const std::uint32_t rgb = (std::uint32_t{want.red} << 16) | (std::uint32_t{want.green} << 8) | want.blue;
            differing += shown.rgb[static_cast<std::size_t>(y * shown.width + x)] == rgb ? 0 : 1;
        }
    return differing;
}

TEST_F(UiTest, TheViewShowsTheCanvasAsItIsByCopyingItsRows)
{
    {
        DrawingContext context(canvas);
        context.fillBox(10, 20, 100, 50, Rgb{200, 30, 40});
        context.fillBox(300, 0, 20, 240, Rgb{1, 254, 128});
        context.drawText("Bild 7", 150, 100);
    }
    createImageView(window, 200, PixelRect{0, 0, 320, 240}, canvas);
    ASSERT_TRUE(testing::waitUntilActive(window));  // the window has its backing store
    EXPECT_TRUE(testing::viewCopiesCanvasRows(window, 200));
    EXPECT_EQ(differingFromCanvas(testing::grabWindow(window), canvas), 0);
    EXPECT_EQ(differingFromCanvas(testing::shownPixels(window), canvas), 0);
}

// A countdown tick changes two characters; the window keeps the rest of the slide.
TEST_F(UiTest, ShowingTheCanvasAgainCopiesOnlyWhatWasDrawnMeanwhile)
{
    createImageView(window, 200, PixelRect{0, 0, 320, 240}, canvas);
    ASSERT_TRUE(testing::waitUntilActive(window));
    {
        DrawingContext context(canvas);
        context.fillBox(0, 0, 320, 240, Rgb{200, 30, 40});
    }
    displayCanvas(window, 200, canvas);
    PixelRect painted = testing::viewLastPainted(window, 200);
    EXPECT_EQ(painted.width * painted.height, 320 * 240);

    Picture picture{4, 3, 4, false, {}};
    for (int i = 0; i < 12; ++i)
        picture.pixels.insert(picture.pixels.end(), {std::uint8_t(20 * i), 7, std::uint8_t(255 - i), 0});
    {
        DrawingContext context(canvas);
        context.drawText("07", 250, 200);
        context.drawPicture(picture, 318, 195);  // half of it off the canvas
    }
    displayCanvas(window, 200, canvas);
    painted = testing::viewLastPainted(window, 200);
    EXPECT_EQ(painted.x, 250);
    EXPECT_EQ(painted.y, 195);
    EXPECT_EQ(painted.x + painted.width, 320);
    EXPECT_LT(painted.width * painted.height, 320 * 240 / 10);
    EXPECT_EQ(differingFromCanvas(testing::shownPixels(window), canvas), 0);

    displayCanvas(window, 200, canvas);  // nothing drawn: nothing to copy
    EXPECT_EQ(differingFromCanvas(testing::shownPixels(window), canvas), 0);

    // Another canvas is shown whole, and so is the first again after it.
    Canvas other(320, 240);
    for (const Canvas* shown : {&other, &canvas}) {
        displayCanvas(window, 200, *shown);
        painted = testing::viewLastPainted(window, 200);
        EXPECT_EQ(painted.width * painted.height, 320 * 240);
        EXPECT_EQ(differingFromCanvas(testing::shownPixels(window), *shown), 0);
    }
}

TEST_F(UiTest, CloseRequestBecomesAnEventAndTheWindowStays)
{
    testing::requestClose(window);
    const auto got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, EventKind::CloseRequest);
    EXPECT_EQ(got[0].window, window);
    EXPECT_TRUE(windowExists(window));
}

TEST_F(UiTest, ClosingAWindowDropsItsQueuedEvents)
{
    const WindowId tool = openToolWindow(window, "Startauswahl", 100, 100);
    postEvent(Event{EventKind::Control, tool, 310, ClickKind::None});
    postEvent(Event{EventKind::Command, window, 104, ClickKind::None});
    closeWindow(tool);
    const auto got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, window);
}

TEST_F(UiTest, TimersArePeriodicAndReArmingRestartsThePeriod)
{
    armTimer(window, 2, 60);
    EXPECT_TRUE(testing::timerArmed(window, 2));
    EXPECT_EQ(testing::timerPeriodMs(window, 2), 60);

    int ticks = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ticks < 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const Event& e : events())
            if (e.kind == EventKind::Timer && e.number == 2 && e.window == window)
                ++ticks;
    }
    EXPECT_EQ(ticks, 3);  // fires again and again

    // Re-arming just before it would fire starts the period afresh.
    armTimer(window, 1, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    armTimer(window, 1, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const Event& e : events())
        EXPECT_NE(e.number, 1) << "fired on the old schedule";

    stopTimer(window, 1);
    stopTimer(window, 2);
    EXPECT_FALSE(testing::timerArmed(window, 1));
    EXPECT_FALSE(testing::timerArmed(window, 2));
}

TEST_F(UiTest, WaitEventReturnsPostedEventsInOrderAndRunsTheHookWhenEmpty)
{
    int hookCalls = 0;
    setWaitHook([&] {
        ++hookCalls;
        postEvent(Event{EventKind::Command, window, 99, ClickKind::None});
    });
    postEvent(Event{EventKind::Command, window, 98, ClickKind::None});
    EXPECT_EQ(waitEvent().number, 98);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(waitEvent().number, 99);
    EXPECT_EQ(hookCalls, 1);
    setWaitHook({});
}

}  // namespace
}  // namespace tavimo
