/*
 * Drives the client's account session against a FakeHttpServer on loopback and checks what it
 * sends and what it keeps. Each test scripts the server's answers to /api/login and /api/logout,
 * calls login, autoLogin or outlogin on a Contro controller pointed at that server, then inspects
 * the loginStatus and outloginSign signals, the controller's getters, the proxyData.json account
 * file and the captured log. init isolates the standard paths and builds a fresh server and
 * controller with no engine loaded; cleanup releases them. The signIn helper gives later tests a
 * signed-in state with balance 1000 and session sess-42.
 */
#include "accountsession.h"
#include "areacatalogue.h"
#include "contro.h"
#include "enginebridge.h"
#include "fakehttpserver.h"
#include "localfiles.h"
#include "logcapture.h"
#include "passwordfixture.h"
#include "requestlayer.h"
#include "testenvironment.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace
{

const QString typedUser = QStringLiteral("typed-name");
// Non-ASCII letters and a space, so the form encoding and the log checks work on multibyte UTF-8.
const QString typedPassword = QString::fromUtf8(u8"pä$$ wört");
// The encoded form the fake server hands back; the tests expect it, not the typed password, in the
// getters and in the account file.
const QByteArray servedPwd = PasswordEncoder::encode(u8"pä$$ wört");

// A successful sign-in answer; "balance" is left out when balance is undefined.
QByteArray loginAnswer(const QJsonValue &balance, bool withCode = true)
{
    QJsonObject data{
        {"session_id", "sess-42"},
        {"info",
            QJsonObject{
                {"username", "Server-Name"}, {"pwd", QString::fromLatin1(servedPwd)}, {"email", "u@example.test"}}},
        {"proxy_domain",
            QJsonObject{{"common_continent", "common.example.test"}, {"de_continent", "de.example.test"},
                {"sg_continent", "sg.example.test"}, {"us_continent", "us.example.test"}}},
        {"pay_desk_url", "https://pay.example.test/desk"},
    };
    // Undefined leaves the key out, while a JSON null is sent as null: the two rows below expect
    // different balances.
    if (!balance.isUndefined())
        data.insert("balance", balance);
    QJsonObject reply{{"msg", ""}, {"ret_data", data}};
    // Without code, the reply tests that a missing code still counts as success.
    if (withCode)
        reply.insert("code", 0);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing file reads as empty, so a comparison fails instead of the test aborting.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the slots in declaration order, each between init and cleanup; a _data slot
// supplies the rows of the slot it names.
class TestAccountSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void signInRequest();
    void signInSuccess_data();
    void signInSuccess();
    void signInRejected_data();
    void signInRejected();
    void replyWhileSignedInChangesNothing();
    void emptyCredentialsSendNothing_data();
    void emptyCredentialsSendNothing();
    void networkFailure_data();
    void networkFailure();
    void unansweredSignInIsRetried();
    void autoLogin();
    void signOut_data();
    void signOut();
    void signInAgainAfterExit_data();
    void signInAgainAfterExit();
    void balanceSetter_data();
    void balanceSetter();

private:
    // Signs in through the fake server and waits for the outcome.
    bool signIn();

    std::unique_ptr<FakeHttpServer> server;
    // Both are rebuilt in init and released in cleanup, so no test sees another's state.
    std::unique_ptr<Contro> contro;
};

void TestAccountSession::init()
{
    // Runs before the controller exists, so the paths it looks up afterwards are already isolated.
    TestEnvironment::isolateStandardPaths();
    server = std::make_unique<FakeHttpServer>();
    // A server that cannot start fails the test here rather than in every later request.
    QVERIFY(server->start());
    contro = std::make_unique<Contro>();
    contro->engineBridge()->setLocalAddress(QStringLiteral("127.0.0.1"));
    contro->accountSession()->setClientApiUrl(server->baseUrl());
    contro->areaCatalogue()->setWebApiUrl(server->baseUrl());
    // No engine in these tests: a real one beside the executable must not start.
    contro->engineBridge()->load(QStringLiteral("/nonexistent/davOvediManger.dll"));
}

void TestAccountSession::cleanup()
{
    // The controller is released first, while the server it talks to is still up.
    contro.reset();
    server.reset();
}

bool TestAccountSession::signIn()
{
    server->answerJson("/api/login", loginAnswer(QJsonValue(1000)));
    QSignalSpy status(contro.get(), &Contro::loginStatus);
    contro->login(typedUser, typedPassword);
    // True only for exactly one loginStatus that reports success.
    return status.wait() && status.count() == 1 && status.at(0).at(0).toBool();
}

void TestAccountSession::signInRequest()
{
    LogCapture log;
    QSignalSpy seen(server.get(), &FakeHttpServer::requestReceived);
    contro->login(typedUser, typedPassword);
    QVERIFY(seen.wait());

    // The login request itself; no answer is scripted, only its arrival is awaited.
    const FakeHttpServer::Request request = server->requests().constLast();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QString("/api/login"));
    // Exactly two multipart fields, username before password, each with a bare form-data
    // disposition and the raw UTF-8 value.
    QCOMPARE(request.formParts.size(), 2);
    QCOMPARE(request.formParts.at(0).name, QString("username"));
    QCOMPARE(request.formParts.at(0).disposition, QByteArray("form-data; name=\"username\""));
    QCOMPARE(request.formParts.at(0).value, typedUser.toUtf8());
    QCOMPARE(request.formParts.at(1).name, QString("password"));
    QCOMPARE(request.formParts.at(1).disposition, QByteArray("form-data; name=\"password\""));
    QCOMPARE(request.formParts.at(1).value, typedPassword.toUtf8());

    // Each header appears exactly once; session-id is present but empty before any sign-in.
    const QList<QPair<QByteArray, QByteArray>> expected = {
        {"session-id", ""},
        {"platform", "pc"},
        {"oem", "davovedi"},
        {"language", "en"},
        {"channel", "normal"},
        {"union-id", "507913862241"},
        {"version", "1.0.0"},
        {"username", typedUser.toUtf8()},
    };
    for (const auto &header : expected) {
        QCOMPARE(request.headerCount(header.first), 1);
        QCOMPARE(request.header(header.first), header.second);
    }
    bool numeric = false;
    const qint64 timestamp = request.header("timestamp").toLongLong(&numeric);
    QVERIFY(numeric);
    // Seconds, not milliseconds: a millisecond value would lie far outside the one-day window.
    QVERIFY(qAbs(timestamp - QDateTime::currentSecsSinceEpoch()) < 24 * 3600);

    // The user name is logged, the password never.
    QVERIFY(log.contains("name:"));
    QVERIFY(log.contains(typedUser));
    QVERIFY2(!log.contains(typedPassword), qPrintable(log.messages().join('\n')));
}

void TestAccountSession::signInSuccess_data()
{
    QTest::addColumn<QByteArray>("answer");
    // The getFlowBalance value expected after the reply.
    QTest::addColumn<double>("expectedBalance");

    // The balance before the reply is 777.
    QTest::newRow("balance 12345.9") << loginAnswer(12345.9) << 12345.0;
    // Fractions are truncated toward zero: 12345.9 gives 12345, -0.5 gives 0, -7.9 gives -7.
    QTest::newRow("balance -0.5") << loginAnswer(-0.5) << 0.0;
    QTest::newRow("balance -7.9") << loginAnswer(-7.9) << -7.0;
    // A string or null is no number and gives 0, unlike an absent balance, which keeps 777.
    QTest::newRow("balance as string") << loginAnswer(QJsonValue("12345")) << 0.0;
    QTest::newRow("balance null") << loginAnswer(QJsonValue(QJsonValue::Null)) << 0.0;
    QTest::newRow("balance absent") << loginAnswer(QJsonValue(QJsonValue::Undefined)) << 777.0;
    // 1e12 is clamped to the largest 32-bit value.
    QTest::newRow("balance beyond 32 bits") << loginAnswer(1e12) << 2147483647.0;
    // No code field, yet the sign-in succeeds with balance 5.
    QTest::newRow("no code counts as success") << loginAnswer(5, false) << 5.0;
}

void TestAccountSession::signInSuccess()
{
    QFETCH(QByteArray, answer);
    QFETCH(double, expectedBalance);

    // Preset so that an absent balance can be told from one set to 0.
    contro->setFlowBalance(777);
    server->answerJson("/api/login", answer);
    LogCapture log;
    QSignalSpy status(contro.get(), &Contro::loginStatus);
    contro->login(typedUser, typedPassword);
    QVERIFY(status.wait());
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toBool(), true);
    // Success carries an empty message.
    QCOMPARE(status.at(0).at(1).toString(), QString());

    QVERIFY(contro->getIsLogin());
    QCOMPARE(contro->getUserName(), QString("Server-Name"));
    // getPassword returns the encoded password from the reply.
    QCOMPARE(contro->getPassword(), QString::fromLatin1(servedPwd));
    // The typed password stays: the decoded one is not kept.
    QCOMPARE(contro->getPasswordDecode(), typedPassword);
    QCOMPARE(contro->getEmail(), QString("u@example.test"));
    QCOMPARE(contro->getcommonContinent(), QString("common.example.test"));
    QCOMPARE(contro->getRechargeUrl(), QString("https://pay.example.test/desk"));
    QCOMPARE(contro->getFlowBalance(), expectedBalance);

    // The account file holds the served user name and encoded password.
    QCOMPARE(readAll(contro->localFiles()->configDir() + "/proxyData.json"),
        "{\"password\":\"" + servedPwd + "\",\"username\":\"Server-Name\"}");
    QVERIFY2(!log.contains(typedPassword), qPrintable(log.messages().join('\n')));
    // Nor the encoded one, which decodes in a few steps: not even in the dump of the whole reply.
    QVERIFY2(!log.contains(QString::fromLatin1(servedPwd)), qPrintable(log.messages().join('\n')));

    // The session now travels with the next request.
    QSignalSpy seen(server.get(), &FakeHttpServer::requestReceived);
    // outlogin serves as a probe: its headers show the session and the server's user name from the
    // reply, not the typed one.
    contro->outlogin();
    QVERIFY(seen.wait());
    QCOMPARE(server->requests().constLast().header("session-id"), QByteArray("sess-42"));
    QCOMPARE(server->requests().constLast().header("username"), QByteArray("Server-Name"));
}

void TestAccountSession::signInRejected_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("message");

    // Any code but 0 fails sign-in, including 1, which confirms a sign-out further down.
    QTest::newRow("wrong password") << QByteArray(R"({"code":1001,"msg":"Wrong user name or password"})")
                                    << "Wrong user name or password";
    QTest::newRow("code 1 is failure here") << QByteArray(R"({"code":1,"msg":"no"})") << "no";
    // Without msg the failure message is empty.
    QTest::newRow("no message") << QByteArray(R"({"code":-3})") << "";
}

void TestAccountSession::signInRejected()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, message);

    server->answerJson("/api/login", answer);
    QSignalSpy status(contro.get(), &Contro::loginStatus);
    contro->login(typedUser, typedPassword);
    QVERIFY(status.wait());
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toBool(), false);
    QCOMPARE(status.at(0).at(1).toString(), message);
    // A rejected sign-in stores nothing and writes no account file.
    QVERIFY(!contro->getIsLogin());
    QCOMPARE(contro->getEmail(), QString());
    QVERIFY(!QFile::exists(contro->localFiles()->configDir() + "/proxyData.json"));
}

void TestAccountSession::replyWhileSignedInChangesNothing()
{
    QVERIFY(signIn());
    const QString file = contro->localFiles()->configDir() + "/proxyData.json";
    // Removed so that any rewrite by the second reply shows up.
    QVERIFY(QFile::remove(file));

    LogCapture log;
    QSignalSpy status(contro.get(), &Contro::loginStatus);
    // A second success answer arriving while already signed in.
    server->answerJson("/api/login",
        R"({"code":0,"ret_data":{"session_id":"other","balance":1,)"
        R"("info":{"username":"intruder","pwd":"","email":"x@y"}}})");
    contro->login(QStringLiteral("intruder"), QStringLiteral("pw"));
    // dispatchReply logs "应答接口:" right before it calls the handler, in the same call.
    QVERIFY(log.waitFor(QString::fromUtf8("应答接口:"), 10000));

    // No signal and none of the reply's values: e-mail, password, balance 1000 and the missing
    // file are all from before.
    QCOMPARE(status.count(), 0);
    QVERIFY(contro->getIsLogin());
    QCOMPARE(contro->getUserName(), QString("intruder")); // set by login itself, before the request
    QCOMPARE(contro->getEmail(), QString("u@example.test"));
    QCOMPARE(contro->getPassword(), QString::fromLatin1(servedPwd));
    QCOMPARE(contro->getFlowBalance(), 1000.0);
    QVERIFY(!QFile::exists(file));
}

void TestAccountSession::emptyCredentialsSendNothing_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("empty user name") << ""
                                     << "pw";
    QTest::newRow("empty password") << "anna"
                                    << "";
    QTest::newRow("both empty") << ""
                                << "";
}

void TestAccountSession::emptyCredentialsSendNothing()
{
    QFETCH(QString, user);
    QFETCH(QString, password);

    QSignalSpy status(contro.get(), &Contro::loginStatus);
    contro->login(user, password);
    // A request in flight is a reply of the controller's one network manager: none means nothing was sent.
    QCOMPARE(contro->findChildren<QNetworkReply *>().size(), 0);
    QCOMPARE(contro->getUserName(), QString());
    QCOMPARE(contro->getPasswordDecode(), QString());

    QSignalSpy seen(server.get(), &FakeHttpServer::requestReceived);
    contro->login(QStringLiteral("probe"), QStringLiteral("probe"));
    QVERIFY(seen.wait());
    // Only the probe reached the server, so the empty attempts sent nothing later either.
    QCOMPARE(server->requests().size(), 1);
    QCOMPARE(server->requests().constFirst().formValue("username"), QByteArray("probe"));
    QCOMPARE(status.count(), 0);
}

void TestAccountSession::networkFailure_data()
{
    // Which failure the server, or the missing listener, produces.
    QTest::addColumn<QString>("kind");

    QTest::newRow("connection refused") << "refused";
    QTest::newRow("connection dropped") << "drop";
    QTest::newRow("HTTP error status") << "500";
}

void TestAccountSession::networkFailure()
{
    QFETCH(QString, kind);

    if (kind == "refused") {
        // A loopback port that was free a moment ago and has no listener now.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        // Closing the listener leaves the port with none, so the connection is refused.
        probe.close();
        contro->accountSession()->setClientApiUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    } else if (kind == "drop") {
        server->dropConnection("/api/login");
    } else {
        // HTTP 500 with a body that reports code 0 must still fail.
        server->script("/api/login", FakeHttpServer::Answer::reply(500, R"({"code":0})"));
    }

    QSignalSpy status(contro.get(), &Contro::loginStatus);
    contro->login(typedUser, typedPassword);
    QVERIFY(status.wait());
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toBool(), false);
    const QString message = status.at(0).at(1).toString();
    // The prefix plus some detail from the network layer.
    QVERIFY2(message.startsWith("Network error: ") && message.size() > QString("Network error: ").size(),
        qPrintable(message));
    QVERIFY(!contro->getIsLogin());
}

void TestAccountSession::unansweredSignInIsRetried()
{
    // 100 ms lets the silent first attempt time out quickly; the second one is answered.
    contro->requestLayer()->setFormTimeoutMs(100);
    server->enqueue("/api/login", FakeHttpServer::Answer::silence());
    server->answerJson("/api/login", loginAnswer(QJsonValue(3)));

    QSignalSpy status(contro.get(), &Contro::loginStatus);
    contro->login(typedUser, typedPassword);
    QVERIFY(status.wait());
    QCOMPARE(status.count(), 1);
    // The status reflects the retry's answer; the silent first attempt reports nothing of its own.
    QCOMPARE(status.at(0).at(0).toBool(), true);

    // The retry carries the kept credentials.
    const QList<FakeHttpServer::Request> sent = server->requestsTo("/api/login");
    // Exactly one retry.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(1).formValue("username"), typedUser.toUtf8());
    QCOMPARE(sent.at(1).formValue("password"), typedPassword.toUtf8());
}

void TestAccountSession::autoLogin()
{
    // The account file of a previous run supplies the user name and the encoded password.
    QFile file(contro->localFiles()->configDir() + "/proxyData.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The layout sign-in writes, with the encoded password.
    file.write(R"({"password":")" + servedPwd + R"(","username":"Server-Name"})");
    file.close();
    // readConfigFromFile must accept the file before autoLogin has credentials to send.
    QVERIFY(contro->readConfigFromFile());

    LogCapture log;
    server->answerJson("/api/login", loginAnswer(QJsonValue(1)));
    QSignalSpy status(contro.get(), &Contro::loginStatus);
    contro->autoLogin();
    QVERIFY(status.wait());
    QCOMPARE(status.at(0).at(0).toBool(), true);
    const FakeHttpServer::Request request = server->requests().constLast();
    QCOMPARE(request.formValue("username"), QByteArray("Server-Name"));
    // The form carries the plain password, so autoLogin turns the stored encoded one back before
    // sending it.
    QCOMPARE(request.formValue("password"), typedPassword.toUtf8());
    QVERIFY2(!log.contains(typedPassword), qPrintable(log.messages().join('\n')));

    // Signed in: nothing more is sent.
    const int sent = log.count("接口请求:");
    contro->autoLogin();
    QCOMPARE(log.count("接口请求:"), sent);
    // The server saw one sign-in in total.
    QCOMPARE(server->requestCount("/api/login"), 1);
}

void TestAccountSession::signOut_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("body");
    // Whether outloginSign reports the service's confirmation.
    QTest::addColumn<bool>("confirmed");

    // Whatever the service says, or when it cannot be reached, the session ends on this computer; only the
    // signal tells whether the service knows.
    QTest::newRow("code 1") << "reply" << QByteArray(R"({"code":1,"msg":""})") << true;
    // Only code 1 confirms; 0, any other code, no code, a drop or silence report false.
    QTest::newRow("code 0") << "reply" << QByteArray(R"({"code":0,"msg":""})") << false;
    QTest::newRow("other code") << "reply" << QByteArray(R"({"code":401,"msg":"session expired"})") << false;
    QTest::newRow("no code") << "reply" << QByteArray(R"({"msg":"?"})") << false;
    QTest::newRow("connection dropped") << "drop" << QByteArray() << false;
    QTest::newRow("no answer") << "silence" << QByteArray() << false;
}

void TestAccountSession::signOut()
{
    QFETCH(QString, answer);
    QFETCH(QByteArray, body);
    QFETCH(bool, confirmed);

    QVERIFY(signIn());
    const QString file = contro->localFiles()->configDir() + "/proxyData.json";
    QVERIFY(QFile::exists(file));

    if (answer == QLatin1String("drop"))
        server->script("/api/logout", FakeHttpServer::Answer::drop());
    else if (answer == QLatin1String("silence"))
        server->script("/api/logout", FakeHttpServer::Answer::silence());
    else
        server->answerJson("/api/logout", body);
    // Short enough for the silent case to end quickly; restored right after the signal.
    contro->requestLayer()->setFormTimeoutMs(200);
    QSignalSpy signedOut(contro.get(), &Contro::outloginSign);
    contro->outlogin();
    QVERIFY(signedOut.wait());
    contro->requestLayer()->setFormTimeoutMs(10000);
    QCOMPARE(signedOut.count(), 1);
    QCOMPARE(signedOut.at(0).at(0).toBool(), confirmed);

    const FakeHttpServer::Request request = server->requests().constLast();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QString("/api/logout"));
    // The sign-out carries no form fields, only the session header.
    QCOMPARE(request.formParts.size(), 0);
    QCOMPARE(request.header("session-id"), QByteArray("sess-42"));

    // Whatever the outcome, the file and the signed-in state are gone.
    QVERIFY(!QFile::exists(file));
    QVERIFY(!contro->getIsLogin());
    // The account's name and e-mail stay for the sign-in card; its password, plain or encoded, does not.
    QCOMPARE(contro->getUserName(), QString("Server-Name"));
    QCOMPARE(contro->getEmail(), QString("u@example.test"));
    QCOMPARE(contro->getPasswordDecode(), QString());
    QCOMPARE(contro->getPassword(), QString());
}

void TestAccountSession::signInAgainAfterExit_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("exits"); // sign-outs sent before signing in again

    // The user chose "Exit" (the scene shows signed out at once) and signs in again before the sign-out is
    // confirmed: it may still be on its way, or it was refused.
    QTest::newRow("sign-out still unanswered") << false << 1;
    QTest::newRow("sign-out refused") << true << 1;
    // Every answer of before belongs to the old session, not only the first.
    QTest::newRow("two sign-outs still unanswered") << false << 2;
}

void TestAccountSession::signInAgainAfterExit()
{
    QFETCH(bool, refused);
    QFETCH(int, exits);

    QVERIFY(signIn());
    QSignalSpy signedOut(contro.get(), &Contro::outloginSign);
    if (refused) {
        server->answerJson("/api/logout", R"({"code":0,"msg":"try later"})");
        contro->outlogin();
        QVERIFY(signedOut.wait());
    } else {
        QSignalSpy seen(server.get(), &FakeHttpServer::requestReceived);
        for (int exit = 0; exit < exits; ++exit) {
            // Held answers stay with the server until releaseHeld sends them.
            server->enqueue("/api/logout", FakeHttpServer::Answer::held(200, R"({"code":1,"msg":""})"));
            contro->outlogin();
        }
        // Waits until every sign-out has reached the server before signing in again.
        while (server->requestCount("/api/logout") < exits)
            QVERIFY(seen.wait());
    }
    // A refused sign-out still ends the session here; an unanswered one leaves it until the answer.
    QCOMPARE(contro->getIsLogin(), !refused);

    // Without this the new answer was dropped as a repeat and the spinner never closed.
    QVERIFY(signIn());
    QVERIFY(contro->getIsLogin());
    const QString file = contro->localFiles()->configDir() + "/proxyData.json";
    // The new sign-in wrote the account file again.
    QVERIFY(QFile::exists(file));

    if (!refused) {
        // The old sign-out's late confirmation must not end the new session.
        LogCapture log;
        // releaseHeld reports how many held answers it sent: one per sign-out.
        QCOMPARE(server->releaseHeld(), exits);
        // Waits until each late reply has gone through reply dispatch, so the checks below see its
        // effect.
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QString::fromUtf8("应答接口:")), exits, 10000);
        QVERIFY(contro->getIsLogin());
        // The file written by the new sign-in stays as well.
        QVERIFY(QFile::exists(file));
        // A stale confirmation emits no outloginSign either.
        QCOMPARE(signedOut.count(), 0);
    }

    // The next sign-out works as usual.
    server->answerJson("/api/logout", R"({"code":1,"msg":""})");
    // Counted so that the refused row's earlier signal is not mistaken for this one.
    const int before = signedOut.count();
    contro->outlogin();
    QTRY_COMPARE(signedOut.count(), before + 1);
    QCOMPARE(signedOut.constLast().at(0).toBool(), true);
    // This sign-out ends the new session and removes its file.
    QVERIFY(!contro->getIsLogin());
    QVERIFY(!QFile::exists(file));
}

void TestAccountSession::balanceSetter_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");

    // The setter truncates toward zero, like the sign-in reply.
    QTest::newRow("2.9") << 2.9 << 2.0;
    QTest::newRow("12.9") << 12.9 << 12.0;
    QTest::newRow("-3.7") << -3.7 << -3.0;
    // Values out of range clamp to the 32-bit limits, in both directions.
    QTest::newRow("too large") << 1e15 << 2147483647.0;
    QTest::newRow("too small") << -1e15 << -2147483648.0;
}

void TestAccountSession::balanceSetter()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    contro->setFlowBalance(value);
    // The stored whole number comes back as a double.
    QCOMPARE(contro->getFlowBalance(), expected);
}

QTEST_GUILESS_MAIN(TestAccountSession)
#include "tst_accountsession.moc"
