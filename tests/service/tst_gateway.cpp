#include "loopbackacceptor.h"
#include "messagerelay.h"
#include "standinservice.h"
#include "targeting.h"
#include "testenvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <numeric>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// A target that sends back every byte it gets, until the client closes; on a thread of its own, so that the
// test's blocking socket calls do not starve it.
class EchoTarget
{
public:
    EchoTarget()
    {
        acceptor.start([counter = receivedBytes](int connection) {
            std::thread([connection, counter] {
                char data[65536];
                ssize_t n;
                while ((n = ::read(connection, data, sizeof(data))) > 0) {
                    *counter += n;
                    for (ssize_t done = 0; done < n;) {
                        const ssize_t written = ::write(connection, data + done, std::size_t(n - done));
                        if (written <= 0)
                            break;
                        done += written;
                    }
                }
                ::close(connection);
            }).detach();
        });
        port = acceptor.port;
    }
    quint16 port = 0;
    // Bytes that reached the target, over all its connections.
    qint64 received() const { return *receivedBytes; }

private:
    std::shared_ptr<std::atomic<qint64>> receivedBytes = std::make_shared<std::atomic<qint64>>(0);
    LoopbackAcceptor acceptor;
};

// An HTTP origin that answers every request with scripted bytes, and stops sending after an answer to a request
// that asks it to close or an answer without a length. It keeps every byte it received, so that a test sees exactly
// what left the gateway.
class RecordingOrigin
{
public:
    explicit RecordingOrigin(QByteArray answer)
        : answer(std::move(answer))
    {
        acceptor.start([this](int connection) {
            ++accepted;
            serving.emplace_back([this, connection] { serve(connection); });
        });
        port = acceptor.port;
    }
    ~RecordingOrigin()
    {
        acceptor.stop();
        for (std::thread &connection : serving)
            connection.join();
    }
    quint16 port = 0;
    int connections() const { return accepted; }
    QByteArray received() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes;
    }

private:
    void serve(int connection)
    {
        MessageRelay<true> request;
        request.start();
        std::string pending, body;
        bool closing = false;
        char data[65536];
        ssize_t n;
        while ((n = ::read(connection, data, sizeof(data))) > 0) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                bytes.append(data, int(n));
            }
            if (closing)
                continue;
            pending.append(data, std::size_t(n));
            boost::beast::error_code error;
            while (!closing && !error) {
                std::size_t used;
                while (!request.done() && (used = request.read(pending.data(), pending.size(), body, error)) > 0)
                    pending.erase(0, used);
                if (error || !request.done())
                    break;
                for (qint64 done = 0; done < answer.size();) {
                    const ssize_t written
                        = ::write(connection, answer.constData() + done, std::size_t(answer.size() - done));
                    if (written <= 0)
                        break;
                    done += written;
                }
                // An answer without a length runs to the close.
                closing = !request.head().keep_alive() || !answer.contains("Content-Length:");
                if (closing)
                    ::shutdown(connection, SHUT_WR);
                request.start();
            }
        }
        ::close(connection);
    }

    const QByteArray answer;
    std::atomic<int> accepted{0};
    mutable std::mutex mutex;
    QByteArray bytes;
    std::vector<std::thread> serving;
    LoopbackAcceptor acceptor; // last: it hands connections to the members above
};

// A connection to the gateway from another loopback address, as another client machine would make it.
bool connectFrom(QTcpSocket &socket, const QString &source, quint16 gatewayPort)
{
    if (!socket.bind(QHostAddress(source)))
        return false;
    socket.connectToHost(QHostAddress(StandInService::poolHost()), gatewayPort);
    return socket.waitForConnected(20000);
}

// True when the gateway closes the connection without sending a byte.
bool closedWithoutAByte(QTcpSocket &socket)
{
    QSignalSpy disconnected(&socket, &QTcpSocket::disconnected);
    if (socket.state() != QAbstractSocket::UnconnectedState && !disconnected.wait(20000))
        return false;
    return socket.readAll().isEmpty();
}

// Connections of this machine to a local port in the given TCP state (hex, as the kernel lists it: 02 is
// SYN-SENT).
int connectionsTo(quint16 port, const QByteArray &state)
{
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray remotePort = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(2).endsWith(remotePort) && fields.at(3) == state)
            ++count;
    }
    return count;
}

int openDescriptors(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size();
}

QByteArray basic(const QByteArray &user, const QByteArray &password)
{
    return "Basic " + (user + ':' + password).toBase64();
}

QByteArray readAllUntilClosed(QTcpSocket &socket)
{
    QByteArray data;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(20000))
        data += socket.readAll();
    return data + socket.readAll();
}

bool readExactly(QTcpSocket &socket, qint64 count, QByteArray *data)
{
    data->clear();
    while (data->size() < count) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(20000))
            return false;
        *data += socket.read(count - data->size());
    }
    return true;
}

QByteArray readHead(QTcpSocket &socket)
{
    QByteArray head;
    while (!head.contains("\r\n\r\n")) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(20000))
            break;
        head += socket.read(1);
    }
    return head;
}

const QByteArray demoPassword = "Oru-demo-2500";

} // namespace

// The pool gateway of oru-service, driven over real loopback sockets as HTTP and SOCKS5 clients drive it.
class tst_Gateway : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void exitAndAreaReachTheTarget_data();
    void exitAndAreaReachTheTarget();
    void httpsEchoThroughTheGateway();
    void stickySessionKeepsItsExitRotatingDoesNot();
    void stickySessionRenewsAfterItsMinutes();
    void refusals_data();
    void refusals();
    void malformedOpenings_data();
    void malformedOpenings();
    void usageIsChargedAndSurvivesARestart();
    void shortExchangesAreCharged_data();
    void shortExchangesAreCharged();
    void openTunnelIsChargedWhenTheServiceStops();
    void tunnelEndsWhenTheBalanceIsUsedUp();
    void absoluteFormLeavesTheProxyFieldsBehind();
    void absoluteFormExchanges_data();
    void absoluteFormExchanges();
    void connectionCapAndClientShares();
    void openingDeadlineAndIdleTunnels();
    void targetThatAnswersLate();
    void localTargetsAreRefused_data();
    void localTargetsAreRefused();
    void balanceHoldsUnderManyTunnels();
    void guessingIsSlowedDown();

private:
    enum Protocol { Absolute, Connect, SocksDomain, SocksIPv4 };
    // Connects through the gateway to host:port; on success the socket is a tunnel (for Absolute, the request
    // is sent as well). Returns the HTTP status, or the SOCKS5 reply code (authentication failure: 256+status).
    int open(QTcpSocket &socket, Protocol protocol, const QByteArray &user, const QByteArray &password,
        const QByteArray &host, quint16 port, QByteArray *reply = nullptr, const StandInService *via = nullptr);
    QJsonObject ipVia(Protocol protocol, const QByteArray &user, const QByteArray &password = demoPassword);
    QJsonObject signIn(const QByteArray &login, const QByteArray &password);
    // The balance in the service's accounts file, saved within about a second of the traffic; -1 when unknown.
    double savedBalance(const QString &account) const;
    bool gatewayServes();

    StandInService service;
    // As scripts/run starts it: local targets refused; and a back-off long enough that no test outlasts it.
    StandInService strict;
    QString exitPrefix = QStringLiteral("127.");
    QNetworkAccessManager network;
};

void tst_Gateway::initTestCase()
{
    TestEnvironment::isolateStandardPaths();
    QVERIFY2(
        service.start({StandInService::demoAccount(), {"poor", "poor@oru.local", "Poor-1", 0},
                          {"meter", "meter@oru.local", "Meter-1", 100}, {"tally", "tally@oru.local", "Tally-1", 100},
                          {"small", "small@oru.local", "Small-1", 0.5}, {"other", "other@oru.local", "Other-1", 100},
                          {"late", "late@oru.local", "Late-1", 100}, {"burst", "burst@oru.local", "Burst-1", 2}},
            {"--minute-ms", "300"}),
        qPrintable(service.errorString() + "\n" + service.output()));
    QVERIFY(service.gatewayPort() != 0);
    QVERIFY(service.echoPort() != 0);
    strict.setAllowLocalTargets(false);
    QVERIFY2(strict.start({StandInService::demoAccount(), {"meter", "meter@oru.local", "Meter-1", 100}},
                 {"--gateway-signin-wait-ms", "600000"}),
        qPrintable(strict.errorString() + "\n" + strict.output()));
}

int tst_Gateway::open(QTcpSocket &socket, Protocol protocol, const QByteArray &user, const QByteArray &password,
    const QByteArray &host, quint16 port, QByteArray *reply, const StandInService *via)
{
    if (socket.state() != QAbstractSocket::ConnectedState) {
        socket.connectToHost(QHostAddress(StandInService::poolHost()), (via ? via : &service)->gatewayPort());
        if (!socket.waitForConnected(20000))
            return -1;
    }
    const QByteArray authority = host + ':' + QByteArray::number(port);
    if (protocol == Absolute || protocol == Connect) {
        const QByteArray head = protocol == Connect
            ? "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n"
            : "GET http://" + authority + "/ip HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n";
        socket.write(head + "Proxy-Authorization: " + basic(user, password) + "\r\n\r\n");
        const QByteArray answer = protocol == Connect ? readHead(socket) : readAllUntilClosed(socket);
        if (reply)
            *reply = answer;
        const QList<QByteArray> words = answer.split(' ');
        return words.size() > 1 ? words.at(1).toInt() : -1;
    }
    QByteArray data;
    socket.write(QByteArray("\x05\x01\x02", 3));
    if (!readExactly(socket, 2, &data) || data != QByteArray("\x05\x02", 2))
        return -1;
    socket.write("\x01" + QByteArray(1, char(user.size())) + user + QByteArray(1, char(password.size())) + password);
    if (!readExactly(socket, 2, &data))
        return -1;
    if (data.at(1) != 0)
        return 256 + data.at(1);
    QByteArray request("\x05\x01\x00", 3);
    if (protocol == SocksIPv4) {
        request += '\x01';
        const quint32 address = QHostAddress(QString::fromLatin1(host)).toIPv4Address();
        for (int shift = 24; shift >= 0; shift -= 8)
            request += char((address >> shift) & 0xff);
    } else {
        request += '\x03' + QByteArray(1, char(host.size())) + host;
    }
    request += char(port >> 8);
    request += char(port & 0xff);
    socket.write(request);
    if (!readExactly(socket, 10, &data))
        return -1;
    if (reply)
        *reply = data;
    return data.at(1);
}

QJsonObject tst_Gateway::ipVia(Protocol protocol, const QByteArray &user, const QByteArray &password)
{
    QTcpSocket socket;
    const QByteArray host = protocol == SocksDomain ? "localhost" : "127.0.0.1";
    QByteArray reply;
    const int status = open(socket, protocol, user, password, host, service.echoPort(), &reply);
    if (status != (protocol == Absolute || protocol == Connect ? 200 : 0)) {
        qWarning() << "no tunnel:" << status << reply;
        return {};
    }
    if (protocol != Absolute) {
        socket.write("GET /ip HTTP/1.1\r\nHost: echo\r\nConnection: close\r\n\r\n");
        reply = readAllUntilClosed(socket);
    }
    return QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).object();
}

bool tst_Gateway::gatewayServes()
{
    const QJsonObject answer = ipVia(Connect, "demo");
    return answer.value("ip").toString().startsWith(exitPrefix);
}

void tst_Gateway::exitAndAreaReachTheTarget_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("HTTP absolute-form") << int(Absolute);
    QTest::newRow("HTTP CONNECT") << int(Connect);
    QTest::newRow("SOCKS5 domain") << int(SocksDomain);
    QTest::newRow("SOCKS5 IPv4") << int(SocksIPv4);
}

void tst_Gateway::exitAndAreaReachTheTarget()
{
    QFETCH(int, protocol);
    Targeting targeting;
    targeting.account = "demo";
    targeting.zone = "resi";
    targeting.country = "US";
    targeting.state = "California";
    targeting.city = "Los Angeles";
    targeting.session = "s" + std::to_string(protocol);
    targeting.sessionMinutes = 100;
    const QJsonObject answer = ipVia(Protocol(protocol), QByteArray::fromStdString(buildTargetingUser(targeting)));
    // The echo sees the exit as the source address: a loopback address of the exit range 127.64.0.0/10.
    const QHostAddress exit(answer.value("ip").toString());
    QVERIFY2(exit.isInSubnet(QHostAddress("127.64.0.0"), 10), qPrintable(QJsonDocument(answer).toJson()));
    QCOMPARE(answer.value("country").toString(), QStringLiteral("US"));
    QCOMPARE(answer.value("state").toString(), QStringLiteral("California"));
    QCOMPARE(answer.value("city").toString(), QStringLiteral("Los Angeles"));
    QCOMPARE(answer.value("session").toString(), QString::fromStdString(targeting.session));
}

void tst_Gateway::httpsEchoThroughTheGateway()
{
    // A TLS client through CONNECT to the service's HTTPS "/ip"; and the same echo asked directly knows
    // nothing about an address that is no exit.
    QNetworkAccessManager proxied;
    proxied.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, StandInService::poolHost(), service.gatewayPort(),
        "demo-zone-resi-region-de-session-tls1", demoPassword));
    QNetworkRequest request(QUrl(service.baseUrl() + "/ip"));
    request.setSslConfiguration(StandInService::trustingConfiguration());
    std::unique_ptr<QNetworkReply> reply(proxied.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    QVERIFY2(QHostAddress(answer.value("ip").toString()).isInSubnet(QHostAddress("127.64.0.0"), 10),
        qPrintable(QJsonDocument(answer).toJson()));
    QCOMPARE(answer.value("country").toString(), QStringLiteral("DE"));
    QCOMPARE(answer.value("session").toString(), QStringLiteral("tls1"));

    std::unique_ptr<QNetworkReply> direct(network.get(request));
    QSignalSpy directFinished(direct.get(), &QNetworkReply::finished);
    QVERIFY(directFinished.wait(20000));
    const QJsonObject plain = QJsonDocument::fromJson(direct->readAll()).object();
    QCOMPARE(plain, (QJsonObject{{"ip", "127.0.0.1"}}));
}

void tst_Gateway::stickySessionKeepsItsExitRotatingDoesNot()
{
    const QString first = ipVia(Connect, "demo-zone-resi-session-keep1-sesstime-1000").value("ip").toString();
    QVERIFY(!first.isEmpty());
    // The same session through another protocol and another connection keeps the exit.
    QCOMPARE(ipVia(SocksIPv4, "demo-zone-resi-session-keep1-sesstime-1000").value("ip").toString(), first);
    QCOMPARE(ipVia(Absolute, "demo-zone-resi-session-keep1-sesstime-1000").value("ip").toString(), first);
    // Another session has its own exit; so has the same session name of another account, or in another city.
    const QString other = ipVia(Connect, "demo-zone-resi-session-keep2-sesstime-1000").value("ip").toString();
    QVERIFY(!other.isEmpty() && other != first);
    const QString otherAccount
        = ipVia(Connect, "other-zone-resi-session-keep1-sesstime-1000", "Other-1").value("ip").toString();
    QVERIFY(!otherAccount.isEmpty() && otherAccount != first && otherAccount != other);
    const QJsonObject inCity
        = ipVia(Connect, "demo-zone-resi-region-us-st-texas-city-austin-session-keep1-sesstime-1000");
    const QJsonObject inOtherCity
        = ipVia(Connect, "demo-zone-resi-region-us-st-texas-city-houston-session-keep1-sesstime-1000");
    QCOMPARE(inCity.value("city").toString(), QStringLiteral("Austin"));
    QCOMPARE(inOtherCity.value("city").toString(), QStringLiteral("Houston"));
    QVERIFY(inCity.value("ip") != inOtherCity.value("ip"));
    QVERIFY(inCity.value("ip").toString() != first && inOtherCity.value("ip").toString() != first);
    QCOMPARE(ipVia(SocksIPv4, "demo-zone-resi-session-keep1-sesstime-1000").value("ip").toString(), first);
    // Without a session every connection exits elsewhere.
    const QJsonObject rotating1 = ipVia(Connect, "demo-zone-resi");
    const QJsonObject rotating2 = ipVia(Connect, "demo-zone-resi");
    QVERIFY(!rotating1.value("ip").toString().isEmpty());
    QVERIFY(rotating1.value("ip") != rotating2.value("ip"));
    QCOMPARE(rotating1.value("session").toString(), QString());
}

void tst_Gateway::stickySessionRenewsAfterItsMinutes()
{
    // A minute lasts 300 ms in this service: a one-minute session ends soon and the next connection
    // exits elsewhere.
    const QString first = ipVia(Connect, "demo-zone-resi-session-brief-sesstime-1").value("ip").toString();
    QVERIFY(!first.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        ipVia(Connect, "demo-zone-resi-session-brief-sesstime-1").value("ip").toString() != first, 20000);
}

void tst_Gateway::refusals_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("closedTarget");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("cause");

    struct Case {
        const char *name;
        QByteArray user, password;
        bool closedTarget;
        int httpStatus, socksCode;
        QString message;
        QByteArray cause; // what the engine decides by, named in a header beside the status
        QByteArray host = "127.0.0.1";
    };
    // A name no resolver can look up (a label longer than 63 characters): refused without a packet leaving.
    const QByteArray unresolvable = QByteArray(64, 'n') + ".test";
    const QList<Case> cases{
        {"wrong password", "demo-zone-resi", "nope", false, 407, 256 + 1, "Wrong proxy user name or password",
            "account"},
        {"unknown account", "nobody-zone-resi", demoPassword, false, 407, 256 + 1, "Wrong proxy user name", "account"},
        {"malformed targeting", "demo-zone-resi-planet-mars", demoPassword, false, 407, 256 + 1,
            "unknown targeting key \"planet\"", "account"},
        {"unknown country", "demo-zone-resi-region-zz", demoPassword, false, 403, 2, "Unknown country: zz",
            "targeting"},
        {"unknown state", "demo-zone-resi-region-us-st-atlantis", demoPassword, false, 403, 2,
            "Unknown state: atlantis in US", "targeting"},
        {"unknown city", "demo-zone-resi-region-us-st-texas-city-atlantis", demoPassword, false, 403, 2,
            "Unknown city: atlantis in Texas, US", "targeting"},
        {"used-up balance", "poor-zone-resi", "Poor-1", false, 402, 2, "The traffic balance of poor is used up",
            "balance"},
        {"refused target", "demo-zone-resi", demoPassword, true, 502, 5, "refused the connection", "target-refused"},
        {"target name that does not resolve", "demo-zone-resi", demoPassword, false, 504, 4,
            "Cannot resolve the target host " + unresolvable, "target-unreachable", unresolvable},
    };
    for (const Case &c : cases) {
        const bool name = QHostAddress(QString::fromLatin1(c.host)).isNull();
        QTest::addRow("HTTP, %s", c.name)
            << int(Connect) << c.user << c.password << c.closedTarget << c.httpStatus << c.message << c.host << c.cause;
        QTest::addRow("SOCKS5, %s", c.name) << int(name ? SocksDomain : SocksIPv4) << c.user << c.password
                                            << c.closedTarget << c.socksCode << QString() << c.host << QByteArray();
    }
}

void tst_Gateway::refusals()
{
    QFETCH(int, protocol);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(bool, closedTarget);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, cause);

    quint16 port = service.echoPort();
    if (closedTarget) {
        // A port bound but not listening: connections to it are refused.
        QTcpSocket probe;
        probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(0));
        port = probe.localPort();
    }
    QTcpSocket socket;
    QByteArray reply;
    QCOMPARE(open(socket, Protocol(protocol), user, password, host, port, &reply), code);
    if (protocol == Connect) {
        reply += readAllUntilClosed(socket);
        // One line that names the cause.
        const QByteArray body = reply.mid(reply.indexOf("\r\n\r\n") + 4);
        QVERIFY2(body.endsWith('\n') && body.count('\n') == 1, body.constData());
        QVERIFY2(body.contains(message.toUtf8()), body.constData());
        if (code == 407)
            QVERIFY2(reply.contains("Proxy-Authenticate: Basic"), reply.constData());
        QVERIFY2(reply.contains("\r\nOru-Refusal: " + cause + "\r\n"), reply.constData());
    }
    // The gateway closes the refused connection.
    readAllUntilClosed(socket);
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
}

void tst_Gateway::malformedOpenings_data()
{
    QTest::addColumn<QByteArray>("opening");
    QTest::addColumn<QByteArray>("replyStart");

    const QByteArray auth = "Proxy-Authorization: " + basic("demo", demoPassword) + "\r\n";
    QTest::newRow("origin-form request") << QByteArray("GET /ip HTTP/1.1\r\nHost: x\r\n\r\n")
                                         << QByteArray("HTTP/1.1 400");
    QTest::newRow("CONNECT without port") << "CONNECT 127.0.0.1 HTTP/1.1\r\n" + auth + "\r\n"
                                          << QByteArray("HTTP/1.1 400");
    QTest::newRow("CONNECT port out of range") << "CONNECT 127.0.0.1:70000 HTTP/1.1\r\n" + auth + "\r\n"
                                               << QByteArray("HTTP/1.1 400");
    QTest::newRow("CONNECT with spaces") << "CONNECT a b:80 HTTP/1.1\r\n" + auth + "\r\n" << QByteArray("HTTP/1.1 400");
    QTest::newRow("https absolute-form") << "GET https://127.0.0.1/ HTTP/1.1\r\n" + auth + "\r\n"
                                         << QByteArray("HTTP/1.1 400");
    QTest::newRow("not HTTP at all") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 hello\r\n\r\n", 20)
                                     << QByteArray("HTTP/1.1 400");
    QTest::newRow("oversize head") << "GET http://127.0.0.1/ HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'a') + "\r\n\r\n"
                                   << QByteArray("HTTP/1.1 431");
    QTest::newRow("credentials not Basic") << QByteArray("CONNECT 127.0.0.1:80 HTTP/1.1\r\n"
                                                         "Proxy-Authorization: Bearer abc\r\n\r\n")
                                           << QByteArray("HTTP/1.1 407");
    QTest::newRow("credentials not base64") << QByteArray("CONNECT 127.0.0.1:80 HTTP/1.1\r\n"
                                                          "Proxy-Authorization: Basic ***\r\n\r\n")
                                            << QByteArray("HTTP/1.1 407");
    QTest::newRow("truncated SOCKS greeting") << QByteArray("\x05", 1) << QByteArray();
    QTest::newRow("SOCKS greeting without methods") << QByteArray("\x05\x00", 2) << QByteArray("\x05\xff", 2);
    QTest::newRow("SOCKS without user/password method") << QByteArray("\x05\x01\x00", 3) << QByteArray("\x05\xff", 2);
    QTest::newRow("SOCKS bad auth version") << QByteArray("\x05\x01\x02\x07\x01u\x01p", 8) << QByteArray("\x05\x02", 2);
    const QByteArray socksAuth = QByteArray("\x05\x01\x02", 3)
        + "\x01\x04"
          "demo"
          "\x0d"
        + demoPassword;
    QTest::newRow("SOCKS BIND command") << socksAuth + QByteArray("\x05\x02\x00\x01\x7f\x00\x00\x01\x00\x50", 10)
                                        << QByteArray("\x05\x02\x01\x00\x05\x07", 6);
    QTest::newRow("SOCKS unknown address type")
        << socksAuth + QByteArray("\x05\x01\x00\x09\x00\x00", 6) << QByteArray("\x05\x02\x01\x00\x05\x08", 6);
    // A name is refused as a whole: a resolver would read it only up to a NUL (here 127.0.0.1, where nothing
    // listens on port 1, so a cut name would be answered "refused").
    QTest::newRow("SOCKS domain with a NUL") << socksAuth
            + QByteArray("\x05\x01\x00\x03\x12"
                         "127.0.0.1\x00.example\x00\x01",
                25) << QByteArray("\x05\x02\x01\x00\x05\x04", 6);
    QTest::newRow("SOCKS domain with a line break") << socksAuth
            + QByteArray("\x05\x01\x00\x03\x0b"
                         "a.test\r\nb.c\x00\x50",
                18) << QByteArray("\x05\x02\x01\x00\x05\x04", 6);
    QTest::newRow("SOCKS truncated request") << socksAuth
            + QByteArray("\x05\x01\x00\x03\x20"
                         "abc",
                8) << QByteArray("\x05\x02\x01\x00", 4);
}

void tst_Gateway::malformedOpenings()
{
    QFETCH(QByteArray, opening);
    QFETCH(QByteArray, replyStart);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress(StandInService::poolHost()), service.gatewayPort());
    QVERIFY(socket.waitForConnected(20000));
    socket.write(opening);
    if (replyStart.isEmpty()) {
        // Nothing to answer yet: the client gives up, and the gateway must not mind.
        socket.disconnectFromHost();
    } else {
        QByteArray reply;
        QVERIFY(readExactly(socket, replyStart.size(), &reply));
        QCOMPARE(reply.toHex(), replyStart.toHex());
        if (reply.startsWith("HTTP/")) {
            reply += readAllUntilClosed(socket);
            QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        }
    }
    QVERIFY(gatewayServes());
}

QJsonObject tst_Gateway::signIn(const QByteArray &login, const QByteArray &password)
{
    QNetworkRequest request(QUrl(service.baseUrl() + "/api/login"));
    request.setSslConfiguration(StandInService::trustingConfiguration());
    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : {std::pair<QByteArray, QByteArray>{"username", login}, {"password", password}}) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
        part.setBody(value);
        body->append(part);
    }
    std::unique_ptr<QNetworkReply> reply(network.post(request, body));
    body->setParent(reply.get());
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(20000))
        return {};
    return QJsonDocument::fromJson(reply->readAll()).object().value("ret_data").toObject();
}

double tst_Gateway::savedBalance(const QString &name) const
{
    QFile file(service.accountsFile());
    if (!file.open(QIODevice::ReadOnly))
        return -1.0;
    for (const QJsonValue account : QJsonDocument::fromJson(file.readAll()).object().value("accounts").toArray()) {
        if (account.toObject().value("username") == name)
            return account.toObject().value("balance").toDouble();
    }
    return -1.0;
}

void tst_Gateway::usageIsChargedAndSurvivesARestart()
{
    auto fileBalance = [this] { return savedBalance("meter"); };
    const QJsonObject before = signIn("meter", "Meter-1");
    QCOMPARE(before.value("balance").toDouble(), 100.0);

    // 3 MiB up and the same back, through a tunnel to a target that echoes.
    EchoTarget target;
    QVERIFY(target.port != 0);
    const QByteArray payload = QByteArray(3 << 20, 'x').replace(1000, 9, "different");
    {
        QTcpSocket socket;
        QCOMPARE(open(socket, Connect, "meter-zone-resi", "Meter-1", "127.0.0.1", target.port), 200);
        socket.write(payload);
        QByteArray back;
        QVERIFY(readExactly(socket, payload.size(), &back));
        QCOMPARE(QCryptographicHash::hash(back, QCryptographicHash::Sha256),
            QCryptographicHash::hash(payload, QCryptographicHash::Sha256));
        socket.disconnectFromHost();
    }
    // Saved within about a second of the traffic, while the service runs.
    QTRY_VERIFY_WITH_TIMEOUT(fileBalance() >= 0 && fileBalance() < 100, 20000);
    const double expected = 100.0 - 2.0 * payload.size() / 1e6;
    QTRY_COMPARE_WITH_TIMEOUT(fileBalance(), expected, 20000);

    // After a restart the next sign-in shows the smaller balance.
    QVERIFY2(service.restart(), qPrintable(service.errorString() + "\n" + service.output()));
    QCOMPARE(fileBalance(), expected);
    QCOMPARE(signIn("meter", "Meter-1").value("balance").toDouble(), expected);
}

void tst_Gateway::shortExchangesAreCharged_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QList<int>>("rounds"); // bytes each way, one exchange after the other

    // Charges are gathered in batches of 256 KiB, both ways together: what a tunnel still owes at its end is
    // charged then, however little it is.
    const QList<QPair<const char *, QList<int>>> sizes{{"a few KiB", {3000}}, {"just under a batch", {128 * 1024 - 1}},
        {"just over a batch", {128 * 1024 + 1}}, {"a batch, then a few KiB", {128 * 1024 + 1, 3000}}};
    const QList<QPair<const char *, Protocol>> protocols{
        {"CONNECT", Connect}, {"SOCKS5", SocksIPv4}, {"absolute-form", Absolute}};
    for (const auto &protocol : protocols) {
        for (const auto &size : sizes)
            QTest::addRow("%s, %s", protocol.first, size.first) << int(protocol.second) << size.second;
    }
}

void tst_Gateway::shortExchangesAreCharged()
{
    QFETCH(int, protocol);
    QFETCH(QList<int>, rounds);
    // Only this test moves the account's balance, and each row waits until its charge is saved.
    const double before = savedBalance("tally");
    QVERIFY(before > 1);
    qint64 total = 0;
    if (protocol == Absolute) {
        // An exchange per connection, a body of the round's size each way; what is charged is every byte that
        // left the gateway, to the origin and to the client.
        for (const int bytes : rounds) {
            RecordingOrigin origin("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(bytes) + "\r\n\r\n"
                + QByteArray(bytes, 'a'));
            QVERIFY(origin.port != 0);
            QTcpSocket socket;
            socket.connectToHost(QHostAddress(StandInService::poolHost()), service.gatewayPort());
            QVERIFY(socket.waitForConnected(20000));
            const QByteArray authority = "127.0.0.1:" + QByteArray::number(origin.port);
            socket.write("POST http://" + authority + "/ HTTP/1.1\r\nHost: " + authority + "\r\nProxy-Authorization: "
                + basic("tally", "Tally-1") + "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(bytes)
                + "\r\n\r\n" + QByteArray(bytes, 'q'));
            const QByteArray reply = readAllUntilClosed(socket);
            QVERIFY2(reply.startsWith("HTTP/1.1 200") && reply.endsWith(QByteArray(bytes, 'a')), reply.left(200));
            // The origin has the whole request before it answers.
            total += origin.received().size() + reply.size();
        }
    } else {
        EchoTarget target;
        QVERIFY(target.port != 0);
        QTcpSocket socket;
        QCOMPARE(open(socket, Protocol(protocol), "tally", "Tally-1", "127.0.0.1", target.port),
            protocol == Connect ? 200 : 0);
        for (const int bytes : rounds) {
            QByteArray payload(bytes, 'p');
            payload[0] = 'q';
            socket.write(payload);
            QByteArray back;
            QVERIFY(readExactly(socket, payload.size(), &back));
            QCOMPARE(back, payload);
            total += 2 * bytes;
        }
        socket.disconnectFromHost();
    }
    // Every byte both ways, charged once the tunnel has closed; the next sign-in shows it.
    const double after = (before * 1e6 - total) / 1e6;
    QTRY_COMPARE_WITH_TIMEOUT(savedBalance("tally"), after, 20000);
    QCOMPARE(signIn("tally", "Tally-1").value("balance").toDouble(), after);
}

void tst_Gateway::openTunnelIsChargedWhenTheServiceStops()
{
    // A tunnel still open when the service stops owes less than a batch: it is charged and saved on the way out.
    EchoTarget target;
    QVERIFY(target.port != 0);
    QTcpSocket socket;
    QCOMPARE(open(socket, Connect, "late", "Late-1", "127.0.0.1", target.port), 200);
    const QByteArray payload(3000, 'l');
    socket.write(payload);
    QByteArray back;
    QVERIFY(readExactly(socket, payload.size(), &back));
    QCOMPARE(back, payload);
    QVERIFY2(service.restart(), qPrintable(service.errorString() + "\n" + service.output()));
    const double expected = (100e6 - 2.0 * payload.size()) / 1e6;
    QCOMPARE(savedBalance("late"), expected);
    QCOMPARE(signIn("late", "Late-1").value("balance").toDouble(), expected);
}

void tst_Gateway::tunnelEndsWhenTheBalanceIsUsedUp()
{
    // Half a megabyte left, and four times that asked for each way: the tunnel is closed once the balance is
    // spent, long before all of it is back.
    EchoTarget target;
    QVERIFY(target.port != 0);
    QTcpSocket socket;
    QCOMPARE(open(socket, Connect, "small", "Small-1", "127.0.0.1", target.port), 200);
    const QByteArray payload(2 << 20, 'm');
    socket.write(payload);
    const QByteArray back = readAllUntilClosed(socket);
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY2(back.size() < payload.size(), qPrintable(QString::number(back.size())));
    QTRY_VERIFY_WITH_TIMEOUT(signIn("small", "Small-1").value("balance").toDouble(1) <= 0, 20000);
    QTcpSocket again;
    QCOMPARE(open(again, Connect, "small", "Small-1", "127.0.0.1", target.port), 402);
}

void tst_Gateway::absoluteFormLeavesTheProxyFieldsBehind()
{
    // The target gets the request without what was meant for the proxy: above all not the account's password,
    // which would reach a plain-HTTP target in clear. The origin keeps the head exactly as it arrived.
    RecordingOrigin target("HTTP/1.1 204 No Content\r\n\r\n");
    QVERIFY(target.port != 0);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(StandInService::poolHost()), service.gatewayPort());
    QVERIFY(socket.waitForConnected(20000));
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(target.port);
    socket.write("GET http://" + authority + "/page?q=1 HTTP/1.1\r\nHost: " + authority
        + "\r\nProxy-Authorization: " + basic("other", "Other-1")
        + "\r\nProxy-Connection: keep-alive\r\nConnection: keep-alive, X-Hop\r\nX-Hop: 1\r\nKeep-Alive: 5\r\n"
          "TE: trailers\r\nCookie: a=1\r\n\r\n");
    // The client asked to keep the connection: the answer's head is all that comes.
    QVERIFY(readHead(socket).startsWith("HTTP/1.1 204"));
    const QByteArray head = target.received();
    QVERIFY2(head.startsWith("GET /page?q=1 HTTP/1.1\r\n") && head.endsWith("\r\n\r\n"), head.constData());
    const QByteArray lower = head.toLower();
    QVERIFY2(
        lower.contains("\r\nhost: " + authority + "\r\n") && lower.contains("\r\ncookie: a=1\r\n"), head.constData());
    for (const char *name : {"proxy-authorization:", "proxy-connection:", "x-hop:", "keep-alive:", "te:"})
        QVERIFY2(!lower.contains(QByteArray("\r\n") + name), head.constData());
    // The target may keep its connection for the next request of this client.
    QVERIFY2(!lower.contains("\r\nconnection:"), head.constData());
}

void tst_Gateway::absoluteFormExchanges_data()
{
    QTest::addColumn<QByteArray>("request"); // ORIGIN and AUTH stand for the origin's authority and the credentials
    QTest::addColumn<QByteArray>("answer"); // what the origin sends to each request
    QTest::addColumn<QByteArray>("replyStart");
    QTest::addColumn<QByteArray>("replyBody"); // the bytes after the client's first head; null: not compared
    QTest::addColumn<int>("answers"); // answers the client gets
    QTest::addColumn<QByteArrayList>("notInReplyHead");
    QTest::addColumn<int>("requestsAtOrigin");
    QTest::addColumn<QByteArray>("originGets"); // part of the bytes the origin got

    const QByteArray chunks = "4;name=value\r\nwiki\r\n5;quoted=\"a b\"\r\npedia\r\n0\r\nX-Checksum: 42\r\n\r\n";
    const QByteArray get = "GET http://ORIGIN/doc HTTP/1.1\r\nHost: ORIGIN\r\nAUTH\r\nConnection: close\r\n\r\n";
    QTest::newRow("chunked answer with extensions and trailers")
        << get << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Checksum\r\n\r\n" + chunks
        << QByteArray("HTTP/1.1 200") << chunks << 1 << QByteArrayList() << 1 << QByteArray("GET /doc HTTP/1.1\r\n");
    QTest::newRow("hop-by-hop fields of the answer")
        << get
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: X-Hop, keep-alive\r\nX-Hop: secret\r\n"
                      "Keep-Alive: timeout=5\r\nProxy-Authenticate: Basic realm=\"origin\"\r\nX-End: 1\r\n\r\nok")
        << QByteArray("HTTP/1.1 200") << QByteArray("ok") << 1
        << QByteArrayList{"x-hop:", "keep-alive:", "proxy-authenticate:"} << 1 << QByteArray();
    QTest::newRow("chunked upload with extensions and a trailer")
        << "POST http://ORIGIN/up HTTP/1.1\r\nHost: ORIGIN\r\nAUTH\r\nConnection: close\r\n"
           "Transfer-Encoding: chunked\r\n\r\n"
            + chunks
        << QByteArray("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n") << QByteArray("HTTP/1.1 201")
        << QByteArray("") << 1 << QByteArrayList() << 1 << "\r\n\r\n" + chunks;
    QTest::newRow("HEAD answer with a length and no body")
        << QByteArray("HEAD http://ORIGIN/doc HTTP/1.1\r\nHost: ORIGIN\r\nAUTH\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n") << QByteArray("HTTP/1.1 200") << QByteArray("")
        << 1 << QByteArrayList() << 1 << QByteArray();
    QTest::newRow("answer that runs to the close")
        << get << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the close")
        << QByteArray("HTTP/1.1 200") << QByteArray("until the close") << 1 << QByteArrayList() << 1 << QByteArray();
    // The next request of a kept-alive connection goes on in origin form too, without the credentials, which
    // would reach the target in clear.
    QTest::newRow("two requests on one connection")
        << QByteArray("GET http://ORIGIN/doc HTTP/1.1\r\nHost: ORIGIN\r\nAUTH\r\n\r\n"
                      "GET http://ORIGIN/second HTTP/1.1\r\nHost: ORIGIN\r\nAUTH\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst") << QByteArray("HTTP/1.1 200") << QByteArray()
        << 2 << QByteArrayList() << 2 << QByteArray("\r\n\r\nGET /second HTTP/1.1\r\n");
    // Another account would need its own exit and balance: it takes a connection of its own.
    QTest::newRow("other credentials on the same connection")
        << QByteArray("GET http://ORIGIN/doc HTTP/1.1\r\nHost: ORIGIN\r\nAUTH\r\n\r\n"
                      "GET http://ORIGIN/second HTTP/1.1\r\nHost: ORIGIN\r\nProxy-Authorization: OTHER\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst") << QByteArray("HTTP/1.1 200") << QByteArray()
        << 2 << QByteArrayList() << 1 << QByteArray("GET /doc HTTP/1.1\r\n");
    QTest::newRow("Transfer-Encoding not ending in chunked")
        << QByteArray("POST http://ORIGIN/ HTTP/1.1\r\nHost: ORIGIN\r\nAUTH\r\nTransfer-Encoding: chunked, identity\r\n"
                      "\r\n5\r\nhello\r\n0\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << QByteArray("HTTP/1.1 400") << QByteArray() << 1
        << QByteArrayList() << 0 << QByteArray();
    QTest::newRow("chunked beside Content-Length")
        << QByteArray("POST http://ORIGIN/ HTTP/1.1\r\nHost: ORIGIN\r\nAUTH\r\nTransfer-Encoding: chunked\r\n"
                      "Content-Length: 3\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << QByteArray("HTTP/1.1 400") << QByteArray() << 1
        << QByteArrayList() << 0 << QByteArray();
}

void tst_Gateway::absoluteFormExchanges()
{
    // Direct to the gateway by absolute-form: every framing goes on byte for byte, the fields of one connection
    // stay behind, and a request whose end is in doubt goes nowhere.
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, replyStart);
    QFETCH(QByteArray, replyBody);
    QFETCH(int, answers);
    QFETCH(QByteArrayList, notInReplyHead);
    QFETCH(int, requestsAtOrigin);
    QFETCH(QByteArray, originGets);

    RecordingOrigin origin(answer);
    QVERIFY(origin.port != 0);
    request.replace("ORIGIN", "127.0.0.1:" + QByteArray::number(origin.port));
    request.replace("AUTH", "Proxy-Authorization: " + basic("demo", demoPassword));
    request.replace("OTHER", basic("other", "Other-1"));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(StandInService::poolHost()), service.gatewayPort());
    QVERIFY(socket.waitForConnected(20000));
    socket.write(request);
    const QByteArray reply = readAllUntilClosed(socket);
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY2(reply.startsWith(replyStart), reply.constData());
    QCOMPARE(reply.count("HTTP/1.1 "), answers);
    if (answers > 1 && requestsAtOrigin < answers)
        QVERIFY2(
            reply.contains("HTTP/1.1 400") && reply.contains("credentials of its first request"), reply.constData());
    const int headEnd = reply.indexOf("\r\n\r\n");
    QVERIFY2(headEnd > 0, reply.constData());
    const QByteArray head = reply.left(headEnd + 2).toLower();
    if (!replyBody.isNull())
        QCOMPARE(reply.mid(headEnd + 4), replyBody);
    for (const QByteArray &name : notInReplyHead)
        QVERIFY2(!head.contains("\r\n" + name), reply.constData());

    const QByteArray received = origin.received();
    QCOMPARE(received.count(" HTTP/1.1\r\n"), requestsAtOrigin);
    QVERIFY2(!received.toLower().contains("proxy-authorization"), received.constData());
    if (requestsAtOrigin == 0)
        QCOMPARE(origin.connections(), 0);
    QVERIFY2(received.contains(originGets), received.constData());
}

void tst_Gateway::connectionCapAndClientShares()
{
    // Three connections at most, two per client: per peer address before sign-in, per account after.
    StandInService limited;
    QVERIFY2(limited.start({StandInService::demoAccount(), {"meter", "meter@oru.local", "Meter-1", 100}},
                 {"--gateway-max-connections", "3", "--gateway-client-share", "2"}),
        qPrintable(limited.errorString() + "\n" + limited.output()));
    const int descriptorsBefore = openDescriptors(limited.processId());
    EchoTarget target;
    QVERIFY(target.port != 0);
    auto tunnel = [&](QTcpSocket &socket, const QByteArray &user, const QByteArray &password, QByteArray *reply) {
        return open(socket, Connect, user, password, "127.0.0.1", target.port, reply, &limited);
    };

    // The gateway's own sockets: a place is taken at accept and free again when its sockets close.
    auto gatewayHolds
        = [&](int sockets) { return openDescriptors(limited.processId()) == descriptorsBefore + sockets; };

    {
        // Two silent openings from one address take its share; its third connection is closed at once,
        // while another address is still served.
        QTcpSocket silent1, silent2, third;
        QVERIFY(connectFrom(silent1, "127.0.0.3", limited.gatewayPort()));
        QVERIFY(connectFrom(silent2, "127.0.0.3", limited.gatewayPort()));
        QTRY_VERIFY_WITH_TIMEOUT(gatewayHolds(2), 20000); // accepted, not merely queued
        QVERIFY(connectFrom(third, "127.0.0.3", limited.gatewayPort()));
        QVERIFY(closedWithoutAByte(third));
        QTRY_VERIFY_WITH_TIMEOUT(limited.output().contains("gateway refused a connection from 127.0.0.3"), 20000);
        QTcpSocket other;
        QCOMPARE(tunnel(other, "demo", demoPassword, nullptr), 200);
    }

    // The openings are gone: an account gets two tunnels, its third is refused with a reason, and another
    // account still gets the last place.
    QTRY_VERIFY_WITH_TIMEOUT(gatewayHolds(0), 20000);
    QTcpSocket demo1, demo2;
    QCOMPARE(tunnel(demo1, "demo", demoPassword, nullptr), 200);
    QCOMPARE(tunnel(demo2, "demo-zone-resi", demoPassword, nullptr), 200);
    {
        QTcpSocket demo3;
        QByteArray reply;
        QCOMPARE(tunnel(demo3, "demo", demoPassword, &reply), 429);
        reply += readAllUntilClosed(demo3);
        QVERIFY2(reply.contains("Too many open connections for the account demo"), reply.constData());
        QVERIFY2(reply.contains("\r\nOru-Refusal: busy\r\n"), reply.constData());
    }
    QTRY_VERIFY_WITH_TIMEOUT(gatewayHolds(4), 20000); // two tunnels of two sockets
    QTcpSocket meter;
    QCOMPARE(tunnel(meter, "meter", "Meter-1", nullptr), 200);

    // All three places are taken: a fourth connection, from anywhere, is closed without a byte and logged.
    QTcpSocket fourth;
    QVERIFY(connectFrom(fourth, "127.0.0.4", limited.gatewayPort()));
    QVERIFY(closedWithoutAByte(fourth));
    QTRY_VERIFY_WITH_TIMEOUT(limited.output().contains("gateway refused a connection from 127.0.0.4: 3 connections "
                                                       "are open (the limit)"),
        20000);
    // The tunnels still carry data; once one ends its place is free again.
    demo1.write("still here");
    QByteArray echoed;
    QVERIFY(readExactly(demo1, 10, &echoed));
    QCOMPARE(echoed, QByteArray("still here"));
    demo1.disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(gatewayHolds(4), 20000);
    QTcpSocket again;
    QCOMPARE(tunnel(again, "meter", "Meter-1", nullptr), 200);

    // Every socket of every path above is closed once the clients are gone.
    again.disconnectFromHost();
    demo2.disconnectFromHost();
    meter.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(limited.processId()), descriptorsBefore, 20000);
}

void tst_Gateway::openingDeadlineAndIdleTunnels()
{
    StandInService hasty;
    QVERIFY2(hasty.start({StandInService::demoAccount()}, {"--gateway-opening-ms", "200", "--gateway-idle-ms", "300"}),
        qPrintable(hasty.errorString() + "\n" + hasty.output()));
    const int descriptorsBefore = openDescriptors(hasty.processId());

    // Openings that stall — nothing at all, half a SOCKS greeting, a head without its end — are closed.
    const QList<QByteArray> openings
        = {QByteArray(), QByteArray("\x05\x02\x02", 3), QByteArray("CONNECT 127.0.0.1:1 HTTP/1.1\r\nHost: x")};
    for (const QByteArray &opening : openings) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(StandInService::poolHost()), hasty.gatewayPort());
        QVERIFY(socket.waitForConnected(20000));
        socket.write(opening);
        QVERIFY2(closedWithoutAByte(socket), opening.toHex().constData());
    }

    // A tunnel that carried data and then went quiet is closed; so is one that never carried a byte.
    EchoTarget target;
    QVERIFY(target.port != 0);
    for (const QByteArray &data : {QByteArray("ping"), QByteArray()}) {
        QTcpSocket socket;
        QCOMPARE(open(socket, Connect, "demo", demoPassword, "127.0.0.1", target.port, nullptr, &hasty), 200);
        if (!data.isEmpty()) {
            socket.write(data);
            QByteArray echoed;
            QVERIFY(readExactly(socket, data.size(), &echoed));
            QCOMPARE(echoed, data);
        }
        QVERIFY(closedWithoutAByte(socket));
    }
    QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(hasty.processId()), descriptorsBefore, 20000);
}

void tst_Gateway::targetThatAnswersLate()
{
    // A target whose accept queue is full drops the gateway's SYN, so the connection is not there yet when
    // connect returns: the gateway waits for it (the kernel sends the SYN again) instead of failing or hanging.
    struct Descriptors {
        std::vector<int> list;
        int add(int fd)
        {
            list.push_back(fd);
            return fd;
        }
        ~Descriptors()
        {
            for (const int fd : list)
                ::close(fd);
        }
    } descriptors;
    const int listener = descriptors.add(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const timeval patience{20, 0}; // for accept and recv, so that a fault fails the test instead of hanging it
    QVERIFY(::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience)) == 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
    QVERIFY(::listen(listener, 0) == 0); // room for one waiting connection
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    const quint16 port = ntohs(address.sin_port);
    const int filler = descriptors.add(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    QVERIFY(::connect(filler, reinterpret_cast<sockaddr *>(&address), length) == 0);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress(StandInService::poolHost()), service.gatewayPort());
    QVERIFY(socket.waitForConnected(20000));
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(port);
    socket.write("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority
        + "\r\nProxy-Authorization: " + basic("demo", demoPassword) + "\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(connectionsTo(port, "02"), 1, 20000);
    QVERIFY(socket.bytesAvailable() == 0);

    // Room again: the next SYN gets through, and the tunnel stands and carries data.
    QVERIFY(descriptors.add(::accept(listener, nullptr, nullptr)) >= 0);
    const QByteArray head = readHead(socket);
    QVERIFY2(head.startsWith("HTTP/1.1 200"), head.constData());
    const int late = descriptors.add(::accept(listener, nullptr, nullptr));
    QVERIFY(late >= 0);
    QVERIFY(::setsockopt(late, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience)) == 0);
    socket.write("late");
    QVERIFY(socket.waitForBytesWritten(20000));
    char data[4] = {};
    QCOMPARE(::recv(late, data, sizeof(data), MSG_WAITALL), ssize_t(4));
    QCOMPARE(QByteArray(data, 4), QByteArray("late"));
}

void tst_Gateway::localTargetsAreRefused_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port"); // 0: a local listener of the test; -1: the pool's echo
    QTest::addColumn<bool>("refused");

    const struct {
        const char *name;
        QByteArray host;
        int port;
        bool refused;
    } cases[] = {
        // Only targets on this machine: the other ranges are checked without a packet in tst_gatewayguards.
        {"loopback listener", "127.0.0.1", 0, true},
        {"loopback by name", "localhost", 0, true},
        {"other loopback address", "127.0.0.2", 0, true},
        {"IPv6 loopback", "::1", 0, true},
        {"IPv4 written as IPv6", "::ffff:127.0.0.1", 0, true},
        {"unspecified", "0.0.0.0", 0, true},
        {"the pool's own echo", "127.0.0.1", -1, false},
    };
    for (const auto &c : cases) {
        QTest::addRow("HTTP, %s", c.name) << int(Connect) << c.host << c.port << c.refused;
        QTest::addRow("SOCKS5, %s", c.name) << int(SocksDomain) << c.host << c.port << c.refused;
    }
}

void tst_Gateway::localTargetsAreRefused()
{
    QFETCH(int, protocol);
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    QFETCH(bool, refused);
    // A local program the pool must not hand connections to, such as the engine's API.
    QTcpServer local;
    QVERIFY(local.listen(QHostAddress::Any, 0));
    const quint16 target = port == 0 ? local.serverPort() : strict.echoPort();

    QTcpSocket socket;
    QByteArray reply;
    const QByteArray written = protocol == Connect && host.contains(':') ? '[' + host + ']' : host;
    const int status = open(socket, Protocol(protocol), "demo", demoPassword, written, target, &reply, &strict);
    if (!refused) {
        QCOMPARE(status, protocol == Connect ? 200 : 0);
        return;
    }
    QCOMPARE(status, protocol == Connect ? 403 : 2);
    if (protocol == Connect) {
        reply += readAllUntilClosed(socket);
        QVERIFY2(reply.contains("does not connect to loopback, private or link-local"), reply.constData());
    }
    QVERIFY(!local.waitForNewConnection(0));
}

void tst_Gateway::balanceHoldsUnderManyTunnels()
{
    // 2 MB of balance, 200 tunnels at once, each sending 256 KiB to a target that sends it all back: together
    // they may relay the balance and at most 1 MB more (the larger of 1 MB and 5 %), and what they relay is
    // charged, below zero too.
    EchoTarget target;
    QVERIFY(target.port != 0);
    const qint64 balance = 2000000;
    const QByteArray payload(256 * 1024, 'b');
    std::vector<std::unique_ptr<QTcpSocket>> tunnels;
    for (int i = 0; i < 200; ++i) {
        auto tunnel = std::make_unique<QTcpSocket>();
        const int status = open(*tunnel, Connect, "burst", "Burst-1", "127.0.0.1", target.port);
        if (status == 403)
            break; // the balance is spent before every tunnel opened
        QCOMPARE(status, 200);
        tunnel->write(payload);
        tunnels.push_back(std::move(tunnel));
    }
    QVERIFY(tunnels.size() > 1);
    // Every tunnel moves at once while the event loop runs, until each has ended or has all its bytes back.
    std::vector<qint64> received(tunnels.size(), 0);
    const auto allDone = [&] {
        bool done = true;
        for (std::size_t i = 0; i < tunnels.size(); ++i) {
            received[i] += tunnels[i]->readAll().size();
            done = done && (tunnels[i]->state() == QAbstractSocket::UnconnectedState || received[i] >= payload.size());
        }
        return done;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allDone(), 120000);
    const qint64 back = std::accumulate(received.begin(), received.end(), qint64(0));
    const qint64 relayed = target.received() + back;
    const qint64 overshoot = std::max<qint64>(1000000, balance / 20);
    QVERIFY2(relayed <= balance + overshoot, qPrintable(QString("%1 bytes relayed").arg(relayed)));
    // Once the tunnels have ended, everything relayed is charged, beyond the balance too.
    tunnels.clear();
    qint64 charged = 0;
    const auto chargedNow = [&] {
        const double left = signIn("burst", "Burst-1").value("balance").toDouble(1e9);
        return charged = balance - qint64(std::llround(left * 1000000));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        chargedNow() >= relayed, qPrintable(QString("%1 charged, %2 relayed").arg(charged).arg(relayed)), 20000);
    QVERIFY2(charged <= balance + overshoot, qPrintable(QString("%1 charged").arg(charged)));
}

void tst_Gateway::guessingIsSlowedDown()
{
    // Guesses from 127.0.0.77 at the account meter: the first ten are checked, then tries wait their turn.
    const auto tryFrom = [this](const QString &source, int protocol, const QByteArray &user, const QByteArray &password,
                             QByteArray *reply) {
        QTcpSocket socket;
        if (!socket.bind(QHostAddress(source)))
            return -2;
        const int status
            = open(socket, Protocol(protocol), user, password, "127.0.0.1", strict.echoPort(), reply, &strict);
        if (protocol == Connect && status != 200)
            *reply += readAllUntilClosed(socket);
        return status;
    };
    QByteArray reply;
    for (int i = 0; i < 10; ++i)
        QCOMPARE(tryFrom("127.0.0.77", Connect, "meter", "guess-" + QByteArray::number(i), &reply), 407);

    const struct {
        const char *what;
        const char *source;
        int protocol;
        QByteArray user, password;
        int status;
        QByteArray says;
    } checks[] = {
        {"the right password, from the guessing address", "127.0.0.77", Connect, "meter", "Meter-1", 429,
            "Too many failed sign-ins from this address"},
        {"the guessed account, from another address", "127.0.0.78", Connect, "meter", "Meter-1", 429,
            "Too many failed sign-ins to this account"},
        {"another account, from the guessing address", "127.0.0.77", Connect, "demo", demoPassword, 429,
            "from this address"},
        {"SOCKS5, from the guessing address", "127.0.0.77", SocksIPv4, "demo", demoPassword, 256 + 1, ""},
        {"another account from another address", "127.0.0.78", Connect, "demo", demoPassword, 200, ""},
    };
    for (const auto &check : checks) {
        QCOMPARE(tryFrom(check.source, check.protocol, check.user, check.password, &reply), check.status);
        if (check.protocol == Connect && check.status == 429)
            QVERIFY2(reply.contains(check.says), check.what);
    }
    // The service says so in its log, without the password.
    QTRY_VERIFY_WITH_TIMEOUT(strict.output().contains("failed sign-ins from 127.0.0.77"), 20000);
    QVERIFY(!strict.output().contains("guess-"));
}

QTEST_MAIN(tst_Gateway)
#include "tst_gateway.moc"
