/*
 * Checks the show loop by running it against scripted hooks and posted events and comparing what
 * it asked to be composed. ShowScript supplies the hooks: a dialog that plays queued answers, a
 * compose step that records position and canvas size, and a clock that tests set by hand. While
 * the show runs, its wait hook feeds it the queued steps, and an Escape once they are used up ends
 * the loop. Tests build the ShowScript first, because its constructor resets the shared state, and
 * then set the image list and settings, queue answers and steps, and call run().
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "platform/event_queue.h"
#include "platform/testing/ui_testing.h"
#include "show/run_show.h"
#include "show_test_support.h"

namespace tavimo {
namespace {

// One call of the compose hook. The canvas size is copied at that moment, because a change of
// monitor gives later slides a canvas of another size.
struct Composed {
    std::int32_t position;
    std::int32_t canvasWidth;
    std::int32_t canvasHeight;
};

// Runs the show with a scripted dialog and scripted events, recording what it composes.
class ShowScript {
public:
    using Step = std::function<void(WindowId)>;

    explicit ShowScript(const std::vector<MonitorRect>& monitors = {MonitorRect{0, 0, 800, 600}})
    {
        testsupport::setUpMonitors(monitors);
        // Events a previous test left in the queue would otherwise reach this show as its first
        // input.
        clearEvents();
        hooks.settingsDialog = [this](WindowId window, const std::function<void()>& monitorsChanged) {
            ++dialogCalls;
            // Kept so that a queued answer can report a monitor change while the dialog still
            // counts as open.
            monitorsChangedInDialog = monitorsChanged;
            timersArmedWhenDialogOpened =
                testing::timerArmed(window, kAdvanceTimer) || testing::timerArmed(window, kCountdownTimer);
            // True means quit, so a dialog without a queued answer ends the show instead of
            // leaving it running.
            if (dialogAnswers.empty())
                return true;
            auto answer = dialogAnswers.front();
            dialogAnswers.pop_front();
            return answer();
        };
        hooks.compose = [this](std::int32_t position, Canvas& canvas, const SlideView& view, WindowId window) {
            composed.push_back({position, canvas.width(), canvas.height()});
            // Arms the timers on every slide while autoAdvance is on, so a test can tell whether
            // the show stopped them again. An interval of 7 seconds is armed as 7000.
            if (showSettings.autoAdvance) {
                armTimer(window, kAdvanceTimer, showSettings.intervalSeconds * 1000);
                armTimer(window, kCountdownTimer, 1000);
            }
            showWindow = window;
            (void)view;
            return shownAt;
        };
        hooks.countdown = [this](DrawingContext&, std::int32_t value) { countdowns.push_back(value); };
        hooks.clock = [this] { return now; };
    }

    // Runs the show to its end. Each time it waits with an empty queue, steps run up to and
    // including the first that posts an event, so the show has dealt with that event before the
    // next step looks at the result.
    void run()
    {
        // Steps that post nothing (checks, clock changes) run back to back, so the loop never
        // blocks on the real timers.
        setWaitHook([this] {
            while (!eventPending() && !steps.empty()) {
                auto step = steps.front();
                steps.pop_front();
                step(showWindow);
            }
            // No steps are left and nothing is pending: Escape ends the loop, so a test need not
            // queue one.
            if (!eventPending())
                postEvent(Event{EventKind::Command, showWindow, kCmdEscape, ClickKind::None});
        });
        runShowWith(hooks);
        // The wait hook captures this script, which is gone by the next test.
        setWaitHook({});
    }

    // Dialog answers: start (with an optional change first) or quit.
    void start(std::function<void()> change = {})
    {
        // False lets the show go on; change runs first, so the show sees the new settings as soon
        // as the dialog returns.
        dialogAnswers.push_back([change] {
            if (change)
                change();
            return false;
        });
    }

    void command(std::int32_t number)
    {
        steps.push_back([number](WindowId w) { postEvent(Event{EventKind::Command, w, number, ClickKind::None}); });
    }
    void click(ClickKind kind)
    {
        steps.push_back([kind](WindowId w) { postEvent(Event{EventKind::Control, w, kSlideViewNumber, kind}); });
    }
    void timer(std::int32_t number)
    {
        steps.push_back([number](WindowId w) { postEvent(Event{EventKind::Timer, w, number, ClickKind::None}); });
    }
    void check(std::function<void(WindowId)> what) { steps.push_back(std::move(what)); }

    std::vector<std::int32_t> positions() const
    {
        std::vector<std::int32_t> result;
        for (const auto& c : composed)
            result.push_back(c.position);
        return result;
    }

    ShowHooks hooks;
    std::deque<std::function<bool()>> dialogAnswers;
    std::function<void()> monitorsChangedInDialog;
    std::deque<Step> steps;
    std::vector<Composed> composed;
    std::vector<std::int32_t> countdowns;
    // Set by the compose hook, so it stays 0 as long as no slide has been composed.
    WindowId showWindow = 0;
    int dialogCalls = 0;
    bool timersArmedWhenDialogOpened = false;
    // Equal to now at the start, so a countdown begins at the full interval.
    std::int32_t shownAt = 1000;
    std::int32_t now = 1000;
};

// From 0 the three Rights give 1, 2 and 0 again; Left wraps back to 2, PageUp and Up go down to 1
// and 0, Down and PageDown up to 1 and 2.
TEST(RunShow, StepsWrapAtBothEnds)
{
    ShowScript show;
    setImageList({"a", "b", "c"});
    show.start();
    for (std::int32_t command : {kCmdRight, kCmdRight, kCmdRight, kCmdLeft, kCmdPageUp, kCmdUp, kCmdDown, kCmdPageDown})
        show.command(command);
    show.command(77);  // not a command of the show
    show.run();
    EXPECT_EQ(show.positions(), (std::vector<std::int32_t>{0, 1, 2, 0, 2, 1, 0, 1, 2}));
}

TEST(RunShow, RepeatsOfAHeldKeyQueuedDuringASlideCountAsOneStep)
{
    ShowScript show;
    setImageList({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m"});
    show.start();
    // While slide 1 is composed, a held Right repeats five times, the user presses Right once
    // more and clicks, and the key repeats three times more; a held Left's repeats come last.
    auto composeSlowly = show.hooks.compose;
    show.hooks.compose = [&](std::int32_t position, Canvas& canvas, const SlideView& view, WindowId w) {
        const std::int32_t shownAt = composeSlowly(position, canvas, view, w);
        // The recording hook has already added this slide, so a count of 2 means slide 1, and the
        // burst is queued just once.
        if (show.composed.size() != 2)
            return shownAt;
        auto repeat = [w](std::int32_t command) {
            postEvent(Event{EventKind::Command, w, command, ClickKind::None, true});
        };
        for (int i = 0; i < 5; ++i)
            repeat(kCmdRight);
        postEvent(Event{EventKind::Command, w, kCmdRight, ClickKind::None});
        postEvent(Event{EventKind::Control, w, kSlideViewNumber, ClickKind::Left});
        for (int i = 0; i < 3; ++i)
            repeat(kCmdRight);
        for (int i = 0; i < 3; ++i)
            repeat(kCmdLeft);
        return shownAt;
    };
    show.command(kCmdRight);
    show.run();
    // The press; the eight Right repeats as one step; the distinct press; the click; Left's
    // first repeat, and the two queued behind it as one more step.
    EXPECT_EQ(show.positions(), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 3, 2}));
}

// With one entry a step either way wraps back to 0 and still composes: the first slide and three
// steps make four.
TEST(RunShow, SingleEntryComposesEntryZeroAgainOnEveryStep)
{
    ShowScript show;
    setImageList({"a"});
    show.start();
    show.command(kCmdRight);
    show.command(kCmdLeft);
    show.timer(kAdvanceTimer);
    show.run();
    EXPECT_EQ(show.positions(), (std::vector<std::int32_t>{0, 0, 0, 0}));
}

// The left click steps to 1, the double click opens the options and composes 1 again on their
// return, and the right click steps back to 0.
TEST(RunShow, ClicksStepAndADoubleClickOpensTheOptionsAtTheAdvancedPosition)
{
    ShowScript show;
    setImageList({"a", "b", "c", "d"});
    show.start();
    show.start();
    // A left double click arrives as a left click, then the double click.
    show.click(ClickKind::Left);
    show.click(ClickKind::LeftDouble);
    show.click(ClickKind::Right);
    show.run();
    EXPECT_EQ(show.dialogCalls, 2);  // the start and the double click
    EXPECT_EQ(show.positions(), (std::vector<std::int32_t>{0, 1, 1, 0}));
}

TEST(RunShow, CountdownTickPassesTheValueUnclampedAndComposesNothing)
{
    ShowScript show;
    setImageList({"a", "b"});
    showSettings.intervalSeconds = 7;
    show.start();
    // Interval 7 counted from 1000: at 1006 one second is left, at 1007 none, and at 1009 the
    // value is -2, handed on as it is.
    for (std::int32_t late : {1000, 1006, 1007, 1009}) {
        show.check([&show, late](WindowId) { show.now = late; });
        show.timer(kCountdownTimer);
    }
    show.run();
    EXPECT_EQ(show.countdowns, (std::vector<std::int32_t>{7, 1, 0, -2}));
    EXPECT_EQ(show.positions(), std::vector<std::int32_t>{0});
}

TEST(RunShow, CountdownTickRepaintsTheView)
{
    ShowScript show;
    setImageList({"a"});
    showSettings.showNames = false;
    int before = -1;
    int after = -1;
    show.start();
    show.check([&](WindowId w) {
        before = testing::viewRefreshes(w, kSlideViewNumber);
        postEvent(Event{EventKind::Timer, w, kCountdownTimer, ClickKind::None});
    });
    // Runs only after the tick has been handled, since the step before it left an event in the
    // queue.
    show.check([&](WindowId w) {
        after = testing::viewRefreshes(w, kSlideViewNumber);
        postEvent(Event{EventKind::Command, w, kCmdEscape, ClickKind::None});
    });
    show.run();
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(show.countdowns.size(), 1u);
}

TEST(RunShow, AdvanceTimerStepsForwardAndTheOptionsStopBothTimers)
{
    ShowScript show;
    setImageList({"a", "b", "c"});
    show.start();
    show.start([] { showSettings.autoAdvance = false; });
    show.timer(kAdvanceTimer);
    show.command(kCmdReturn);
    // Starts as true so that the test fails if the check never runs.
    bool armedAfterwards = true;
    show.check([&](WindowId w) {
        armedAfterwards = testing::timerArmed(w, kAdvanceTimer) || testing::timerArmed(w, kCountdownTimer);
        postEvent(Event{EventKind::Command, w, kCmdEscape, ClickKind::None});
    });
    show.run();
    EXPECT_EQ(show.positions(), (std::vector<std::int32_t>{0, 1, 1}));
    // The dialog hook overwrites this at each opening, so it tells of the second one, after slides
    // had been shown.
    EXPECT_FALSE(show.timersArmedWhenDialogOpened);
    EXPECT_FALSE(armedAfterwards);  // autoAdvance off: no slide armed them again
}

TEST(RunShow, AnotherMonitorRebuildsTheCanvasAtItsSizeBeforeComposing)
{
    ShowScript show({MonitorRect{0, 0, 800, 600}, MonitorRect{800, 0, 1024, 768}});
    setImageList({"a", "b"});
    show.start();
    show.start([] { showSettings.monitorIndex = 1; });
    show.command(kCmdReturn);
    show.run();
    ASSERT_EQ(show.composed.size(), 2u);
    EXPECT_EQ(show.composed[0].canvasWidth, 800);
    EXPECT_EQ(show.composed[0].canvasHeight, 600);
    EXPECT_EQ(show.composed[1].canvasWidth, 1024);
    EXPECT_EQ(show.composed[1].canvasHeight, 768);
}

// Monitors plugged in and out while the show runs on the second of two.
TEST(RunShow, WhenItsMonitorGoesAwayTheShowGoesToTheFirstMonitorLeftAtOnce)
{
    const MonitorRect first{0, 0, 800, 600};
    const MonitorRect second{800, 0, 1024, 768};
    // Makes a step that swaps the attached monitors; the list is captured by value because the
    // step runs later, inside run().
    const auto attach = [](std::vector<MonitorRect> monitors) {
        return [monitors](WindowId) { ASSERT_TRUE(testing::setScreens(monitors)); };
    };
    ShowScript show({first, second});
    setImageList({"a", "b", "c"});
    show.start([] { showSettings.monitorIndex = 1; });
    show.command(kCmdRight);
    show.check(attach({first, second, MonitorRect{1824, 0, 640, 480}}));  // a new one: nothing
    show.check(attach({second}));  // the first unplugged: the show stays where it is
    show.check(attach({first, second}));
    bool armed = false;
    PixelRect placed;
    show.check(attach({first}));  // its own unplugged
    // Looks once the move is done, then steps on to show that the position was kept: 1 is composed
    // again on the first monitor, then 2.
    show.check([&](WindowId w) {
        armed = testing::timerArmed(w, kAdvanceTimer) && testing::timerArmed(w, kCountdownTimer);
        placed = testing::inspectWindow(w).inner;
        postEvent(Event{EventKind::Command, w, kCmdRight, ClickKind::None});
    });
    show.check(attach({first, second}));  // back again: nothing until the user chooses it
    show.run();
    ASSERT_EQ(show.positions(), (std::vector<std::int32_t>{0, 1, 1, 2}));
    EXPECT_EQ(show.composed[1].canvasWidth, 1024);
    EXPECT_EQ(show.composed[2].canvasWidth, 800);
    EXPECT_EQ(show.composed[2].canvasHeight, 600);
    EXPECT_EQ(show.composed[3].canvasWidth, 800);
    EXPECT_EQ(showSettings.monitorIndex, 0);
    EXPECT_EQ(show.dialogCalls, 1);
    EXPECT_TRUE(armed);
    EXPECT_EQ(placed.x, 0);
    EXPECT_EQ(placed.width, 800);
    EXPECT_EQ(placed.height, 600);
    testing::restoreScreens();
}

// With the options open over the show, a monitor that comes changes nothing; when the show's own
// goes, its slide is laid out for the first monitor left at once, and stands still until the
// options close.
TEST(RunShow, BehindTheOptionsTheSlideIsLaidOutForTheMonitorLeftAtOnce)
{
    const MonitorRect first{0, 0, 800, 600};
    const MonitorRect second{800, 0, 1024, 768};
    ShowScript show({first, second});
    setImageList({"a", "b"});
    showSettings.autoAdvance = true;
    show.start([] { showSettings.monitorIndex = 1; });
    std::size_t composedWhenOneCame = 0;
    std::size_t composedWhenItsWent = 0;
    bool armedWhileOpen = true;
    show.start([&] {
        ASSERT_TRUE(testing::setScreens({first, second, MonitorRect{1824, 0, 640, 480}}));
        // The scripted dialog has no loop of its own, so the test makes this call in its place.
        show.monitorsChangedInDialog();
        composedWhenOneCame = show.composed.size();
        ASSERT_TRUE(testing::setScreens({first}));
        show.monitorsChangedInDialog();
        composedWhenItsWent = show.composed.size();
        // Laying the slide out again ran the compose hook, which arms the timers with autoAdvance
        // on, so false here means the show stopped them afterwards.
        armedWhileOpen = testing::timerArmed(show.showWindow, kAdvanceTimer) ||
                         testing::timerArmed(show.showWindow, kCountdownTimer);
    });
    show.command(kCmdReturn);
    show.run();
    EXPECT_EQ(composedWhenOneCame, 1u);
    EXPECT_EQ(composedWhenItsWent, 2u);
    EXPECT_FALSE(armedWhileOpen);
    ASSERT_EQ(show.composed.size(), 3u);
    EXPECT_EQ(show.composed[1].canvasWidth, 800);
    EXPECT_EQ(show.composed[1].canvasHeight, 600);
    EXPECT_EQ(show.composed[2].canvasWidth, 800);
    EXPECT_EQ(showSettings.monitorIndex, 0);
    showSettings.autoAdvance = false;
    testing::restoreScreens();
}

// The options' own loop leaves monitor changes alone; the show takes the monitors as they are
// when the options close.
TEST(RunShow, AMonitorChosenInTheOptionsThatWentMeanwhileGivesTheFirstMonitor)
{
    const MonitorRect first{0, 0, 800, 600};
    const MonitorRect second{800, 0, 1024, 768};
    ShowScript show({first, second});
    setImageList({"a", "b"});
    // The callback is not called here: index 1 is past the end of the one-monitor list the show
    // finds when the dialog returns, so it falls back to 0.
    show.start([] {
        showSettings.monitorIndex = 1;
        ASSERT_TRUE(testing::setScreens({PixelRect{0, 0, 800, 600}}));
    });
    show.run();
    ASSERT_EQ(show.composed.size(), 1u);
    EXPECT_EQ(show.composed[0].canvasWidth, 800);
    EXPECT_EQ(showSettings.monitorIndex, 0);
    EXPECT_EQ(monitorTable.lastMonitor, 0);
    testing::restoreScreens();
}

TEST(RunShow, ShorterListResumesAtZeroAndAnEmptyListComposesNothing)
{
    ShowScript show;
    setImageList({"a", "b", "c", "d", "e"});
    // The three answers are used up in order: at the start, at the first Return and at the second.
    show.start();
    show.start([] { setImageList({"x", "y"}); });
    show.start([] { clearImageList(); });
    show.command(kCmdLeft);
    show.command(kCmdLeft);
    show.command(kCmdReturn);
    show.command(kCmdRight);
    show.command(kCmdReturn);
    show.command(kCmdRight);  // empty list: nothing
    show.click(ClickKind::Left);
    show.run();
    // 0, back to 4, back to 3; the dialog loads two entries: 3 is beyond, so 0; then 1.
    EXPECT_EQ(show.positions(), (std::vector<std::int32_t>{0, 4, 3, 0, 1}));
    EXPECT_EQ(show.dialogCalls, 3);
}

TEST(RunShow, EscapeCloseRequestAndQuitFromTheOptionsEndTheShow)
{
    // Way 0 posts Escape, way 1 a close request; way 2 has no answer queued, so the first dialog
    // quits before a slide is composed.
    for (int way = 0; way < 3; ++way) {
        ShowScript show;
        setImageList({"a"});
        WindowId seen = 0;
        if (way < 2)
            show.start();
        show.check([&, way](WindowId w) {
            seen = w;
            postEvent(Event{way == 0 ? EventKind::Command : EventKind::CloseRequest, w, way == 0 ? kCmdEscape : 0,
                            ClickKind::None});
        });
        show.run();
        SCOPED_TRACE(way);
        EXPECT_EQ(show.dialogCalls, 1);
        EXPECT_EQ(show.positions().size(), way < 2 ? 1u : 0u);
        EXPECT_FALSE(windowExists(show.showWindow));
        if (seen != 0) {
            EXPECT_FALSE(windowExists(seen));
        }
    }
}

}  // namespace
}  // namespace tavimo
