// The descriptor budget against what it means: every listening port holds one descriptor, every proxied
// connection two, every API slot two, every relay pipe two, and none of that may reach into the reserve or what
// the host holds.
#include "descriptorbudget.h"

#include <QTest>

class TestDescriptorBudget : public QObject
{
    Q_OBJECT

private slots:
    void connectionsFitTheDescriptorsLeft_data();
    void connectionsFitTheDescriptorsLeft();
    void changesFitBesideOpenConnections_data();
    void changesFitBesideOpenConnections();
};

namespace
{
// What a budget's numbers would hold at once: the ports, a full set of proxy connections and API slots, and the
// relay pipes.
std::int64_t descriptorsHeld(
    const DescriptorBudget &budget, std::int64_t ports, std::int64_t connections, std::int64_t pipes = 0)
{
    return budget.inUseAtStart() + DescriptorBudget::kReserve
        + std::int64_t(budget.apiConnections()) * DescriptorBudget::kApiDescriptorsEach + ports + 2 * connections
        + 2 * pipes;
}
} // namespace

void TestDescriptorBudget::connectionsFitTheDescriptorsLeft_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("inUse");
    QTest::addColumn<qint64>("ports");

    const struct {
        const char *name;
        qint64 limit;
        int inUse;
        qint64 ports;
    } rows[] = {
        {"1024, no ports", 1024, 10, 0},
        {"1024, one port", 1024, 10, 1},
        {"1024, an odd number left", 1024, 11, 300},
        {"1024, as many ports as it takes", 1024, 10, DescriptorBudget(1024, 10).maxPorts()},
        {"256, the API's smallest share", 256, 7, 20},
        {"a host that holds most of them", 1024, 900, 5},
        {"4096 with 2,000 ports", 4096, 12, 2000},
        {"a large limit", 1048576, 40, 100000},
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.limit << row.inUse << row.ports;
}

void TestDescriptorBudget::connectionsFitTheDescriptorsLeft()
{
    QFETCH(qint64, limit);
    QFETCH(int, inUse);
    QFETCH(qint64, ports);
    const DescriptorBudget budget(limit, inUse);
    const int cap = budget.connectionsBeside(ports);
    // The cap never lets in more connections than the descriptors left can carry ...
    QVERIFY2(descriptorsHeld(budget, ports, cap) <= limit,
        qPrintable(QString("%1 connections beside %2 ports need %3 of %4 descriptors")
                       .arg(cap)
                       .arg(ports)
                       .arg(descriptorsHeld(budget, ports, cap))
                       .arg(limit)));
    // ... and wastes none that one more connection could use.
    if (inUse + DescriptorBudget::kReserve < limit)
        QVERIFY(descriptorsHeld(budget, ports, cap + 1) > limit);
    // Pipes get what the ports and the connections leave, whether the descriptors or a lower setting (half of
    // them) cap the connections, and none beyond.
    for (const int connections : {cap, cap / 2}) {
        const int pipes = budget.pipesBeside(ports, connections);
        QVERIFY2(descriptorsHeld(budget, ports, connections, pipes) <= limit,
            qPrintable(QString("%1 pipes beside %2 connections").arg(pipes).arg(connections)));
        if (inUse + DescriptorBudget::kReserve < limit)
            QVERIFY(descriptorsHeld(budget, ports, connections, pipes + 1) > limit);
    }
    // The API's slots are there whatever the ports take.
    QVERIFY(budget.apiConnections() >= DescriptorBudget::kMinApiConnections);
    QVERIFY(budget.apiConnections() <= DescriptorBudget::kMaxApiConnections);
}

void TestDescriptorBudget::changesFitBesideOpenConnections_data()
{
    QTest::addColumn<int>("open"); // proxy connections open when the change comes
    QTest::addColumn<int>("pipes"); // relay pipes their tunnels hold
    QTest::addColumn<qint64>("ports"); // the ports the change asks for
    QTest::addColumn<QString>("refusal"); // a part of the refusal; empty: it fits

    // Limit 1024 with 10 in use: 950 after the reserve, 59 API slots take 118, 832 for ports and connections.
    QTest::newRow("800 ports, nothing open") << 0 << 0 << qint64(700) << QString();
    QTest::newRow("the last few connections stay free") << 0 << 0 << qint64(832 - 63) << "beside its connections";
    QTest::newRow("400 tunnels leave no room for 800 ports")
        << 400 << 0 << qint64(800) << "400 proxy connections are open";
    QTest::newRow("400 tunnels leave room for 32 ports") << 400 << 0 << qint64(32) << QString();
    QTest::newRow("but not for 33") << 400 << 0 << qint64(33) << "room for 32 ports";
    // 10 tunnels spliced both ways: 20 pipes take 40 descriptors beside the last few connections' 64.
    QTest::newRow("pipes leave room for 728 ports") << 10 << 20 << qint64(728) << QString();
    QTest::newRow("but not for 729") << 10 << 20 << qint64(729) << "hold 20 relay pipes";
}

void TestDescriptorBudget::changesFitBesideOpenConnections()
{
    QFETCH(int, open);
    QFETCH(int, pipes);
    QFETCH(qint64, ports);
    QFETCH(QString, refusal);
    const DescriptorBudget budget(1024, 10);
    QCOMPARE(budget.available(), qint64(832));
    const QString heard = QString::fromStdString(budget.refusalFor(ports, open, pipes));
    if (refusal.isEmpty()) {
        QVERIFY2(heard.isEmpty(), qPrintable(heard));
        // What is let through fits beside what is open, and beside the connections that stay free.
        QVERIFY(descriptorsHeld(budget, ports, std::max(open, DescriptorBudget::kMinConnections), pipes) <= 1024);
    } else {
        QVERIFY2(heard.contains(refusal), qPrintable(heard));
    }
}

QTEST_GUILESS_MAIN(TestDescriptorBudget)
#include "tst_descriptorbudget.moc"
