#pragma once
// The program's source of random numbers: uniformly distributed unsigned 32-bit values.

#include <cstdint>
#include <functional>

namespace tavimo {

// A small generator (PCG32) for a given seed; the same seed gives the same sequence.
class Random32 {
public:
    explicit Random32(std::uint64_t seed);
    std::uint32_t next();

private:
    std::uint64_t state_ = 0;
};

// The next value of the program's source. Unless a test replaced it, that is one generator
// seeded once, at the first draw, from millisecondTick() ^ threadIdentity(), so every run
// gets its own sequence and later draws continue it.
std::uint32_t drawRandom32();

// Lets tests count draws and script the values; an empty function brings the program's
// generator back (still seeded only once per run).
using RandomDraw = std::function<std::uint32_t()>;
void setRandomSource(RandomDraw source);

}  // namespace tavimo
