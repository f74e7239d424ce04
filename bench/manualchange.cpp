// Times a manual change of many records in the engine's store against a bare JSON parse of the same document.
#include "proxystore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace
{
// Only critical and fatal messages are printed; warnings are dropped too, stricter than the other
// benches.
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// When listed has a record at position i, that record is the starting point, so its other fields,
// such as its index, are kept; the name, zone, type, session time and region are then overwritten,
// with ip_type alternating 1 and 2.
QString document(int count, const QJsonArray &listed)
{
    QJsonArray records;
    for (int i = 0; i < count; ++i) {
        QJsonObject record = i < listed.size() ? listed.at(i).toObject() : QJsonObject{};
        record["name"] = QStringLiteral("port %1").arg(i);
        record["zone"] = "oru";
        record["country"] = "US";
        record["ip_type"] = 1 + i % 2;
        record["session_time"] = i % 2 ? 10 : 0;
        record["multiply"] = 1;
        record["proxy_server_region"] = "us_continent";
        records.append(record);
    }
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"contact", QJsonObject{{"proxies", records}}}}).toJson(QJsonDocument::Compact));
}

// The UTF-8 conversion falls inside the timer, as it would for a caller holding text; -1 means the
// text is not a JSON object.
double parseMs(const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    const QJsonDocument parsed = QJsonDocument::fromJson(text.toUtf8());
    const double ms = timer.nsecsElapsed() / 1e6;
    return parsed.isObject() ? ms : -1;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    // The temporary directory and whatever the stores wrote under it are removed when home goes
    // out of scope.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8()); // test mode keeps its files under $HOME/.qttest
    QStandardPaths::setTestModeEnabled(true);

    // Arguments replace the default sizes; one that is not a number converts to 0.
    QList<int> sizes{1000, 2000, 4000, 10000};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i)
            sizes << QByteArray(argv[i]).toInt();
    }
    std::printf("%8s %14s %14s %12s %10s\n", "records", "new (ms)", "edit all (ms)", "parse (ms)", "ratio");
    for (int count : sizes) {
        // Each size gets a store of its own name, so the sizes do not share files.
        ProxyStore store(QStringLiteral("bench-%1").arg(count));
        QString error;
        store.load(&error);
        const QString fresh = document(count, {});
        QElapsedTimer timer;
        timer.start();
        const StoreResult created = store.replaceAll(fresh);
        const double newMs = timer.nsecsElapsed() / 1e6;
        // The editor's case: every record keeps its index, the names change.
        const QString edited = document(count, store.records());
        timer.restart();
        const StoreResult changed = store.replaceAll(edited);
        const double editMs = timer.nsecsElapsed() / 1e6;
        const double baseMs = parseMs(edited);
        if (!created.ok || !changed.ok) {
            std::fprintf(stderr, "manual change of %d records failed: %s\n", count,
                qPrintable(created.ok ? changed.msg : created.msg));
            return 1;
        }
        // The ratio compares both changes with one parse; for example, 40 + 60 ms against 10 ms
        // prints 10.0.
        std::printf("%8d %14.1f %14.1f %12.1f %10.1f\n", count, newMs, editMs, baseMs, (newMs + editMs) / baseMs);
        // Emptying the store after each size leaves no records behind under that name.
        store.replaceAll(QStringLiteral("{\"proxies\":[]}"));
    }
    return 0;
}
