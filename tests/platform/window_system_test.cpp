#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window_system.h"

namespace tavimo {
namespace {

TEST(WindowSystem, ProtocolComesFromThePlatformNameOnly)
{
    const std::vector<std::pair<std::string, Protocol>> cases = {
        {"xcb", Protocol::X11},
        {"wayland", Protocol::Wayland},
        {"wayland-egl", Protocol::Wayland},
        {"wayland;xcb", Protocol::Wayland},  // a list of plugins to try: the first counts
        {"xcb;wayland", Protocol::X11},
        {"offscreen", Protocol::Other},
        {"minimal", Protocol::Other},
        {"vnc", Protocol::Other},
        {"", Protocol::Other},
        {"x", Protocol::Other},
    };
    for (const auto& [name, protocol] : cases)
        EXPECT_EQ(protocolOfPlatform(name), protocol) << '"' << name << '"';
}

// Each desktop of the README's table as the program finds it once its first windows have
// opened over the show: what it advertises and what it was seen to do. A change made for one
// desktop shows here what it does to the others.
struct Desktop {
    const char* name;
    WindowSystem system;
    // The answers the program acts on.
    bool mayAskForKeyboard;
    bool runsDialogsModal;
    bool keepsFullScreenUnderDialogs;
    Covering covering;
    bool renewsFullScreenWhenMonitorComes;
    bool mapsAgainForKeyboard;
    bool mapsAgainAtOnce;
};

constexpr Seen kYes = Seen::Yes;
constexpr Seen kNo = Seen::No;

WindowSystem wayland(Seen keyboardOverFullScreen, Seen keyboardComesBack = Seen::Yes)
{
    return WindowSystem{Protocol::Wayland, false, keyboardOverFullScreen, Seen::NotYet, keyboardComesBack};
}

WindowSystem x11(bool handsOutKeyboard, Seen keyboardOverFullScreen, Seen givesNewWindowsKeyboard)
{
    return WindowSystem{Protocol::X11, handsOutKeyboard, keyboardOverFullScreen, givesNewWindowsKeyboard, Seen::NotYet};
}

const std::vector<Desktop> kDesktops = {
    // GNOME Shell and KWin on Wayland give the keyboard to a window over the full-screen one.
    {"GNOME Shell, Wayland", wayland(kYes), true, true, true, Covering::FullScreenOnOutput, true, true, false},
    {"KWin, Wayland", wayland(kYes), true, true, true, Covering::FullScreenOnOutput, true, true, false},
    // weston has no activation protocol and hands the keyboard to none of the program's windows
    // after one closed: a window is mapped again for it, soon once that was seen.
    {"weston", wayland(kYes, kNo), true, true, true, Covering::FullScreenOnOutput, true, true, true},
    // sway keeps the keyboard at the full-screen window: it leaves full screen under dialogs.
    {"sway", wayland(kNo), true, true, false, Covering::FullScreenOnOutput, true, true, false},
    // X11 window managers that give a new window the keyboard by themselves are left to do so,
    // and dialogs open without Qt's request for the keyboard: i3 ends the full screen of the
    // show behind on such a request.
    {"xfwm4", x11(true, kYes, kYes), false, false, true, Covering::FullScreenAtGeometry, false, false, false},
    {"i3", x11(true, kYes, kYes), false, false, true, Covering::FullScreenAtGeometry, false, false, false},
    // Those that leave a window over the full-screen one without the keyboard until asked are
    // asked at once, and Qt's modal dialogs ask for themselves.
    {"GNOME Shell, X11", x11(true, kYes, kNo), true, true, true, Covering::FullScreenAtGeometry, false, false, false},
    {"KWin, X11", x11(true, kYes, kNo), true, true, true, Covering::FullScreenAtGeometry, false, false, false},
    {"openbox", x11(true, kYes, kNo), true, true, true, Covering::FullScreenAtGeometry, false, false, false},
    // Without a window manager the program gives the keyboard itself.
    {"bare X", x11(false, kYes, Seen::NotYet), true, true, true, Covering::FullScreenAtGeometry, false, false, false},
    // sway's X11 window manager keeps the keyboard at the full-screen window, even on request:
    // asking does no harm there.
    {"sway through XWayland", x11(true, kNo, kNo), true, true, false, Covering::FullScreenAtGeometry, false, false,
     false},
};

TEST(WindowSystem, EachDesktopGetsWhatItNeeds)
{
    for (const Desktop& desktop : kDesktops) {
        SCOPED_TRACE(desktop.name);
        const WindowSystem& system = desktop.system;
        EXPECT_EQ(mayAskForKeyboard(system), desktop.mayAskForKeyboard);
        EXPECT_EQ(runsDialogsModal(system), desktop.runsDialogsModal);
        EXPECT_EQ(keepsFullScreenUnderDialogs(system), desktop.keepsFullScreenUnderDialogs);
        EXPECT_EQ(coveringOf(system), desktop.covering);
        // Only the monitor the show had to leave can have taken it back behind Qt's back.
        EXPECT_EQ(renewsFullScreenWhenMonitorComes(system, true), desktop.renewsFullScreenWhenMonitorComes);
        EXPECT_FALSE(renewsFullScreenWhenMonitorComes(system, false));
        EXPECT_EQ(mapsAgainForKeyboard(system), desktop.mapsAgainForKeyboard);
        EXPECT_EQ(mapsAgainAtOnce(system), desktop.mapsAgainAtOnce);
        // Learned once: the next window over the show is watched only while nothing is known.
        EXPECT_FALSE(watchesKeyboardOverFullScreen(system));
        // Exactly one way to notice that the window system moved the show.
        EXPECT_NE(followsMovesByGeometry(system), followsMovesByOutput(system));
        // A show taken out of full screen while the keyboard goes to its dialogs stays out.
        EXPECT_EQ(leftFullScreenOnPurpose(system, false),
                  system.protocol == Protocol::Wayland || !desktop.keepsFullScreenUnderDialogs);
        EXPECT_FALSE(leftFullScreenOnPurpose(system, true));
    }
}

TEST(WindowSystem, BeforeAnythingIsSeen)
{
    // A window manager that hands out the keyboard is first left to give it by itself: asking
    // might end the full screen of the show behind.
    const WindowSystem withManager = x11(true, Seen::NotYet, Seen::NotYet);
    EXPECT_FALSE(mayAskForKeyboard(withManager));
    EXPECT_FALSE(runsDialogsModal(withManager));
    EXPECT_TRUE(keepsFullScreenUnderDialogs(withManager));
    EXPECT_TRUE(watchesKeyboardOverFullScreen(withManager));
    EXPECT_TRUE(watchesKeyboardOverFullScreen(wayland(Seen::NotYet)));
    // Nobody places or focuses windows offscreen: nothing to learn, nothing to wait for.
    const WindowSystem other;
    EXPECT_FALSE(watchesKeyboardOverFullScreen(other));
    EXPECT_TRUE(mayAskForKeyboard(other));
    EXPECT_EQ(coveringOf(other), Covering::Geometry);
    EXPECT_FALSE(placesWindowsItself(other));
    EXPECT_FALSE(waitsForFullScreenAnswer(other));
    EXPECT_FALSE(asksServerForKeyboard(other));
    EXPECT_FALSE(renewsFullScreenWhenMonitorComes(other, true));
}

}  // namespace
}  // namespace tavimo
