#pragma once
// Placeholder until the tray and clipboard land.
#include <QAction>

class MyAction : public QAction
{
    Q_OBJECT
public:
    explicit MyAction(QObject *parent = nullptr) : QAction(parent) {}
};
