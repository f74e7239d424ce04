/*
 * Qt Test case for the tray icon wrapper, its menu, action and separator types, and the clipboard
 * object. Some tests build objects directly in C++. Others use create, which compiles a QML
 * snippet in the shared engine with the two imports prepended; this needs the types that
 * initTestCase registers. QSignalSpy counts check that setters emit only when a value changes, and
 * the native icon and menu accessors show what the desktop would receive. Data-driven tests take
 * their rows from the matching _data functions.
 */
#include "clipboard.h"
#include "iconpath.h"
#include "myaction.h"
#include "mymenu.h"
#include "myseparator.h"
#include "qmlregistration.h"
#include "systemtrayicon.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <memory>

// The tray icon, its menu classes and the clipboard object, as the scene declares and drives them.
class TestTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void iconPathResolution_data();
    void iconPathResolution();
    void setIconEmitsOnlyOnChange();
    void toolTipAndMenuEmitOnlyOnChange();
    void nativeIconFollowsItemVisibility();
    void activationReasons_data();
    void activationReasons();
    void menuAssemblyFollowsObjectNames();
    void menuWidthIsFixedOnTheNativeMenu();
    void clipboardSetText_data();
    void clipboardSetText();
    // Last: ending the loop marks the thread as quitting for every later event loop.
    void exitHidesIconAndEndsLoop();

private:
    std::unique_ptr<QObject> create(const QByteArray &qml);
    QQmlEngine engine;
};

void TestTray::initTestCase()
{
    // Registration has to come before any create call; initTestCase runs before every other slot.
    registerQmlTypes();
}

std::unique_ptr<QObject> TestTray::create(const QByteArray &qml)
{
    QQmlComponent component(&engine);
    // The empty URL gives the snippet no file name, so errors refer only to its own lines.
    component.setData("import QtQuick 2.12\nimport LT.utility 1.0\n" + qml, QUrl());
    // The pointer owns the root object, so each test's scene is deleted when the test returns.
    std::unique_ptr<QObject> object(component.create());
    // A null result is returned as is; the caller's QVERIFY fails, and the component's errors are
    // already printed.
    if (!object)
        qWarning() << component.errors();
    return object;
}

void TestTray::iconPathResolution_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("loads");

    const QString file = QStringLiteral(TRAY_DATA_DIR "/dot.png");
    // The rows cover resource and local-file URLs, each once with an existing image and once with
    // a missing one.
    QTest::newRow("resource URL") << QUrl(QStringLiteral("qrc:/traytest/dot.png"))
                                  << QStringLiteral(":/traytest/dot.png") << true;
    QTest::newRow("file URL") << QUrl::fromLocalFile(file) << file << true;
    QTest::newRow("missing resource") << QUrl(QStringLiteral("qrc:/traytest/none.png"))
                                      << QStringLiteral(":/traytest/none.png") << false;
    QTest::newRow("missing file") << QUrl::fromLocalFile(QStringLiteral("/nonexistent/tray.png"))
                                  << QStringLiteral("/nonexistent/tray.png") << false;
}

void TestTray::iconPathResolution()
{
    QFETCH(QUrl, url);
    QFETCH(QString, path);
    QFETCH(bool, loads);
    QCOMPARE(IconPath::fromUrl(url), path);

    SystemTrayIcon tray;
    tray.setIcon(url);
    QCOMPARE(tray.icon(), url);
    // A missing image still keeps the URL but leaves the native icon null.
    QCOMPARE(tray.nativeIcon()->icon().isNull(), !loads);
    if (loads)
        QCOMPARE(tray.nativeIcon()->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(65, 100, 246));

    MyAction action;
    action.setIcon(url);
    QCOMPARE(action.iconUrl(), url);
    // QAction's own icon() is called, the native icon, as opposed to the URL checked just above.
    QCOMPARE(action.QAction::icon().isNull(), !loads);
}

void TestTray::setIconEmitsOnlyOnChange()
{
    SystemTrayIcon tray;
    QSignalSpy trayChanged(&tray, &SystemTrayIcon::iconChanged);
    const QUrl dot(QStringLiteral("qrc:/traytest/dot.png"));
    tray.setIcon(dot);
    tray.setIcon(dot);
    QCOMPARE(trayChanged.count(), 1);
    // A different URL counts as a change even though it does not load, so the count reaches 2.
    tray.setIcon(QUrl(QStringLiteral("qrc:/traytest/none.png")));
    QCOMPARE(trayChanged.count(), 2);

    MyAction action;
    QSignalSpy actionChanged(&action, &MyAction::iconChanged);
    action.setIcon(dot);
    action.setIcon(dot);
    QCOMPARE(actionChanged.count(), 1);
}

void TestTray::toolTipAndMenuEmitOnlyOnChange()
{
    SystemTrayIcon tray;
    QSignalSpy tipChanged(&tray, &SystemTrayIcon::toolTipChanged);
    tray.setToolTip(QStringLiteral("Proxy"));
    tray.setToolTip(QStringLiteral("Proxy"));
    QCOMPARE(tipChanged.count(), 1);
    QCOMPARE(tray.toolTip(), QStringLiteral("Proxy"));

    MyMenu menu;
    // The spy watches the tray, since the change being counted belongs to the tray, not the menu.
    QSignalSpy menuChanged(&tray, &SystemTrayIcon::menuChanged);
    tray.setMenu(&menu);
    tray.setMenu(&menu);
    QCOMPARE(menuChanged.count(), 1);
    // The native tray icon shows the menu's native QMenu; setting null detaches it.
    QCOMPARE(tray.nativeIcon()->contextMenu(), menu.nativeMenu());
    tray.setMenu(nullptr);
    QCOMPARE(menuChanged.count(), 2);
    QCOMPARE(tray.nativeIcon()->contextMenu(), nullptr);
}

void TestTray::nativeIconFollowsItemVisibility()
{
    // Declared in a scene the item starts hidden; the scene's visible: true shows the native icon.
    auto tray = create("SystemTrayIcon { visible: true; icon: \"qrc:/traytest/dot.png\" }");
    QVERIFY(tray);
    auto *item = qobject_cast<SystemTrayIcon *>(tray.get());
    QVERIFY(item->nativeIcon()->isVisible());
    item->setVisible(false);
    QVERIFY(!item->nativeIcon()->isVisible());

    // Built in C++ rather than in a scene, the item starts hidden and so does its native icon.
    SystemTrayIcon plain;
    QVERIFY(!plain.isVisible());
    QVERIFY(!plain.nativeIcon()->isVisible());
}

void TestTray::activationReasons_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("triggers");
    // Only Trigger and DoubleClick map to triggered; the other reasons emit nothing.
    QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << 1;
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << 1;
    QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << 0;
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << 0;
    QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << 0;
}

void TestTray::activationReasons()
{
    QFETCH(int, reason);
    QFETCH(int, triggers);
    SystemTrayIcon tray;
    QSignalSpy triggered(&tray, &SystemTrayIcon::triggered);
    // The native icon's own signal, as the desktop would deliver it.
    emit tray.nativeIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(triggered.count(), triggers);
}

void TestTray::menuAssemblyFollowsObjectNames()
{
    // The snippet mixes entries with a separator and a submenu, adds an action whose objectName is
    // changed, and adds a plain Item that claims the name MyAction.
    auto root = create("MyMenu {\n"
                       "  MyAction { text: \"first\" }\n"
                       "  MySeparator {}\n"
                       "  MyAction { text: \"second\" }\n"
                       "  MyMenu { id: sub; MyAction { text: \"inner\" } }\n"
                       "  MyAction { text: \"renamed\"; objectName: \"other\" }\n"
                       "  Item { objectName: \"MyAction\" }\n"
                       "  MyAction { text: \"last\" }\n"
                       "}");
    QVERIFY(root);
    auto *menu = qobject_cast<MyMenu *>(root.get());
    QVERIFY(menu);
    const QList<QAction *> entries = menu->nativeMenu()->actions();
    QStringList shown;
    for (const QAction *entry : entries) {
        // Separators are written as "|", and a submenu as sub[...] with the text of its first
        // entry.
        if (entry->isSeparator())
            shown << QStringLiteral("|");
        else if (entry->menu())
            shown << QStringLiteral("sub[%1]").arg(entry->menu()->actions().value(0)->text());
        else
            shown << entry->text();
    }
    // Declaration order; a renamed action and an item that only claims the name are not entries.
    QCOMPARE(shown,
        QStringList({QStringLiteral("first"), QStringLiteral("|"), QStringLiteral("second"),
            QStringLiteral("sub[inner]"), QStringLiteral("last")}));
}

void TestTray::menuWidthIsFixedOnTheNativeMenu()
{
    MyMenu menu;
    QSignalSpy widthChanged(&menu, &MyMenu::widthChanged);
    menu.setWidth(150);
    // The second identical call must emit nothing; the native menu's equal minimum and maximum fix
    // its width.
    menu.setWidth(150);
    QCOMPARE(widthChanged.count(), 1);
    QCOMPARE(menu.nativeMenu()->minimumWidth(), 150);
    QCOMPARE(menu.nativeMenu()->maximumWidth(), 150);
    QCOMPARE(menu.menuWidth(), 150);
}

void TestTray::exitHidesIconAndEndsLoop()
{
    SystemTrayIcon tray;
    tray.setIcon(QUrl(QStringLiteral("qrc:/traytest/dot.png")));
    tray.setVisible(true);
    QVERIFY(tray.nativeIcon()->isVisible());

    bool hiddenBeforeEnd = false;
    QEventLoop loop;
    // onExit runs from inside the loop through a zero timer, so a running loop exists for it to
    // end; visibility is read right after it returns.
    QTimer::singleShot(0, &tray, [&] {
        tray.onExit();
        hiddenBeforeEnd = !tray.nativeIcon()->isVisible();
    });
    QTimer guard;
    guard.setSingleShot(true);
    // The guard ends the loop with 99 after 10 seconds, so a hang fails the comparison below
    // instead of blocking the run.
    connect(&guard, &QTimer::timeout, &loop, [&] { loop.exit(99); });
    guard.start(10000);
    // Exit code 0 shows the loop was ended by onExit, not by the guard.
    QCOMPARE(loop.exec(), 0);
    QVERIFY(hiddenBeforeEnd);
    QVERIFY(!tray.nativeIcon()->isVisible());
}

void TestTray::clipboardSetText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("link") << QStringLiteral("http://127.0.0.1:9123/extract?index=7");
    QTest::newRow("unicode") << QStringLiteral("代理 – ✓");
    QTest::newRow("empty") << QString();
}

void TestTray::clipboardSetText()
{
    QFETCH(QString, text);
    // The clipboard is seeded with other text first, so the empty row proves setText replaced it.
    QGuiApplication::clipboard()->setText(QStringLiteral("previous"));
    Clipboard clipboard;
    clipboard.setText(text);
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), text);
}

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
