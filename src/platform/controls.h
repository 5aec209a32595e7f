#pragma once
// The controls of a window (push buttons, check boxes, options, lists, labels, frame boxes), each
// known by its number within the window; a user's change of a control posts a Control event
// with that number.

#include <cstdint>
#include <string>

#include "platform/windows.h"

namespace tavimo {

// The window into which create… puts new controls: the one a ControlTargetScope names while it
// lives, 0 outside any or once that window has closed.
WindowId controlTarget();

// Makes window the control target for its life and brings back the one before when it ends.
class ControlTargetScope {
public:
    explicit ControlTargetScope(WindowId window);
    ~ControlTargetScope();
    ControlTargetScope(const ControlTargetScope&) = delete;
    ControlTargetScope& operator=(const ControlTargetScope&) = delete;

private:
    WindowId previous_;
};

// A container with a raised, double-edged frame. Until closeFrameBox, new controls go into its
// inner area: positioned relative to it and clipped to it.
void openFrameBox(std::int32_t number, const PixelRect& rect);
void closeFrameBox();

// Controls, each with the number its events carry. Options created one right after another
// form one group.
void createPushButton(std::int32_t number, const PixelRect& rect, const std::string& text);
void createCheckBox(std::int32_t number, const PixelRect& rect, const std::string& text);
void createOption(std::int32_t number, const PixelRect& rect, const std::string& text);
void createList(std::int32_t number, const PixelRect& rect);
void createLabel(std::int32_t number, const PixelRect& rect, const std::string& text);
void addListEntry(WindowId window, std::int32_t number, const std::string& text);
void setTooltip(WindowId window, std::int32_t number, const std::string& text);
// Destroys a control of any kind, an image view too.
void destroyControl(WindowId window, std::int32_t number);

// Changes by the program; none of them raises an event.
void setChecked(WindowId window, std::int32_t number, bool checked);
void selectListEntry(WindowId window, std::int32_t number, std::int32_t index);
void setEnabled(WindowId window, std::int32_t number, bool enabled);

bool isChecked(WindowId window, std::int32_t number);
// Empty when nothing is selected.
std::string selectedListText(WindowId window, std::int32_t number);

}  // namespace tavimo
