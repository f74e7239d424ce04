#pragma once
// Placeholder until the tray and clipboard land.
#include <QQuickItem>

class SystemTrayIcon : public QQuickItem
{
    Q_OBJECT
public:
    explicit SystemTrayIcon(QQuickItem *parent = nullptr) : QQuickItem(parent) {}
};
