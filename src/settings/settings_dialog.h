#pragma once

#include "platform/ui.h"

namespace tavimo {

// The options window "Startauswahl", owned by showWindow. True when the user ends the program,
// false when the show is to start or resume.
bool runSettingsDialog(WindowId showWindow);

}  // namespace tavimo
