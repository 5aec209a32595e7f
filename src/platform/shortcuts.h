#pragma once
// Keyboard shortcuts of the program's windows.

#include <cstdint>

#include "platform/windows.h"

namespace tavimo {

enum class Key { Return, Escape, PageUp, PageDown, Left, Up, Right, Down };

// Pressing key without Shift, Ctrl or Alt while the window is active posts a Command event
// with the number, whichever control has the focus and before that control sees the key; a
// held key's repeats are marked autoRepeat.
// Return includes the keypad's Enter; the keypad's arrows and pages count as the main ones.
void bindShortcut(WindowId window, Key key, std::int32_t command);

}  // namespace tavimo
