#include "contro.h"
#include "portmonitor.h"
#include "portstatsmodel.h"
#include "proxyserverinfo.h"

#include <QStringList>

#include <algorithm>

QObject *Contro::portFigures() const
{
    return monitor->model();
}

void Contro::setPortListShown(bool shown)
{
    monitor->setShown(shown);
}

void Contro::testPort(int index, int port)
{
    monitor->testPort(index, port);
}

QString Contro::proxyLines(int index, int form)
{
    static const char *const prefixes[] = {"", "http://", "socks5h://"};
    if (form < 0 || form > 2)
        return QString();
    const QString prefix = QLatin1String(prefixes[form]);
    QStringList lines;
    for (QObject *object : qAsConst(portItems)) {
        const auto *item = qobject_cast<ProxyServerInfo *>(object);
        if (!item || (index >= 0 && item->index() != index) || item->proxyport() <= 0)
            continue;
        const int last = item->proxyport() + std::max(1, item->multiply()) - 1;
        for (int port = item->proxyport(); port <= last && port <= 65535; ++port)
            lines.append(prefix + QStringLiteral("127.0.0.1:") + QString::number(port));
    }
    return lines.join(QLatin1Char('\n'));
}
