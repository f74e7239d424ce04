/*
 * Wraps a QMenu that belongs to a scene item. The item's width and height pass straight to the
 * menu. Once the scene completes the item, its children are walked in declaration order and turned
 * into actions, separators and submenus.
 */
#include "mymenu.h"

#include "myaction.h"

#include <QMenu>

MyMenu::MyMenu(QQuickItem *parent)
    : QQuickItem(parent)
    , menu(new QMenu)
{
    setObjectName(QStringLiteral("MyMenu"));
}

MyMenu::~MyMenu() = default;

int MyMenu::menuWidth() const
{
    return menu->width();
}

int MyMenu::menuHeight() const
{
    return menu->height();
}

void MyMenu::setWidth(int width)
{
    if (width == menu->width())
        return;
    // A fixed width pins both the minimum and the maximum, so the menu keeps this width whatever
    // its entries ask for.
    menu->setFixedWidth(width);
    emit widthChanged();
}

void MyMenu::setHeight(int height)
{
    if (height == menu->height())
        return;
    menu->setFixedHeight(height);
    emit heightChanged();
}

void MyMenu::addSeparator()
{
    menu->addSeparator();
}

void MyMenu::addAction(MyAction *action)
{
    menu->addAction(action);
}

void MyMenu::addMenu(MyMenu *submenu)
{
    // The submenu's QMenu stays held by the submenu item's unique_ptr; this menu only shows it.
    menu->addMenu(submenu->nativeMenu());
}

void MyMenu::componentComplete()
{
    QQuickItem::componentComplete();
    // Entries are recognised by objectName, so the scene declares them as plain children in menu order.
    for (QObject *child : children()) {
        const QString kind = child->objectName();
        if (kind == QLatin1String("MyAction")) {
            // The cast checks the type as well, so an object that is merely named MyAction is
            // skipped.
            if (auto *action = qobject_cast<MyAction *>(child))
                addAction(action);
        } else if (kind == QLatin1String("MySeparator")) {
            addSeparator();
        } else if (kind == QLatin1String("MyMenu")) {
            if (auto *submenu = qobject_cast<MyMenu *>(child))
                addMenu(submenu);
        }
    }
}
