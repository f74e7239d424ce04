#pragma once

#include <QObject>

// Marks a separator among a menu's children; it carries nothing but its objectName.
class MySeparator : public QObject
{
    Q_OBJECT
public:
    explicit MySeparator(QObject *parent = nullptr);
};
