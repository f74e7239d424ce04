#pragma once

#include <QAction>
#include <QUrl>

// A menu entry whose icon the scene gives as a URL.
class MyAction : public QAction
{
    Q_OBJECT
    Q_PROPERTY(QUrl icon READ iconUrl WRITE setIcon NOTIFY iconChanged)

public:
    explicit MyAction(QObject *parent = nullptr);

    QUrl iconUrl() const { return url; }

signals:
    void iconChanged();

public slots:
    void setIcon(const QUrl &iconUrl);

private:
    QUrl url;
};
