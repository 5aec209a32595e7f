#include "picture/jpeg_coefficients.h"

#include <jerror.h>

#include <cstring>
#include <new>

#include "picture/checked.h"
#include "picture/picture.h"

// One coefficient array as libjpeg asks for it: rows of blocks, of which it accesses at most
// maxAccess rows at a time. libjpeg knows the type by name only.
struct jvirt_barray_control {
    JBLOCKARRAY rows;  // one pointer per row of blocks, once realized
    JDIMENSION rowCount;
    JDIMENSION blocksPerRow;
    JDIMENSION maxAccess;
    JDIMENSION firstUnwritten;  // no row from here on was written yet
    bool preZero;               // unwritten rows read as zero
    jvirt_barray_control* next;
};

namespace tavimo::picture {

// The callbacks below are called by libjpeg and leave by longjmp on any error (ERREXIT): they
// hold no C++ object with a destructor.

void CoefficientMemory::install(jpeg_decompress_struct& cinfo)
{
    cinfo.client_data = this;
    libraryRealize_ = cinfo.mem->realize_virt_arrays;
    libraryFreePool_ = cinfo.mem->free_pool;
    cinfo.mem->request_virt_barray = request;
    cinfo.mem->realize_virt_arrays = realize;
    cinfo.mem->access_virt_barray = access;
    cinfo.mem->free_pool = freePool;
}

CoefficientMemory& CoefficientMemory::of(j_common_ptr cinfo)
{
    return *static_cast<CoefficientMemory*>(cinfo->client_data);
}

jvirt_barray_ptr CoefficientMemory::request(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                            JDIMENSION rows, JDIMENSION maxAccess)
{
    if (pool != JPOOL_IMAGE)
        ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool);
    auto* array =
        static_cast<jvirt_barray_ptr>(cinfo->mem->alloc_small(cinfo, JPOOL_IMAGE, sizeof(jvirt_barray_control)));
    CoefficientMemory& self = of(cinfo);
    *array = {nullptr, rows, blocksPerRow, maxAccess, 0, preZero != FALSE, self.arrays_};
    self.arrays_ = array;
    return array;
}

void CoefficientMemory::realize(j_common_ptr cinfo)
{
    CoefficientMemory& self = of(cinfo);
    self.libraryRealize_(cinfo);  // the sample arrays, which stay libjpeg's
    std::uint64_t total = 0;
    for (jvirt_barray_ptr array = self.arrays_; array; array = array->next) {
        const auto bytes = checkedMultiply(array->rowCount, array->blocksPerRow, sizeof(JBLOCK));
        const auto sum = bytes ? checkedAdd(total, *bytes) : std::nullopt;
        if (!sum)
            ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
        total = *sum;
    }
    if (total == 0 || self.memory_)
        return;
    if (total > static_cast<std::uint64_t>(cinfo->mem->max_memory_to_use))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 11);
    void* memory = nullptr;
    try {
        memory = allocatePixelMemory(static_cast<std::size_t>(total));
    } catch (const std::bad_alloc&) {}
    if (!memory)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 12);
    self.memory_ = memory;
    self.bytes_ = static_cast<std::size_t>(total);
    auto* next = static_cast<JBLOCK*>(memory);
    for (jvirt_barray_ptr array = self.arrays_; array; array = array->next) {
        array->rows = static_cast<JBLOCKARRAY>(
            cinfo->mem->alloc_large(cinfo, JPOOL_IMAGE, std::size_t{array->rowCount} * sizeof(JBLOCKROW)));
        for (JDIMENSION row = 0; row < array->rowCount; ++row, next += array->blocksPerRow)
            array->rows[row] = next;
    }
}

// As libjpeg's own arrays behave: a writer moves the written part on and may not skip rows; a
// reader may look ahead only into an array of zeros.
JBLOCKARRAY CoefficientMemory::access(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count,
                                      boolean writable)
{
    const JDIMENSION end = start + count;
    if (!array->rows || end < start || end > array->rowCount || count > array->maxAccess)
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    if (array->firstUnwritten < end) {
        if (array->firstUnwritten < start && writable)
            ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
        if (!array->preZero && !writable)
            ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
        if (array->preZero)
            for (JDIMENSION row = array->firstUnwritten < start ? start : array->firstUnwritten; row < end; ++row)
                std::memset(array->rows[row], 0, std::size_t{array->blocksPerRow} * sizeof(JBLOCK));
        if (writable)
            array->firstUnwritten = end;
    }
    return array->rows + start;
}

void CoefficientMemory::freePool(j_common_ptr cinfo, int pool)
{
    CoefficientMemory& self = of(cinfo);
    self.libraryFreePool_(cinfo, pool);
    if (pool == JPOOL_IMAGE) {
        self.arrays_ = nullptr;  // freed with the pool
        self.release();
    }
}

void CoefficientMemory::release()
{
    if (memory_)
        freePixelMemory(memory_, bytes_);
    memory_ = nullptr;
    bytes_ = 0;
}

}  // namespace tavimo::picture
