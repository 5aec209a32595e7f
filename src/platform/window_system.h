#pragma once
// What the program knows about the window system it runs on: the protocol, what the window
// manager advertises, and what the window system was seen to do while the program ran. The
// platform's windows ask it named questions instead of testing protocols and atoms where they
// stand, so that what one desktop needs is decided in one place and tested for all of them.
// A desktop is never recognised by its name: only by what it advertises or was seen to do.
// Plain C++, so that the decisions can be tested with a record made up for each desktop.

#include <string_view>

namespace tavimo {

// Offscreen, minimal, VNC and the like need no care at all: nobody else places or focuses.
enum class Protocol { Other, X11, Wayland };

// A fact the program finds out at run time, once.
enum class Seen { NotYet, Yes, No };

struct WindowSystem {
    Protocol protocol = Protocol::Other;

    // Advertised by an X11 window manager in _NET_SUPPORTED: it hands out the keyboard on request
    // (_NET_ACTIVE_WINDOW). Without one the program gives the keyboard to its windows itself.
    bool managerHandsOutKeyboard = false;

    // Whether a window that opens over the program's full-screen window got the keyboard, with
    // or without asking. sway keeps it at the full-screen window.
    Seen keyboardReachesWindowOverFullScreen = Seen::NotYet;

    // Whether an X11 window manager gave a newly mapped window of the program the keyboard by
    // itself, before the program asked. openbox leaves a window opened over a full-screen one
    // without it; i3 gives it, and ends the full screen of the window behind when asked.
    Seen managerGivesNewWindowsKeyboard = Seen::NotYet;

    // Whether, where windows are mapped anew for the keyboard, the keyboard came back to one of
    // the program's windows by itself after a window closed or moved. weston gives it to none.
    Seen keyboardComesBackByItself = Seen::NotYet;
};

// The protocol of the Qt platform plugin of that name ("xcb", "wayland", "wayland-egl", …).
Protocol protocolOfPlatform(std::string_view platformName);

// ---- the questions --------------------------------------------------------------------------

// A window just shown asks for the keyboard at once. Where a window manager hands it out and
// was not seen to leave new windows without it, the program waits for the window manager's own
// choice and asks only where it did not give the keyboard: a request for a window over a full-
// screen one may end that full screen (i3 does).
bool mayAskForKeyboard(const WindowSystem& system);

// Boxes and choosers run as Qt's modal dialogs, which ask for the keyboard as they open. Where
// the program may not ask at once they run as ordinary owned windows, with the input of the
// others held back by the program.
bool runsDialogsModal(const WindowSystem& system);

// The full-screen window stays full screen while the program's own windows are open over it;
// where the keyboard was seen to stay behind, it leaves full screen meanwhile.
bool keepsFullScreenUnderDialogs(const WindowSystem& system);

// Whether the next window over the full-screen one is watched to learn where the keyboard goes.
bool watchesKeyboardOverFullScreen(const WindowSystem& system);

// Where the window system says so, Qt's idea of the keyboard lags behind the X server's.
bool asksServerForKeyboard(const WindowSystem& system);

// A window that the keyboard reached none of the program's windows after is mapped anew: the
// only way to get it from a compositor without an activation protocol (weston).
bool mapsAgainForKeyboard(const WindowSystem& system);

// Where the keyboard was seen not to come back by itself, the window is mapped anew after a
// glance rather than after waiting a second for it.
bool mapsAgainAtOnce(const WindowSystem& system);

// How a window is made to cover a monitor.
enum class Covering {
    Geometry,              // nobody else places windows: the geometry alone
    FullScreenAtGeometry,  // X11: the geometry, then full screen there, through the window manager
    FullScreenOnOutput,    // Wayland: full screen on an output; the compositor places it
};
Covering coveringOf(const WindowSystem& system);

// The answer to leaving full screen comes later and has to be waited for (Wayland), rather than
// being handled in order with the next request (X11).
bool waitsForFullScreenAnswer(const WindowSystem& system);

// The window system places the windows; the program's positions are ignored (Wayland).
bool placesWindowsItself(const WindowSystem& system);

// The full-screen window is asked for full screen on its monitor again when a monitor comes back
// that it had to leave: the compositor may have moved it back there without Qt noticing (KWin on
// Wayland does). Qt 6.4 learns of no such move, so it cannot be seen until later. Any other
// monitor that comes changes nothing.
bool renewsFullScreenWhenMonitorComes(const WindowSystem& system, bool monitorItLeftCameBack);

// How a move of the full-screen window by the window system is noticed: by its geometry (X11,
// where the window knows its place) or by the output Qt says it is on (Wayland).
bool followsMovesByGeometry(const WindowSystem& system);
bool followsMovesByOutput(const WindowSystem& system);

// Whether a window that Qt takes for no longer full screen was taken out of it by the program
// itself. On X11 Qt's record lags behind the window manager's while that moves the window
// (kwin_x11 reports a full-screen window as ordinary while it takes it to a returning monitor);
// there only the program's own reason to leave full screen counts.
bool leftFullScreenOnPurpose(const WindowSystem& system, bool fullScreenForQt);

}  // namespace tavimo
