/*
 * Keeps an action's icon URL and the icon decoded from it.
 */
#include "myaction.h"

#include "iconpath.h"

MyAction::MyAction(QObject *parent)
    : QAction(parent)
{
    // MyMenu::componentComplete picks out its entries by this objectName.
    setObjectName(QStringLiteral("MyAction"));
}

void MyAction::setIcon(const QUrl &iconUrl)
{
    if (iconUrl == url)
        return;
    QAction::setIcon(IconPath::iconFromUrl(iconUrl));
    url = iconUrl;
    emit iconChanged();
}
