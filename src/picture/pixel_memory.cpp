#include <sys/mman.h>

#include <algorithm>
#include <array>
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

// The bytes actually allocated for a buffer of `bytes`.
std::size_t blockSize(std::size_t bytes)
{
    return std::max(bytes, hugePart(bytes));
}

// madvise over the whole 4 KiB pages from start, which is page-aligned, up to start + bytes.
// Advice only: a kernel that does not know it leaves the buffer as it is.
void adviseWholePages(void* start, std::size_t bytes, int advice)
{
    const std::size_t pages = bytes & ~std::size_t{4095};
    if (pages > 0)
        ::madvise(start, pages, advice);
}

void* freshBlock(std::size_t bytes)
{
    const std::size_t huge = hugePart(bytes);
    const std::size_t size = blockSize(bytes);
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

// Large buffers given back are kept for the next picture instead of going back to the kernel,
// which would clear every page again when the next picture maps them anew: a slide show
// decodes picture after picture of similar sizes, into similar buffers. At most kKeptBytes
// wait here; a request that no kept block suits lets all of them go before it allocates, so
// that keeping never adds to the peak.
constexpr std::size_t kKeptBytes = std::size_t{128} << 20;
constexpr std::size_t kKeptBlocks = 4;

struct Block {
    void* memory = nullptr;
    std::size_t size = 0;
};

class KeptBlocks {
public:
    // A kept block for `bytes` not much larger than needed, or null.
    void* take(std::size_t bytes)
    {
        Block* best = nullptr;
        for (Block& block : kept_)
            if (block.memory && block.size >= bytes && block.size - bytes <= bytes / 4 + kHugePageBytes &&
                (!best || block.size < best->size))
                best = &block;
        if (!best || !remember(lent_, *best))
            return nullptr;
        void* memory = best->memory;
        keptBytes_ -= best->size;
        *best = {};
        return memory;
    }

    // Keeps the block of `bytes` that allocate() gave; false when it is not kept.
    bool keep(void* memory, std::size_t bytes)
    {
        Block block{memory, blockSize(bytes)};
        for (Block& lent : lent_)
            if (lent.memory == memory) {
                block.size = lent.size;  // a kept block lent to a smaller request
                lent = {};
            }
        if (keptBytes_ + block.size > kKeptBytes || !remember(kept_, block))
            return release(block), false;
        keptBytes_ += block.size;
        return true;
    }

    void releaseAll()
    {
        for (Block& block : kept_)
            if (block.memory)
                release(block), block = {};
        keptBytes_ = 0;
    }

private:
    static bool remember(std::array<Block, kKeptBlocks>& table, Block block)
    {
        for (Block& slot : table)
            if (!slot.memory) {
                slot = block;
                return true;
            }
        return false;
    }

    static void release(Block block) { std::free(block.memory); }

    std::array<Block, kKeptBlocks> kept_{};
    std::array<Block, kKeptBlocks> lent_{};  // kept blocks in use, with their real size
    std::size_t keptBytes_ = 0;
};

// Never destroyed: buffers held by other static objects may come back during exit.
KeptBlocks& keptBlocks()
{
    static auto* blocks = new KeptBlocks;
    return *blocks;
}

}  // namespace

void* allocatePixelMemory(std::size_t bytes)
{
    if (bytes < kFreshFrom)
        return ::operator new(bytes);
    if (bytes > SIZE_MAX / 2)
        throw std::bad_alloc();
    if (void* kept = keptBlocks().take(bytes))
        return kept;
    keptBlocks().releaseAll();
    return freshBlock(bytes);
}

void freePixelMemory(void* memory, std::size_t bytes) noexcept
{
    if (bytes < kFreshFrom)
        ::operator delete(memory);
    else if (memory)
        keptBlocks().keep(memory, bytes);
}

}  // namespace tavimo
