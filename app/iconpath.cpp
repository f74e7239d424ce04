#include "iconpath.h"

#include <QFileInfo>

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
    return QFileInfo::exists(path) ? QIcon(path) : QIcon();
}

} // namespace IconPath
