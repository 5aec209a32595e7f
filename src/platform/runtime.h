#pragma once
// Brings up the platform services (windows, events, fonts, images) for the life of the
// object, and owns all that the platform keeps meanwhile: its windows, its event queue, its
// shortcuts. One at a time, created before anything else of the platform is used.
// A display that cannot be reached ends the process inside the constructor, with exit code 0.

#include <memory>

namespace tavimo {

class PlatformSession {
public:
    PlatformSession();
    ~PlatformSession();
    PlatformSession(const PlatformSession&) = delete;
    PlatformSession& operator=(const PlatformSession&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether a display can be reached at all, checked without starting Qt.
bool displayAvailable();

}  // namespace tavimo
