#include "system/stay_responsive.h"

#include <time.h>

#include <cstdint>
#include <utility>

namespace tavimo {
namespace {

// Desktops wait seconds for a ping's answer; a window uncovered meanwhile is repainted within a
// twentieth of a second, and a turn with nothing to do costs microseconds.
constexpr std::int64_t kTurnNanoseconds = 50'000'000;

int depth = 0;
bool inTurn = false;
void (*windowSystemTurn)() = nullptr;
std::int64_t nextTurnAt = 0;
std::function<void()> testTurn;

// Exact to a few milliseconds and read in a few nanoseconds, without a system call.
std::int64_t coarseNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void takeTurn()
{
    inTurn = true;  // whatever the turn lets in must not start another one
    if (testTurn)
        testTurn();
    else if (windowSystemTurn)
        windowSystemTurn();
    inTurn = false;
}

}  // namespace

namespace busy {

void enter(void (*turn)())
{
    if (depth++ == 0) {
        windowSystemTurn = turn;
        nextTurnAt = coarseNanoseconds() + kTurnNanoseconds;
    }
}

void leave()
{
    if (depth > 0 && --depth == 0)
        windowSystemTurn = nullptr;
}

}  // namespace busy

void stayResponsive()
{
    if (depth == 0 || inTurn)
        return;
    if (!testTurn) {
        const std::int64_t now = coarseNanoseconds();
        if (now < nextTurnAt)
            return;
        nextTurnAt = now + kTurnNanoseconds;
    }
    takeTurn();
}

void setBusyTurnForTesting(std::function<void()> turn)
{
    testTurn = std::move(turn);
}

}  // namespace tavimo
