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

QTEST_MAIN(tst_ExitTable)
#include "tst_exittable.moc"
