// The pool gateway's guards without a network: failed sign-ins on a clock the test moves, and which targets
// count as local.
#include "gateway/gatewaycontext.h"
#include "gateway/signinguard.h"

#include <QTest>

class tst_GatewayGuards : public QObject
{
    Q_OBJECT

private slots:
    void backOffThenRefusal_data();
    void backOffThenRefusal();
    void localAddresses_data();
    void localAddresses();
};

void tst_GatewayGuards::backOffThenRefusal_data()
{
    QTest::addColumn<int>("failures"); // from peer A at account a, one after another
    QTest::addColumn<int>("laterMs"); // then the clock moves on this far
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("refusal"); // what the next try hears; empty: it may try

    QTest::newRow("free failures") << 9 << 0 << "A"
                                   << "a" << QString();
    QTest::newRow("back-off after ten") << 10 << 0 << "A"
                                        << "a"
                                        << "from this address";
    QTest::newRow("first wait over") << 10 << 250 << "A"
                                     << "a" << QString();
    QTest::newRow("wait doubles") << 12 << 999 << "A"
                                  << "a"
                                  << "try again in 1 s";
    QTest::newRow("doubled wait over") << 12 << 1000 << "A"
                                       << "a" << QString();
    QTest::newRow("wait at most 30 s") << 25 << 30000 << "A"
                                       << "a" << QString();
    QTest::newRow("refused after thirty") << 30 << 10 * 60000 << "A"
                                          << "a"
                                          << "try again in 300 s";
    QTest::newRow("refusal ends") << 30 << 15 * 60000 << "A"
                                  << "a" << QString();
    QTest::newRow("the account, from another address") << 10 << 0 << "B"
                                                       << "a"
                                                       << "to this account";
    QTest::newRow("another account, from the address") << 10 << 0 << "A"
                                                       << "b"
                                                       << "from this address";
    QTest::newRow("another address and account") << 30 << 0 << "B"
                                                 << "b" << QString();
}

void tst_GatewayGuards::backOffThenRefusal()
{
    QFETCH(int, failures);
    QFETCH(int, laterMs);
    QFETCH(QString, peer);
    QFETCH(QString, account);
    QFETCH(QString, refusal);
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    SignInGuard guard([&now] { return now; });
    for (int i = 0; i < failures; ++i)
        guard.failed("A", "a");
    now += std::chrono::milliseconds(laterMs);
    const QString heard = QString::fromStdString(guard.refusal(peer.toStdString(), account.toStdString()));
    if (refusal.isEmpty())
        QVERIFY2(heard.isEmpty(), qPrintable(heard));
    else
        QVERIFY2(heard.contains(refusal), qPrintable(heard));
}

void tst_GatewayGuards::localAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("local");

    const struct {
        const char *address;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.64.3.9", true},
        {"::1", true},
        {"::ffff:127.0.0.1", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.254", true},
        {"192.168.1.1", true},
        {"169.254.169.254", true},
        {"100.64.0.1", true},
        {"0.0.0.0", true},
        {"::", true},
        {"fe80::1", true},
        {"fd12:3456::1", true},
        {"::ffff:10.0.0.1", true},
        {"8.8.8.8", false},
        {"172.32.0.1", false},
        {"100.128.0.1", false},
        {"2001:db8::1", false},
        {"::ffff:93.184.216.34", false},
        {"192.169.0.1", false},
    };
    for (const auto &c : cases)
        QTest::newRow(c.address) << QString(c.address) << c.local;
}

void tst_GatewayGuards::localAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, local);
    QCOMPARE(isLocalAddress(boost::asio::ip::make_address(address.toStdString())), local);
}

QTEST_GUILESS_MAIN(tst_GatewayGuards)
#include "tst_gatewayguards.moc"
