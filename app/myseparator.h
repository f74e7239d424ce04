#pragma once
// Placeholder until the tray and clipboard land.
#include <QObject>

class MySeparator : public QObject
{
    Q_OBJECT
public:
    explicit MySeparator(QObject *parent = nullptr) : QObject(parent) {}
};
