/*
 * Keeps a shared, non-owning list of configuration items, makes new empty items as its own
 * children, and sets every listed item's drop flag at once.
 */
#include "statto.h"

#include "proxyserverinfo.h"

#include <QPointer>

Statto::Statto(QObject *parent)
    : QObject(parent)
{
}

Statto *Statto::instance()
{
    // QPointer turns null when the object is deleted, which is how the check sees it gone.
    static QPointer<Statto> shared;
    if (!shared)
        shared = new Statto();
    return shared;
}

void Statto::addItem(ProxyServerInfo *item)
{
    if (!item)
        return;
    items.append(item);
    // Not owned: forget an item that someone else deletes instead of keeping a dangling pointer.
    connect(item, &QObject::destroyed, this, [this](QObject *gone) { items.removeAll(gone); });
}

QList<QObject *> Statto::getProxyList()
{
    return items;
}

void Statto::addcreateProxyListv2()
{
    emit portItemMade(new ProxyServerInfo(this));
}

void Statto::changeCheckStatus(bool flag)
{
    for (QObject *object : qAsConst(items)) {
        // qobject_cast skips any entry that is not a ProxyServerInfo.
        if (auto *item = qobject_cast<ProxyServerInfo *>(object))
            item->setDrop(flag);
    }
}
