// Makes one change and says how it went, so that a test can run it on a disk that fails and check what it
// answered, logged and left behind.
//   savewriter store FILE [--fsize BYTES]    adds a configuration to the engine's store in FILE
//   savewriter account NAME [--fsize BYTES]  saves NAME as the application's account
//   savewriter read-account                  prints the user name the application reads at start
// --fsize limits the size of files the process may write (RLIMIT_FSIZE, with SIGXFSZ ignored, so that a write
// beyond it fails with EFBIG instead of ending the process). Log lines go to standard error.
#include "accountsession.h"
#include "contro.h"
#include "proxystore.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace
{
void toStderr(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "log: %s\n", qPrintable(message));
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

bool limitFileSize(const QStringList &args)
{
    const int at = args.indexOf(QStringLiteral("--fsize"));
    if (at < 0)
        return true;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{args.value(at + 1).toULongLong(), args.value(at + 1).toULongLong()};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

int addToStore(const QString &path)
{
    ProxyStore store = ProxyStore::atPath(path);
    QString error;
    if (!store.load(&error)) {
        say(QStringLiteral("error ") + error);
        return 1;
    }
    const QJsonObject record{{"name", "added"}, {"zone", "oru"}, {"country", "US"}, {"ip_type", 1}, {"multiply", 1},
        {"proxy_server_region", "us_continent"}};
    const StoreResult result = store.add(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    say(result.ok ? QStringLiteral("saved")
                  : QStringLiteral("refused %1 %2").arg(QLatin1String(result.reason), result.msg));
    return 0;
}

int saveAccount(const QString &name)
{
    Contro contro;
    contro.accountSession()->setClientApiUrl(QStringLiteral("http://127.0.0.1:1")); // the sign-in request goes nowhere
    QString refusal;
    QObject::connect(&contro, &Contro::proxyClientMessage, [&](const QString &message) { refusal = message; });
    contro.login(name, QStringLiteral("pw"));
    contro.saveConfigToFile();
    say(refusal.isEmpty() ? QStringLiteral("saved") : QStringLiteral("refused ") + refusal);
    return 0;
}

int readAccount()
{
    Contro contro;
    contro.readConfigFromFile();
    say(QStringLiteral("user ") + contro.getUserName());
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(toStderr);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("read-account"))
        return readAccount();
    // The limit comes after start-up, so that only the change meets it.
    if (!limitFileSize(args)) {
        say(QStringLiteral("error cannot set the file size limit"));
        return 1;
    }
    if (args.value(1) == QLatin1String("store") && args.size() >= 3)
        return addToStore(args.at(2));
    if (args.value(1) == QLatin1String("account") && args.size() >= 3)
        return saveAccount(args.at(2));
    std::fprintf(stderr, "usage: savewriter store FILE | account NAME | read-account [--fsize BYTES]\n");
    return 2;
}
