#include "allocator.h"

#include <malloc.h>

void tuneAllocator()
{
#ifdef M_MMAP_THRESHOLD
    // glibc refuses an mmap threshold above 32 MB on 64-bit systems.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
#ifdef M_TOP_PAD
    // A thread's own heap (the store's reader makes millions of readings)
    // otherwise grows a page at a time, a system call for every page.
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
#endif
}
