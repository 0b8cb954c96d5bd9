#include "allocator.h"

#include <malloc.h>

#include <QByteArray>
#include <QFile>

#include <cstdlib>
#include <unistd.h>

namespace {

// Set across the restart: "=" and the tunables as they were, or "-" when
// there were none.
const char *const RestartMark = "METERDESK_TUNABLES_WERE";
const char *const Tunables = "GLIBC_TUNABLES";

bool sanitizedOrTraced()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    const char *preload = std::getenv("LD_PRELOAD");
    return preload && QByteArray(preload).contains("vgpreload");
}

bool hugePagesOnRequest()
{
    QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return mode.open(QIODevice::ReadOnly) && mode.readAll().contains("[madvise]");
}

} // namespace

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

void restartWithHugePages(char **argv)
{
#ifdef __GLIBC__
    if (const char *were = std::getenv(RestartMark)) {
        // Restarted: what this program starts sees what it was given.
        if (were[0] == '=')
            setenv(Tunables, were + 1, 1);
        else
            unsetenv(Tunables);
        unsetenv(RestartMark);
        return;
    }
    const char *current = std::getenv(Tunables);
    const QByteArray given(current ? current : "");
    if (given.contains("glibc.malloc.hugetlb") || sanitizedOrTraced() || !hugePagesOnRequest())
        return;
    const QByteArray mark = current ? "=" + given : QByteArray("-");
    const QByteArray asked = given.isEmpty() ? QByteArray("glibc.malloc.hugetlb=1") : given + ":glibc.malloc.hugetlb=1";
    setenv(RestartMark, mark.constData(), 1);
    setenv(Tunables, asked.constData(), 1);
    execv("/proc/self/exe", argv);
    // Not restarted: go on as started.
    unsetenv(RestartMark);
    if (current)
        setenv(Tunables, given.constData(), 1);
    else
        unsetenv(Tunables);
#else
    Q_UNUSED(argv)
#endif
}
