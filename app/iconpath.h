#pragma once

#include <QIcon>
#include <QString>
#include <QUrl>

// The scene hands icons over as URLs ("qrc:/image/x.png" or file URLs); Qt wants ":/image/x.png" or a path.
namespace IconPath
{
QString fromUrl(const QUrl &url);
// An empty icon when the path names no file or resource; the caller reports nothing. Icons of resources are
// decoded once and shared (GUI thread only).
QIcon iconFromUrl(const QUrl &url);
} // namespace IconPath
