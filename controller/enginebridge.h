#pragma once

#include <QObject>
#include <QString>

#include <future>
#include <memory>

class QLibrary;
struct EngineRun;

// The proxy engine library: loads it, starts it for a signed-in account on a thread of its own and stops it;
// holds the port and the local address of its API.
class EngineBridge : public QObject
{
    Q_OBJECT

public:
    // Draws the engine port, once per process and bridge, from 9000 to 9999.
    explicit EngineBridge(QObject *parent = nullptr);

    // Takes the engine port of the last run, kept in portFile, when it is still free, so that the links and scripts
    // the user copied keep working across restarts; draws a new one otherwise and keeps that instead.
    void keepPortAcrossRuns(const QString &portFile);
    // Whether nothing listens on the port, on any IPv4 address (where the engine listens).
    static bool portFree(int port);
    ~EngineBridge() override;

    // Entry points are only ever set as a pair, so a half-resolved library is never called.
    bool load(const QString &path);
    bool isLoaded() const { return engineStart != nullptr && engineClose != nullptr; }
    // Starts the engine on a detached thread with copies of the credentials; true in every case.
    bool start(const QString &userName, const QString &plainPassword);
    void stop();
    // A Start has been made (or is about to be) that no stop has followed yet.
    bool isStarted() const { return engineRun != nullptr; }
    // Whether the last stop of the engine has completed (true when none was asked for).
    bool isStopped() const;
    // Blocks until the last stop of the engine has completed.
    void waitUntilStopped();

    QString port() const { return enginePort; }
    QString localAddress() const { return localIp; }
    // Determines the local IPv4 address from the host name.
    void detectLocalAddress();
    void setLocalAddress(const QString &ip) { localIp = ip; }
    // "http://" + local address + ":" + engine port + path.
    QString apiUrl(const QString &path) const;

signals:
    // An engine was started for a sign-in (true) or stopped (false).
    void runningChanged(bool running);

private:
    // A port from 9000 to 9999; a few draws look for a free one.
    static int drawPort();

    QLibrary *engineLibrary = nullptr;
    using StartFn = int (*)(const char *, int, const char *, int, int);
    using CloseFn = int (*)();
    StartFn engineStart = nullptr;
    CloseFn engineClose = nullptr;
    // The last Close, which runs off the GUI thread; the next Start and the exit wait for it.
    std::shared_future<void> engineClosing;
    // The latest Start that no stop has followed yet.
    std::shared_ptr<EngineRun> engineRun;
    QString enginePort = QStringLiteral("9242");
    QString localIp;
};
