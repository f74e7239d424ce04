// The scripted server is the ground truth of the controller tests, so its own recording is checked here
// with a bare network manager.
#include "fakehttpserver.h"
#include "testenvironment.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>

// Each test starts its own FakeHttpServer and talks to it through the one shared manager, so what
// one server records never mixes with another test's requests.
class TestFakeHttpServer : public QObject
{
    Q_OBJECT

private slots:
    void recordsQueryAndHeaders();
    void recordsFormParts();
    void scriptedAnswers_data();
    void scriptedAnswers();
    void oneShotAnswersComeFirst();
    void httpsWithTrustedCa();

private:
    // Waits up to five seconds for the reply and returns the same pointer, so a get or post can be
    // wrapped in it directly. A reply that has already finished will not emit finished again, so
    // the isFinished check skips a wait that would otherwise use the full five seconds. If the
    // wait times out, the unfinished reply is still returned, and the caller's checks on its error
    // or body are what fail.
    QNetworkReply *finish(QNetworkReply *reply)
    {
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(5000);
        return reply;
    }
    // Each test owns its replies through a QScopedPointer, so they are deleted when that test
    // returns even though the manager lives as long as the test object.
    QNetworkAccessManager manager;
};

// A path with no script gets the server's default JSON body. The header is sent in lowercase and
// looked up both in another case and in lowercase, so header lookups ignore case. A header that
// was never sent yields a null array, not just an empty one.
void TestFakeHttpServer::recordsQueryAndHeaders()
{
    FakeHttpServer server;
    QVERIFY(server.start());
    QUrl url(server.baseUrl() + "/changeSession");
    url.setQuery(QUrlQuery{{"index", "7"}});
    QNetworkRequest request(url);
    request.setRawHeader("union-id", "507913862241");
    QScopedPointer<QNetworkReply> reply(finish(manager.get(request)));

    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray(R"({"code":1,"msg":""})"));
    QCOMPARE(server.requests().size(), 1);
    const auto recorded = server.requests().first();
    QCOMPARE(recorded.method, QByteArray("GET"));
    QCOMPARE(recorded.path, QString("/changeSession"));
    QCOMPARE(recorded.query.queryItemValue("index"), QString("7"));
    QCOMPARE(recorded.headerCount("Union-Id"), 1);
    QCOMPARE(recorded.header("union-id"), QByteArray("507913862241"));
    QVERIFY(recorded.header("absent").isNull());
}

// The password value holds CR LF, so the check shows that a line break inside a part's body stays
// in the value and is not taken as the end of the part.
void TestFakeHttpServer::recordsFormParts()
{
    FakeHttpServer server;
    QVERIFY(server.start());
    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &field : {qMakePair(QByteArray("username"), QByteArray("ann")),
             qMakePair(QByteArray("password"), QByteArray("p\r\nw"))}) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"" + field.first + "\"");
        part.setBody(field.second);
        body->append(part);
    }
    QScopedPointer<QNetworkReply> reply(
        finish(manager.post(QNetworkRequest(QUrl(server.baseUrl() + "/api/login")), body)));
    // The multipart body must outlive the post until the reply is done; giving it the reply as
    // parent ties its deletion to the scoped reply at the end of the test.
    body->setParent(reply.data());

    QCOMPARE(reply->error(), QNetworkReply::NoError);
    // value(0) returns a default record when nothing was recorded, so the comparisons below fail
    // cleanly instead of asserting on an empty list.
    const auto recorded = server.requests().value(0);
    QCOMPARE(recorded.method, QByteArray("POST"));
    QCOMPARE(recorded.formParts.size(), 2);
    QCOMPARE(recorded.formParts.at(0).disposition, QByteArray("form-data; name=\"username\""));
    QCOMPARE(recorded.formValue("username"), QByteArray("ann"));
    QCOMPARE(recorded.formValue("password"), QByteArray("p\r\nw"));
}

// Each row gives an Answer kind, a delay, whether the client's reply should finish at all and
// whether it ends in a network error: Drop finishes with an error, and Silence never finishes.
void TestFakeHttpServer::scriptedAnswers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("finishes");
    QTest::addColumn<bool>("networkError");

    QTest::newRow("reply") << int(FakeHttpServer::Answer::Reply) << 0 << true << false;
    QTest::newRow("delayed reply") << int(FakeHttpServer::Answer::Reply) << 50 << true << false;
    QTest::newRow("dropped") << int(FakeHttpServer::Answer::Drop) << 0 << true << true;
    QTest::newRow("silence") << int(FakeHttpServer::Answer::Silence) << 0 << false << false;
}

void TestFakeHttpServer::scriptedAnswers()
{
    QFETCH(int, kind);
    QFETCH(int, delayMs);
    QFETCH(bool, finishes);
    QFETCH(bool, networkError);

    FakeHttpServer server;
    QVERIFY(server.start());
    // The reply factory fills in status, body and delay, then the kind is replaced from the row,
    // so the body is only compared for the rows whose kind is Reply.
    FakeHttpServer::Answer answer = FakeHttpServer::Answer::reply(200, "not json", delayMs);
    answer.kind = FakeHttpServer::Answer::Kind(kind);
    server.script("/x", answer);
    // Connected before the get, so a requestReceived emitted as soon as the request arrives is
    // still counted.
    QSignalSpy seen(&server, &FakeHttpServer::requestReceived);
    QScopedPointer<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(server.baseUrl() + "/x"))));
    QSignalSpy done(reply.data(), &QNetworkReply::finished);
    // Waiting for the server to see the request first means the Silence case is judged on a
    // request that arrived, not on one still in transit.
    QVERIFY(seen.wait(5000));
    if (finishes) {
        QVERIFY(done.wait(5000));
        QCOMPARE(reply->error() != QNetworkReply::NoError, networkError);
        if (!networkError)
            QCOMPARE(reply->readAll(), QByteArray("not json"));
    } else {
        // A silent answer is observed through a later request on another path being served first.
        QScopedPointer<QNetworkReply> other(finish(manager.get(QNetworkRequest(QUrl(server.baseUrl() + "/y")))));
        QCOMPARE(other->error(), QNetworkReply::NoError);
        QVERIFY(!reply->isFinished());
        // Aborting ends the hanging reply before the scoped pointer deletes it and before the
        // server goes out of scope.
        reply->abort();
    }
}

// A one-shot answer queued for a path is used before that path's standing answer, and once it is
// spent the standing answer serves every later call. Other paths still get the default body.
void TestFakeHttpServer::oneShotAnswersComeFirst()
{
    FakeHttpServer server;
    QVERIFY(server.start());
    server.enqueue("/x", FakeHttpServer::Answer::reply(200, "first"));
    server.answerJson("/x", "standing");
    QByteArrayList bodies;
    for (int i = 0; i < 3; ++i) {
        QScopedPointer<QNetworkReply> reply(finish(manager.get(QNetworkRequest(QUrl(server.baseUrl() + "/x")))));
        bodies << reply->readAll();
    }
    QCOMPARE(bodies, QByteArrayList({"first", "standing", "standing"}));
    QScopedPointer<QNetworkReply> other(finish(manager.get(QNetworkRequest(QUrl(server.baseUrl() + "/other")))));
    QCOMPARE(other->readAll(), QByteArray(R"({"code":1,"msg":""})"));
}

// The client trusts only the test CA and verifies the peer, so a reply with NoError shows that the
// server's default HTTPS certificate chains to that CA and is accepted for 127.0.0.1.
void TestFakeHttpServer::httpsWithTrustedCa()
{
    FakeHttpServer server(FakeHttpServer::Https);
    QVERIFY(server.start());
    QVERIFY(server.baseUrl().startsWith("https://127.0.0.1:"));
    QNetworkRequest request(QUrl(server.baseUrl() + "/get_all_area_all"));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(QSslCertificate::fromPath(TestEnvironment::certDir() + "/ca.pem"));
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    QScopedPointer<QNetworkReply> reply(finish(manager.get(request)));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(server.requestCount("/get_all_area_all"), 1);
}

QTEST_GUILESS_MAIN(TestFakeHttpServer)
#include "tst_fakehttpserver.moc"
