#pragma once
// oru-engine.exe under Wine in a prefix of its own, driven through its local API from this Linux process, as the
// application on Windows would drive it.
#include "enginesettings.h"
#include "runningengine.h"
#include "wineprefix.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <csignal>

namespace WineTest
{
class WineEngine : public ProxyTest::EngineApi
{
public:
    ~WineEngine() override { stop(); }

    // Starts the engine for the user with these settings and waits until its API answers with them in force.
    // Empty when it serves, else what failed.
    QString start(const QString &user, const std::string &password, const EngineSettings &settings)
    {
        stop();
        if (!prefixReady) {
            const QString failure = prefix.create();
            if (!failure.isEmpty())
                return failure;
            prefixReady = true;
        }
        const QString data = prefix.localAppData() + "/oru-engine";
        QDir().mkpath(data);
        QJsonObject json{{"gateway_port", settings.gatewayPort}, {"idle_tunnel_seconds", settings.idleTunnelSeconds},
            {"max_connections", settings.maxConnections}, {"head_timeout_seconds", settings.headTimeoutMs / 1000}};
        if (!writeFile(data + "/settings.json", QJsonDocument(json).toJson())
            || !writeFile(prefix.path() + "/password", QByteArray::fromStdString(password) + "\n"))
            return QStringLiteral("cannot write the engine's files into the prefix");
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = ProxyTest::freePort();
            process.setProcessEnvironment(prefix.environment());
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(WinePrefix::wine(),
                {windowsBin() + "/oru-engine.exe", "--user", user, "--password-file", prefix.path() + "/password",
                    "--port", QString::number(port)});
            if (!process.waitForStarted(30000))
                return QStringLiteral("wine did not start: %1").arg(process.errorString());
            // Up when the API answers with the settings above in force (the program itself runs under Wine, so
            // only its answers tell that it runs).
            const bool up = QTest::qWaitFor(
                [&] {
                    if (process.state() != QProcess::Running)
                        return true;
                    const QJsonObject data = api("/getPortStats").value("data").toObject();
                    return data.value("max_connections").toInt() == settings.maxConnections;
                },
                60000);
            if (up && process.state() == QProcess::Running) {
                qInfo("oru-engine.exe serves under Wine, its API on port %d", port);
                return {};
            }
            stop();
        }
        return QStringLiteral("oru-engine.exe did not serve: %1").arg(output);
    }

    // Ctrl+C, as a console user stops it; true when it said so and ended without a fault (Wine reports an
    // unhandled one on the program's output).
    bool interrupt()
    {
        if (process.state() != QProcess::Running)
            return false;
        ::kill(pid_t(process.processId()), SIGINT);
        const bool finished = process.waitForFinished(30000);
        output += QString::fromLocal8Bit(process.readAll());
        return finished && output.contains("oru-engine: stopping") && !output.contains("Unhandled");
    }

    void stop() override
    {
        if (process.state() == QProcess::NotRunning)
            return;
        if (!interrupt()) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    QString log() { return output += QString::fromLocal8Bit(process.readAll()); }
    WinePrefix &winePrefix() { return prefix; }

private:
    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    }

    WinePrefix prefix;
    bool prefixReady = false;
    QProcess process;
    QString output;
};
} // namespace WineTest
