#include "uitestfixture.h"

#include "systemtrayicon.h"
#include "windowchrome.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

// The frameless window's chrome: where closing sends the window with and without a tray, quitting from the
// keyboard, and moving and resizing through the window system with the window's own code as the fall-back.
class TestWindowChrome : public UiTestFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void closeGoesToTrayOrTaskbar_data();
    void closeGoesToTrayOrTaskbar();
    void trayVanishingWhileHiddenBringsWindowBack();
    void trayBringsBackMinimisedWindowAsItWas_data();
    void trayBringsBackMinimisedWindowAsItWas();
    void titleBarDragAsksWindowSystemFirst();
    void resizeHandlesAskWindowSystemWithTheirEdges_data();
    void resizeHandlesAskWindowSystemWithTheirEdges();
    void ctrlQQuits();

private:
    struct Request {
        QString operation;
        int edges;
    };
    QList<Request> requests;
    bool trayShown = true;
    SystemTrayIcon *tray() const { return qobject_cast<SystemTrayIcon *>(findObject(QStringLiteral("systemTray"))); }
    void setTray(bool available);
};

void TestWindowChrome::initTestCase()
{
    SystemTrayIcon::setAvailabilityProbe([this] { return trayShown; });
    WindowChrome::setObserver([this](const QString &operation, int edges, bool) {
        requests.append({operation, edges});
    });
    QVERIFY2(startService(), qPrintable(lastError()));
    QVERIFY2(loadWindow(), qPrintable(lastError()));
    QVERIFY(tray());
    // The sign-in card of a first start lies over the title bar.
    QVERIFY(QMetaObject::invokeMethod(window(), "closeDialog"));
    QTRY_COMPARE(dialogSource(), QString());
}

void TestWindowChrome::init()
{
    QQuickWindow *w = window();
    w->showNormal();
    QTRY_VERIFY(w->isVisible());
    QTRY_COMPARE(w->windowStates(), Qt::WindowNoState);
    QTRY_COMPARE(w->visibility(), QWindow::Windowed);
    // The panel has its normal margin again before anything is pressed.
    QTRY_COMPARE(findItem(QStringLiteral("contentPanel"))->width(), w->width() - 15.0);
    requests.clear();
}

void TestWindowChrome::cleanupTestCase()
{
    unloadWindow();
    SystemTrayIcon::setAvailabilityProbe({});
    WindowChrome::setObserver({});
}

void TestWindowChrome::setTray(bool available)
{
    trayShown = available;
    tray()->refreshAvailability();
    QCOMPARE(tray()->isAvailable(), available);
}

void TestWindowChrome::closeGoesToTrayOrTaskbar_data()
{
    QTest::addColumn<bool>("trayAvailable");
    QTest::addColumn<bool>("byWindowSystem"); // the compositor's or window manager's close instead of the button
    QTest::newRow("tray, close button") << true << false;
    QTest::newRow("tray, window system close") << true << true;
    QTest::newRow("no tray, close button") << false << false;
    QTest::newRow("no tray, window system close") << false << true;
}

void TestWindowChrome::closeGoesToTrayOrTaskbar()
{
    QFETCH(bool, trayAvailable);
    QFETCH(bool, byWindowSystem);
    setTray(trayAvailable);
    QQuickWindow *w = window();
    QSignalSpy quitting(engine(), &QQmlEngine::quit);

    if (byWindowSystem)
        w->close();
    else
        QVERIFY(click(QStringLiteral("closeButton")));

    if (trayAvailable) {
        // As before: hidden, and the next click on the tray icon shows it again.
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(tray()->property("showOrHide").toBool(), false);
        QVERIFY(QMetaObject::invokeMethod(
            tray(), "onActivated", Q_ARG(QSystemTrayIcon::ActivationReason, QSystemTrayIcon::Trigger)));
        QTRY_VERIFY(w->isVisible());
        // The one after hides it again.
        QVERIFY(QMetaObject::invokeMethod(
            tray(), "onActivated", Q_ARG(QSystemTrayIcon::ActivationReason, QSystemTrayIcon::DoubleClick)));
        QTRY_VERIFY(!w->isVisible());
    } else {
        // Nowhere to hide to: the window stays on the taskbar, minimised, and the taskbar brings it back.
        QTRY_VERIFY(w->windowStates() & Qt::WindowMinimized);
        QVERIFY(w->isVisible());
        w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
        QTRY_COMPARE(w->windowStates(), Qt::WindowNoState);
        QVERIFY(w->isVisible());
        QVERIFY(isShown(findItem(QStringLiteral("titleBar"))));
    }
    QCoreApplication::processEvents();
    QCOMPARE(quitting.count(), 0);
}

void TestWindowChrome::trayVanishingWhileHiddenBringsWindowBack()
{
    setTray(true);
    QQuickWindow *w = window();
    QVERIFY(click(QStringLiteral("closeButton")));
    QTRY_VERIFY(!w->isVisible());

    setTray(false);
    QTRY_VERIFY(w->isVisible());
    QVERIFY(w->windowStates() & Qt::WindowMinimized);
    QCOMPARE(tray()->property("showOrHide").toBool(), false);
}

void TestWindowChrome::trayBringsBackMinimisedWindowAsItWas_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::newRow("normal") << false;
    QTest::newRow("maximized") << true;
}

// Closed while there was no tray, then a tray appears: its click brings the window off the taskbar.
void TestWindowChrome::trayBringsBackMinimisedWindowAsItWas()
{
    QFETCH(bool, maximized);
    QQuickWindow *w = window();
    if (maximized) {
        w->showMaximized();
        QTRY_COMPARE(w->visibility(), QWindow::Maximized);
    }
    setTray(false);
    QVERIFY(click(QStringLiteral("closeButton")));
    QTRY_COMPARE(w->visibility(), QWindow::Minimized);

    setTray(true);
    tray()->setProperty("showOrHide", false);
    QVERIFY(QMetaObject::invokeMethod(
        tray(), "onActivated", Q_ARG(QSystemTrayIcon::ActivationReason, QSystemTrayIcon::Trigger)));
    QTRY_COMPARE(w->visibility(), maximized ? QWindow::Maximized : QWindow::Windowed);
    QVERIFY(w->isVisible());
}

void TestWindowChrome::titleBarDragAsksWindowSystemFirst()
{
    QQuickWindow *w = window();
    w->setGeometry(200, 150, 1280, 815);
    QTRY_COMPARE(w->geometry(), QRect(200, 150, 1280, 815));
    QQuickItem *title = findItem(QStringLiteral("titleDrag"));
    QVERIFY(title);
    const QPoint start = title->mapToScene(QPointF(title->width() / 3, 25)).toPoint();

    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(w, start + QPoint(40, 30));
    // The window followed the pointer, so in window coordinates the pointer is back where it was pressed.
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, start);

    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.constFirst().operation, QStringLiteral("move"));
    // This platform cannot move windows for us, so the window moved itself by the drag.
    QTRY_COMPARE(w->position(), QPoint(240, 180));

    // A maximised window is not dragged at all.
    requests.clear();
    w->showMaximized();
    QTRY_COMPARE(w->visibility(), QWindow::Maximized);
    const QPoint maxStart = title->mapToScene(QPointF(title->width() / 3, 25)).toPoint();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, maxStart);
    QTest::mouseMove(w, maxStart + QPoint(40, 30));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, maxStart + QPoint(40, 30));
    QVERIFY(requests.isEmpty());
}

void TestWindowChrome::resizeHandlesAskWindowSystemWithTheirEdges_data()
{
    QTest::addColumn<QString>("handle");
    QTest::addColumn<int>("edges");
    QTest::newRow("top-left") << QStringLiteral("resizeTopLeft") << int(Qt::TopEdge | Qt::LeftEdge);
    QTest::newRow("top") << QStringLiteral("resizeTop") << int(Qt::TopEdge);
    QTest::newRow("top-right") << QStringLiteral("resizeTopRight") << int(Qt::TopEdge | Qt::RightEdge);
    QTest::newRow("left") << QStringLiteral("resizeLeft") << int(Qt::LeftEdge);
    QTest::newRow("right") << QStringLiteral("resizeRight") << int(Qt::RightEdge);
    QTest::newRow("bottom-left") << QStringLiteral("resizeBottomLeft") << int(Qt::BottomEdge | Qt::LeftEdge);
    QTest::newRow("bottom") << QStringLiteral("resizeBottom") << int(Qt::BottomEdge);
    QTest::newRow("bottom-right") << QStringLiteral("resizeBottomRight") << int(Qt::BottomEdge | Qt::RightEdge);
}

void TestWindowChrome::resizeHandlesAskWindowSystemWithTheirEdges()
{
    QFETCH(QString, handle);
    QFETCH(int, edges);
    QQuickWindow *w = window();
    w->setGeometry(200, 150, 1300, 700);
    QTRY_COMPARE(w->geometry(), QRect(200, 150, 1300, 700));
    QQuickItem *area = findItem(handle);
    QVERIFY(area);
    const QPoint start = area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
    // Inward by more than the window may shrink: whoever resizes keeps to the minimum.
    const QPoint inward((edges & Qt::LeftEdge) ? 300
            : (edges & Qt::RightEdge)          ? -300
                                               : 0,
        (edges & Qt::TopEdge)          ? 300
            : (edges & Qt::BottomEdge) ? -300
                                       : 0);

    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(w, start + inward);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, start + inward);

    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.constFirst().operation, QStringLiteral("resize"));
    QCOMPARE(requests.constFirst().edges, edges);
    QCOMPARE(w->minimumSize(), QSize(1280, 650));
    QVERIFY(w->width() >= 1280 && w->height() >= 650);
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        QTRY_COMPARE(w->width(), 1280);
    if (edges & (Qt::TopEdge | Qt::BottomEdge))
        QTRY_COMPARE(w->height(), 650);
}

void TestWindowChrome::ctrlQQuits()
{
    QSignalSpy quitting(engine(), &QQmlEngine::quit);
    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    QTRY_COMPARE(quitting.count(), 1);
}

QTEST_MAIN(TestWindowChrome)
#include "tst_windowchrome.moc"
