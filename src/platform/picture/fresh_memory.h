#pragma once
// Advice to the kernel about fresh buffers (see allocatePixelMemory in platform/picture.h).
// Advice only: where the kernel does not know it, nothing happens and the buffers still work.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace tavimo::picture {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// madvise over the whole 4 KiB pages inside [start, start + bytes).
inline void adviseWholePages(void* start, std::size_t bytes, int advice)
{
    constexpr std::uintptr_t kPage = 4096;
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kPage - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, advice);
}

// Transparent huge pages for the range: a fault brings in 2 MiB instead of 4 KiB.
inline void adviseHugePages(void* start, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    if (bytes >= kHugePageBytes)
        adviseWholePages(start, bytes, MADV_HUGEPAGE);
#endif
}

// Maps the range's pages in one call, instead of one trap into the kernel per page on first
// touch; on virtual machines each such trap is dear.
inline void prefault(void* start, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    adviseWholePages(start, bytes, MADV_POPULATE_WRITE);
#endif
}

}  // namespace tavimo::picture
