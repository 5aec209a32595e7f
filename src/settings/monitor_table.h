#pragma once
// MonitorTable as the desktop has it: read at start-up, each time the options window opens, and
// when the show's monitor has gone away. Monitors may be plugged in and out at any time.

namespace tavimo {

// Reads the attached monitors into MonitorTable, primary first. monitorIndex stays with the
// monitor it chose while that one is attached (at its place and size, or else the one that now
// holds its centre); otherwise it becomes 0, the first monitor left.
void readMonitorTable();

// Whether the chosen monitor is attached now, at the place and size MonitorTable gives.
bool chosenMonitorAttached();

}  // namespace tavimo
