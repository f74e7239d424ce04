/*
 * Registers the native types and singletons with QML under their module URIs. Most singleton
 * providers hand out the program's shared instances, while WindowChrome is made fresh whenever the
 * engine asks. Statto's provider also wires the port items it makes into the controller's list.
 */
#include "qmlregistration.h"

#include "clipboard.h"
#include "contro.h"
#include "myaction.h"
#include "mymenu.h"
#include "myseparator.h"
#include "portconfigurations.h"
#include "portdraft.h"
#include "proxyserverinfo.h"
#include "statto.h"
#include "systemtrayicon.h"
#include "windowchrome.h"

#include <QQmlEngine>

namespace
{
// The engine takes ownership of what the providers hand out and deletes it at the end of main.
QObject *proxyServerInfoProvider(QQmlEngine *, QJSEngine *)
{
    return ProxyServerInfo::instance();
}
QObject *stattoProvider(QQmlEngine *, QJSEngine *)
{
    // The items it makes join the controller's port items.
    Statto *statto = Statto::instance();
    // UniqueConnection keeps a second call of this provider, for example from another engine, from
    // appending each item twice.
    QObject::connect(statto, &Statto::portItemMade, Contro::instance()->portConfigurations(),
        &PortConfigurations::appendItem, Qt::UniqueConnection);
    return statto;
}
QObject *controProvider(QQmlEngine *, QJSEngine *)
{
    return Contro::instance();
}
QObject *windowChromeProvider(QQmlEngine *, QJSEngine *)
{
    // A new object each time the engine asks, unlike the shared instances above.
    return new WindowChrome;
}
} // namespace

void registerQmlTypes()
{
    qmlRegisterSingletonType<ProxyServerInfo>("Qt.ProxyServerInfo", 1, 0, "ProxyServerInfo", proxyServerInfoProvider);
    qmlRegisterSingletonType<Statto>("Qt.Statto", 1, 0, "Statto", stattoProvider);
    qmlRegisterSingletonType<Contro>("Qt.Contro", 1, 0, "Contro", controProvider);
    // QML may use PortDraft values but not create them; the string is the error reported if a
    // document tries.
    qmlRegisterUncreatableType<PortDraft>(
        "Qt.Contro", 1, 0, "PortDraft", QStringLiteral("Drafts come from Contro.newPortDraft() and portDraftOf()"));
    qmlRegisterType<Clipboard>("Qt.Clipboard", 1, 0, "Clipboard");
    qmlRegisterType<SystemTrayIcon>("LT.utility", 1, 0, "SystemTrayIcon");
    qmlRegisterType<MyMenu>("LT.utility", 1, 0, "MyMenu");
    qmlRegisterType<MyAction>("LT.utility", 1, 0, "MyAction");
    qmlRegisterType<MySeparator>("LT.utility", 1, 0, "MySeparator");
    qmlRegisterSingletonType<WindowChrome>("LT.utility", 1, 0, "WindowChrome", windowChromeProvider);
}
