/*
 * Advances a 64-bit state by one multiply and add per draw and scrambles the old state into 32
 * bits; drawRandom32() prefers an installed replacement to the program's own generator.
 */
#include "system/random.h"

#include <utility>

#include "system/clock.h"

namespace tavimo {

namespace {

constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;
constexpr std::uint64_t kIncrement = 1442695040888963407ULL;  // any odd constant

RandomDraw& replacementSource()
{
    static RandomDraw source;
    return source;
}

}  // namespace

Random32::Random32(std::uint64_t seed)
{
    next();
    state_ += seed;
    next();
}

std::uint32_t Random32::next()
{
    const std::uint64_t old = state_;
    state_ = old * kMultiplier + kIncrement;
    const auto xorShifted = static_cast<std::uint32_t>(((old >> 18U) ^ old) >> 27U);
    const auto rotation = static_cast<std::uint32_t>(old >> 59U);
    // Rotates right. The mask keeps the left shift in range: for rotation 0 it shifts by 0 instead
    // of 32, which would be undefined.
    return (xorShifted >> rotation) | (xorShifted << ((32U - rotation) & 31U));
}

std::uint32_t drawRandom32()
{
    if (const RandomDraw& replacement = replacementSource())
        return replacement();
    static Random32 programSource(millisecondTick() ^ threadIdentity());
    return programSource.next();
}

void setRandomSource(RandomDraw source)
{
    replacementSource() = std::move(source);
}

}  // namespace tavimo
