#include "allocator.h"

#include <malloc.h>

void tuneAllocator()
{
#ifdef M_MMAP_THRESHOLD
    // glibc refuses an mmap threshold above 32 MB on 64-bit systems.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
}
