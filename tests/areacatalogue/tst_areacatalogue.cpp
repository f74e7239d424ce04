#include "contro.h"
#include "fakehttpserver.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace
{
const QString areaPath = QStringLiteral("/get_all_area_all");

QByteArray fixture(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("../data/areacatalogue/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

QJsonObject fixtureObject(const QString &name)
{
    return QJsonDocument::fromJson(fixture(name)).object();
}

// Waits on the spy until it holds n signals; false when a wait ends without one.
bool waitForCount(QSignalSpy &spy, int n)
{
    while (spy.count() < n) {
        if (!spy.wait())
            return false;
    }
    return true;
}

QJsonObject envelope(int code, const QJsonValue &retData)
{
    return QJsonObject{{"code", code}, {"msg", ""}, {"ret_data", retData}};
}
} // namespace

class TestAreaCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Handlers fed with fixture replies.
    void countryList();
    void countryListFailureEmptiesList();
    void countryListWithoutCountries();
    void areaDumpUnwritable();
    void search_data();
    void search();
    void stateCityMap();
    void stateCityMapEmptyAndFailure();
    void flags_data();
    void flags();

    // Through the request layer against a scripted server.
    void requestsCarryTheirForms();
    void repliesRoutedByTheRequestSent_data();
    void repliesRoutedByTheRequestSent();
    void countryListRetriedWithGrowingDelay();
    void statesNetworkFailureClosesBusyIndicator();
    void statesTimeoutIsReportedOnce();

private:
    std::unique_ptr<Contro> contro;
    std::unique_ptr<FakeHttpServer> server;
};

void TestAreaCatalogue::initTestCase()
{
    TestEnvironment::isolateStandardPaths();
}

void TestAreaCatalogue::init()
{
    contro = std::make_unique<Contro>();
    contro->setLocalIp(QStringLiteral("127.0.0.1"));
    server = std::make_unique<FakeHttpServer>(FakeHttpServer::Https);
    QVERIFY(server->start());
    contro->setWebApiUrl(server->baseUrl());
}

void TestAreaCatalogue::cleanup()
{
    contro.reset();
    server.reset();
}

void TestAreaCatalogue::countryList()
{
    QSignalSpy status(contro.get(), &Contro::getAreaListStatus);
    const QJsonObject reply = fixtureObject(QStringLiteral("countries.json"));
    contro->dealCountryList(reply);

    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().at(0).toBool(), true);
    QCOMPARE(status.first().at(1).toString(), QString());
    // Excluded codes go whatever their case; the rest keep the service's order after the pseudo-country.
    const QStringList expected{
        "[Random] ", "[US] United States", "[Russia] Russian Federation", "[DE] Germany", "[BS] Bahamas"};
    QCOMPARE(contro->getCountryNameList(), expected);

    // The dump is the whole reply, envelope included.
    QFile dump(contro->getConfigDir() + QStringLiteral("/areaList.json"));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(dump.readAll()).object(), reply);
}

void TestAreaCatalogue::countryListFailureEmptiesList()
{
    contro->dealCountryList(fixtureObject(QStringLiteral("countries.json")));
    QSignalSpy status(contro.get(), &Contro::getAreaListStatus);
    contro->dealCountryList(QJsonObject{{"code", 0}, {"msg", "busy"}});
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().at(0).toBool(), false);
    QVERIFY(contro->getCountryNameList().isEmpty());
}

void TestAreaCatalogue::countryListWithoutCountries()
{
    contro->dealCountryList(envelope(1, QJsonArray()));
    QCOMPARE(contro->getCountryNameList(), QStringList{"[Random] "});
}

void TestAreaCatalogue::areaDumpUnwritable()
{
    // A directory where the dump should go makes the write fail.
    QFile::remove(contro->getConfigDir() + QStringLiteral("/areaList.json"));
    QVERIFY(QDir().mkpath(contro->getConfigDir() + QStringLiteral("/areaList.json")));
    QSignalSpy message(contro.get(), &Contro::proxyClientMessage);
    QSignalSpy status(contro.get(), &Contro::getAreaListStatus);

    contro->dealCountryList(fixtureObject(QStringLiteral("countries.json")));

    QCOMPARE(message.count(), 1);
    QVERIFY2(
        message.first().at(0).toString().startsWith(QLatin1String("Could not save the area list on this computer: ")),
        qPrintable(message.first().at(0).toString()));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().at(0).toBool(), true);
    QCOMPARE(contro->getCountryNameList().size(), 5);
    QVERIFY(QDir().rmdir(contro->getConfigDir() + QStringLiteral("/areaList.json")));
}

void TestAreaCatalogue::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("lower case matches US and Russia, sorted")
        << "us" << QStringList{"[Russia] Russian Federation", "[US] United States"};
    QTest::newRow("upper case alike") << "US" << QStringList{"[Russia] Russian Federation", "[US] United States"};
    QTest::newRow("pseudo-country is searchable") << "ra" << QStringList{"[Random] "};
    QTest::newRow("empty matches all, sorted") << ""
                                               << QStringList{"[BS] Bahamas", "[DE] Germany", "[Random] ",
                                                      "[Russia] Russian Federation", "[US] United States"};
    QTest::newRow("english name is not searched") << "Germany" << QStringList{};
}

void TestAreaCatalogue::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    contro->dealCountryList(fixtureObject(QStringLiteral("countries.json")));
    QCOMPARE(contro->searchCountryNameList(text), expected);
}

void TestAreaCatalogue::stateCityMap()
{
    QSignalSpy status(contro.get(), &Contro::getCityListStatus);
    contro->dealStateCityList(fixtureObject(QStringLiteral("states.json")));

    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().at(0).toBool(), true);
    const QVariantMap map = contro->getStateCityMap();
    QCOMPARE(map.keys(), (QStringList{"A", "B", "Random"}));
    QCOMPARE(map.value("A").toStringList(), (QStringList{"Random", "x", "y"}));
    QCOMPARE(map.value("B").toStringList(), (QStringList{"Random", "z"}));
    // The pseudo-state carries the list of the last state in key order.
    QCOMPARE(map.value("Random").toStringList(), (QStringList{"Random", "z"}));
    QCOMPARE(map.value("A").userType(), qMetaTypeId<QStringList>());

    contro->clearMap();
    QVERIFY(contro->getStateCityMap().isEmpty());
}

void TestAreaCatalogue::stateCityMapEmptyAndFailure()
{
    QSignalSpy status(contro.get(), &Contro::getCityListStatus);
    contro->dealStateCityList(envelope(1, QJsonObject()));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.last().at(0).toBool(), true);
    QVERIFY(contro->getStateCityMap().isEmpty());

    contro->dealStateCityList(fixtureObject(QStringLiteral("states.json")));
    contro->dealStateCityList(QJsonObject{{"code", 2}});
    QCOMPARE(status.count(), 3);
    QCOMPARE(status.last().at(0).toBool(), false);
    QVERIFY(contro->getStateCityMap().isEmpty());
}

void TestAreaCatalogue::flags_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("storedValue");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("mustExist");

    QTest::newRow("display text") << "[US] United States" << false << "us.png" << true;
    QTest::newRow("pseudo-country text") << "[Random] " << false << "ra.png" << true;
    QTest::newRow("short text kept") << "ab" << false << "ab.png" << false;
    QTest::newRow("stored US") << "US" << true << "us.png" << true;
    QTest::newRow("stored lower case") << "de" << true << "de.png" << true;
    QTest::newRow("stored empty is Random") << "" << true << "ra.png" << true;
}

void TestAreaCatalogue::flags()
{
    QFETCH(QString, name);
    QFETCH(bool, storedValue);
    QFETCH(QString, file);
    QFETCH(bool, mustExist);

    const QUrl url = storedValue ? contro->getCountryImageUrlV2(name) : contro->getCountryImageUrl(name);
    QVERIFY(url.isLocalFile());
    const QString expected = QCoreApplication::applicationDirPath() + QStringLiteral("/country_image/") + file;
    QCOMPARE(url.toLocalFile(), expected);
    if (mustExist)
        QVERIFY2(QFile::exists(url.toLocalFile()), qPrintable(url.toLocalFile()));
}

void TestAreaCatalogue::requestsCarryTheirForms()
{
    server->answerJson(areaPath, fixture(QStringLiteral("countries.json")));
    QSignalSpy seen(server.get(), &FakeHttpServer::requestReceived);
    QSignalSpy busy(contro.get(), &Contro::requestAreaTimeout);

    contro->getAreaList();
    QVERIFY(seen.wait());
    contro->getAreaList(QStringLiteral("US"));
    QCOMPARE(busy.count(), 1);
    QCOMPARE(busy.first().at(0).toBool(), true);
    QVERIFY(waitForCount(seen, 2));

    const QList<FakeHttpServer::Request> requests = server->requestsTo(areaPath);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).method, QByteArray("POST"));
    QVERIFY(requests.at(0).formParts.isEmpty());
    QCOMPARE(requests.at(1).method, QByteArray("POST"));
    QCOMPARE(requests.at(1).formParts.size(), 1);
    QCOMPARE(requests.at(1).formValue(QStringLiteral("cache_key")), QByteArray("US"));
}

void TestAreaCatalogue::repliesRoutedByTheRequestSent_data()
{
    QTest::addColumn<bool>("countriesFirst");
    QTest::newRow("country reply arrives after a states request") << true;
    QTest::newRow("states reply arrives after a country request") << false;
}

// The second request is sent only once the server holds the first one, so the first reply always arrives
// after the other kind of request has gone out.
void TestAreaCatalogue::repliesRoutedByTheRequestSent()
{
    QFETCH(bool, countriesFirst);
    const QByteArray countries = fixture(QStringLiteral("countries.json"));
    const QByteArray states = fixture(QStringLiteral("states.json"));
    server->enqueue(areaPath, FakeHttpServer::Answer::reply(200, countriesFirst ? countries : states));
    server->answerJson(areaPath, countriesFirst ? states : countries);

    QSignalSpy seen(server.get(), &FakeHttpServer::requestReceived);
    QSignalSpy countryStatus(contro.get(), &Contro::getAreaListStatus);
    QSignalSpy cityStatus(contro.get(), &Contro::getCityListStatus);

    if (countriesFirst)
        contro->getAreaList();
    else
        contro->getAreaList(QStringLiteral("US"));
    QVERIFY(seen.wait());
    if (countriesFirst)
        contro->getAreaList(QStringLiteral("US"));
    else
        contro->getAreaList();

    QVERIFY(waitForCount(countryStatus, 1));
    QVERIFY(waitForCount(cityStatus, 1));
    QCOMPARE(countryStatus.first().at(0).toBool(), true);
    QCOMPARE(cityStatus.first().at(0).toBool(), true);
    QCOMPARE(contro->getCountryNameList().size(), 5);
    QCOMPARE(contro->getStateCityMap().keys(), (QStringList{"A", "B", "Random"}));
}

void TestAreaCatalogue::countryListRetriedWithGrowingDelay()
{
    contro->setAreaRetryDelaysMs(5, 15);
    // An HTTP error status fails the request at the network level without the transport's own resends
    // that a dropped connection would cause, so each attempt is one request.
    for (int i = 0; i < 4; ++i)
        server->enqueue(areaPath, FakeHttpServer::Answer::reply(503, QByteArray()));
    server->answerJson(areaPath, fixture(QStringLiteral("countries.json")));
    QSignalSpy seen(server.get(), &FakeHttpServer::requestReceived);
    QSignalSpy status(contro.get(), &Contro::getAreaListStatus);

    contro->getAreaList();
    QVERIFY(seen.wait());
    // Each failed attempt schedules the next one with a longer delay, capped at the maximum.
    const QList<int> delays{5, 10, 15, 15};
    for (int expected : delays) {
        QVERIFY(seen.wait());
        QCOMPARE(contro->areaRetryDelayMs(), expected);
    }
    QVERIFY(status.wait());
    QCOMPARE(status.first().at(0).toBool(), true);
    QCOMPARE(contro->getCountryNameList().size(), 5);
    QCOMPARE(server->requestCount(areaPath), 5);
    // A success starts the next series from the shortest delay again.
    QCOMPARE(contro->areaRetryDelayMs(), 0);
}

void TestAreaCatalogue::statesNetworkFailureClosesBusyIndicator()
{
    server->dropConnection(areaPath);
    QSignalSpy busy(contro.get(), &Contro::requestAreaTimeout);
    QSignalSpy cityStatus(contro.get(), &Contro::getCityListStatus);

    contro->getAreaList(QStringLiteral("US"));
    QCOMPARE(busy.count(), 1);
    QVERIFY(busy.wait());
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.last().at(0).toBool(), false);
    QVERIFY2(busy.last().at(1).toString().startsWith(QLatin1String("Network error: ")),
        qPrintable(busy.last().at(1).toString()));
    QVERIFY(busy.last().at(1).toString().size() > QStringLiteral("Network error: ").size());
    QCOMPARE(cityStatus.count(), 0);
}

void TestAreaCatalogue::statesTimeoutIsReportedOnce()
{
    contro->setFormTimeoutMs(1000);
    server->answerSilently(areaPath);
    QSignalSpy seen(server.get(), &FakeHttpServer::requestReceived);
    QSignalSpy busy(contro.get(), &Contro::requestAreaTimeout);

    contro->getAreaList(QStringLiteral("US"));
    QVERIFY(seen.wait());
    QVERIFY(waitForCount(busy, 2));
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.last().at(0).toBool(), false);
    QCOMPARE(busy.last().at(1).toString(), QStringLiteral("Request Timeout"));
    QCOMPARE(server->requestCount(areaPath), 1);
}

QTEST_MAIN(TestAreaCatalogue)
#include "tst_areacatalogue.moc"
