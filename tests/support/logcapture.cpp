/*
 * Records Qt log messages with their level and category into the one live LogCapture, reached
 * through active, while still passing each on to the handler installed before it and emitting
 * messageLogged. Construction installs the handler and destruction restores the previous one, so
 * captures must end in reverse order of creation. The list is guarded by a mutex because other
 * threads may log.
 */
#include "logcapture.h"

#include <QMutexLocker>
#include <QSignalSpy>

namespace
{
LogCapture *active = nullptr;
}

LogCapture::LogCapture()
{
    active = this;
    // Kept both to forward each message and to be restored by the destructor.
    previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    active = nullptr;
}

QStringList LogCapture::messages() const
{
    QMutexLocker locker(&mutex);
    QStringList texts;
    for (const Entry &entry : lines)
        texts << entry.message;
    return texts;
}

QList<LogCapture::Entry> LogCapture::entries() const
{
    QMutexLocker locker(&mutex);
    return lines;
}

int LogCapture::count(const QString &text) const
{
    QMutexLocker locker(&mutex);
    int found = 0;
    for (const Entry &entry : lines)
        found += entry.message.contains(text) ? 1 : 0;
    return found;
}

int LogCapture::count(const QString &category, const QString &text) const
{
    QMutexLocker locker(&mutex);
    int found = 0;
    for (const Entry &entry : lines)
        found += entry.category == category && entry.message.contains(text) ? 1 : 0;
    return found;
}

void LogCapture::clear()
{
    QMutexLocker locker(&mutex);
    lines.clear();
}

bool LogCapture::waitFor(const QString &text, int timeoutMs)
{
    if (contains(text))
        return true;
    QSignalSpy logged(this, &LogCapture::messageLogged);
    // Each wait starts a full timeout again, so with a steady stream of unrelated messages the
    // total wait can exceed timeoutMs.
    while (logged.wait(timeoutMs)) {
        if (contains(text))
            return true;
    }
    return contains(text);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!active)
        return;
    {
        QMutexLocker locker(&active->mutex);
        // A message without a category is recorded under "default".
        active->lines.append({type, QString::fromLatin1(context.category ? context.category : "default"), message});
    }
    // Forwarded after the lock is released, so the previous handler never runs while the lock is
    // held.
    if (active->previous)
        active->previous(type, context, message);
    emit active->messageLogged(message);
}
