#include "roundimageprovider.h"

#include "iconpath.h"

#include <QImageReader>
#include <QPainter>

RoundImageProvider::RoundImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage RoundImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // The scene encodes the whole URL; what Qt hands over may be partly decoded already.
    const QUrl url(QUrl::fromPercentEncoding(id.toUtf8()));
    QImageReader reader(IconPath::fromUrl(url));
    const QSize original = reader.size();
    if (!original.isValid()) {
        if (size)
            *size = QSize();
        return QImage();
    }
    QSize target = requestedSize;
    if (target.width() <= 0 && target.height() <= 0)
        target = original;
    else if (target.width() <= 0)
        target.setWidth(target.height());
    else if (target.height() <= 0)
        target.setHeight(target.width());
    // Decoded straight at the size that covers the target, as Image's PreserveAspectCrop would show it.
    reader.setScaledSize(original.scaled(target, Qt::KeepAspectRatioByExpanding));
    QImage cover = reader.read();
    // An "@2x" file comes back marked as such; here every pixel counts as one.
    cover.setDevicePixelRatio(1);
    if (cover.isNull()) {
        if (size)
            *size = QSize();
        return QImage();
    }

    QImage round(target, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QBrush brush(cover);
    brush.setTransform(
        QTransform::fromTranslate(-(cover.width() - target.width()) / 2.0, -(cover.height() - target.height()) / 2.0));
    painter.setBrush(brush);
    painter.drawEllipse(QRectF(QPointF(0, 0), QSizeF(target)));
    painter.end();
    if (size)
        *size = round.size();
    return round;
}
