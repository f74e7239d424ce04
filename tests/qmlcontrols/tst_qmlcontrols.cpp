#include "accountsession.h"
#include "areacatalogue.h"
#include "contro.h"
#include "enginebridge.h"
#include "qmlregistration.h"
#include "testenvironment.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQuickTest>

// The controls live in the compiled resources; the QML test files import them from "qrc:/".
class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        TestEnvironment::isolateStandardPaths();
        Contro *contro = Contro::instance();
        contro->engineBridge()->setLocalAddress(QStringLiteral("127.0.0.1"));
        // Nothing listens there: area requests fail at once and stay on this machine.
        contro->areaCatalogue()->setWebApiUrl(QStringLiteral("https://127.0.0.1:9"));
        contro->accountSession()->setClientApiUrl(QStringLiteral("https://127.0.0.1:9"));
        // Every test file gets its own engine; none of them may delete the shared controller.
        QQmlEngine::setObjectOwnership(contro, QQmlEngine::CppOwnership);
        registerQmlTypes();
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qmlcontrols, Setup)

#include "tst_qmlcontrols.moc"
