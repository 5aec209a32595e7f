/*
 * Sorts platform names into protocols and answers the window questions purely from the
 * WindowSystem record passed in, without storing anything. An answer can therefore change during a
 * run, once a Seen field leaves NotYet. Some answers build on others: changing mayAskForKeyboard
 * also changes runsDialogsModal, and changing keepsFullScreenUnderDialogs also changes
 * leftFullScreenOnPurpose.
 */
#include "platform/window_system.h"

namespace tavimo {

Protocol protocolOfPlatform(std::string_view platformName)
{
    // QT_QPA_PLATFORM may also hold a list to try in order ("wayland;xcb"): the first counts.
    if (platformName.starts_with("xcb"))
        return Protocol::X11;
    if (platformName.starts_with("wayland"))
        return Protocol::Wayland;
    // An empty name ends up here too, as does a list such as "offscreen;xcb".
    return Protocol::Other;
}

bool mayAskForKeyboard(const WindowSystem& system)
{
    if (system.protocol != Protocol::X11 || !system.managerHandsOutKeyboard)
        return true;
    // NotYet counts like Yes here, so the first window waits too.
    return system.managerGivesNewWindowsKeyboard == Seen::No;
}

bool runsDialogsModal(const WindowSystem& system)
{
    return mayAskForKeyboard(system);
}

bool keepsFullScreenUnderDialogs(const WindowSystem& system)
{
    // NotYet keeps full screen, which lets the first window opened over it show where the keyboard
    // goes.
    return system.keyboardReachesWindowOverFullScreen != Seen::No;
}

bool watchesKeyboardOverFullScreen(const WindowSystem& system)
{
    return system.protocol != Protocol::Other && system.keyboardReachesWindowOverFullScreen == Seen::NotYet;
}

bool asksServerForKeyboard(const WindowSystem& system)
{
    return system.protocol == Protocol::X11;
}

bool mapsAgainForKeyboard(const WindowSystem& system)
{
    return system.protocol == Protocol::Wayland;
}

bool mapsAgainAtOnce(const WindowSystem& system)
{
    return mapsAgainForKeyboard(system) && system.keyboardComesBackByItself == Seen::No;
}

Covering coveringOf(const WindowSystem& system)
{
    switch (system.protocol) {
    case Protocol::X11: return Covering::FullScreenAtGeometry;
    case Protocol::Wayland: return Covering::FullScreenOnOutput;
    case Protocol::Other: break;
    }
    // Without a default label in the switch, compilers can warn when a new Protocol is not
    // handled.
    return Covering::Geometry;
}

bool waitsForFullScreenAnswer(const WindowSystem& system)
{
    return system.protocol == Protocol::Wayland;
}

bool placesWindowsItself(const WindowSystem& system)
{
    return system.protocol == Protocol::Wayland;
}

bool renewsFullScreenWhenMonitorComes(const WindowSystem& system, bool monitorItLeftCameBack)
{
    return system.protocol == Protocol::Wayland && monitorItLeftCameBack;
}

bool followsMovesByGeometry(const WindowSystem& system)
{
    return system.protocol == Protocol::X11;
}

bool followsMovesByOutput(const WindowSystem& system)
{
    return system.protocol == Protocol::Wayland;
}

bool leftFullScreenOnPurpose(const WindowSystem& system, bool fullScreenForQt)
{
    if (fullScreenForQt)
        return false;
    // On X11 with NotYet or Yes this gives false even though Qt reports no full screen; only No
    // makes it true.
    return system.protocol == Protocol::Wayland || !keepsFullScreenUnderDialogs(system);
}

}  // namespace tavimo
