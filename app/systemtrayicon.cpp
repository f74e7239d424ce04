/*
 * Scene item that drives a QSystemTrayIcon. Its setters forward the icon, tooltip and menu to the
 * native icon and emit change signals only on real changes. The item's visibility decides whether
 * the native icon shows, and a three-second timer re-asks whether a tray exists. A static probe
 * can replace that question for tests and is shared by every instance.
 */
#include "systemtrayicon.h"

#include "iconpath.h"
#include "logging.h"
#include "mymenu.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

namespace
{
std::function<bool()> &availabilityProbe()
{
    // One probe for the whole process; while it is empty, QSystemTrayIcon is asked.
    static std::function<bool()> probe;
    return probe;
}
} // namespace

SystemTrayIcon::SystemTrayIcon(QQuickItem *parent)
    : QQuickItem(parent)
    , trayIcon(new QSystemTrayIcon(this))
    , availabilityTimer(new QTimer(this))
{
    // Read once here so that available is right before the first timer tick, three seconds later.
    trayAvailable = availabilityProbe() ? availabilityProbe()() : QSystemTrayIcon::isSystemTrayAvailable();
    availabilityTimer->setInterval(3000);
    connect(availabilityTimer, &QTimer::timeout, this, &SystemTrayIcon::refreshAvailability);
    availabilityTimer->start();
    connect(trayIcon, &QSystemTrayIcon::activated, this, &SystemTrayIcon::onActivated);
    connect(this, &QQuickItem::visibleChanged, this, &SystemTrayIcon::onVisibleChanged);
    // Hidden until the scene says otherwise.
    setVisible(false);
}

int SystemTrayIcon::trayX() const
{
    // Geometry is read afresh on each call, but the properties are declared CONSTANT, so QML
    // bindings do not re-read them.
    return trayIcon->geometry().x();
}

int SystemTrayIcon::trayY() const
{
    return trayIcon->geometry().y();
}

QString SystemTrayIcon::toolTip() const
{
    return trayIcon->toolTip();
}

void SystemTrayIcon::setIcon(const QUrl &url)
{
    if (url == iconUrl)
        return;
    trayIcon->setIcon(IconPath::iconFromUrl(url));
    iconUrl = url;
    emit iconChanged();
}

void SystemTrayIcon::setToolTip(const QString &text)
{
    if (text == toolTipText)
        return;
    trayIcon->setToolTip(text);
    toolTipText = text;
    emit toolTipChanged();
}

void SystemTrayIcon::setMenu(MyMenu *menu)
{
    if (menu == currentMenu)
        return;
    currentMenu = menu;
    // The tray is handed the menu's QMenu, and a null menu clears the context menu.
    trayIcon->setContextMenu(menu ? menu->nativeMenu() : nullptr);
    emit menuChanged();
}

void SystemTrayIcon::onVisibleChanged()
{
    // Some desktops (and Xvfb) offer no tray: the icon then stays invisible, which is worth a line when a
    // user asks where it went.
    if (isVisible() && !QSystemTrayIcon::isSystemTrayAvailable())
        qCDebug(lcTray) << "no system tray on this desktop; the icon stays hidden";
    trayIcon->setVisible(isVisible());
}

void SystemTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A single click (Trigger) and a double click both emit triggered; context and middle clicks
    // do not.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        emit triggered();
}

void SystemTrayIcon::onExit()
{
    qCDebug(lcTray) << "exit chosen from the tray menu";
    // The icon is hidden first so that it leaves the tray before the event loop ends.
    trayIcon->hide();
    QCoreApplication::exit(0);
}

void SystemTrayIcon::refreshAvailability()
{
    const bool available = availabilityProbe() ? availabilityProbe()() : QSystemTrayIcon::isSystemTrayAvailable();
    // Only a change emits availableChanged, so the timer's ticks cost QML nothing while the answer
    // holds.
    if (available == trayAvailable)
        return;
    trayAvailable = available;
    emit availableChanged();
}

void SystemTrayIcon::setAvailabilityProbe(std::function<bool()> probe)
{
    availabilityProbe() = std::move(probe);
}
