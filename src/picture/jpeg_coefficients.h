#pragma once
// Where a multi-scan (progressive) JPEG keeps the coefficients of the whole picture between its
// scans: tens of megabytes per picture. libjpeg would take them fresh from the system for
// every picture, and the kernel would clear each page of them before libjpeg clears it again;
// here they come from the pixel memory, which keeps large blocks from one picture for the next,
// and are cleared once, row by row, just before libjpeg first uses them.

#include <cstddef>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace tavimo::picture {

class CoefficientMemory {
public:
    CoefficientMemory() = default;
    ~CoefficientMemory() { release(); }
    CoefficientMemory(const CoefficientMemory&) = delete;
    CoefficientMemory& operator=(const CoefficientMemory&) = delete;

    // Takes over the coefficient arrays of a freshly created decompressor. The decompressor's
    // max_memory_to_use caps them; past it the decoding fails with libjpeg's error.
    void install(jpeg_decompress_struct& cinfo);

private:
    static CoefficientMemory& of(j_common_ptr cinfo);
    static jvirt_barray_ptr request(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                    JDIMENSION rows, JDIMENSION maxAccess);
    static void realize(j_common_ptr cinfo);
    static JBLOCKARRAY access(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count,
                              boolean writable);
    static void freePool(j_common_ptr cinfo, int pool);
    void release();

    jvirt_barray_ptr arrays_ = nullptr;  // in libjpeg's image pool
    void* memory_ = nullptr;             // all arrays' blocks
    std::size_t bytes_ = 0;
    void (*libraryRealize_)(j_common_ptr) = nullptr;
    void (*libraryFreePool_)(j_common_ptr, int) = nullptr;
};

}  // namespace tavimo::picture
