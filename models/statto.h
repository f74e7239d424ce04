#pragma once

#include <QList>
#include <QObject>

class ProxyServerInfo;

// A small list of configuration items for the scene; it does not own its items.
class Statto : public QObject
{
    Q_OBJECT
public:
    explicit Statto(QObject *parent = nullptr);

    // The instance handed to QML as a singleton; made again if the QML engine has deleted it.
    static Statto *instance();

    // Only configuration items may go into the list.
    void addItem(ProxyServerInfo *item);

    Q_INVOKABLE QList<QObject *> getProxyList();
    // Makes an empty configuration item and hands it over with portItemMade.
    Q_INVOKABLE void addcreateProxyListv2();
    Q_INVOKABLE void changeCheckStatus(bool flag);

signals:
    // The item is Statto's child until a receiver (the controller's port items) takes it.
    void portItemMade(ProxyServerInfo *item);

private:
    QList<QObject *> items;
};
