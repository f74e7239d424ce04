#pragma once

#include <QQuickImageProvider>

// "image://round/<percent-encoded URL>": the image at that URL (file or qrc) scaled to cover the requested size,
// centred, and cut to a circle with a soft edge. The flags are drawn round this way, once per size, instead of
// through a mask effect per flag, which compiled its own shaders and kept two render targets for every flag shown.
class RoundImageProvider : public QQuickImageProvider
{
public:
    RoundImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
