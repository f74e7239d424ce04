#include "startupwarmup.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <QTest>

#include <future>

// The warm-up work makes Qt objects on its thread before the application object exists (the TLS set-up loads its
// libraries through QLibrary). Here the work makes one and then waits until the application object has been made
// on the main thread, the order that made Qt take the worker for the main thread; Qt checks which thread it is as
// the application object is made, and warns when it is not the main one.
namespace
{

QStringList warningsBeforeTheTests;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warningsBeforeTheTests << message;
}

} // namespace

class TestStartupWarmUp : public QObject
{
    Q_OBJECT

private slots:
    void applicationObjectIsMadeInTheMainThread();
    void defaultWorkLoadsTheTlsLibrary();
};

void TestStartupWarmUp::applicationObjectIsMadeInTheMainThread()
{
    QVERIFY2(warningsBeforeTheTests.isEmpty(), qPrintable(warningsBeforeTheTests.join(QLatin1Char('\n'))));
}

void TestStartupWarmUp::defaultWorkLoadsTheTlsLibrary()
{
    {
        const StartupWarmUp warmUp;
    }
    QVERIFY(QSslSocket::supportsSsl());
}

int main(int argc, char *argv[])
{
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    std::promise<void> applicationMade;
    std::shared_future<void> made = applicationMade.get_future().share();
    std::promise<void> objectMade;
    std::future<void> objectReady = objectMade.get_future();
    int status = 0;
    {
        const StartupWarmUp warmUp([&objectMade, made] {
            QObject onTheWorker;
            objectMade.set_value();
            made.wait();
        });
        objectReady.wait();
        QCoreApplication app(argc, argv);
        applicationMade.set_value();
        qInstallMessageHandler(previous);
        TestStartupWarmUp test;
        status = QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "tst_startupwarmup.moc"
