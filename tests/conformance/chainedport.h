#pragma once

#include "runningengine.h"
#include "standinservice.h"
#include "testenvironment.h"
#include "wineengine.h"

#include <QDir>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

// A proxy port of a running engine chained through the real pool gateway of a stand-in service, for the demo
// account, with a home folder of its own: what a client of the product meets, on loopback. With ORU_WINDOWS_BIN
// set, the engine is the Windows build's oru-engine.exe under Wine, and the same tests run against it.
class ChainedPort
{
public:
    // Empty when the port listens, else what failed. settings: the engine's, its gateway port set here.
    QString start(const QString &name, EngineSettings settings = {})
    {
        if (!home.isValid())
            return QStringLiteral("no temporary home folder");
        qputenv("HOME", home.path().toUtf8());
        TestEnvironment::isolateStandardPaths();
        if (!service.start({StandInService::demoAccount()}))
            return service.errorString() + service.output();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/oru-engine").removeRecursively();
        settings.gatewayPort = service.gatewayPort();
        if (auto *wine = dynamic_cast<WineTest::WineEngine *>(host.get())) {
            const QString failure = wine->start("demo", "Oru-demo-2500", settings);
            if (!failure.isEmpty())
                return failure;
        } else if (!static_cast<ProxyTest::RunningEngine *>(host.get())->start("demo", "Oru-demo-2500", settings)) {
            return QStringLiteral("the engine did not start");
        }
        const QString pool = StandInService::poolHost();
        port = engine.addProxy(QJsonObject{{"name", name}, {"zone", "oru"}, {"session_time", 10}, {"ip_type", 2},
            {"multiply", 1}, {"proxy_url", pool + ":7777"}, {"proxy_server_region", pool}});
        return port > 0 ? QString() : QStringLiteral("the engine did not add the port");
    }

    // The stand-in service whose gateway the port goes through.
    const StandInService &pool() const { return service; }

private:
    static std::unique_ptr<ProxyTest::EngineApi> makeEngine()
    {
        if (!WineTest::windowsBin().isEmpty())
            return std::make_unique<WineTest::WineEngine>();
        return std::make_unique<ProxyTest::RunningEngine>();
    }

    QTemporaryDir home;
    StandInService service;
    std::unique_ptr<ProxyTest::EngineApi> host = makeEngine();

public:
    ProxyTest::EngineApi &engine = *host;
    int port = 0;
};
