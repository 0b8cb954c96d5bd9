#include "processend.h"

#include "mydmm.h"
#include "recordingstore.h"
#include "widget.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define MD_FREE_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MD_FREE_AT_EXIT 1
#endif
#endif

void endProcess(Widget &window, int code)
{
    // The closed window leaves the screen now: the hide is queued for the
    // display until events are processed again.
    QCoreApplication::processEvents();
    window.meter()->close();
    // The close only asked the writer to commit; the process must not end
    // under it. Closing the store writes what is queued and waits for it.
    window.recordingStore()->close();
#ifndef MD_FREE_AT_EXIT
    std::fflush(nullptr);
    _exit(code);
#else
    Q_UNUSED(code)
#endif
}
