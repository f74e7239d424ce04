#include "iconpath.h"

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
    return QIcon(fromUrl(url));
}

} // namespace IconPath
