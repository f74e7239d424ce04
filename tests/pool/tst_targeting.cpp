// The proxy user name that carries a configuration's targeting to the pool gateway.
#include "targeting.h"

#include <QtTest>

// Registers Targeting with Qt's meta-type system. The addColumn<Targeting> and QFETCH calls need
// this to carry it through the data table by value.
Q_DECLARE_METATYPE(Targeting)

class TargetingTest : public QObject
{
    Q_OBJECT
private slots:
    void build_data();
    void build();
    void roundTrip_data();
    void roundTrip();
    void refused_data();
    void refused();
};

// Fills a default Targeting field by field, so each data row reads as one call in the order
// account, zone, country, state, city, session, session minutes.
static Targeting targeting(const char *account, const char *zone, const char *country, const char *state,
    const char *city, const char *session, int minutes)
{
    Targeting t;
    t.account = account;
    t.zone = zone;
    t.country = country;
    t.state = state;
    t.city = city;
    t.session = session;
    t.sessionMinutes = minutes;
    return t;
}

void TargetingTest::build_data()
{
    QTest::addColumn<Targeting>("input");
    QTest::addColumn<QString>("user");
    // In the expected text the keys follow in the order zone, region, st, city, session, sesstime.
    // "US" and "California" come out lower-cased, and the space in "Los Angeles" becomes an
    // underscore.
    QTest::newRow("full") << targeting("user", "resi", "US", "California", "Los Angeles", "3fa9c1", 10)
                          << "user-zone-resi-region-us-st-california-city-los_angeles-session-3fa9c1-sesstime-10";
    // A country of "Random", a city of "RANDOM", empty texts and zero minutes each add no key, so
    // only the zone remains.
    QTest::newRow("random and empty parts left out")
        << targeting("demo", "oru", "Random", "", "RANDOM", "", 0) << "demo-zone-oru";
    // An empty zone is still written, as "oru".
    QTest::newRow("empty zone is the residential product")
        << targeting("demo", "", "de", "", "", "", 0) << "demo-zone-oru-region-de";
    // The account goes in as given, dashes included. In values, "-" turns into %2d, ":" into %3a
    // and "ü" into its two UTF-8 bytes %c3%bc, all in lower-case hex.
    QTest::newRow("dash, colon and non-ASCII escaped") << targeting("a-zone-b", "isp", "de", "Baden-Württemberg", "x:y",
        "", 0) << "a-zone-b-zone-isp-region-de-st-baden%2dw%c3%bcrttemberg-city-x%3ay";
}

void TargetingTest::build()
{
    QFETCH(Targeting, input);
    QFETCH(QString, user);
    QCOMPARE(QString::fromStdString(buildTargetingUser(input)), user);
}

// Each row must come back field for field after building and parsing. Areas are lower case here
// because building lower-cases them, which would turn "US" into "us".
void TargetingTest::roundTrip_data()
{
    QTest::addColumn<Targeting>("input");
    // The spaces in "new york city" travel as underscores and must decode back to spaces.
    QTest::newRow("full") << targeting("demo@oru.local", "oru", "us", "new york", "new york city", "s1", 30);
    // The account itself holds "-zone-" and key names, yet parsing must still hand back the whole
    // account and the later zone.
    QTest::newRow("account holding the keyword")
        << targeting("x-zone-oru-region-fr", "isp", "de", "baden-württemberg", "stuttgart", "", 0);
    // A literal underscore and percent in a value must be escaped on the way out. Otherwise
    // parsing would read them as a space and as an escape.
    QTest::newRow("underscore and percent") << targeting("u", "oru", "br", "são paulo", "a_b%c", "", 5);
}

void TargetingTest::roundTrip()
{
    QFETCH(Targeting, input);
    Targeting parsed;
    std::string error;
    // The parser's error text becomes the failure message if it refuses a name that building
    // produced.
    QVERIFY2(parseTargetingUser(buildTargetingUser(input), &parsed, &error), error.c_str());
    QCOMPARE(parsed.account, input.account);
    QCOMPARE(parsed.zone, input.zone);
    QCOMPARE(parsed.country, input.country);
    QCOMPARE(parsed.state, input.state);
    QCOMPARE(parsed.city, input.city);
    QCOMPARE(parsed.session, input.session);
    QCOMPARE(parsed.sessionMinutes, input.sessionMinutes);
}

// Each row pairs a user name the parser must refuse with a piece of text its error message must
// contain.
void TargetingTest::refused_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("fault");
    QTest::newRow("no targeting") << "demo"
                                  << "-zone-";
    // An empty account before the keyword is refused like a missing keyword.
    QTest::newRow("nothing before zone") << "-zone-oru"
                                         << "-zone-";
    QTest::newRow("key without value") << "demo-zone-oru-region"
                                       << "without a value";
    // Two dashes in a row leave the region key with an empty value.
    QTest::newRow("empty value") << "demo-zone-oru-region--st-x"
                                 << "empty value";
    QTest::newRow("unknown key") << "demo-zone-oru-planet-mars"
                                 << "unknown targeting key \"planet\"";
    QTest::newRow("repeated key") << "demo-zone-oru-region-us-region-de"
                                  << "appears twice";
    QTest::newRow("short escape") << "demo-zone-oru-city-ab%4"
                                  << "malformed";
    QTest::newRow("bad escape") << "demo-zone-oru-city-%zz"
                                << "malformed";
    // Upper case is refused in values, and so is an escape that decodes to an upper-case letter,
    // because building only writes lower case.
    QTest::newRow("upper case") << "demo-zone-oru-region-US"
                                << "malformed";
    QTest::newRow("escaped upper case") << "demo-zone-isp%55-region-us"
                                        << "malformed";
    QTest::newRow("session not alphanumeric") << "demo-zone-oru-session-a.b"
                                              << "session";
    QTest::newRow("minutes not a number") << "demo-zone-oru-sesstime-1x"
                                          << "not a number";
    // Zero minutes is out of range, while a number too large to hold is reported as not a number.
    QTest::newRow("minutes zero") << "demo-zone-oru-sesstime-0"
                                  << "out of range";
    QTest::newRow("minutes overflow") << "demo-zone-oru-sesstime-99999999999999999999"
                                      << "not a number";
}

void TargetingTest::refused()
{
    QFETCH(QString, user);
    QFETCH(QString, fault);
    Targeting parsed;
    std::string error;
    QVERIFY(!parseTargetingUser(user.toStdString(), &parsed, &error));
    // Only a piece of the message is checked, so the wording around that piece may change.
    QVERIFY2(QString::fromStdString(error).contains(fault), error.c_str());
}

QTEST_APPLESS_MAIN(TargetingTest)
#include "tst_targeting.moc"
