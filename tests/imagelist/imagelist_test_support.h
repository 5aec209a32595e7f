#pragma once
// Guards for the image list tests: they put the current directory, the shared records and
// the random source back.

#include <cstdint>
#include <string>
#include <vector>

namespace tavimo::testing {

// Restores the current directory, the shared records and the random source on leaving.
class StateGuard {
public:
    StateGuard();
    ~StateGuard();
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

private:
    std::string directory_;
};

// Replaces the random source with one that hands out the given values in turn (then zeros)
// and counts every draw.
class ScriptedRandom {
public:
    explicit ScriptedRandom(std::vector<std::uint32_t> values = {});
    ~ScriptedRandom();
    ScriptedRandom(const ScriptedRandom&) = delete;
    ScriptedRandom& operator=(const ScriptedRandom&) = delete;
    int draws() const { return draws_; }

private:
    std::vector<std::uint32_t> values_;
    int draws_ = 0;
};

// Counts the turns that long work inside busy work takes (see system/stay_responsive.h), taking one at
// every stayResponsive(), and whether the busy cursor showed at each.
class CountedTurns {
public:
    CountedTurns();
    ~CountedTurns();
    CountedTurns(const CountedTurns&) = delete;
    CountedTurns& operator=(const CountedTurns&) = delete;
    int turns = 0;
    int withoutBusyCursor = 0;
};

}  // namespace tavimo::testing
