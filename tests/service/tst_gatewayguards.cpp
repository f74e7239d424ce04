// The pool gateway's guards without a network: failed sign-ins on a clock the test moves, and which targets
// count as local.
#include "gateway/gatewaycontext.h"
#include "gateway/signinguard.h"

#include <QTest>

// Each slot builds its own SignInGuard on a local clock, so no row carries failures or trust into
// another; the guard tests need no network, and only localAddresses uses an address parser.
class tst_GatewayGuards : public QObject
{
    Q_OBJECT

private slots:
    void backOffThenRefusal_data();
    void backOffThenRefusal();
    void ownerIsNeverLockedOut_data();
    void ownerIsNeverLockedOut();
    void ownerSignsInWhileAnotherAddressGuesses();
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

    // Nine failures leave the account free; the tenth starts the back-off, as the next row shows.
    QTest::newRow("free failures") << 9 << 0 << "A"
                                   << "a" << QString();
    QTest::newRow("back-off after ten") << 10 << 0 << "A"
                                        << "a"
                                        << "from this address";
    // The first wait after the tenth failure lasts 250 ms, so a try at 250 ms is free again.
    QTest::newRow("first wait over") << 10 << 250 << "A"
                                     << "a" << QString();
    // The wait doubles with each further failure, 250, 500 and then 1000 ms after the twelfth, so
    // at 999 ms one millisecond is left and the text rounds it up to 1 s.
    QTest::newRow("wait doubles") << 12 << 999 << "A"
                                  << "a"
                                  << "try again in 1 s";
    QTest::newRow("doubled wait over") << 12 << 1000 << "A"
                                       << "a" << QString();
    // Doubling from 250 ms would pass 30 s long before the 25th failure; the wait stops growing at
    // 30 s, so 30000 ms later the try is free.
    QTest::newRow("wait at most 30 s") << 25 << 30000 << "A"
                                       << "a" << QString();
    // Thirty failures turn the wait into a refusal: 10 minutes later 300 s remain, so it lasts 15
    // minutes, and the next row is free at exactly 15 minutes.
    QTest::newRow("refused after thirty") << 30 << 10 * 60000 << "A"
                                          << "a"
                                          << "try again in 300 s";
    QTest::newRow("refusal ends") << 30 << 15 * 60000 << "A"
                                  << "a" << QString();
    // Failures count against both the address and the account: ten from A at account a make a wait
    // for B as well, and A wait at account b.
    QTest::newRow("the account, from another address") << 10 << 0 << "B"
                                                       << "a"
                                                       << "to this account";
    QTest::newRow("another account, from the address") << 10 << 0 << "A"
                                                       << "b"
                                                       << "from this address";
    // Thirty failures of A at a leave a different address at a different account untouched.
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
    // The guard reads the clock only through the lambda, which captures now by reference, so
    // moving now at the next steps moves the guard's time.
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    SignInGuard guard([&now] { return now; });
    // Failures always come from A at a; only the final try varies its peer and account, which
    // tests what each count blocks.
    for (int i = 0; i < failures; ++i)
        guard.failed("A", "a");
    now += std::chrono::milliseconds(laterMs);
    // No owner signs in here, so the password of the final try is arbitrary.
    const QString heard = QString::fromStdString(guard.refusal(peer.toStdString(), account.toStdString(), "any"));
    // An empty expectation fails on any refusal text; otherwise only a substring is checked, so
    // the wording around it may change.
    if (refusal.isEmpty())
        QVERIFY2(heard.isEmpty(), qPrintable(heard));
    else
        QVERIFY2(heard.contains(refusal), qPrintable(heard));
}

void tst_GatewayGuards::ownerIsNeverLockedOut_data()
{
    // The owner signs in to "a" from U with "right" (or not at all); then failures from the guesser's address; then,
    // after the clock moved on, one try.
    QTest::addColumn<bool>("ownerSignedIn");
    QTest::addColumn<QString>("guesser");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("laterMs");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refusal"); // empty: the try is checked

    // The rows are kept in a table so that each reads as one line of the story: who signed in, who
    // guessed how often, how long after, and who tries with which password.
    const struct {
        const char *name;
        bool ownerSignedIn;
        const char *guesser;
        int failures;
        int laterMs;
        const char *peer;
        const char *password;
        const char *refusal;
    } rows[] = {
        {"guesser elsewhere: owner's right password", true, "G", 30, 0, "U", "right", ""},
        {"guesser elsewhere: owner mistypes", true, "G", 30, 0, "U", "typo", ""},
        {"guesser elsewhere: guesser refused", true, "G", 30, 0, "G", "right", "from this address"},
        {"guesser elsewhere: a third address waits", true, "G", 12, 0, "N", "right", "to this account"},
        {"an account waits at most the longest wait", true, "G", 100, 30000, "N", "right", ""},
        {"nobody signed in: the account waits", false, "G", 12, 0, "U", "right", "to this account"},
        {"guesser at the owner's address: right password", true, "U", 30, 0, "U", "right", ""},
        {"guesser at the owner's address: any other", true, "U", 30, 0, "U", "other", "from this address"},
        {"trust ends after a day", true, "G", 12, 24 * 3600 * 1000, "U", "right", ""},
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.ownerSignedIn << row.guesser << row.failures << row.laterMs << row.peer
                                << row.password << row.refusal;
}

void tst_GatewayGuards::ownerIsNeverLockedOut()
{
    QFETCH(bool, ownerSignedIn);
    QFETCH(QString, guesser);
    QFETCH(int, failures);
    QFETCH(int, laterMs);
    QFETCH(QString, peer);
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    SignInGuard guard([&now] { return now; });
    // The owner's successful sign-in comes before every failure, so the guard already knows U with
    // "right" when the guessing starts.
    if (ownerSignedIn)
        guard.succeeded("U", "a", "right");
    for (int i = 0; i < failures; ++i)
        guard.failed(guesser.toStdString(), "a");
    now += std::chrono::milliseconds(laterMs);
    const QString heard = QString::fromStdString(guard.refusal(peer.toStdString(), "a", password.toStdString()));
    if (refusal.isEmpty())
        QVERIFY2(heard.isEmpty(), qPrintable(heard));
    else
        QVERIFY2(heard.contains(refusal), qPrintable(heard));
}

void tst_GatewayGuards::ownerSignsInWhileAnotherAddressGuesses()
{
    // A guesser at full speed (a try every 10 ms, each checked one failing) and the owner every second for 40 s.
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    SignInGuard guard([&now] { return now; });
    // Each try in the loop lands in exactly one of the two guesser counters.
    int ownerIn = 0, guessesChecked = 0, guessesRefused = 0;
    for (int second = 0; second < 40; ++second) {
        // The owner only signs in when not refused, so ownerIn counts the seconds the owner got
        // through; 40 means never refused.
        if (guard.refusal("U", "a", "right").empty()) {
            guard.succeeded("U", "a", "right");
            ++ownerIn;
        }
        // A hundred tries, 10 ms apart, fill each simulated second.
        for (int i = 0; i < 100; ++i) {
            if (guard.refusal("G", "a", "guess").empty()) {
                guard.failed("G", "a");
                ++guessesChecked;
            } else {
                ++guessesRefused;
            }
            // The clock moves after every guesser try, checked or refused, so refusals also use up
            // time.
            now += std::chrono::milliseconds(10);
        }
    }
    QCOMPARE(ownerIn, 40);
    // Ten free, then doubling waits from 250 ms: the guesser got a handful of checks in 40 s, then the refusal.
    QVERIFY2(guessesChecked < 20, qPrintable(QString::number(guessesChecked)));
    // 40 seconds of 100 tries each make 4000, so every try was counted once.
    QCOMPARE(guessesChecked + guessesRefused, 4000);
    // After the run the guesser's address is refused even with the right password, which shows the
    // refusal is tied to the address.
    QVERIFY(QString::fromStdString(guard.refusal("G", "a", "right")).contains("from this address"));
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
    // The address text doubles as the row name.
    for (const auto &c : cases)
        QTest::newRow(c.address) << QString(c.address) << c.local;
}

void tst_GatewayGuards::localAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, local);
    // make_address throws on text it cannot parse, so every row must be a valid address.
    QCOMPARE(isLocalAddress(boost::asio::ip::make_address(address.toStdString())), local);
}

// QTEST_GUILESS_MAIN creates only a core application, enough for these tests.
QTEST_GUILESS_MAIN(tst_GatewayGuards)
#include "tst_gatewayguards.moc"
