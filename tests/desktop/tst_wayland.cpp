#include "uitestfixture.h"

#include "windowchrome.h"

#include <QGuiApplication>
#include <QProcess>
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
    void realPointerDragsAreHandedToCompositor_data();
    void realPointerDragsAreHandedToCompositor();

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

void TestWayland::realPointerDragsAreHandedToCompositor_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("edges");
    QTest::newRow("title bar") << QStringLiteral("titleDrag") << QStringLiteral("move") << 0;
    QTest::newRow("right edge") << QStringLiteral("resizeRight") << QStringLiteral("resize") << int(Qt::RightEdge);
}

// Synthesised events carry no input serial, so a compositor would refuse to start a move with them; real pointer
// events, sent through weston by xdotool, do. The kiosk shell shows the window at the output's origin, which
// run-under-weston puts at the X screen's origin, so window coordinates are screen coordinates.
void TestWayland::realPointerDragsAreHandedToCompositor()
{
    if (qEnvironmentVariable("ORU_TEST_X_POINTER") != QLatin1String("1"))
        QSKIP("needs weston on X with xdotool (the tst_wayland_pointer test)");
    QFETCH(QString, objectName);
    QFETCH(QString, operation);
    QFETCH(int, edges);
    QQuickItem *item = findItem(objectName);
    QVERIFY(item);
    const QPoint start = item->mapToScene(QPointF(qMin(item->width() / 3, 300.0), item->height() / 2)).toPoint();
    const QPoint end = start + QPoint(operation == QLatin1String("move") ? 50 : -50, 30);
    auto xdotool
        = [](const QStringList &arguments) { return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0; };
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(start.x()), QString::number(start.y())}));
    QTRY_VERIFY(window()->mouseGrabberItem() == nullptr);
    QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(end.x()), QString::number(end.y())}));
    QTRY_VERIFY(!requests.isEmpty());
    QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QCOMPARE(requests.constFirst().operation, operation);
    QCOMPARE(requests.constFirst().edges, edges);
    QVERIFY2(requests.constFirst().accepted, "the compositor was not asked: no input serial to start it with");
}

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
