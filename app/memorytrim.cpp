#include "memorytrim.h"

#include <QQuickWindow>
#include <QTimer>

#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void MemoryTrim::configureHeap()
{
#if defined(__GLIBC__)
    // Every thread that allocates would otherwise get an arena of its own (up to eight per core), each keeping
    // the memory it once needed. The window's threads allocate little; per-thread caches take the common case.
    mallopt(M_ARENA_MAX, 2);
    // Large blocks (decoded images, reply bodies, upload buffers) straight from the system and back to it when
    // freed. Left alone, glibc raises this bound after the first such block is freed, and later ones stay in
    // the heap as holes that keep it resident after a sign-in and the port dialog.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

MemoryTrim::MemoryTrim(QObject *parent)
    : QObject(parent)
{
}

void MemoryTrim::afterFirstFrame(QQuickWindow *window)
{
    if (!window)
        return;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(window, &QQuickWindow::frameSwapped, this, [this, connection]() {
        disconnect(*connection);
        trimSoon();
    });
}

void MemoryTrim::after(QObject *sender, const char *signal)
{
    if (sender)
        connect(sender, signal, this, SLOT(trimSoon()));
}

void MemoryTrim::trimSoon()
{
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(0, this, &MemoryTrim::trimNow);
}

void MemoryTrim::trimNow()
{
    pending = false;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
