// Placeholder until the options window lands: ends the program at once.
#include "settings/settings_dialog.h"

namespace tavimo {

bool runSettingsDialog(WindowId) { return true; }

}  // namespace tavimo
