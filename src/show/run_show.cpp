#include "show/run_show.h"

#include <memory>

#include "platform/controls.h"
#include "platform/event_queue.h"
#include "platform/image_view.h"
#include "platform/monitor_colours.h"
#include "platform/screensaver.h"
#include "platform/shortcuts.h"
#include "settings/monitor_table.h"
#include "settings/settings_dialog.h"
#include "show/cell_metrics.h"
#include "state/shared_state.h"
#include "system/clock.h"

namespace tavimo {
namespace {

bool isStep(std::int32_t command)
{
    return command >= kCmdPageUp && command <= kCmdDown;
}

class Show {
public:
    explicit Show(const ShowHooks& hooks) : hooks_(hooks) {}

    void run()
    {
        window_ = openBorderlessWindow(chosenMonitor(), "Tavimo");
        if (window_ == 0)
            return;
        view_ = SlideView{window_, kSlideViewNumber};
        makeCanvasAndView();
        measureCellMetrics(*canvas_);
        bindShortcuts();
        settingsPass();
        eventLoop();
        endShow();
    }

private:
    void bindShortcuts()
    {
        bindShortcut(window_, Key::Return, kCmdReturn);
        bindShortcut(window_, Key::Escape, kCmdEscape);
        bindShortcut(window_, Key::PageUp, kCmdPageUp);
        bindShortcut(window_, Key::PageDown, kCmdPageDown);
        bindShortcut(window_, Key::Left, kCmdLeft);
        bindShortcut(window_, Key::Up, kCmdUp);
        bindShortcut(window_, Key::Right, kCmdRight);
        bindShortcut(window_, Key::Down, kCmdDown);
    }

    void makeCanvasAndView()
    {
        const MonitorRect& monitor = chosenMonitor();
        canvas_ = std::make_unique<Canvas>(monitor.width, monitor.height);
        createImageView(window_, view_.number, PixelRect{0, 0, monitor.width, monitor.height}, *canvas_);
    }

    void settingsPass()
    {
        if (showRunning_) {
            stopTimer(window_, kAdvanceTimer);
            stopTimer(window_, kCountdownTimer);
        }
        showRunning_ = true;
        allowScreenSaver();
        quitRequested_ = hooks_.settingsDialog(window_, [this] { layOutForMonitorLeft(); });
        if (quitRequested_)
            return;
        // The chosen monitor may have gone away while the dialog was open.
        if (!chosenMonitorAttached())
            readMonitorTable();
        showOnChosenMonitor();
    }

    // The window moves onto the chosen monitor with a canvas and view of its size, and the
    // current slide is composed there.
    void showOnChosenMonitor()
    {
        moveWindow(window_, chosenMonitor());
        layOutForChosenMonitor();
        if (imageList.imageCount > 0)
            holdOffScreenSaver();
    }

    // While the options are open the window system may move the show off a monitor that went
    // away (openbox and the Wayland compositors do): its slide is laid out for the first monitor
    // left at once, and the window itself goes there once the options close. The slide stays
    // still meanwhile.
    void layOutForMonitorLeft()
    {
        if (chosenMonitorAttached())
            return;
        readMonitorTable();
        layOutForChosenMonitor();
        stopTimer(window_, kAdvanceTimer);
        stopTimer(window_, kCountdownTimer);
    }

    // A canvas and view of the chosen monitor's size, with the current slide composed on it.
    void layOutForChosenMonitor()
    {
        monitorColours.iccProfile = monitorColourProfile(chosenMonitor());
        // The view shows the canvas, so it goes first.
        destroyControl(window_, view_.number);
        canvas_.reset();
        makeCanvasAndView();
        // A shorter list may have been loaded meanwhile; an empty one leaves the window black.
        if (showPosition_ >= imageList.imageCount)
            showPosition_ = 0;
        if (imageList.imageCount > 0)
            compose();
    }

    // A monitor that comes, or comes back, changes nothing until the user chooses it. When the
    // show's own monitor goes away, the show goes to the first monitor left at once.
    void followMonitors()
    {
        if (chosenMonitorAttached())
            return;
        readMonitorTable();
        showOnChosenMonitor();
    }

    void compose() { slideShownAt_ = hooks_.compose(showPosition_, *canvas_, view_, window_); }

    void stepForward()
    {
        if (imageList.imageCount < 1)
            return;
        ++showPosition_;
        if (showPosition_ > imageList.imageCount - 1)
            showPosition_ = 0;
        compose();
    }

    void stepBack()
    {
        if (imageList.imageCount < 1)
            return;
        --showPosition_;
        if (showPosition_ < 0 || showPosition_ > imageList.imageCount - 1)
            showPosition_ = imageList.imageCount - 1;
        compose();
    }

    void countdownTick()
    {
        DrawingContext context(*canvas_);
        if (!context.isOpen())
            return;
        hooks_.countdown(context, showSettings.intervalSeconds + slideShownAt_ - hooks_.clock());
        context.close();
        displayCanvas(view_.window, view_.number, *canvas_);
    }

    void onCommand(std::int32_t command)
    {
        switch (command) {
        case kCmdReturn: settingsPass(); break;
        case kCmdEscape: quitRequested_ = true; break;
        case kCmdPageDown:
        case kCmdRight:
        case kCmdDown: stepForward(); break;
        case kCmdPageUp:
        case kCmdLeft:
        case kCmdUp: stepBack(); break;
        default: break;
        }
    }

    void onClick(const Event& event)
    {
        if (event.window != view_.window || event.number != view_.number)
            return;
        switch (event.click) {
        case ClickKind::Left: stepForward(); break;
        case ClickKind::Right: stepBack(); break;
        case ClickKind::LeftDouble: settingsPass(); break;
        case ClickKind::None: break;
        }
    }

    void onTimer(std::int32_t number)
    {
        if (number == kAdvanceTimer)
            stepForward();
        else if (number == kCountdownTimer)
            countdownTick();
    }

    void eventLoop()
    {
        while (!quitRequested_) {
            const Event event = waitEvent();
            switch (event.kind) {
            case EventKind::CloseRequest:
                if (event.window == window_)
                    quitRequested_ = true;
                break;
            case EventKind::Command:
                onCommand(event.number);
                // Repeats of a held key that queued up while the slide was composed count as
                // one more step, so the show stops within a slide of the key's release.
                if (isStep(event.number))
                    mergeQueuedRepeats(event.window, event.number);
                break;
            case EventKind::Timer: onTimer(event.number); break;
            case EventKind::Control: onClick(event); break;
            case EventKind::MonitorsChanged: followMonitors(); break;
            }
        }
    }

    void endShow()
    {
        allowScreenSaver();
        closeAllWindows();
        // The last canvas is released with the show, after the view that showed it.
        canvas_.reset();
    }

    const ShowHooks& hooks_;
    WindowId window_ = 0;
    SlideView view_;
    std::unique_ptr<Canvas> canvas_;
    std::int32_t showPosition_ = 0;
    std::int32_t slideShownAt_ = 0;
    bool quitRequested_ = false;
    bool showRunning_ = false;
};

}  // namespace

ShowHooks defaultShowHooks()
{
    return ShowHooks{runSettingsDialog, composeSlide, drawCountdown, localClockSeconds};
}

void runShowWith(const ShowHooks& hooks)
{
    Show show(hooks);
    show.run();
}

void runShow()
{
    runShowWith(defaultShowHooks());
}

}  // namespace tavimo
