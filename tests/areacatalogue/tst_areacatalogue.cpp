/*
 * Exercises the area catalogue behind Contro: the country list, the state and city map, text
 * searches, draft area checks and flag URLs. The first group feeds JSON replies straight to
 * handleCountriesReply and handleStatesReply. The second goes through the request layer against a
 * scripted HTTPS FakeHttpServer. init builds a fresh Contro and server for each test and points
 * the catalogue's web API at that server; cleanup drops both. Replies use an envelope of code, msg
 * and ret_data, and code 1 counts as success in the rows shown. Both kinds of request go to one
 * path, so the client must tell the replies apart by the request it sent.
 */
#include "areacatalogue.h"
#include "contro.h"
#include "enginebridge.h"
#include "fakehttpserver.h"
#include "localfiles.h"
#include "logcapture.h"
#include "portdraft.h"
#include "requestlayer.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace
{
// Country lists and a country's states are both asked for here; a states request differs only by
// its cache_key form value.
const QString areaPath = QStringLiteral("/get_all_area_all");

// QFINDTESTDATA finds the file relative to the test source. A missing fixture aborts the whole run
// with qFatal instead of failing a single test.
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
    // Signals recorded before the call count too, so it returns at once when the spy already holds
    // n. Each wait uses QSignalSpy's default timeout.
    while (spy.count() < n) {
        if (!spy.wait())
            return false;
    }
    return true;
}

// msg is always empty here; failure replies are built by hand in the tests that need them.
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
    void stateAndCitySearch_data();
    void stateAndCitySearch();
    void draftAreaCheck_data();
    void draftAreaCheck();
    void draftOfAnotherCountryThanTheLoadedStates();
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
    void lateStatesReplyOfAnEarlierCountryIsDropped();

private:
    // A catalogue with several "United" countries, and Japan's states loaded as the service spells them.
    void loadJapan();

    // Both are rebuilt in init for every test, so spies and server scripts never carry over.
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
    contro->engineBridge()->setLocalAddress(QStringLiteral("127.0.0.1"));
    server = std::make_unique<FakeHttpServer>(FakeHttpServer::Https);
    QVERIFY(server->start());
    // From here on, all of this test's catalogue requests go to the fake server.
    contro->areaCatalogue()->setWebApiUrl(server->baseUrl());
}

void TestAreaCatalogue::cleanup()
{
    contro.reset();
    server.reset();
}

void TestAreaCatalogue::countryList()
{
    // The signal carries a success flag and a message, and the message is empty on success.
    QSignalSpy status(contro.get(), &Contro::getAreaListStatus);
    const QJsonObject reply = fixtureObject(QStringLiteral("countries.json"));
    contro->areaCatalogue()->handleCountriesReply(reply);

    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().at(0).toBool(), true);
    QCOMPARE(status.first().at(1).toString(), QString());
    // Excluded codes go whatever their case; the rest keep the service's order after the pseudo-country.
    const QStringList expected{
        "[Random] ", "[US] United States", "[Russia] Russian Federation", "[DE] Germany", "[BS] Bahamas"};
    // Five entries: the pseudo-country plus the four fixture countries left after the exclusion.
    // areaDumpUnwritable relies on the same count.
    QCOMPARE(contro->getCountryNameList(), expected);

    // The dump is the whole reply, envelope included.
    QFile dump(contro->localFiles()->configDir() + QStringLiteral("/areaList.json"));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(dump.readAll()).object(), reply);
}

void TestAreaCatalogue::countryListFailureEmptiesList()
{
    contro->areaCatalogue()->handleCountriesReply(fixtureObject(QStringLiteral("countries.json")));
    QSignalSpy status(contro.get(), &Contro::getAreaListStatus);
    // A failure code clears the list already loaded instead of keeping the earlier countries.
    contro->areaCatalogue()->handleCountriesReply(QJsonObject{{"code", 0}, {"msg", "busy"}});
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().at(0).toBool(), false);
    QVERIFY(contro->getCountryNameList().isEmpty());
}

void TestAreaCatalogue::countryListWithoutCountries()
{
    // An empty country array still succeeds and leaves only the pseudo-country.
    contro->areaCatalogue()->handleCountriesReply(envelope(1, QJsonArray()));
    QCOMPARE(contro->getCountryNameList(), QStringList{"[Random] "});
}

void TestAreaCatalogue::areaDumpUnwritable()
{
    // A directory where the dump should go makes the write fail.
    QFile::remove(contro->localFiles()->configDir() + QStringLiteral("/areaList.json"));
    // mkpath puts a directory at the file's path, so writing the dump fails while the reply is
    // still processed.
    QVERIFY(QDir().mkpath(contro->localFiles()->configDir() + QStringLiteral("/areaList.json")));
    QSignalSpy message(contro.get(), &Contro::proxyClientMessage);
    QSignalSpy status(contro.get(), &Contro::getAreaListStatus);

    contro->areaCatalogue()->handleCountriesReply(fixtureObject(QStringLiteral("countries.json")));

    // The write failure reaches the user once through proxyClientMessage, yet the status still
    // reports success and all five entries are kept.
    QCOMPARE(message.count(), 1);
    QVERIFY2(
        message.first().at(0).toString().startsWith(QLatin1String("Could not save the area list on this computer: ")),
        qPrintable(message.first().at(0).toString()));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().at(0).toBool(), true);
    QCOMPARE(contro->getCountryNameList().size(), 5);
    // rmdir succeeds only on an empty directory, which also shows nothing was written inside it.
    QVERIFY(QDir().rmdir(contro->localFiles()->configDir() + QStringLiteral("/areaList.json")));
}

void TestAreaCatalogue::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // A name equal to the text comes first, then names that start with it, then the rest; each group sorted.
    QTest::newRow("code before a name that merely contains it")
        << "us" << QStringList{"[US] United States", "[Russia] Russian Federation"};
    // Matching ignores case.
    QTest::newRow("upper case alike") << "US" << QStringList{"[US] United States", "[Russia] Russian Federation"};
    QTest::newRow("pseudo-country is searchable") << "ra" << QStringList{"[Random] ", "[Russia] Russian Federation"};
    QTest::newRow("pseudo-country by its Chinese name") << "隨機" << QStringList{"[Random] "};
    // Empty text keeps every entry but sorts by name, unlike the service's order in the full list.
    // Bahamas comes before Germany, and the pseudo-country stays first.
    QTest::newRow("empty matches all, any country first") << ""
                                                          << QStringList{"[Random] ", "[BS] Bahamas", "[DE] Germany",
                                                                 "[Russia] Russian Federation", "[US] United States"};
    QTest::newRow("english name") << "germany" << QStringList{"[DE] Germany"};
    QTest::newRow("part of an english name") << "united" << QStringList{"[US] United States"};
    QTest::newRow("chinese name") << "德國" << QStringList{"[DE] Germany"};
    QTest::newRow("part of a chinese name") << "俄羅斯" << QStringList{"[Russia] Russian Federation"};
    // Spaces at the ends and repeated inside are not taken literally, so this still matches the
    // one country.
    QTest::newRow("spaces around and inside") << "  united   states " << QStringList{"[US] United States"};
    QTest::newRow("nothing") << "atlantis" << QStringList{};
}

void TestAreaCatalogue::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    // Each row loads the fixture afresh, since init gives every row a new Contro.
    contro->areaCatalogue()->handleCountriesReply(fixtureObject(QStringLiteral("countries.json")));
    QCOMPARE(contro->searchCountryNameList(text), expected);
}

void TestAreaCatalogue::loadJapan()
{
    const QJsonArray countries{QJsonObject{{"code", "US"}, {"name", "US"}, {"en_name", "United States"}},
        QJsonObject{{"code", "GB"}, {"name", "GB"}, {"en_name", "United Kingdom"}},
        QJsonObject{{"code", "AE"}, {"name", "AE"}, {"en_name", "United Arab Emirates"}},
        QJsonObject{{"code", "DE"}, {"name", "DE"}, {"en_name", "Germany"}},
        QJsonObject{{"code", "JP"}, {"name", "JP"}, {"en_name", "Japan"}}};
    contro->areaCatalogue()->handleCountriesReply(envelope(1, countries));
    // The keys carry macrons and the city lists are unsorted, so searches must fold the marks and
    // sort.
    const QJsonObject states{{"Yamagata", QJsonArray{"Yamagata", "Tendō"}}, {"Tōkyō", QJsonArray{"Tokyo", "Hachiōji"}},
        {"Ōsaka", QJsonArray{"Ōsaka", "Sakai"}}, {"Aichi", QJsonArray{"Nagoya", "Toyota"}},
        {"Okinawa", QJsonArray{"Naha"}}};
    // Asking for JP first makes Japan the country whose states are awaited, so the reply below
    // fills the map.
    contro->getAreaList(QStringLiteral("JP"));
    contro->areaCatalogue()->handleStatesReply(envelope(1, states));
}

void TestAreaCatalogue::stateAndCitySearch_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // Ō sorts with O, not after Y; any area stays first.
    QTest::newRow("all states") << ""
                                << "" << QStringList{"Random", "Aichi", "Okinawa", "Ōsaka", "Tōkyō", "Yamagata"};
    QTest::newRow("state without its marks") << ""
                                             << "tokyo" << QStringList{"Tōkyō"};
    QTest::newRow("state with its marks, any case") << ""
                                                    << "TŌKYŌ" << QStringList{"Tōkyō"};
    // Okinawa and Ōsaka start with 'o' and Tōkyō only contains it. Random contains it too, and it
    // stays first.
    QTest::newRow("start before inside") << ""
                                         << "o" << QStringList{"Random", "Okinawa", "Ōsaka", "Tōkyō"};
    QTest::newRow("states of no match") << ""
                                        << "texas" << QStringList{};
    // Cities are sorted with marks folded, so Hachiōji comes before Tokyo, and Random leads.
    QTest::newRow("all cities of a state, sorted") << "Tōkyō"
                                                   << "" << QStringList{"Random", "Hachiōji", "Tokyo"};
    QTest::newRow("city without its marks") << "Tōkyō"
                                            << "hachioji" << QStringList{"Hachiōji"};
    // An unknown state gives an empty list, without even the Random entry.
    QTest::newRow("cities of an unknown state") << "Texas"
                                                << "" << QStringList{};
}

void TestAreaCatalogue::stateAndCitySearch()
{
    QFETCH(QString, state);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    loadJapan();
    // Every row runs in both languages, so results must not depend on the interface language.
    for (int language : {0, 1}) {
        contro->changeLanguage(language);
        // An empty state column selects the state search; otherwise the city search within that
        // state runs.
        if (QTest::currentDataTag() == QLatin1String("all states") || state.isEmpty())
            QCOMPARE(contro->searchStateList(text), expected);
        else
            QCOMPARE(contro->searchCityList(state, text), expected);
    }
}

void TestAreaCatalogue::draftAreaCheck_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("problem");
    // As the draft holds them after a check that passed.
    QTest::addColumn<QStringList>("area");

    const QStringList none;
    QTest::newRow("english name") << "germany"
                                  << ""
                                  << ""
                                  << "" << QStringList{"DE", "", ""};
    QTest::newRow("chinese name") << "德國"
                                  << ""
                                  << ""
                                  << "" << QStringList{"DE", "", ""};
    QTest::newRow("code in lower case") << "de"
                                        << ""
                                        << ""
                                        << "" << QStringList{"DE", "", ""};
    QTest::newRow("a list entry as shown") << "[DE] Germany"
                                           << ""
                                           << ""
                                           << "" << QStringList{"DE", "", ""};
    QTest::newRow("the one country a part finds") << "united k"
                                                  << ""
                                                  << ""
                                                  << "" << QStringList{"GB", "", ""};
    // 'united' matches the United States, the United Kingdom and the United Arab Emirates, so the
    // check refuses instead of picking one; 'united k' leaves only GB.
    QTest::newRow("a part that finds several") << "united"
                                               << ""
                                               << ""
                                               << "countryAmbiguous" << none;
    QTest::newRow("unknown country") << "atlantis"
                                     << ""
                                     << ""
                                     << "country" << none;
    QTest::newRow("state without its marks") << "japan"
                                             << "tokyo"
                                             << ""
                                             << "" << QStringList{"JP", "Tōkyō", ""};
    QTest::newRow("state and city without marks") << "JP"
                                                  << "tokyo"
                                                  << "hachioji"
                                                  << "" << QStringList{"JP", "Tōkyō", "Hachiōji"};
    // A state of Random means any state: the city is found across all of Japan's states, and the
    // state is stored empty.
    QTest::newRow("city alone") << "JP"
                                << "Random"
                                << "sakai"
                                << "" << QStringList{"JP", "", "Sakai"};
    QTest::newRow("state part that finds one") << "JP"
                                               << "okin"
                                               << ""
                                               << "" << QStringList{"JP", "Okinawa", ""};
    // 'o' finds several states, as in the search rows, so the state is ambiguous.
    QTest::newRow("state part that finds several") << "JP"
                                                   << "o"
                                                   << ""
                                                   << "stateAmbiguous" << none;
    QTest::newRow("city of another state") << "JP"
                                           << "Aichi"
                                           << "Sakai"
                                           << "city" << none;
    // Only Japan's states are loaded, so a US draft that names a state cannot be checked.
    QTest::newRow("state of another country") << "US"
                                              << "Tōkyō"
                                              << ""
                                              << "statesNotLoaded" << none;
    QTest::newRow("state without a country") << ""
                                             << "tokyo"
                                             << ""
                                             << "noCountry" << none;
    // The pseudo-country's Chinese name is accepted and stored as an empty country, state and
    // city.
    QTest::newRow("any area") << "隨機"
                              << ""
                              << ""
                              << "" << QStringList{"", "", ""};
}

void TestAreaCatalogue::draftAreaCheck()
{
    QFETCH(QString, country);
    QFETCH(QString, state);
    QFETCH(QString, city);
    QFETCH(QString, problem);
    QFETCH(QStringList, area);
    loadJapan();

    PortDraft draft;
    draft.country = country;
    draft.state = state;
    draft.city = city;
    // On success the draft's fields are rewritten to their stored spelling and the map holds no
    // problem. On refusal the problem key names the reason.
    const QVariantMap refusal = contro->checkDraftArea(&draft);
    QCOMPARE(refusal.value(QStringLiteral("problem")).toString(), problem);
    if (problem.isEmpty())
        QCOMPARE((QStringList{draft.country, draft.state, draft.city}), area);

    // What the check accepts the search offers: the country is among the entries offered for the typed text.
    if (problem.isEmpty() && !area.first().isEmpty()) {
        const QStringList offered = contro->searchCountryNameList(country);
        QVERIFY2(std::any_of(offered.cbegin(), offered.cend(),
                     [&](const QString &entry) { return entry.startsWith(QLatin1Char('[') + area.first() + ']'); }),
            qPrintable(offered.join(", ")));
        // Only rows with a typed state and a stored state name are checked against the state
        // search.
        if (!state.isEmpty() && !area.at(1).isEmpty())
            QVERIFY(contro->searchStateList(state).contains(area.at(1)));
    }
}

// The states of Japan are loaded and Germany's have been asked for: until they arrive, a German draft cannot
// be checked against Japan's states, while a Japanese draft still can.
void TestAreaCatalogue::draftOfAnotherCountryThanTheLoadedStates()
{
    loadJapan();
    // The German request stays unanswered, so Japan's states remain loaded while Germany's are the
    // ones awaited.
    server->answerSilently(areaPath);
    contro->getAreaList(QStringLiteral("DE"));

    PortDraft german;
    german.country = QStringLiteral("DE");
    german.state = QStringLiteral("Tōkyō");
    const QVariantMap refusal = contro->checkDraftArea(&german);
    QCOMPARE(refusal.value(QStringLiteral("problem")).toString(), QStringLiteral("statesNotLoaded"));
    // within names the country whose states are awaited.
    QCOMPARE(refusal.value(QStringLiteral("within")).toString(), QStringLiteral("DE"));

    PortDraft japanese;
    japanese.country = QStringLiteral("JP");
    japanese.state = QStringLiteral("tokyo");
    QVERIFY(contro->checkDraftArea(&japanese).isEmpty());
    // Japan's states are still usable, and the typed state is replaced by its marked spelling.
    QCOMPARE(japanese.state, QStringLiteral("Tōkyō"));
}

void TestAreaCatalogue::stateCityMap()
{
    QSignalSpy status(contro.get(), &Contro::getCityListStatus);
    contro->areaCatalogue()->handleStatesReply(fixtureObject(QStringLiteral("states.json")));

    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().at(0).toBool(), true);
    const QVariantMap map = contro->getStateCityMap();
    // Keys come back sorted, with a Random key added beside the states.
    QCOMPARE(map.keys(), (QStringList{"A", "B", "Random"}));
    // Each city list starts with Random, followed by the state's cities.
    QCOMPARE(map.value("A").toStringList(), (QStringList{"Random", "x", "y"}));
    QCOMPARE(map.value("B").toStringList(), (QStringList{"Random", "z"}));
    // The pseudo-state carries the list of the last state in key order.
    QCOMPARE(map.value("Random").toStringList(), (QStringList{"Random", "z"}));
    // The values are stored as QStringList rather than as generic variant lists.
    QCOMPARE(map.value("A").userType(), qMetaTypeId<QStringList>());

    // clearMap empties the whole map, the pseudo-state included.
    contro->clearMap();
    QVERIFY(contro->getStateCityMap().isEmpty());
}

void TestAreaCatalogue::stateCityMapEmptyAndFailure()
{
    QSignalSpy status(contro.get(), &Contro::getCityListStatus);
    // An empty states object still counts as success and gives an empty map, with no Random key.
    contro->areaCatalogue()->handleStatesReply(envelope(1, QJsonObject()));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.last().at(0).toBool(), true);
    QVERIFY(contro->getStateCityMap().isEmpty());

    contro->areaCatalogue()->handleStatesReply(fixtureObject(QStringLiteral("states.json")));
    // A failure code after a good reply clears the map. The count reaches three, one status per
    // reply.
    contro->areaCatalogue()->handleStatesReply(QJsonObject{{"code", 2}});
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

    // From display text the file name is the two letters after the bracket, lower-cased: '[US]
    // ...' gives us.png and '[Random] ' gives ra.png. Text as short as 'ab' is used whole.
    QTest::newRow("display text") << "[US] United States" << false << "us.png" << true;
    QTest::newRow("pseudo-country text") << "[Random] " << false << "ra.png" << true;
    QTest::newRow("short text kept") << "ab" << false << "ab.png" << false;
    QTest::newRow("stored US") << "US" << true << "us.png" << true;
    QTest::newRow("stored lower case") << "de" << true << "de.png" << true;
    // getCountryImageUrlV2 takes a stored code, and an empty code stands for the pseudo-country.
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
    // Only rows for real images require the file next to the executable; the 'ab' row checks the
    // path alone.
    if (mustExist)
        QVERIFY2(QFile::exists(url.toLocalFile()), qPrintable(url.toLocalFile()));
}

void TestAreaCatalogue::requestsCarryTheirForms()
{
    // answerJson is the standing reply, used for every request once no enqueued answer is left.
    server->answerJson(areaPath, fixture(QStringLiteral("countries.json")));
    QSignalSpy seen(server.get(), &FakeHttpServer::requestReceived);
    QSignalSpy busy(contro.get(), &Contro::requestAreaTimeout);

    contro->getAreaList();
    QVERIFY(seen.wait());
    contro->getAreaList(QStringLiteral("US"));
    // By now only the states request has raised the busy signal, synchronously and with true.
    QCOMPARE(busy.count(), 1);
    QCOMPARE(busy.first().at(0).toBool(), true);
    QVERIFY(waitForCount(seen, 2));

    const QList<FakeHttpServer::Request> requests = server->requestsTo(areaPath);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).method, QByteArray("POST"));
    QVERIFY(requests.at(0).formParts.isEmpty());
    QCOMPARE(requests.at(1).method, QByteArray("POST"));
    // The country request posts no form; the states request posts only cache_key with the country
    // code.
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
    // Each request gets a body of its own kind. What is tested is that the first reply, arriving
    // after the other kind of request went out, is still handled as its own kind.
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
    // Both handlers ran: five country entries and the fixture's states map.
    QCOMPARE(contro->getCountryNameList().size(), 5);
    QCOMPARE(contro->getStateCityMap().keys(), (QStringList{"A", "B", "Random"}));
}

void TestAreaCatalogue::countryListRetriedWithGrowingDelay()
{
    // Delays of 5 ms with a 15 ms cap keep the test fast.
    contro->areaCatalogue()->setRetryDelaysMs(5, 15);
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
        // Each wait sees the next attempt reach the server; the delay is read once it has.
        QVERIFY(seen.wait());
        // After 5 and 10, the next delay would pass the 15 ms cap, so it is held at 15.
        QCOMPARE(contro->areaCatalogue()->retryDelayMs(), expected);
    }
    QVERIFY(status.wait());
    QCOMPARE(status.first().at(0).toBool(), true);
    QCOMPARE(contro->getCountryNameList().size(), 5);
    // Four 503 answers plus the one success make five requests.
    QCOMPARE(server->requestCount(areaPath), 5);
    // A success starts the next series from the shortest delay again.
    QCOMPARE(contro->areaCatalogue()->retryDelayMs(), 0);
}

void TestAreaCatalogue::statesNetworkFailureClosesBusyIndicator()
{
    // The states request fails at the network level instead of getting an HTTP reply.
    server->dropConnection(areaPath);
    QSignalSpy busy(contro.get(), &Contro::requestAreaTimeout);
    QSignalSpy cityStatus(contro.get(), &Contro::getCityListStatus);

    contro->getAreaList(QStringLiteral("US"));
    // The busy signal opens once synchronously. A second emission closes it with false and a
    // network error text that has more after its prefix.
    QCOMPARE(busy.count(), 1);
    QVERIFY(busy.wait());
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.last().at(0).toBool(), false);
    QVERIFY2(busy.last().at(1).toString().startsWith(QLatin1String("Network error: ")),
        qPrintable(busy.last().at(1).toString()));
    QVERIFY(busy.last().at(1).toString().size() > QStringLiteral("Network error: ").size());
    // A network failure is reported only through the busy signal, never through getCityListStatus.
    QCOMPARE(cityStatus.count(), 0);
}

void TestAreaCatalogue::statesTimeoutIsReportedOnce()
{
    // A one-second form timeout with a silent server makes the states request time out.
    contro->requestLayer()->setFormTimeoutMs(1000);
    server->answerSilently(areaPath);
    QSignalSpy seen(server.get(), &FakeHttpServer::requestReceived);
    QSignalSpy busy(contro.get(), &Contro::requestAreaTimeout);

    contro->getAreaList(QStringLiteral("US"));
    QVERIFY(seen.wait());
    QVERIFY(waitForCount(busy, 2));
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.last().at(0).toBool(), false);
    QCOMPARE(busy.last().at(1).toString(), QStringLiteral("Request Timeout"));
    // One request reached the server, and the busy signal was emitted twice: open, then closed
    // with the timeout text.
    QCOMPARE(server->requestCount(areaPath), 1);
}

QTEST_MAIN(TestAreaCatalogue)
#include "tst_areacatalogue.moc"

// Japan's states are asked for, then Germany's; Japan's answer comes last. The map must hold Germany's states.
void TestAreaCatalogue::lateStatesReplyOfAnEarlierCountryIsDropped()
{
    const QJsonObject japan = envelope(1, QJsonObject{{"Tōkyō", QJsonArray{"Tokyo"}}});
    const QJsonObject germany = envelope(1, QJsonObject{{"Bayern", QJsonArray{"München"}}});
    // held keeps Japan's reply at the server until releaseHeld, so Germany's standing reply
    // arrives first.
    server->enqueue(areaPath, FakeHttpServer::Answer::held(200, QJsonDocument(japan).toJson()));
    server->answerJson(areaPath, QJsonDocument(germany).toJson());
    QSignalSpy seen(server.get(), &FakeHttpServer::requestReceived);
    QSignalSpy cityStatus(contro.get(), &Contro::getCityListStatus);

    contro->getAreaList(QStringLiteral("JP"));
    QVERIFY(seen.wait());
    contro->getAreaList(QStringLiteral("DE"));
    // Only Germany's reply has been handled so far.
    QVERIFY(waitForCount(cityStatus, 1));
    QCOMPARE(contro->searchStateList(QString()), (QStringList{"Random", "Bayern"}));

    // The capture starts before the release so the drop message cannot be missed.
    LogCapture log;
    // releaseHeld returns how many held replies it let go, one here.
    QCOMPARE(server->releaseHeld(), 1);
    // The late reply reaches the client and is dropped there: no second status, the map unchanged.
    QVERIFY(log.waitFor(QStringLiteral("stale states reply dropped")));
    QCOMPARE(cityStatus.count(), 1);
    QCOMPARE(contro->searchStateList(QString()), (QStringList{"Random", "Bayern"}));
}
