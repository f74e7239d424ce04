#pragma once
// An engine running on a thread of its own with its local API on a free loopback port, as a host program runs it.
#include "engine.h"
#include "proxyclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <memory>
#include <thread>

namespace ProxyTest
{
// The local API of an engine that runs somewhere on this machine, asked over loopback.
class EngineApi
{
public:
    virtual ~EngineApi() = default;
    virtual void stop() = 0;

    int apiPort() const { return port; }

    // One request to the local API on a connection of its own; the reply's JSON body.
    QJsonObject api(const QString &path, const QString &key = QString(), const QString &value = QString()) const
    {
        Client client(port);
        QByteArray target = path.toUtf8();
        if (!key.isEmpty())
            target += '?' + key.toUtf8() + '=' + QUrl::toPercentEncoding(value);
        client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        return bodyOf(client.readToEnd());
    }

    // One request to the local API with a request target written out (several query items, headers of one's own).
    QJsonObject get(const QByteArray &target, const QByteArray &headers = QByteArray()) const
    {
        Client client(port);
        client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
        return bodyOf(client.readToEnd());
    }

    // "/addProxy" with this record; the first port of its run, or 0 when the engine refused it.
    int addProxy(const QJsonObject &record) const
    {
        const QJsonObject reply
            = api("/addProxy", "config", QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        return reply["code"].toInt() == 1 ? reply["data"]["port"].toInt() : 0;
    }

protected:
    int port = 0;
};

class RunningEngine : public EngineApi
{
public:
    ~RunningEngine() override { stop(); }

    // False when the engine did not come up (another program took each API port drawn for it).
    bool start(const QString &user, const std::string &password, const EngineSettings &settings)
    {
        stop();
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = freePort();
            engine = std::make_unique<Engine>(user, password, settings);
            auto state = std::make_shared<std::atomic<int>>(0); // 1 ready, 2 returned
            thread = std::thread([this, state] {
                engine->run(port, [state] { *state = 1; });
                *state = 2;
            });
            const bool settled = QTest::qWaitFor([&state] { return state->load() != 0; }, 20000);
            if (settled && state->load() == 1)
                return true;
            stop();
        }
        return false;
    }

    void stop() override
    {
        if (!engine)
            return;
        engine->stop();
        thread.join();
        engine.reset();
    }

private:
    std::unique_ptr<Engine> engine;
    std::thread thread;
};
} // namespace ProxyTest
