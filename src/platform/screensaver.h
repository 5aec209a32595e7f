#pragma once

namespace tavimo {

// Keeps the desktop's screen saver and display blanking away while slides are showing,
// through the session bus's screen saver service; without one, nothing happens.
void holdOffScreenSaver();
// Gives the hold back; harmless when none is held.
void allowScreenSaver();

}  // namespace tavimo
