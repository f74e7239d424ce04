// Saves without pause until it is killed, and says on standard output what each save was, so that a test can
// kill it at any moment and check that the file holds everything it acknowledged.
//   killwriter store FILE SEED   engine store: "begin <op> <index>" before, "ack <op> <index> <value>" after
//   killwriter account SEED      account file of the application: "begin <name>" before, "ack <name>" after
#include "accountsession.h"
#include "contro.h"
#include "proxystore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cstdio>

namespace
{
void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int writeStore(const QString &path, quint32 seed)
{
    ProxyStore store = ProxyStore::atPath(path);
    QString error;
    if (!store.load(&error)) {
        say(QStringLiteral("error ") + error);
        return 1;
    }
    say(QStringLiteral("loaded %1").arg(store.records().size()));
    QRandomGenerator random(seed);
    for (int n = 0;; ++n) {
        const QJsonArray records = store.records();
        const int pick = records.isEmpty() ? 0 : records.at(random.bounded(records.size()))["index"].toInt();
        const int roll = random.bounded(10);
        if (records.size() < 5 || (roll < 5 && records.size() < 40)) {
            const QString name = QStringLiteral("s%1-%2").arg(seed).arg(n);
            say(QStringLiteral("begin add 0"));
            const QJsonObject record{{"name", name}, {"zone", "oru"}, {"country", "US"}, {"ip_type", 1},
                {"multiply", 1 + random.bounded(3)}, {"proxy_server_region", "us_continent"}};
            const StoreResult result = store.add(QJsonDocument(record).toJson(QJsonDocument::Compact));
            if (!result.ok)
                return 1;
            say(QStringLiteral("ack add %1 %2").arg(result.data["index"].toInt()).arg(name));
        } else if (roll < 8) {
            say(QStringLiteral("begin session %1").arg(pick));
            const StoreResult result = store.changeSession(QString::number(pick));
            if (!result.ok)
                return 1;
            say(QStringLiteral("ack session %1 %2").arg(pick).arg(result.data["session"].toInt()));
        } else {
            say(QStringLiteral("begin remove %1").arg(pick));
            if (!store.remove(QString::number(pick)).ok)
                return 1;
            say(QStringLiteral("ack remove %1 -").arg(pick));
        }
    }
}

int writeAccount(quint32 seed)
{
    Contro contro;
    contro.accountSession()->setClientApiUrl(QStringLiteral("http://127.0.0.1:1")); // sign-in requests go nowhere
    for (int n = 0;; ++n) {
        const QString name = QStringLiteral("user-%1-%2").arg(seed).arg(n);
        say(QStringLiteral("begin ") + name);
        contro.login(name, QStringLiteral("pw"));
        contro.saveConfigToFile();
        say(QStringLiteral("ack ") + name);
    }
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("store") && args.size() == 4)
        return writeStore(args.at(2), args.at(3).toUInt());
    if (args.value(1) == QLatin1String("account") && args.size() == 3)
        return writeAccount(args.at(2).toUInt());
    std::fprintf(stderr, "usage: killwriter store FILE SEED | killwriter account SEED\n");
    return 2;
}
