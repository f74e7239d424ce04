#include "areacatalogue.h"
#include "contro.h"
#include "enginebridge.h"
#include "standinservice.h"
#include "testenvironment.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// The area catalogue fetched from the stand-in remote service over verified HTTPS.
class TestAreaCatalogueService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void countriesThenStates();

private:
    StandInService service;
    std::unique_ptr<Contro> contro;
};

void TestAreaCatalogueService::initTestCase()
{
    TestEnvironment::isolateStandardPaths();
    // start() returns false when the service can't come up, and the failure message joins its
    // error string with its captured output.
    QVERIFY2(service.start(), qPrintable(service.errorString() + service.output()));
    contro = std::make_unique<Contro>();
    contro->engineBridge()->setLocalAddress(QStringLiteral("127.0.0.1"));
    contro->areaCatalogue()->setWebApiUrl(service.baseUrl());
}

void TestAreaCatalogueService::cleanupTestCase()
{
    // The Contro is destroyed while the service is still running, reversing the set-up order.
    contro.reset();
    service.stop();
}

void TestAreaCatalogueService::countriesThenStates()
{
    QSignalSpy countries(contro.get(), &Contro::getAreaListStatus);
    contro->getAreaList();
    // wait() is false if no status arrives before its default timeout; the first signal argument
    // is the success flag.
    QVERIFY(countries.wait());
    QVERIFY(countries.first().at(0).toBool());

    const QStringList names = contro->getCountryNameList();
    QVERIFY2(names.size() > 200, qPrintable(QString::number(names.size())));
    // The random choice heads the list, so index 0 is never a real country.
    QCOMPARE(names.first(), QStringLiteral("[Random] "));
    QVERIFY(names.contains(QStringLiteral("[US] United States")));
    QVERIFY(!names.contains(QStringLiteral("[AS] American Samoa")));
    QVERIFY(contro->searchCountryNameList(QStringLiteral("us")).contains(QStringLiteral("[US] United States")));

    // Both spies exist before the state request, so exactly one requestAreaTimeout emitted during
    // it is counted.
    QSignalSpy busy(contro.get(), &Contro::requestAreaTimeout);
    QSignalSpy states(contro.get(), &Contro::getCityListStatus);
    contro->getAreaList(QStringLiteral("US"));
    QVERIFY(states.wait());
    QVERIFY(states.first().at(0).toBool());
    QCOMPARE(busy.count(), 1);

    const QVariantMap map = contro->getStateCityMap();
    QVERIFY(map.contains(QStringLiteral("Random")));
    // Each state maps to a list of cities that, like the country list, starts with the random
    // choice.
    const QStringList texas = map.value(QStringLiteral("Texas")).toStringList();
    QVERIFY2(texas.size() > 1, qPrintable(texas.join(',')));
    QCOMPARE(texas.first(), QStringLiteral("Random"));
    QVERIFY(texas.contains(QStringLiteral("Austin")));
}

QTEST_MAIN(TestAreaCatalogueService)
#include "tst_areacatalogue_service.moc"
