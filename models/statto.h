#pragma once
// Placeholder until the configuration list lands.
#include <QObject>

class Statto : public QObject
{
    Q_OBJECT
public:
    explicit Statto(QObject *parent = nullptr) : QObject(parent) {}
    static Statto *instance();
};
