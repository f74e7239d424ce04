#include "gateway/exittable.h"

#include <QTest>

#include <chrono>

// The gateway's table of exits: sticky sessions keep their exit for their minutes, and ended ones are forgotten
// even when nobody asks for them again (a client may open a new session per connection).
class tst_ExitTable : public QObject
{
    Q_OBJECT

private slots:
    void endedSessionsAreForgottenLiveOnesKept();
    void sessionIsOneAccountsInOneArea_data();
    void sessionIsOneAccountsInOneArea();
};

void tst_ExitTable::endedSessionsAreForgottenLiveOnesKept()
{
    ExitTable exits;
    ExitTable::Exit area;
    area.country = "DE";

    // A long session keeps its exit across connections.
    area.session = "long";
    const ExitTable::Lease kept = exits.acquire("demo", area, 1000);
    QVERIFY(!kept.rotating);
    QCOMPARE(exits.acquire("demo", area, 1000).address, kept.address);

    // Sessions of a millisecond minute end at once. One still in use stays known until it is released; one that
    // is not is forgotten by the next acquire for anything else.
    exits.setMinuteLength(std::chrono::milliseconds(1));
    area.session = "held";
    const ExitTable::Lease held = exits.acquire("demo", area, 1);
    area.session = "dropped";
    const ExitTable::Lease dropped = exits.acquire("demo", area, 1);
    exits.release(dropped);
    ExitTable::Exit rotating;
    const auto sweptAfterAnotherAcquire = [&] {
        exits.release(exits.acquire("other", rotating, 0));
        return !exits.lookup(dropped.address).has_value();
    };
    QTRY_VERIFY_WITH_TIMEOUT(sweptAfterAnotherAcquire(), 20000);
    QVERIFY(exits.lookup(held.address).has_value());
    QCOMPARE(exits.lookup(held.address)->session, std::string("held"));

    // The same name after its end is a new session with another exit; the ended one goes with its last user.
    area.session = "held";
    const ExitTable::Lease renewed = exits.acquire("demo", area, 1);
    QVERIFY(renewed.address != held.address);
    exits.release(held);
    QVERIFY(!exits.lookup(held.address).has_value());

    // The long session lives on through all of it.
    area.session = "long";
    QCOMPARE(exits.acquire("demo", area, 1000).address, kept.address);
}

void tst_ExitTable::sessionIsOneAccountsInOneArea_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("city");
    QTest::addColumn<bool>("sameExit");

    // Compared with the session "shop" of the account demo in Los Angeles, California, US.
    QTest::newRow("the same session again") << "demo"
                                            << "US"
                                            << "California"
                                            << "Los Angeles" << true;
    QTest::newRow("another account, same name") << "meter"
                                                << "US"
                                                << "California"
                                                << "Los Angeles" << false;
    QTest::newRow("another city") << "demo"
                                  << "US"
                                  << "California"
                                  << "San Diego" << false;
    QTest::newRow("another state") << "demo"
                                   << "US"
                                   << "Nevada"
                                   << "Los Angeles" << false;
    QTest::newRow("another country") << "demo"
                                     << "CA"
                                     << "California"
                                     << "Los Angeles" << false;
    QTest::newRow("no city") << "demo"
                             << "US"
                             << "California"
                             << "" << false;
}

void tst_ExitTable::sessionIsOneAccountsInOneArea()
{
    QFETCH(QString, account);
    QFETCH(QString, country);
    QFETCH(QString, state);
    QFETCH(QString, city);
    QFETCH(bool, sameExit);

    ExitTable exits;
    ExitTable::Exit area;
    area.country = "US";
    area.state = "California";
    area.city = "Los Angeles";
    area.session = "shop";
    const ExitTable::Lease first = exits.acquire("demo", area, 30);

    ExitTable::Exit other = area;
    other.country = country.toStdString();
    other.state = state.toStdString();
    other.city = city.toStdString();
    const ExitTable::Lease second = exits.acquire(account.toStdString(), other, 30);
    QVERIFY(!second.rotating);
    QCOMPARE(second.address == first.address, sameExit);
    // Each exit tells the target the area it was asked for.
    QCOMPARE(QString::fromStdString(exits.lookup(second.address)->city), city);
    // The first session keeps its exit whatever the other one did.
    QCOMPARE(exits.acquire("demo", area, 30).address, first.address);
}

QTEST_MAIN(tst_ExitTable)
#include "tst_exittable.moc"
