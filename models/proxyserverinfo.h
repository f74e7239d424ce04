#pragma once
// Placeholder until the configuration item lands.
#include <QObject>

class ProxyServerInfo : public QObject
{
    Q_OBJECT
public:
    explicit ProxyServerInfo(QObject *parent = nullptr) : QObject(parent) {}
    static ProxyServerInfo *instance();
};
