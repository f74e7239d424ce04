#include "logcapture.h"

#include <QSignalSpy>

namespace
{
LogCapture *active = nullptr;
}

LogCapture::LogCapture()
{
    active = this;
    previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    active = nullptr;
}

int LogCapture::count(const QString &text) const
{
    int found = 0;
    for (const QString &line : lines)
        found += line.contains(text) ? 1 : 0;
    return found;
}

bool LogCapture::waitFor(const QString &text, int timeoutMs)
{
    if (contains(text))
        return true;
    QSignalSpy logged(this, &LogCapture::messageLogged);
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
    active->lines.append(message);
    if (active->previous)
        active->previous(type, context, message);
    emit active->messageLogged(message);
}
