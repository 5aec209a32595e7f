#pragma once

#include <cstdint>

namespace tavimo {

// Local wall-clock time in whole seconds since 1970-01-01 00:00:00 local time.
std::int32_t localClockSeconds();

// A millisecond tick count for seeding; any origin.
std::uint32_t millisecondTick();

// A number that tells the calling thread apart from others.
std::uint32_t threadIdentity();

}  // namespace tavimo
