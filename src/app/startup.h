#pragma once

namespace tavimo {

// The process entry: brings up the platform, fills the shared records with their defaults,
// runs the show and shuts down. Always returns exit code 0.
int startUp();

// Releases whatever the platform still holds.
void shutDown();

// Start-up steps 1 and 3 to 8 without the platform: defaults, monitors, patterns.
void initialiseSharedState();

}  // namespace tavimo
