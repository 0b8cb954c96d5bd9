#ifndef ALLOCATOR_H
#define ALLOCATOR_H

// Keeps large freed blocks (a long item's table rows and chart store) in
// the process for the next item instead of returning them to the system
// and faulting them in again page by page; the PDF writer's per-page
// compression buffers are reused the same way. Called once, first thing
// in main().
void tuneAllocator();

// Where the system gives transparent huge pages only to memory that asks
// for them ("madvise"), starts the program again, once and before anything
// else, with the C library's allocator asking (GLIBC_TUNABLES is read only
// at start). A restore makes millions of small readings in fresh memory;
// with 4 KB pages the faults were about half its time. The user's own
// tunables are kept, one naming hugetlb is left as it is, and programs
// started later get the environment as it was. Returns when no restart is
// needed or it failed; not done under a sanitizer or valgrind.
void restartWithHugePages(char **argv);

#endif // ALLOCATOR_H
