/*
 * Checks parseServiceOptions, which takes the argument list and a directory and returns a
 * ParsedServiceOptions. That result holds an action (Run, Refuse or ShowHelp), the filled
 * ServiceOptions, a refusal text and a withUsage flag. goodValues builds its expectation from
 * default ServiceOptions, sets the catalogue path under dir, applies the row's Change lambda, and
 * compares every field. refusals checks the exact refusal wording and whether usage follows it.
 * help checks that -h or --help gives ShowHelp, unless a refusal is reached first.
 */
#include "serviceoptions.h"

#include <QTest>

#include <functional>
#include <string>
#include <vector>

using Change = std::function<void(ServiceOptions &)>;
// A std::function kept in a QTest data column needs a metatype declaration.
Q_DECLARE_METATYPE(Change)

namespace
{

// This is passed as the directory argument. Without --catalogue, the catalogue path is built under
// it.
const std::string dir = "/opt/oru";

// Each QString is converted with toStdString, so non-ASCII arguments arrive as UTF-8.
std::vector<std::string> toStd(const QStringList &arguments)
{
    std::vector<std::string> result;
    for (const QString &argument : arguments)
        result.push_back(argument.toStdString());
    return result;
}

} // namespace

// Scripts, tests and benchmarks start the service with these flags: each must land in its own setting, and each
// bad value must be refused with its own words before anything starts.
class tst_ServiceOptions : public QObject
{
    Q_OBJECT

private slots:
    void goodValues_data();
    void goodValues();
    void refusals_data();
    void refusals();
    void help_data();
    void help();
};

void tst_ServiceOptions::goodValues_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Change>("change"); // applied to the defaults, gives what the arguments must give

    // An empty argument list must leave every setting at its default.
    QTest::newRow("defaults") << QStringList{} << Change([](ServiceOptions &) {});
    // Port 0 is allowed.
    QTest::newRow("free port") << QStringList{"--port", "0"} << Change([](ServiceOptions &o) { o.port = 0; });
    // Most of these values are at their largest allowed setting: 65535, an hour of 3600000 ms, 64
    // threads, 1000000 connections and a week of 604800000 ms. One step beyond each is refused in
    // refusals_data. The pool hosts are comma-separated and must number exactly four.
    QTest::newRow("every option") << QStringList{"--port", "65535", "--cert", "c.pem", "--key", "k.pem", "--accounts",
        "a.json", "--catalogue", "cat.json", "--pool-hosts", "127.0.8.1,127.0.8.2,127.0.8.3,127.0.8.4",
        "--gateway-port", "7001", "--echo-port", "7002", "--minute-ms", "3600000", "--gateway-threads", "64",
        "--gateway-max-connections", "1000000", "--gateway-client-share", "3", "--gateway-opening-ms", "604800000",
        "--gateway-idle-ms", "5", "--gateway-signin-wait-ms", "7", "--allow-local-targets"}
                                  << Change([](ServiceOptions &o) {
                                         o.port = 65535;
                                         o.cert = "c.pem";
                                         o.key = "k.pem";
                                         o.accountsFile = "a.json";
                                         o.catalogueFile = "cat.json";
                                         o.gateway.poolHosts = {"127.0.8.1", "127.0.8.2", "127.0.8.3", "127.0.8.4"};
                                         o.gateway.port = 7001;
                                         o.gateway.echoPort = 7002;
                                         o.minuteLength = std::chrono::milliseconds(3600000);
                                         o.gateway.threads = 64;
                                         o.gateway.limits.maxConnections = 1000000;
                                         o.gateway.limits.perClient = 3;
                                         o.gateway.limits.openingTime = std::chrono::milliseconds(604800000);
                                         o.gateway.limits.idleTime = std::chrono::milliseconds(5);
                                         o.gateway.signIns.firstWait = std::chrono::milliseconds(7);
                                         o.gateway.allowLocalTargets = true;
                                     });
    // A first wait of 60000 ms is expected to set longestWait to the same 60000, so the first wait
    // never exceeds the longest.
    QTest::newRow("first sign-in wait beyond the longest raises it")
        << QStringList{"--gateway-signin-wait-ms", "60000"} << Change([](ServiceOptions &o) {
               o.gateway.signIns.firstWait = o.gateway.signIns.longestWait = std::chrono::milliseconds(60000);
           });
    QTest::newRow("the later of two wins")
        << QStringList{"--port", "1", "--port", "2"} << Change([](ServiceOptions &o) { o.port = 2; });
    // "--key" is taken as the value of --cert and is not read as an option.
    QTest::newRow("a value is the next argument, whatever it looks like")
        << QStringList{"--cert", "--key"} << Change([](ServiceOptions &o) { o.cert = "--key"; });
}

void tst_ServiceOptions::goodValues()
{
    QFETCH(QStringList, arguments);
    QFETCH(Change, change);
    ServiceOptions expected;
    // Only the catalogue path depends on dir. Every other expected value comes from
    // ServiceOptions' own defaults plus the row's change.
    expected.catalogueFile = dir + "/oru-service-catalogue.json";
    change(expected);

    const ParsedServiceOptions parsed = parseServiceOptions(toStd(arguments), dir);
    QCOMPARE(parsed.action, ParsedServiceOptions::Run);
    // A Run result must carry no refusal text.
    QCOMPARE(QString::fromStdString(parsed.refusal), QString());
    const ServiceOptions &got = parsed.options;
    QCOMPARE(got.port, expected.port);
    QCOMPARE(QString::fromStdString(got.cert), QString::fromStdString(expected.cert));
    QCOMPARE(QString::fromStdString(got.key), QString::fromStdString(expected.key));
    QCOMPARE(QString::fromStdString(got.accountsFile), QString::fromStdString(expected.accountsFile));
    QCOMPARE(QString::fromStdString(got.catalogueFile), QString::fromStdString(expected.catalogueFile));
    QCOMPARE(got.minuteLength.count(), expected.minuteLength.count());
    QVERIFY(got.gateway.poolHosts == expected.gateway.poolHosts);
    QCOMPARE(got.gateway.port, expected.gateway.port);
    // No row sets the echo address, so this checks that it stays at its default.
    QCOMPARE(QString::fromStdString(got.gateway.echoAddress), QString::fromStdString(expected.gateway.echoAddress));
    QCOMPARE(got.gateway.echoPort, expected.gateway.echoPort);
    QCOMPARE(got.gateway.threads, expected.gateway.threads);
    QCOMPARE(got.gateway.allowLocalTargets, expected.gateway.allowLocalTargets);
    QCOMPARE(got.gateway.limits.maxConnections, expected.gateway.limits.maxConnections);
    QCOMPARE(got.gateway.limits.perClient, expected.gateway.limits.perClient);
    QCOMPARE(got.gateway.limits.openingTime.count(), expected.gateway.limits.openingTime.count());
    QCOMPARE(got.gateway.limits.idleTime.count(), expected.gateway.limits.idleTime.count());
    QCOMPARE(got.gateway.signIns.firstWait.count(), expected.gateway.signIns.firstWait.count());
    QCOMPARE(got.gateway.signIns.longestWait.count(), expected.gateway.signIns.longestWait.count());
}

void tst_ServiceOptions::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("withUsage");

    // Rows added through this helper refuse a bad value without usage text. The last three rows,
    // which have a missing value or an unknown option, expect usage.
    const auto row = [](const char *name, const QStringList &arguments, const QString &refusal) {
        QTest::newRow(name) << arguments << refusal << false;
    };
    row("port beyond range", {"--port", "70000"}, "invalid port: 70000");
    // An empty value is refused and quoted as typed, so the message ends after "invalid port: ".
    row("port empty", {"--port", ""}, "invalid port: ");
    // A number must fill the whole value: "80x" is refused, not read as 80.
    row("port with trailing text", {"--port", "80x"}, "invalid port: 80x");
    row("gateway port negative", {"--gateway-port", "-1"}, "invalid port: -1");
    row("echo port beyond range", {"--echo-port", "65536"}, "invalid port: 65536");
    // A value too long to hold in a long is still refused with the text exactly as typed.
    row("port far beyond long", {"--port", "99999999999999999999999"}, "invalid port: 99999999999999999999999");
    // The minute length must lie between 1 and 3600000 ms. Both ends are pinned by this row and
    // the next, plus the good row that uses 3600000.
    row("minute of zero", {"--minute-ms", "0"}, "invalid minute length: 0");
    row("minute over an hour", {"--minute-ms", "3600001"}, "invalid minute length: 3600001");
    // The thread count must lie between 1 and 64.
    row("no threads", {"--gateway-threads", "0"}, "invalid thread count: 0");
    row("too many threads", {"--gateway-threads", "65"}, "invalid thread count: 65");
    // Both connection counts are refused at 0 and above 1000000, and the message names the flag.
    row("no connections", {"--gateway-max-connections", "0"},
        "invalid connection count for --gateway-max-connections: 0");
    row("share beyond range", {"--gateway-client-share", "1000001"},
        "invalid connection count for --gateway-client-share: 1000001");
    // Timing messages name their flag. The sign-in wait is capped at an hour, the opening and idle
    // times at a week.
    row("sign-in wait over an hour", {"--gateway-signin-wait-ms", "3600001"},
        "invalid time for --gateway-signin-wait-ms: 3600001");
    row("no opening time", {"--gateway-opening-ms", "0"}, "invalid time for --gateway-opening-ms: 0");
    row("idle over a week", {"--gateway-idle-ms", "604800001"}, "invalid time for --gateway-idle-ms: 604800001");
    // Any host count other than four is refused, and the message quotes the whole list.
    row("three pool hosts", {"--pool-hosts", "127.0.8.1,127.0.8.2,127.0.8.3"},
        "--pool-hosts needs four addresses (common, Europe, Asia, North America): 127.0.8.1,127.0.8.2,127.0.8.3");
    row("five pool hosts", {"--pool-hosts", "a,b,c,d,e"},
        "--pool-hosts needs four addresses (common, Europe, Asia, North America): a,b,c,d,e");
    // Reading stops at the first refusal, so the later --help is never seen.
    row("the first refusal ends the reading", {"--port", "x", "--help"}, "invalid port: x");
    QTest::newRow("value missing") << QStringList{"--port", "1", "--catalogue"} << "missing value after --catalogue"
                                   << true;
    // A trailing unknown option is refused for its missing value before its name is checked.
    QTest::newRow("unknown option without value") << QStringList{"--colour"} << "missing value after --colour" << true;
    QTest::newRow("unknown option") << QStringList{"--colour", "red"} << "unknown option --colour" << true;
}

void tst_ServiceOptions::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);
    QFETCH(bool, withUsage);
    const ParsedServiceOptions parsed = parseServiceOptions(toStd(arguments), dir);
    QCOMPARE(parsed.action, ParsedServiceOptions::Refuse);
    QCOMPARE(QString::fromStdString(parsed.refusal), refusal);
    QCOMPARE(parsed.withUsage, withUsage);
}

void tst_ServiceOptions::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("long") << QStringList{"--help"};
    QTest::newRow("short") << QStringList{"-h"};
    // -h after good options still gives help.
    QTest::newRow("after good options") << QStringList{"--port", "0", "-h"};
    // --help before a bad value gives help, because reading stops before the bad port.
    QTest::newRow("before a bad value") << QStringList{"--help", "--port", "x"};
}

void tst_ServiceOptions::help()
{
    QFETCH(QStringList, arguments);
    QCOMPARE(parseServiceOptions(toStd(arguments), dir).action, ParsedServiceOptions::ShowHelp);
}

QTEST_MAIN(tst_ServiceOptions)
#include "tst_serviceoptions.moc"
