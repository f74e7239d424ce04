// How the engine reads a refusal of the pool gateway: by its header and status, never by its text.
#include "poolrefusal.h"

#include <QtTest>

class PoolRefusalTest : public QObject
{
    Q_OBJECT
private slots:
    void readFromAnswer_data();
    void readFromAnswer();
    void everyNamedCauseReadsBack();
};

void PoolRefusalTest::readFromAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("header");
    QTest::addColumn<int>("cause");
    QTest::addColumn<int>("clientStatus");
    QTest::addColumn<int>("socksReply");
    const auto row = [](const char *name, int status, const char *header, PoolRefusal cause, int client, int socks) {
        QTest::newRow(name) << status << QString(header) << int(cause) << client << socks;
    };
    row("tunnel open", 200, "", PoolRefusal::None, 200, 0);
    row("busy by header", 429, "busy", PoolRefusal::Busy, 503, 1);
    row("busy by status alone", 429, "", PoolRefusal::Busy, 503, 1);
    row("header wins over status", 403, "target-not-allowed", PoolRefusal::TargetNotAllowed, 502, 2);
    row("403 without header is targeting", 403, "", PoolRefusal::Targeting, 502, 2);
    row("header in other case, padded", 402, " Balance ", PoolRefusal::Balance, 502, 2);
    row("account", 407, "account", PoolRefusal::Account, 502, 2);
    row("target refused", 502, "target-refused", PoolRefusal::TargetRefused, 502, 5);
    row("target unreachable", 504, "", PoolRefusal::TargetUnreachable, 502, 4);
    row("unknown header falls back to status", 402, "solar-flare", PoolRefusal::Balance, 502, 2);
    row("unknown status and header", 418, "teapot", PoolRefusal::Other, 502, 1);
    row("server error without cause", 500, "", PoolRefusal::Other, 502, 1);
}

void PoolRefusalTest::readFromAnswer()
{
    QFETCH(int, status);
    QFETCH(QString, header);
    QFETCH(int, cause);
    QFETCH(int, clientStatus);
    QFETCH(int, socksReply);
    const std::string value = header.toStdString();
    const PoolRefusal read = poolRefusalOf(status, value);
    QCOMPARE(int(read), cause);
    QCOMPARE(poolRefusal(read).clientStatus, clientStatus);
    QCOMPARE(int(poolRefusal(read).socksReply), socksReply);
}

void PoolRefusalTest::everyNamedCauseReadsBack()
{
    // What the gateway sends for a cause is read back as that cause, even when statuses are shared.
    for (int i = int(PoolRefusal::None); i <= int(PoolRefusal::Other); ++i) {
        const PoolRefusalEntry &entry = poolRefusal(PoolRefusal(i));
        QCOMPARE(int(entry.cause), i);
        if (*entry.name)
            QCOMPARE(int(poolRefusalOf(entry.gatewayStatus, entry.name)), i);
    }
}

QTEST_GUILESS_MAIN(PoolRefusalTest)
#include "tst_poolrefusal.moc"
