#ifndef ALLOCATOR_H
#define ALLOCATOR_H

// Keeps large freed blocks (a long item's table rows and chart store) in
// the process for the next item instead of returning them to the system
// and faulting them in again page by page; the PDF writer's per-page
// compression buffers are reused the same way. Called once, first thing
// in main().
void tuneAllocator();

#endif // ALLOCATOR_H
