#pragma once

#include "childprocess.h"

#include <QList>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs the real oru-service on a free loopback port for the length of a test.
// The accounts file lives in a temporary directory; the service stops when the object is destroyed.
class StandInService
{
public:
    struct Account {
        QString userName;
        QString email;
        QString password;
        double balance = 0;
    };

    // demo / demo@oru.local / "Oru-demo-2500", balance 2500.
    static Account demoAccount();

    StandInService();
    ~StandInService();
    StandInService(const StandInService &) = delete;
    StandInService &operator=(const StandInService &) = delete;

    // Starts the service with these accounts and waits (on the process's signals) for its "listening" line.
    // Returns false, with errorString() and output() telling why, when it does not come up.
    // The pool gateway and the IP echo listen on free ports; extraArguments go on the command line as well
    // (e.g. {"--minute-ms", "200"}).
    bool start(const QList<Account> &accounts = {demoAccount()}, const QStringList &extraArguments = {});
    // The tests' origins listen on loopback, so the gateway is started with --allow-local-targets unless this
    // is set to false before start().
    void setAllowLocalTargets(bool allow) { allowLocalTargets = allow; }
    // Starts again on the same accounts file (with the balances the last run saved) and the same arguments.
    bool restart();
    void stop();

    bool isRunning() const;
    quint16 port() const { return listenPort; }
    // "https://127.0.0.1:PORT", for AccountSession::setClientApiUrl / AreaCatalogue::setWebApiUrl.
    QString baseUrl() const;
    // The pool gateway's port (the same on every pool host) and the plain-HTTP port of GET /ip.
    quint16 gatewayPort() const { return gatewayListenPort; }
    quint16 echoPort() const { return echoListenPort; }
    // The common pool host, as sign-in hands it out.
    static QString poolHost() { return QStringLiteral("127.0.7.1"); }
    QString accountsFile() const;
    qint64 processId() const { return process.processId(); }
    QString errorString() const { return error; }
    // Everything the service printed so far (it logs one line per request).
    QString output() const { return log; }

    // The CA that signed the service's certificate, and an SSL configuration that trusts it.
    static QString caCertificatePath();
    static QSslConfiguration trustingConfiguration();

private:
    QTemporaryDir dir;
    bool launch();

    ChildProcess process;
    QStringList arguments;
    bool allowLocalTargets = true;
    QString log;
    QString error;
    quint16 listenPort = 0;
    quint16 gatewayListenPort = 0;
    quint16 echoListenPort = 0;
};
