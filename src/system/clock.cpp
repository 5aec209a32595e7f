/*
 * Reduces the system's clocks and the thread's id to plain 32-bit numbers.
 */
#include "system/clock.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

namespace tavimo {

// An hour east of UTC adds 3600, so the reading jumps when daylight saving changes or the system
// clock is set.
std::int32_t localClockSeconds()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is the offset of local time from UTC, daylight saving included.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(now) + local.tm_gmtoff);
}

// Keeps the low 32 bits, wrapping after about 49.7 days.
std::uint32_t millisecondTick()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint32_t threadIdentity()
{
    return static_cast<std::uint32_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

}  // namespace tavimo
