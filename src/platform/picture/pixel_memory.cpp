#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/picture.h"
#include "platform/picture/fresh_memory.h"

namespace tavimo {

namespace {

using picture::kHugePageBytes;

// Below this, a buffer is an ordinary allocation.
constexpr std::size_t kFreshFrom = std::size_t{64} << 10;

// Whole huge pages cover the buffer, its last one only partly filled, when that wastes at
// most this much; otherwise the part beyond the last whole huge page takes small pages.
constexpr std::size_t kMostWasted = std::size_t{1} << 20;

// How much of a buffer of `bytes` is advised as huge pages.
std::size_t hugePart(std::size_t bytes)
{
    const std::size_t whole = bytes / kHugePageBytes * kHugePageBytes;
    const std::size_t rest = bytes - whole;
    return rest != 0 && kHugePageBytes - rest <= kMostWasted ? whole + kHugePageBytes : whole;
}

}  // namespace

void* allocatePixelMemory(std::size_t bytes)
{
    if (bytes < kFreshFrom)
        return ::operator new(bytes);
    if (bytes > SIZE_MAX / 2)
        throw std::bad_alloc();
    const std::size_t huge = hugePart(bytes);
    void* memory = nullptr;
    if (::posix_memalign(&memory, huge ? kHugePageBytes : 4096, std::max(bytes, huge)) != 0)
        throw std::bad_alloc();
    picture::adviseHugePages(memory, huge);
    picture::prefault(memory, std::max(bytes, huge));
    return memory;
}

void freePixelMemory(void* memory, std::size_t bytes) noexcept
{
    if (bytes < kFreshFrom)
        ::operator delete(memory);
    else
        std::free(memory);
}

}  // namespace tavimo
