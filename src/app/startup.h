#pragma once

namespace tavimo {

// The process entry: brings up the platform, fills the shared records with their defaults,
// runs the show and shuts down. Always returns exit code 0.
int startUp();

// Releases whatever the platform still holds.
void shutDown();

// Readies the shared records for a run: every record back to its defaults with the list empty,
// one row of MonitorTable per monitor the platform lists (the primary first) and the twelve
// ImagePatterns. The platform must be up already: the monitors are asked of the window system.
void initialiseSharedState();

}  // namespace tavimo
