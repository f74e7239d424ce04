/*
 * Checks the startup behaviour of the Contro controller: its shared instance is what QML sees as
 * the Contro singleton and is replaced once the engine that received it is gone, its port is a
 * number in 9000–9999 that repeated calls return unchanged, setFlowBalance truncates toward zero,
 * and a helper program with a broken root document exits with -1 before its single-instance check.
 * initTestCase runs before every other slot and prepares the paths and QML types they rely on.
 */
#include "contro.h"
#include "qmlregistration.h"
#include "testenvironment.h"

#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sharedInstanceIsTheQmlSingleton();
    void enginePortIsDrawnOnce();
    void flowBalanceIsTruncated_data();
    void flowBalanceIsTruncated();
    void brokenRootDocumentExitsWithMinusOne();
};

void TestStartup::initTestCase()
{
    TestEnvironment::isolateStandardPaths();
    // The singleton test imports Qt.Contro 1.0, which can only resolve after this registration.
    registerQmlTypes();
}

void TestStartup::sharedInstanceIsTheQmlSingleton()
{
    Contro *native = Contro::instance();
    // A second call must give the same pointer, so instance() hands back a kept object rather than
    // building one per call.
    QCOMPARE(Contro::instance(), native);

    QPointer<Contro> handedOut;
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // An empty base URL is allowed here; any load or type error surfaces through errorString()
        // in the check below.
        component.setData("import QtQml 2.15\n"
                          "import Qt.Contro 1.0\n"
                          "QtObject {\n"
                          "    property QtObject controller: Contro\n"
                          "    property string empty: Contro.emptyString\n"
                          "    property string emptyZone: Contro.emptyStringForTimeZone\n"
                          "    property string version: Contro.getShowVersion()\n"
                          "}\n",
            QUrl());
        QScopedPointer<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(root->property("controller").value<QObject *>(), native);
        QCOMPARE(root->property("empty").toString(), QString(""));
        QCOMPARE(root->property("emptyZone").toString(), QString(""));
        QCOMPARE(root->property("version").toString(), QString("1.0.0"));
        // Taken inside the scope so the QPointer goes null when the engine deletes the object at
        // the end of the scope.
        handedOut = native;
    }
    // The engine owned what its provider handed out; the next caller gets a fresh controller.
    QVERIFY(handedOut.isNull());
    // After that deletion instance() must build a new controller rather than return the destroyed
    // one.
    Contro *fresh = Contro::instance();
    QVERIFY(fresh);
    QCOMPARE(Contro::instance(), fresh);
}

void TestStartup::enginePortIsDrawnOnce()
{
    Contro *contro = Contro::instance();
    const QString port = contro->getportNumber();
    bool numeric = false;
    const int value = port.toInt(&numeric);
    QVERIFY(numeric);
    // The round trip rejects text that toInt accepts but that is not the plain number, e.g.
    // "09001" parses to 9001 but "9001" differs from it.
    QCOMPARE(QString::number(value), port);
    QVERIFY2(value >= 9000 && value <= 9999, qPrintable(port));
    // Each call goes through instance() again, so the port must be drawn once per controller, not
    // per call.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(Contro::instance()->getportNumber(), port);
}

void TestStartup::flowBalanceIsTruncated_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("positive fraction") << 12.9 << 12.0;
    // Truncation, not floor: -3.7 gives -3.0, where floor would give -4.0.
    QTest::newRow("negative fraction toward zero") << -3.7 << -3.0;
    QTest::newRow("below one") << 0.99 << 0.0;
    QTest::newRow("whole") << 42.0 << 42.0;
}

void TestStartup::flowBalanceIsTruncated()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    // A controller on the stack, apart from the shared instance, so the setter leaves the shared
    // one untouched.
    Contro contro;
    contro.setFlowBalance(value);
    QCOMPARE(contro.getFlowBalance(), expected);
}

void TestStartup::brokenRootDocumentExitsWithMinusOne()
{
    QProcess program;
    program.start(TestEnvironment::outputDir() + "/startup_brokenroot", QStringList());
    // Up to 30 s; on failure the message is QProcess's error text, e.g. when the program cannot be
    // started.
    QVERIFY2(program.waitForFinished(30000), qPrintable(program.errorString()));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 255); // -1 as a process exit code
    const QByteArray log = program.readAllStandardError();
    QVERIFY2(log.contains("qrc:/main.qml"), log.constData()); // the engine's own diagnostics
    // It left before the single-instance check.
    QVERIFY(!log.contains("APP IS Running"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
