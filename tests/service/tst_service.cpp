/*
 * End-to-end tests of the service binary, which StandInService starts once in initTestCase with
 * two accounts and which then stays up for every slot, so sessions from earlier slots remain live.
 * Most slots talk to it over TLS through post, get and finish, which send the headers and form
 * data the application sends and collect status, error, body and parsed JSON into a Reply. The
 * replies use a JSON envelope of code, msg and ret_data; sign-in succeeds with code 0, while
 * sign-out and the area lists succeed with 1. Some slots use raw sockets to test framing, slow
 * clients and oversize bodies, and the last slot runs the binary as a separate process with bad
 * arguments.
 */
#include "accountsession.h"
#include "contro.h"
#include "standinservice.h"
#include "testenvironment.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using Fields = QList<QPair<QByteArray, QByteArray>>;
// Registering Fields lets QTest data columns hold a list of form fields.
Q_DECLARE_METATYPE(Fields)

// Drives oru-service with form-data POSTs as the application sends them, trusting the build's CA.
class tst_Service : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void signIn_data();
    void signIn();
    void signInReplyCarriesTheAccount();
    void encodedPasswordDecodesToThePlainOne_data();
    void encodedPasswordDecodesToThePlainOne();

    void signOut();
    void signOutWithoutValidSession_data();
    void signOutWithoutValidSession();

    void countryList();
    void statesOfCountry_data();
    void statesOfCountry();
    void areaRequestFailures_data();
    void areaRequestFailures();

    void malformedFormIsRefused();
    void slowClientsDoNotStallSignIn();
    void oversizeBodiesAreRefusedUnread_data();
    void oversizeBodiesAreRefusedUnread();
    void pricingPage();
    void refusesToStartWithBadSetup_data();
    void refusesToStartWithBadSetup();

private:
    // httpStatus stays 0 when the reply carries no HTTP status, and json stays empty when the body
    // is not a JSON object, so failed checks show up as mismatches rather than crashes.
    struct Reply {
        int httpStatus = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QJsonObject json;
        QByteArray body;
    };
    // A non-empty contentType sends rawBody as it stands and ignores fields; otherwise fields
    // become a multipart form.
    Reply post(const QString &path, const Fields &fields, const QByteArray &sessionId = {},
        const QByteArray &rawBody = {}, const QByteArray &contentType = {});
    Reply get(const QString &path);
    Reply finish(QNetworkReply *reply);
    QJsonObject signInOk(const QByteArray &login, const QByteArray &password);

    StandInService service;
    QNetworkAccessManager network;
    const StandInService::Account demo = StandInService::demoAccount();
    // The non-ASCII user name, e-mail and password check UTF-8 handling end to end; the balance of
    // 12.5 is checked after sign-in.
    const StandInService::Account intl{
        QStringLiteral("jörg"), QStringLiteral("Jörg.Weiß@oru.local"), QStringLiteral("pässwörd-密码 ∑"), 12.5};
};

void tst_Service::initTestCase()
{
    TestEnvironment::isolateStandardPaths();
    // On failure, the message shows both the start error and whatever the process printed.
    QVERIFY2(service.start({demo, intl}), qPrintable(service.errorString() + "\n" + service.output()));
}

tst_Service::Reply tst_Service::finish(QNetworkReply *reply)
{
    // The unique_ptr deletes the reply on every return, together with any multipart body parented
    // to it.
    std::unique_ptr<QNetworkReply> owner(reply);
    // A reply may already be finished before the spy exists; waiting for its signal then would
    // only run into the timeout.
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // After 20 s the reply is read as it stands, so a hung request shows up as a failed
        // comparison.
        finished.wait(20000);
    }
    Reply result;
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.body = reply->readAll();
    result.json = QJsonDocument::fromJson(result.body).object();
    return result;
}

tst_Service::Reply tst_Service::post(const QString &path, const Fields &fields, const QByteArray &sessionId,
    const QByteArray &rawBody, const QByteArray &contentType)
{
    QNetworkRequest request(QUrl(service.baseUrl() + path));
    request.setSslConfiguration(StandInService::trustingConfiguration());
    // The session-id header is always sent; a null sessionId sends it empty, which the "no
    // session" row relies on.
    request.setRawHeader("session-id", sessionId.isNull() ? QByteArray("") : sessionId);
    request.setRawHeader("platform", "pc");
    request.setRawHeader("language", "en");
    request.setRawHeader("version", "1.0.0");
    if (!contentType.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        return finish(network.post(request, rawBody));
    }
    // Each field becomes one form-data part named after the field.
    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
        part.setBody(value);
        body->append(part);
    }
    QNetworkReply *reply = network.post(request, body);
    // Parenting the multipart to the reply keeps the body alive while it is sent and frees it with
    // the reply in finish.
    body->setParent(reply);
    return finish(reply);
}

tst_Service::Reply tst_Service::get(const QString &path)
{
    QNetworkRequest request(QUrl(service.baseUrl() + path));
    request.setSslConfiguration(StandInService::trustingConfiguration());
    return finish(network.get(request));
}

QJsonObject tst_Service::signInOk(const QByteArray &login, const QByteArray &password)
{
    // On failure this only warns and still returns ret_data, usually empty, so the caller's check
    // on session_id fails.
    const Reply reply = post("/api/login", {{"username", login}, {"password", password}});
    if (reply.error != QNetworkReply::NoError || reply.json.value("code").toInt(-1) != 0)
        qWarning() << "sign-in failed:" << reply.error << reply.body;
    return reply.json.value("ret_data").toObject();
}

void tst_Service::signIn_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");

    const QByteArray email = demo.email.toUtf8(), password = demo.password.toUtf8();
    QTest::newRow("e-mail and password") << Fields{{"username", email}, {"password", password}} << 0 << "";
    // The rows expect e-mail matching to ignore case but password matching to respect it.
    QTest::newRow("e-mail in other case") << Fields{{"username", email.toUpper()}, {"password", password}} << 0 << "";
    // A remembered account signs in again with the user name the service handed out.
    QTest::newRow("user name") << Fields{{"username", "demo"}, {"password", password}} << 0 << "";
    QTest::newRow("non-ASCII account") << Fields{{"username", intl.email.toUtf8()},
        {"password", intl.password.toUtf8()}}
                                       << 0 << "";
    QTest::newRow("wrong password") << Fields{{"username", email}, {"password", password + "x"}} << 3
                                    << "Incorrect account or password";
    QTest::newRow("password in other case")
        << Fields{{"username", email}, {"password", password.toLower()}} << 3 << "Incorrect account or password";
    QTest::newRow("unknown account") << Fields{{"username", "nobody@oru.local"}, {"password", password}} << 3
                                     << "Incorrect account or password";
    QTest::newRow("another account's password")
        << Fields{{"username", email}, {"password", intl.password.toUtf8()}} << 3 << "Incorrect account or password";
    // Code 2 marks missing input and code 3 wrong credentials; with no fields at all the e-mail is
    // reported first.
    QTest::newRow("no password field") << Fields{{"username", email}} << 2 << "Please enter your password";
    QTest::newRow("empty e-mail") << Fields{{"username", ""}, {"password", password}} << 2
                                  << "Please enter your e-mail address";
    QTest::newRow("no fields") << Fields{} << 2 << "Please enter your e-mail address";
}

void tst_Service::signIn()
{
    QFETCH(Fields, fields);
    QFETCH(int, code);
    QFETCH(QString, msg);

    const Reply reply = post("/api/login", fields);
    // Refusals travel in the envelope of a successful HTTP reply: the client reads nothing else.
    QCOMPARE(reply.error, QNetworkReply::NoError);
    QCOMPARE(reply.httpStatus, 200);
    QCOMPARE(reply.json.value("code").toInt(-1), code);
    QCOMPARE(reply.json.value("msg").toString(), msg);
    // A session_id must come back exactly when the code is 0.
    QCOMPARE(reply.json.value("ret_data").toObject().value("session_id").toString().isEmpty(), code != 0);
}

void tst_Service::signInReplyCarriesTheAccount()
{
    const QJsonObject data = signInOk(demo.email.toUtf8(), demo.password.toUtf8());
    QVERIFY(!data.value("session_id").toString().isEmpty());
    const QJsonObject info = data.value("info").toObject();
    QCOMPARE(info.value("username").toString(), demo.userName);
    QCOMPARE(info.value("email").toString(), demo.email);
    QVERIFY(!info.value("pwd").toString().isEmpty());
    // The encoded pwd must not contain the plain password.
    QVERIFY2(!info.value("pwd").toString().contains(demo.password), "the password must not go out in plain text");
    const QJsonObject domains = data.value("proxy_domain").toObject();
    for (const char *key : {"common_continent", "de_continent", "sg_continent", "us_continent"})
        QVERIFY2(!domains.value(key).toString().isEmpty(), key);
    // pay_desk_url must point at the same /pricing page that pricingPage fetches.
    QCOMPARE(data.value("pay_desk_url").toString(), service.baseUrl() + "/pricing");
    QVERIFY(data.value("balance").isDouble());
    // The demo account's balance, 2500, must come back as a JSON number.
    QCOMPARE(data.value("balance").toDouble(), 2500.0);

    const QJsonObject other = signInOk(intl.email.toUtf8(), intl.password.toUtf8());
    QCOMPARE(other.value("info").toObject().value("username").toString(), intl.userName);
    QCOMPARE(other.value("balance").toDouble(), 12.5);
    // Two accounts signed in at the same time get different sessions.
    QVERIFY(other.value("session_id").toString() != data.value("session_id").toString());
}

void tst_Service::encodedPasswordDecodesToThePlainOne_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::newRow("ASCII") << demo.email << demo.password;
    QTest::newRow("non-ASCII") << intl.email << intl.password;
}

void tst_Service::encodedPasswordDecodesToThePlainOne()
{
    QFETCH(QString, email);
    QFETCH(QString, password);

    // The controller's codec decodes what the service encoded, so this test checks both sides
    // against each other.
    Contro controller;
    // Every sign-in draws new random blocks; each encoded form must decode to the same password.
    QSet<QString> encodedForms;
    for (int i = 0; i < 8; ++i) {
        const QString encoded = signInOk(email.toUtf8(), password.toUtf8())["info"].toObject()["pwd"].toString();
        encodedForms.insert(encoded);
        QCOMPARE(
            QString::fromUtf8(controller.accountSession()->passwordCodec().decodePassword(encoded.toUtf8())), password);
    }
    // More than one distinct form among the eight sign-ins shows the encoding differs from one
    // sign-in to the next.
    QVERIFY(encodedForms.size() > 1);
}

void tst_Service::signOut()
{
    // Two sign-ins of the same account give two sessions that must be ended separately.
    const QByteArray first = signInOk(demo.email.toUtf8(), demo.password.toUtf8())["session_id"].toString().toUtf8();
    const QByteArray second = signInOk(demo.email.toUtf8(), demo.password.toUtf8())["session_id"].toString().toUtf8();

    Reply reply = post("/api/logout", {}, first);
    // Sign-out reports success with 1, unlike sign-in.
    QCOMPARE(reply.json.value("code").toInt(-1), 1);

    // The ended session is gone; another session of the same account is not.
    reply = post("/api/logout", {}, first);
    // The default of 1 makes a missing code count as success, so the check fails unless the
    // service sends a failure code.
    QVERIFY(reply.json.value("code").toInt(1) != 1);
    QVERIFY(!reply.json.value("msg").toString().isEmpty());
    reply = post("/api/logout", {}, second);
    QCOMPARE(reply.json.value("code").toInt(-1), 1);
}

void tst_Service::signOutWithoutValidSession_data()
{
    QTest::addColumn<QByteArray>("sessionId");
    QTest::addColumn<QString>("msg");
    QTest::newRow("no session") << QByteArray() << "Not signed in";
    // A well-formed 32-character session the service never issued.
    QTest::newRow("unknown session") << QByteArray("0123456789abcdef0123456789abcdef")
                                     << "Your session has expired; please sign in again";
}

void tst_Service::signOutWithoutValidSession()
{
    QFETCH(QByteArray, sessionId);
    QFETCH(QString, msg);
    const Reply reply = post("/api/logout", {}, sessionId);
    QCOMPARE(reply.error, QNetworkReply::NoError);
    const int code = reply.json.value("code").toInt(1);
    // A failure under both conventions: neither the sign-out success (1) nor the sign-in success (0).
    QVERIFY2(code != 1 && code != 0, qPrintable(QString::number(code)));
    QCOMPARE(reply.json.value("msg").toString(), msg);
}

void tst_Service::countryList()
{
    // Without cache_key the endpoint returns the country list as an array.
    const Reply reply = post("/get_all_area_all", {});
    QCOMPARE(reply.error, QNetworkReply::NoError);
    QCOMPARE(reply.json.value("code").toInt(-1), 1);
    const QJsonArray countries = reply.json.value("ret_data").toArray();
    QVERIFY2(countries.size() >= 200 && countries.size() <= 300, qPrintable(QString::number(countries.size())));

    QSet<QString> codes;
    QString unitedStates;
    for (const QJsonValue &value : countries) {
        const QJsonObject country = value.toObject();
        const QString code = country.value("code").toString();
        QCOMPARE(code.size(), 2);
        // Each entry's name is the two-letter code itself; the readable name is in en_name.
        QCOMPARE(country.value("name").toString(), code);
        QVERIFY2(!country.value("en_name").toString().isEmpty(), qPrintable(code));
        QVERIFY2(!codes.contains(code), qPrintable("duplicate " + code));
        codes.insert(code);
        if (code == "US")
            unitedStates = country.value("en_name").toString();
    }
    QCOMPARE(unitedStates, QStringLiteral("United States"));
    for (const char *code : {"DE", "SG", "JP", "BR", "GB"})
        QVERIFY2(codes.contains(code), code);
}

void tst_Service::statesOfCountry_data()
{
    QTest::addColumn<QByteArray>("country");
    QTest::addColumn<int>("minStates");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("city");

    // cache_key accepts an upper-case code, a lower-case code or an English name, and ret_data is
    // then an object of state names, each holding an array of cities.
    QTest::newRow("US") << QByteArray("US") << 50 << "California"
                        << "Los Angeles";
    QTest::newRow("code in lower case") << QByteArray("us") << 50 << "Texas"
                                        << "Houston";
    QTest::newRow("English name") << QByteArray("Germany") << 16 << "Bavaria"
                                  << "Munich";
    // A city state has no region of its own: the country stands in for it.
    QTest::newRow("city state") << QByteArray("SG") << 1 << "Singapore"
                                << "Singapore";
    // The state key keeps its macrons while the city is plain ASCII, so keys must survive UTF-8
    // unchanged.
    QTest::newRow("non-ASCII state") << QByteArray("JP") << 40 << QString::fromUtf8("Tōkyō") << "Tokyo";
}

void tst_Service::statesOfCountry()
{
    QFETCH(QByteArray, country);
    QFETCH(int, minStates);
    QFETCH(QString, state);
    QFETCH(QString, city);

    const Reply reply = post("/get_all_area_all", {{"cache_key", country}});
    QCOMPARE(reply.json.value("code").toInt(-1), 1);
    const QJsonObject states = reply.json.value("ret_data").toObject();
    QVERIFY2(states.size() >= minStates, qPrintable(QString::number(states.size())));
    for (auto it = states.begin(); it != states.end(); ++it) {
        const QJsonArray cities = it.value().toArray();
        // Every state needs at least one city, and no city may appear twice within a state.
        QVERIFY2(!cities.isEmpty(), qPrintable(it.key()));
        QSet<QString> seen;
        for (const QJsonValue &name : cities) {
            QVERIFY2(name.isString() && !name.toString().isEmpty(), qPrintable(it.key()));
            QVERIFY2(!seen.contains(name.toString()), qPrintable(it.key() + ": " + name.toString()));
            seen.insert(name.toString());
        }
    }
    QVERIFY2(states.contains(state), qPrintable(QStringList(states.keys()).join(", ")));
    QVERIFY(states.value(state).toArray().contains(city));
}

void tst_Service::areaRequestFailures_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QString>("msg");
    QTest::newRow("unknown country") << Fields{{"cache_key", "XX"}} << "Unknown country: XX";
    QTest::newRow("empty country") << Fields{{"cache_key", ""}} << "No country given";
}

void tst_Service::areaRequestFailures()
{
    QFETCH(Fields, fields);
    QFETCH(QString, msg);
    const Reply reply = post("/get_all_area_all", fields);
    QCOMPARE(reply.error, QNetworkReply::NoError);
    // The default of 1 makes a missing code count as success, so only a real failure code passes.
    const int code = reply.json.value("code").toInt(1);
    QVERIFY2(code != 1, qPrintable(QString::number(code)));
    QCOMPARE(reply.json.value("msg").toString(), msg);
    // A failure envelope carries no ret_data at all.
    QVERIFY(!reply.json.contains("ret_data"));
}

void tst_Service::malformedFormIsRefused()
{
    // The closing delimiter never comes: the body is cut off.
    const Reply reply
        = post("/api/login", {}, {}, "--b\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\ndemo@oru.local",
            "multipart/form-data; boundary=b");
    QCOMPARE(reply.json.value("code").toInt(0), 2);
    QCOMPARE(reply.json.value("msg").toString(), QStringLiteral("Malformed form data"));

    // Forms of too many fields, as multipart parts or url-encoded, are refused in words.
    QByteArray parts;
    QByteArray encoded;
    // Sixty-five fields are one past the limit of 64; the url-encoded form also adds cache_key.
    for (int i = 0; i < 65; ++i) {
        parts += "--b\r\nContent-Disposition: form-data; name=\"f" + QByteArray::number(i) + "\"\r\n\r\nv\r\n";
        encoded += "f" + QByteArray::number(i) + "=v&";
    }
    // The limit holds for both multipart and url-encoded bodies, on both endpoints.
    for (const Reply &many : {post("/api/login", {}, {}, parts + "--b--\r\n", "multipart/form-data; boundary=b"),
             post("/get_all_area_all", {}, {}, encoded + "cache_key=US", "application/x-www-form-urlencoded")}) {
        QCOMPARE(many.json.value("code").toInt(0), 2);
        QCOMPARE(many.json.value("msg").toString(), QStringLiteral("Too many form fields (at most 64)"));
    }

    const Reply unknown = post("/api/nothing", {});
    // An unknown path is the one case here answered with an HTTP error status, still with a JSON
    // msg.
    QCOMPARE(unknown.httpStatus, 404);
    QCOMPARE(unknown.json.value("msg").toString(), QStringLiteral("No such endpoint: /api/nothing"));
}

void tst_Service::slowClientsDoNotStallSignIn()
{
    // Clients that have sent one byte of their TLS greeting and then nothing: each holds a worker while it
    // is read. More of them than the library's default workers.
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    // Each socket is kept open in the vector until the end of the test, so none lets go of its
    // worker early.
    for (int i = 0; i < 12; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, service.port());
        QVERIFY(socket->waitForConnected(20000));
        socket->write("\x16", 1);
        QVERIFY(socket->waitForBytesWritten(20000));
        slow.push_back(std::move(socket));
    }
    const QJsonObject data = signInOk(demo.email.toUtf8(), demo.password.toUtf8());
    QVERIFY(!data.value("session_id").toString().isEmpty());
    // Answered while every slow client still held its connection, not after their read deadline freed them.
    for (const auto &socket : slow)
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
}

void tst_Service::oversizeBodiesAreRefusedUnread_data()
{
    QTest::addColumn<QByteArray>("framing");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QString>("msg");
    // The first two rows announce a body over 64 KiB, the second beyond any 64-bit number; the
    // chunked row gives no length at all.
    QTest::newRow("announced 1 GiB") << QByteArray("Content-Length: 1073741824\r\n") << 413
                                     << "The request body is too large (at most 64 KiB)";
    QTest::newRow("length beyond any number") << QByteArray("Content-Length: 99999999999999999999999\r\n") << 413
                                              << "The request body is too large (at most 64 KiB)";
    QTest::newRow("chunked, of unknown length")
        << QByteArray("Transfer-Encoding: chunked\r\n") << 411 << "Send the request body with a Content-Length";
}

void tst_Service::oversizeBodiesAreRefusedUnread()
{
    QFETCH(QByteArray, framing);
    QFETCH(int, httpStatus);
    QFETCH(QString, msg);

    // Reads the service's resident memory in KiB from the Linux /proc status file, skipping the
    // "VmRSS:" label, or -1 if it cannot be read.
    auto residentKiB = [this] {
        QFile status(QStringLiteral("/proc/%1/status").arg(service.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1LL;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
        return -1LL;
    };
    const long long before = residentKiB();
    // Fails rather than skips where /proc is missing.
    QVERIFY(before > 0);

    QSslSocket socket;
    socket.setSslConfiguration(StandInService::trustingConfiguration());
    // A raw TLS socket sends the headers exactly as written, including framing that
    // QNetworkAccessManager would not produce.
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.port());
    QVERIFY2(socket.waitForEncrypted(20000), qPrintable(socket.errorString()));
    socket.write(
        "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n" + framing + "\r\n");
    // 64 MiB of body follow for as long as the service takes them; its reply does not wait for them.
    const QByteArray block(1 << 20, 'x');
    QByteArray reply;
    // Writing stops early once the service closes, and replies are collected between blocks
    // because the answer may come before the body ends.
    for (int i = 0; i < 64 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        // In chunked framing each 1 MiB block goes out as one chunk with its size in hex.
        socket.write(
            framing.startsWith("Transfer") ? QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n" : block);
        socket.waitForBytesWritten(20000);
        reply += socket.readAll();
    }
    // Reads until the service closes the connection or 20 s pass without data.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(20000))
        reply += socket.readAll();
    reply += socket.readAll();
    QVERIFY2(reply.startsWith("HTTP/1.1 " + QByteArray::number(httpStatus)), reply.left(200).constData());
    QVERIFY2(reply.contains("\r\nConnection: close\r\n"), reply.left(200).constData());
    const int bodyAt = reply.indexOf("\r\n\r\n") + 4;
    // The Content-Length of the reply cuts the JSON body out of everything read.
    const int length = QRegularExpression("Content-Length: (\\d+)")
                           .match(QString::fromLatin1(reply.left(bodyAt)))
                           .captured(1)
                           .toInt();
    const QJsonObject envelope = QJsonDocument::fromJson(reply.mid(bodyAt, length)).object();
    QCOMPARE(envelope.value("code").toInt(), 2);
    QCOMPARE(envelope.value("msg").toString(), msg);
    // The service closed the connection and kept nothing of the body (far less than the 64 MiB sent).
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    // Resident memory may grow by less than 24 MiB (24 × 1024 KiB), far under the 64 MiB sent.
    QVERIFY2(residentKiB() - before < 24 * 1024, qPrintable(QString::number(residentKiB() - before)));
    // The service still answers a normal sign-in afterwards.
    QVERIFY(!signInOk(demo.email.toUtf8(), demo.password.toUtf8()).value("session_id").toString().isEmpty());
}

void tst_Service::pricingPage()
{
    const Reply reply = get("/pricing");
    QCOMPARE(reply.error, QNetworkReply::NoError);
    // Only checks that HTML comes back.
    QVERIFY(reply.body.contains("<html"));
}

void tst_Service::refusesToStartWithBadSetup_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const QString certs = TestEnvironment::certDir();
    // The bad accounts files come from the source tree, found through ORU_SOURCE_DIR.
    const QString data = QString::fromLocal8Bit(qgetenv("ORU_SOURCE_DIR")) + "/tests/data/service";
    const QStringList tls{"--cert", certs + "/server.pem", "--key", certs + "/server.key"};
    // This row gives no certificate at all, so the service must name both --cert and --key.
    QTest::newRow("no certificate") << QStringList{"--port", "0"} << "--cert and --key are required";
    QTest::newRow("key of another certificate") << QStringList{"--port", "0", "--cert", certs + "/server.pem", "--key",
        certs + "/ca.key"} << "cannot use the certificate";
    QTest::newRow("missing accounts file")
        << tls + QStringList{"--accounts", data + "/absent.json"} << "cannot open the accounts file";
    QTest::newRow("accounts file not JSON")
        << tls + QStringList{"--accounts", data + "/not-json.json"} << "is not valid JSON";
    QTest::newRow("account without password")
        << tls + QStringList{"--accounts", data + "/no-password.json"} << "has no password";
    // The running service already holds this port, so a second instance cannot listen on it.
    QTest::newRow("port in use") << tls + QStringList{"--port", QString::number(service.port())}
                                 << "cannot listen on 127.0.0.1:" + QString::number(service.port());
    // 70000 is above the highest TCP port, 65535.
    QTest::newRow("bad port") << tls + QStringList{"--port", "70000"} << "invalid port: 70000";
}

void tst_Service::refusesToStartWithBadSetup()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcess process;
    // Merged channels collect the error text whichever stream it is written to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(TestEnvironment::outputDir() + "/oru-service", arguments);
    QVERIFY(process.waitForFinished(20000));
    const QString output = QString::fromUtf8(process.readAll());
    // A normal exit with code 1 separates a refused setup from a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(output.contains(message), qPrintable(output));
    // The absence of "listening" shows the service never began to serve.
    QVERIFY2(!output.contains("listening"), qPrintable(output));
}

QTEST_MAIN(tst_Service)
#include "tst_service.moc"
