#include "uitestfixture.h"

#include "windowchrome.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The window under a Wayland compositor (run by run-under-weston): it opens, keeps its minimum size, and a drag of
// the title bar or of an edge reaches the window system's move and resize requests, which are the only way a
// Wayland client can be moved or resized.
class TestWayland : public UiTestFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void windowOpensOnWayland();
    void titleBarDragRequestsSystemMove();
    void edgeDragRequestsSystemResize_data();
    void edgeDragRequestsSystemResize();

private:
    struct Request {
        QString operation;
        int edges;
        bool accepted;
    };
    QList<Request> requests;
    void drag(const QString &objectName, const QPointF &itemPoint, const QPoint &by);
};

void TestWayland::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        QFAIL(qPrintable(QStringLiteral("expected the wayland platform, got %1 (run through run-under-weston)")
                             .arg(QGuiApplication::platformName())));
    WindowChrome::setObserver([this](const QString &operation, int edges, bool accepted) {
        requests.append({operation, edges, accepted});
        qInfo() << "window system request" << operation << edges << (accepted ? "accepted" : "declined");
    });
    QVERIFY2(startService(), qPrintable(lastError()));
    QVERIFY2(loadWindow(), qPrintable(lastError()));
    // The sign-in card of a first start lies over the title bar.
    QVERIFY(QMetaObject::invokeMethod(window(), "closeDialog"));
    QTRY_COMPARE(dialogSource(), QString());
}

void TestWayland::cleanupTestCase()
{
    unloadWindow();
    WindowChrome::setObserver({});
}

void TestWayland::init()
{
    requests.clear();
}

void TestWayland::drag(const QString &objectName, const QPointF &itemPoint, const QPoint &by)
{
    QQuickItem *item = findItem(objectName);
    QVERIFY(item);
    const QPoint start = item->mapToScene(itemPoint).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(window(), start + by);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, start + by);
}

void TestWayland::windowOpensOnWayland()
{
    QQuickWindow *w = window();
    QVERIFY(w->isExposed());
    QCOMPARE(w->minimumSize(), QSize(1280, 650));
    QVERIFY(w->width() >= 1280 && w->height() >= 650);
    QVERIFY(isShown(findItem(QStringLiteral("titleBar"))));
}

void TestWayland::titleBarDragRequestsSystemMove()
{
    QQuickItem *title = findItem(QStringLiteral("titleDrag"));
    QVERIFY(title);
    drag(QStringLiteral("titleDrag"), QPointF(title->width() / 3, 25), QPoint(60, 40));
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.constFirst().operation, QStringLiteral("move"));
}

void TestWayland::edgeDragRequestsSystemResize_data()
{
    QTest::addColumn<QString>("handle");
    QTest::addColumn<int>("edges");
    QTest::addColumn<QPoint>("by");
    QTest::newRow("right edge") << QStringLiteral("resizeRight") << int(Qt::RightEdge) << QPoint(80, 0);
    QTest::newRow("bottom-left corner") << QStringLiteral("resizeBottomLeft") << int(Qt::BottomEdge | Qt::LeftEdge)
                                        << QPoint(-40, 40);
}

void TestWayland::edgeDragRequestsSystemResize()
{
    QFETCH(QString, handle);
    QFETCH(int, edges);
    QFETCH(QPoint, by);
    QQuickItem *area = findItem(handle);
    QVERIFY(area);
    drag(handle, QPointF(area->width() / 2, area->height() / 2), by);
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.constFirst().operation, QStringLiteral("resize"));
    QCOMPARE(requests.constFirst().edges, edges);
    QVERIFY(window()->width() >= 1280 && window()->height() >= 650);
}

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
