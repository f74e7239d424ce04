#pragma once
// Placeholder until the tray and clipboard land.
#include <QQuickItem>

class MyMenu : public QQuickItem
{
    Q_OBJECT
public:
    explicit MyMenu(QQuickItem *parent = nullptr) : QQuickItem(parent) {}
};
