#pragma once

#include <cstdint>
#include <functional>

#include "platform/drawing.h"
#include "settings/settings_dialog.h"
#include "show/compose_slide.h"

namespace tavimo {

// The interactive life of the program: the show window, the options window and the slides,
// until the user ends the program.
void runShow();

// What the show calls out to; tests replace pieces.
struct ShowHooks {
    // The options window over the show window; it calls the function given whenever the
    // monitors change while it is open.
    std::function<bool(WindowId, const std::function<void()>&)> settingsDialog;
    std::function<std::int32_t(std::int32_t, Canvas&, const SlideView&, WindowId)> compose;
    std::function<void(DrawingContext&, std::int32_t)> countdown;
    std::function<std::int32_t()> clock;
};

ShowHooks defaultShowHooks();
void runShowWith(const ShowHooks& hooks);

// Commands of the show window's shortcuts. Return and Escape carry the options window's own
// numbers, because while it is open it answers them for the show window too.
inline constexpr std::int32_t kCmdReturn = settings::CmdReturn;
inline constexpr std::int32_t kCmdEscape = settings::CmdEscape;
inline constexpr std::int32_t kCmdPageUp = 100;
inline constexpr std::int32_t kCmdPageDown = 101;
inline constexpr std::int32_t kCmdLeft = 102;
inline constexpr std::int32_t kCmdUp = 103;
inline constexpr std::int32_t kCmdRight = 104;
inline constexpr std::int32_t kCmdDown = 105;

// The number by which SlideView's clicks are reported.
inline constexpr std::int32_t kSlideViewNumber = 200;

}  // namespace tavimo
