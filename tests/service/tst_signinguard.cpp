// Failed sign-ins at the pool gateway, on a clock the test moves.
#include "gateway/signinguard.h"

#include <QTest>

class tst_SignInGuard : public QObject
{
    Q_OBJECT

private slots:
    void backOffThenRefusal_data();
    void backOffThenRefusal();
};

void tst_SignInGuard::backOffThenRefusal_data()
{
    // Every row records its failures from peer A at account a, one after another at the same time.
    QTest::addColumn<int>("failures"); // from peer A at account a, one after another
    QTest::addColumn<int>("laterMs"); // then the clock moves on this far
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("refusal"); // what the next try hears; empty: it may try

    // Nine failures cost nothing. The tenth starts the back-off.
    QTest::newRow("free failures") << 9 << 0 << "A"
                                   << "a" << QString();
    QTest::newRow("back-off after ten") << 10 << 0 << "A"
                                        << "a"
                                        << "from this address";
    // The first wait is at most 250 ms.
    QTest::newRow("first wait over") << 10 << 250 << "A"
                                     << "a" << QString();
    // The wait doubles with each further failure, so after 12 failures it is 250, then 500, then
    // 1000 ms. At 999 ms, the 1 ms left is reported rounded up to 1 s.
    QTest::newRow("wait doubles") << 12 << 999 << "A"
                                  << "a"
                                  << "try again in 1 s";
    QTest::newRow("doubled wait over") << 12 << 1000 << "A"
                                       << "a" << QString();
    // Doubling up to 25 failures would far exceed 30 s, but the wait is capped there, so 30000 ms
    // later the next try is allowed.
    QTest::newRow("wait at most 30 s") << 25 << 30000 << "A"
                                       << "a" << QString();
    // Thirty failures bring a refusal that still has 300 s left after ten minutes and is over by
    // fifteen.
    QTest::newRow("refused after thirty") << 30 << 10 * 60000 << "A"
                                          << "a"
                                          << "try again in 300 s";
    QTest::newRow("refusal ends") << 30 << 15 * 60000 << "A"
                                  << "a" << QString();
    // Failures count against the account and the address separately, and each refusal names which
    // one is blocked.
    QTest::newRow("the account, from another address") << 10 << 0 << "B"
                                                       << "a"
                                                       << "to this account";
    QTest::newRow("another account, from the address") << 10 << 0 << "A"
                                                       << "b"
                                                       << "from this address";
    // Neither counter touches a different peer and account, even after thirty failures.
    QTest::newRow("another address and account") << 30 << 0 << "B"
                                                 << "b" << QString();
}

void tst_SignInGuard::backOffThenRefusal()
{
    QFETCH(int, failures);
    QFETCH(int, laterMs);
    QFETCH(QString, peer);
    QFETCH(QString, account);
    QFETCH(QString, refusal);
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    // The lambda captures now by reference, so the guard sees every later move of the clock.
    SignInGuard guard([&now] { return now; });
    for (int i = 0; i < failures; ++i)
        guard.failed("A", "a");
    now += std::chrono::milliseconds(laterMs);
    const QString heard = QString::fromStdString(guard.refusal(peer.toStdString(), account.toStdString()));
    // An empty expectation means no refusal text at all. Otherwise the text only has to contain
    // the expected phrase.
    if (refusal.isEmpty())
        QVERIFY2(heard.isEmpty(), qPrintable(heard));
    else
        QVERIFY2(heard.contains(refusal), qPrintable(heard));
}

QTEST_GUILESS_MAIN(tst_SignInGuard)
#include "tst_signinguard.moc"
