#include "accountsession.h"
#include "areacatalogue.h"
#include "contro.h"
#include "enginebridge.h"
#include "localfiles.h"
#include "standinservice.h"
#include "testenvironment.h"

#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The real controller against the real oru-service over HTTPS, trusting the CA the build embeds.
class tst_ServiceController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void signIn_data();
    void signIn();
    void signInFillsTheAccount();
    void rememberedAccountSignsInAgain();
    void signOut();
    void signOutWithoutSession();

    void countryList();
    void statesOfCountry();
    void unknownCountry();

private:
    std::unique_ptr<Contro> newController();
    // Signs in and returns the loginStatus arguments (status, message).
    QList<QVariant> signIn(Contro &controller, const QString &login, const QString &password);

    StandInService service;
    const StandInService::Account demo = StandInService::demoAccount();
    // Name, e-mail and password are all non-ASCII, and the balance has a fraction:
    // signInFillsTheAccount expects getFlowBalance to report 12345.0 for this 12345.9.
    const StandInService::Account intl{
        QStringLiteral("jörg"), QStringLiteral("jörg@oru.local"), QStringLiteral("pässwörd-密码"), 12345.9};
};

void tst_ServiceController::initTestCase()
{
    QVERIFY2(service.start({demo, intl}), qPrintable(service.errorString() + "\n" + service.output()));
}

void tst_ServiceController::init()
{
    // This runs before each test function, ahead of any controller, so every proxyData.json check
    // reads the paths it sets.
    TestEnvironment::isolateStandardPaths();
}

std::unique_ptr<Contro> tst_ServiceController::newController()
{
    auto controller = std::make_unique<Contro>();
    controller->engineBridge()->setLocalAddress(QStringLiteral("127.0.0.1"));
    controller->accountSession()->setClientApiUrl(service.baseUrl());
    controller->areaCatalogue()->setWebApiUrl(service.baseUrl());
    // No engine here: a real one beside the test executable must not start.
    controller->engineBridge()->load(QStringLiteral("/nonexistent/davOvediManger.dll"));
    return controller;
}

QList<QVariant> tst_ServiceController::signIn(Contro &controller, const QString &login, const QString &password)
{
    // The spy is attached before login, so it catches a status signal emitted at any point after
    // the call starts.
    QSignalSpy status(&controller, &Contro::loginStatus);
    controller.login(login, password);
    // On a timeout, or when more than one status signal has arrived by the time wait returns, this
    // gives an empty list, so the caller's size check against 2 fails.
    if (!status.wait(20000) || status.count() != 1)
        return {};
    return status.takeFirst();
}

void tst_ServiceController::signIn_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");

    // Success rows expect an empty message. The two failure rows expect the same text, so a wrong
    // password and an unknown account look alike to the user.
    QTest::newRow("e-mail and password") << demo.email << demo.password << true << "";
    QTest::newRow("non-ASCII password") << intl.email << intl.password << true << "";
    QTest::newRow("wrong password") << demo.email << demo.password + "!" << false << "Incorrect account or password";
    QTest::newRow("unknown account") << "nobody@oru.local" << demo.password << false << "Incorrect account or password";
}

void tst_ServiceController::signIn()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(bool, ok);
    QFETCH(QString, message);

    auto controller = newController();
    const QList<QVariant> status = signIn(*controller, login, password);
    QCOMPARE(status.size(), 2);
    QCOMPARE(status.at(0).toBool(), ok);
    QCOMPARE(status.at(1).toString(), message);
    QCOMPARE(controller->getIsLogin(), ok);
    // The account file must exist exactly when sign-in succeeded. A refused attempt must leave no
    // file behind.
    QCOMPARE(QFile::exists(controller->localFiles()->configDir() + "/proxyData.json"), ok);
}

void tst_ServiceController::signInFillsTheAccount()
{
    auto controller = newController();
    // A successful status is the pair (true, empty QString).
    QCOMPARE(signIn(*controller, intl.email, intl.password), (QList<QVariant>{true, QString()}));
    QCOMPARE(controller->getUserName(), intl.userName);
    QCOMPARE(controller->getEmail(), intl.email);
    QCOMPARE(controller->getPasswordDecode(), intl.password);
    // The encoded form is kept as the service sent it, and the controller's codec turns it back.
    QVERIFY(controller->getPassword() != intl.password);
    QCOMPARE(QString::fromUtf8(
                 controller->accountSession()->passwordCodec().decodePassword(controller->getPassword().toUtf8())),
        intl.password);
    // The balance is given as 12345.9 and expected back as 12345.0, so the fraction must be
    // dropped somewhere along the way.
    QCOMPARE(controller->getFlowBalance(), 12345.0);
    // The recharge link must be the same base URL the controller was given, followed by
    // "/pricing".
    QCOMPARE(controller->getRechargeUrl(), service.baseUrl() + "/pricing");
    QVERIFY(!controller->getcommonContinent().isEmpty());
}

void tst_ServiceController::rememberedAccountSignsInAgain()
{
    {
        // The inner scope destroys this controller before the second one is built. The second one
        // can therefore learn the account only from the file this sign-in writes.
        auto first = newController();
        QCOMPARE(signIn(*first, demo.email, demo.password).value(0).toBool(), true);
    }
    // The next start reads the account file, whose user name is the account's, not the typed e-mail.
    auto second = newController();
    // The file must be read before autoLogin runs, because autoLogin has no arguments and works
    // only from the account already loaded.
    QVERIFY(second->readConfigFromFile());
    QCOMPARE(second->getUserName(), demo.userName);
    QCOMPARE(second->getPasswordDecode(), demo.password);
    QSignalSpy status(second.get(), &Contro::loginStatus);
    second->autoLogin();
    QVERIFY(status.wait(20000));
    QCOMPARE(status.takeFirst(), (QList<QVariant>{true, QString()}));
    QVERIFY(second->getIsLogin());
}

void tst_ServiceController::signOut()
{
    auto controller = newController();
    QCOMPARE(signIn(*controller, demo.email, demo.password).value(0).toBool(), true);
    const QString accountFile = controller->localFiles()->configDir() + "/proxyData.json";
    QVERIFY(QFile::exists(accountFile));

    QSignalSpy signedOut(controller.get(), &Contro::outloginSign);
    controller->outlogin();
    QVERIFY(signedOut.wait(20000));
    // The first sign-out succeeds. The test then expects the signed-in flag to clear and the
    // account file to be removed.
    QCOMPARE(signedOut.takeFirst().value(0).toBool(), true);
    QVERIFY(!controller->getIsLogin());
    QVERIFY(!QFile::exists(accountFile));

    // The service ended that session: signing out with it again is refused.
    controller->outlogin();
    QVERIFY(signedOut.wait(20000));
    // The second signal arrives with false, so a refusal is reported through the same signal, not
    // by silence.
    QCOMPARE(signedOut.takeFirst().value(0).toBool(), false);
}

void tst_ServiceController::signOutWithoutSession()
{
    auto controller = newController();
    QSignalSpy signedOut(controller.get(), &Contro::outloginSign);
    // Even with no sign-in at all, outlogin still emits outloginSign, and the test requires it to
    // carry false.
    controller->outlogin();
    QVERIFY(signedOut.wait(20000));
    QCOMPARE(signedOut.takeFirst().value(0).toBool(), false);
}

void tst_ServiceController::countryList()
{
    auto controller = newController();
    QSignalSpy status(controller.get(), &Contro::getAreaListStatus);
    // With no argument, getAreaList fetches the country list and answers on getAreaListStatus.
    // With a country code it fetches that country's states and answers on getCityListStatus.
    controller->getAreaList();
    QVERIFY(status.wait(20000));
    QCOMPARE(status.takeFirst(), (QList<QVariant>{true, QString()}));
    const QStringList countries = controller->getCountryNameList();
    QVERIFY2(countries.size() > 200, qPrintable(QString::number(countries.size())));
    // Entries read "[code] name". The first is the Random entry, which has nothing after the
    // space.
    QCOMPARE(countries.first(), QStringLiteral("[Random] "));
    QVERIFY(countries.contains(QStringLiteral("[US] United States")));
    QVERIFY(countries.contains(QStringLiteral("[DE] Germany")));
    // A set built from the list has the same size as the list, so no country appears twice.
    QCOMPARE(QSet<QString>(countries.begin(), countries.end()).size(), countries.size());
}

void tst_ServiceController::statesOfCountry()
{
    auto controller = newController();
    QSignalSpy status(controller.get(), &Contro::getCityListStatus);
    controller->getAreaList(QStringLiteral("US"));
    QVERIFY(status.wait(20000));
    QCOMPARE(status.takeFirst(), (QList<QVariant>{true, QString()}));
    // Each key is a state name, and each value is a QStringList of cities that begins with
    // "Random".
    const QVariantMap states = controller->getStateCityMap();
    QVERIFY2(states.size() > 50, qPrintable(QString::number(states.size())));
    const QStringList california = states.value(QStringLiteral("California")).toStringList();
    QCOMPARE(california.value(0), QStringLiteral("Random"));
    QVERIFY(california.contains(QStringLiteral("Los Angeles")));
    QVERIFY(states.value(QStringLiteral("New York")).toStringList().contains(QStringLiteral("Buffalo")));
}

void tst_ServiceController::unknownCountry()
{
    auto controller = newController();
    QSignalSpy status(controller.get(), &Contro::getCityListStatus);
    controller->getAreaList(QStringLiteral("XX"));
    QVERIFY(status.wait(20000));
    // An unknown code fails with an empty message and leaves the state map empty.
    QCOMPARE(status.takeFirst(), (QList<QVariant>{false, QString()}));
    QVERIFY(controller->getStateCityMap().isEmpty());
}

QTEST_MAIN(tst_ServiceController)
#include "tst_servicecontroller.moc"
