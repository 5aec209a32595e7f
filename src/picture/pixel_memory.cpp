#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "picture/picture.h"

namespace tavimo {

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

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

// madvise over the whole 4 KiB pages from start, which is page-aligned, up to start + bytes.
// Advice only: a kernel that does not know it leaves the buffer as it is.
void adviseWholePages(void* start, std::size_t bytes, int advice)
{
    const std::size_t pages = bytes & ~std::size_t{4095};
    if (pages > 0)
        ::madvise(start, pages, advice);
}

}  // namespace

void* allocatePixelMemory(std::size_t bytes)
{
    if (bytes < kFreshFrom)
        return ::operator new(bytes);
    if (bytes > SIZE_MAX / 2)
        throw std::bad_alloc();
    const std::size_t huge = hugePart(bytes);
    const std::size_t size = std::max(bytes, huge);
    void* memory = nullptr;
    if (::posix_memalign(&memory, huge ? kHugePageBytes : 4096, size) != 0)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (huge > 0)
        adviseWholePages(memory, huge, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    // All pages mapped in one call instead of one trap into the kernel per page on first
    // touch; on virtual machines each such trap is dear.
    adviseWholePages(memory, size, MADV_POPULATE_WRITE);
#endif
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
