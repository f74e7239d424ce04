/*
 * Runs the service program as a child process for tests. start writes the accounts as JSON into a
 * temporary directory and builds a command line that asks for port 0 on every listener. launch
 * starts the process and spins a local event loop until the output names the HTTPS port, the
 * process ends or fails to start, or 30 seconds pass. It then reads the gateway and echo ports
 * from the same collected output. restart reuses the stored arguments and accounts file. stop
 * terminates the process, kills it if that fails, and keeps whatever output is left in the log.
 */
#include "standinservice.h"

#include "testenvironment.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTimer>

StandInService::Account StandInService::demoAccount()
{
    return {QStringLiteral("demo"), QStringLiteral("demo@oru.local"), QStringLiteral("Oru-demo-2500"), 2500};
}

StandInService::StandInService()
{
    // Merged channels, so readAllStandardOutput also sees what the service writes to its error
    // stream.
    process.setProcessChannelMode(QProcess::MergedChannels);
}

StandInService::~StandInService()
{
    stop();
}

bool StandInService::start(const QList<Account> &accounts, const QStringList &extraArguments)
{
    // Any earlier run is stopped first, so a second start never leaves the previous process
    // running.
    stop();
    if (!dir.isValid()) {
        error = QStringLiteral("cannot create a temporary directory");
        return false;
    }

    QJsonArray list;
    for (const Account &account : accounts) {
        list.append(QJsonObject{{"username", account.userName}, {"email", account.email},
            {"password", account.password}, {"balance", account.balance}});
    }
    QFile file(dir.filePath(QStringLiteral("accounts.json")));
    // Truncate, so no content from a longer earlier file survives behind the new JSON.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(QJsonDocument(QJsonObject{{"accounts", list}}).toJson()) < 0) {
        error = QStringLiteral("cannot write ") + file.fileName();
        return false;
    }
    file.close();

    const QString certDir = TestEnvironment::certDir();
    // Port 0 lets the service choose free ports; launch learns them only from the lines the
    // service prints.
    arguments
        = QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cert"), certDir + "/server.pem",
              QStringLiteral("--key"), certDir + "/server.key", QStringLiteral("--accounts"), file.fileName(),
              QStringLiteral("--gateway-port"), QStringLiteral("0"), QStringLiteral("--echo-port"), QStringLiteral("0")}
        + extraArguments;
    if (allowLocalTargets)
        arguments.append(QStringLiteral("--allow-local-targets"));
    return launch();
}

bool StandInService::restart()
{
    stop();
    // Empty arguments mean start never got as far as building them, so there is nothing to
    // restart.
    return !arguments.isEmpty() && launch();
}

QString StandInService::accountsFile() const
{
    return dir.filePath(QStringLiteral("accounts.json"));
}

bool StandInService::launch()
{
    log.clear();
    error.clear();
    // Ports are reset first, so values from an earlier run cannot stand in for ones this run
    // failed to print.
    listenPort = gatewayListenPort = echoListenPort = 0;
    process.start(TestEnvironment::outputDir() + QStringLiteral("/oru-service"), arguments);

    // Wait on the process's own signals for the "listening" line, for its end, or for a failure to start.
    static const QRegularExpression listening(QStringLiteral("listening on https://127\\.0\\.0\\.1:(\\d+)"));
    QEventLoop loop;
    auto readOutput = [&] {
        log += QString::fromUtf8(process.readAllStandardOutput());
        // Matching runs over the whole accumulated log, so a listening line split across two reads
        // is still found.
        const auto match = listening.match(log);
        if (match.hasMatch()) {
            listenPort = quint16(match.captured(1).toUInt());
            loop.quit();
        }
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, readOutput);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&] { loop.quit(); });
    // Output is read once more before quitting, so a listening line printed just before the
    // process ended is still parsed.
    QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, [&] {
        readOutput();
        loop.quit();
    });
    // A guard against a hung start only; a healthy service prints its line within milliseconds.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // When the process already failed to start, the error signal has fired and exec would only
    // wait for the 30-second timer.
    if (process.state() != QProcess::NotRunning)
        loop.exec();

    static const QRegularExpression gateway(QStringLiteral("gateway on [0-9.]+:(\\d+)"));
    static const QRegularExpression echo(QStringLiteral("ip echo on http://127\\.0\\.0\\.1:(\\d+)"));
    // A missing line gives an empty capture, which toUInt turns into 0.
    gatewayListenPort = quint16(gateway.match(log).captured(1).toUInt());
    echoListenPort = quint16(echo.match(log).captured(1).toUInt());
    if (listenPort == 0) {
        error = process.state() == QProcess::NotRunning
            ? QStringLiteral("oru-service did not start: ") + process.errorString()
            : QStringLiteral("oru-service printed no listening line");
        log += QString::fromUtf8(process.readAllStandardOutput());
        stop();
        return false;
    }
    // Keep collecting the request log after start-up.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
        [this] { log += QString::fromUtf8(process.readAllStandardOutput()); });
    return true;
}

void StandInService::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // terminate asks the process to end; kill follows only after 10 seconds without an exit.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
    log += QString::fromUtf8(process.readAllStandardOutput());
}

bool StandInService::isRunning() const
{
    // Running alone is not enough: the port must also have been parsed from the listening line.
    return process.state() == QProcess::Running && listenPort != 0;
}

QString StandInService::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(listenPort);
}

QString StandInService::caCertificatePath()
{
    return TestEnvironment::certDir() + QStringLiteral("/ca.pem");
}

QSslConfiguration StandInService::trustingConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    auto authorities = configuration.caCertificates();
    // The test CA is appended to the default authorities rather than replacing them.
    authorities += QSslCertificate::fromPath(caCertificatePath());
    configuration.setCaCertificates(authorities);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}
