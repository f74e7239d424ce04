#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>

// Collects every message sent to the Qt logger while it lives, and still passes them on.
class LogCapture
{
public:
    LogCapture()
    {
        current = this;
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        QMutexLocker locker(&mutex);
        return captured;
    }
    // Whether some message contains text.
    bool contains(const QString &text) const
    {
        QMutexLocker locker(&mutex);
        for (const QString &line : captured) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    // Whether some whole message matches pattern.
    bool matches(const QRegularExpression &pattern) const
    {
        QMutexLocker locker(&mutex);
        for (const QString &line : captured) {
            if (pattern.match(line).hasMatch())
                return true;
        }
        return false;
    }
    void clear()
    {
        QMutexLocker locker(&mutex);
        captured.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (current) {
            QMutexLocker locker(&current->mutex);
            current->captured.append(message);
        }
        if (previous)
            previous(type, context, message);
    }

    static inline LogCapture *current = nullptr;
    static inline QtMessageHandler previous = nullptr;
    mutable QMutex mutex;
    QStringList captured;
};
