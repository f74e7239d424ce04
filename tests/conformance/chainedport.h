#pragma once

#include "runningengine.h"
#include "standinservice.h"
#include "testenvironment.h"

#include <QDir>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

// A proxy port of a running engine chained through the real pool gateway of a stand-in service, for the demo
// account, with a home folder of its own: what a client of the product meets, on loopback.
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
        if (!engine.start("demo", "Oru-demo-2500", settings))
            return QStringLiteral("the engine did not start");
        const QString host = StandInService::poolHost();
        port = engine.addProxy(QJsonObject{{"name", name}, {"zone", "oru"}, {"session_time", 10}, {"ip_type", 2},
            {"multiply", 1}, {"proxy_url", host + ":7777"}, {"proxy_server_region", host}});
        return port > 0 ? QString() : QStringLiteral("the engine did not add the port");
    }

    // The stand-in service whose gateway the port goes through.
    const StandInService &pool() const { return service; }

    ProxyTest::RunningEngine engine;
    int port = 0;

private:
    QTemporaryDir home;
    StandInService service;
};
