#include "iconpath.h"

#include <QFileInfo>
#include <QHash>

namespace IconPath
{

QString fromUrl(const QUrl &url)
{
    QString path = url.toLocalFile();
    if (path.isEmpty())
        path = url.toString();
    if (path.startsWith(QLatin1String("qrc")))
        path.remove(0, 3);
    return path;
}

QIcon iconFromUrl(const QUrl &url)
{
    // QIcon keeps a missing file's name and only fails when painted; a missing path should give no icon at all.
    const QString path = fromUrl(url);
    // Resources never change, and the same icon is asked for more than once at start (the window's and the tray's
    // .ico, each a costly decode): one decoded copy serves all. Icons are made on the GUI thread only.
    const bool resource = path.startsWith(QLatin1Char(':'));
    static QHash<QString, QIcon> resources;
    if (resource) {
        const auto known = resources.constFind(path);
        if (known != resources.constEnd())
            return *known;
    }
    if (!QFileInfo::exists(path))
        return QIcon();
    const QIcon icon(path);
    if (resource)
        resources.insert(path, icon);
    return icon;
}

} // namespace IconPath
