// Times the handling of large engine replies against a bare JSON parse of the same text.
#include "accountsession.h"
#include "contro.h"
#include "enginebridge.h"
#include "portconfigurations.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

// Only warnings, critical and fatal messages reach stderr, so the handler's debug and info logging
// neither clutters the figures nor costs output time inside the timed runs.
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Each record's host cycles through the four names by i % 4, and the other fields vary by i % 2, 3
// and 5; for example, i = 5 gives index 6, "port 6", zone "isp", host "eu.pool.example", an empty
// city, session_time 0, ip_type 1 and port 10005.
QJsonArray makeRecords(int count)
{
    const char *const hosts[] = {"na.pool.example", "eu.pool.example", "as.pool.example", "pool.example"};
    QJsonArray records;
    for (int i = 0; i < count; ++i) {
        const QString host = QString::fromLatin1(hosts[i % 4]);
        records.append(QJsonObject{{"index", i + 1}, {"name", QStringLiteral("port %1").arg(i + 1)},
            {"zone", i % 2 ? "isp" : "oru"}, {"country", "US"}, {"state", i % 3 ? "Texas" : ""},
            {"city", i % 5 ? "Austin" : ""}, {"asn", ""}, {"session_time", i % 2 ? 0 : 10}, {"ip_type", i % 2 ? 1 : 2},
            {"multiply", 1}, {"port", 10000 + i}, {"proxy_url", host + ":7777"}, {"proxy_server_region", host}});
    }
    return records;
}

// The records sit under data.contact.proxies, with code 1 and an empty msg; both the timed handler
// and the manual round trip are fed this one shape.
QJsonObject listReply(const QJsonArray &records)
{
    return QJsonObject{{"code", 1}, {"msg", ""}, {"data", QJsonObject{{"contact", QJsonObject{{"proxies", records}}}}}};
}

// Median of several runs, in milliseconds; between runs the event loop releases what the run retired.
double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    times.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
        // Deferred deletions and other posted events run here, after the timer has been read, so
        // what one run leaves behind is not charged to the next sample.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    // The runs are sorted and the middle one is taken; with 15 runs that is index 7, and for an
    // even count it would be the upper of the two middle values.
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Keep the controller's config directory out of the user's documents.
    QStandardPaths::setTestModeEnabled(true);
    qInstallMessageHandler(quietHandler);

    Contro contro;
    contro.engineBridge()->setLocalAddress(QStringLiteral("127.0.0.1"));
    // In the order of PoolHosts: common, de, sg, us.
    contro.accountSession()->setPoolHosts({QStringLiteral("pool.example"), QStringLiteral("eu.pool.example"),
        QStringLiteral("as.pool.example"), QStringLiteral("na.pool.example")});

    const int runs = 15;
    // The body is built and serialised once, before any timing, so both timings consume the very
    // same 10,000-record bytes.
    const QByteArray detailBody = QJsonDocument(listReply(makeRecords(10000))).toJson(QJsonDocument::Compact);

    // The baseline times the parse alone; a body that failed to parse would look fast, so it stops
    // the program instead.
    const double parseMs = medianMs(runs, [&] {
        const QJsonDocument document = QJsonDocument::fromJson(detailBody);
        if (document.isNull())
            qFatal("benchmark body does not parse");
    });
    // This timing includes the same parse as the baseline, which makes the ratio below the cost of
    // handling relative to parsing; the size check proves that all 10,000 records came through.
    const double detailMs = medianMs(runs, [&] {
        contro.portConfigurations()->handleListReply(QJsonDocument::fromJson(detailBody).object());
        if (contro.getProxyServerInfo().size() != 10000)
            qFatal("detail list lost records");
    });

    // The manual editor's round trip: the engine's document, then the edited text sent back.
    const QJsonArray manualRecords = makeRecords(1000);
    // Both replies are handled with the same 1,000 records before timing, so each timed
    // processJson starts from a controller that already holds them.
    contro.portConfigurations()->handleListReply(listReply(manualRecords));
    contro.portConfigurations()->handleDocumentReply(listReply(manualRecords));
    QJsonArray edited;
    // Each record gains a "region" field, so the text sent back differs from what was loaded; it
    // is serialised indented, not compact.
    for (const QJsonValue &value : manualRecords) {
        QJsonObject record = value.toObject();
        record.insert(QStringLiteral("region"), QStringLiteral("NA"));
        edited.append(record);
    }
    const QString editedText
        = QString::fromUtf8(QJsonDocument(QJsonObject{{"proxies", edited}}).toJson(QJsonDocument::Indented));
    const double processMs = medianMs(runs, [&] { contro.processJson(editedText); });

    std::printf("detail list, 10000 records (%d bytes), median of %d runs\n", int(detailBody.size()), runs);
    std::printf("  reply body -> port items (parse + handler): %8.2f ms\n", detailMs);
    std::printf("  bare QJsonDocument::fromJson:               %8.2f ms\n", parseMs);
    // A ratio of 3.00, for example, means 30 ms of handling against 10 ms of bare parsing.
    std::printf("  ratio handling / bare parse:                %8.2f\n", detailMs / parseMs);
    std::printf("processJson, 1000 records (%d characters):    %8.2f ms\n", int(editedText.size()), processMs);
    return 0;
}
