// Saves on a disk that fails: the engine's store, the engine program's API and the application's account file,
// each run in a child process that meets a real error number (a file size limit, or the file-layer fault seam
// filefault). Every failed save must be refused in words, logged, leave the previous file byte for byte, and a
// restart must find the previous state.
#include "proxystore.h"
#include "testenvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace
{
// A file that cannot be opened reads as "<missing>", so a missing file never compares equal to
// real content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Names in record order; a record without a name gives an empty string.
QStringList namesIn(const QJsonArray &records)
{
    QStringList names;
    for (const QJsonValue &record : records)
        names << record.toObject().value(QStringLiteral("name")).toString();
    return names;
}

// The same record shape the writers add, as compact JSON, differing only by its name.
QString compactRecord(const QString &name)
{
    const QJsonObject record{{"name", name}, {"zone", "oru"}, {"country", "US"}, {"ip_type", 1}, {"multiply", 1},
        {"proxy_server_region", "us_continent"}};
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

// Listening on port 0 lets the system pick a free port, which is released when the probe is
// destroyed; 0 means listening failed.
int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// out is the trimmed standard output, the writer's answer; err is standard error untouched, where
// the log lines go.
struct Child {
    QString out;
    QString err;
};
} // namespace

class TestSaveFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void failedSavesKeepThePreviousFile_data();
    void failedSavesKeepThePreviousFile();
    void engineRefusesWhatItCannotSave_data();
    void engineRefusesWhatItCannotSave();

private:
    QProcessEnvironment environment(const QString &fault, const QString &faultDir) const;
    Child run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env);
    bool startEngine(QProcess *engine, const QProcessEnvironment &env);
    QJsonObject call(const QString &path, const QString &config);
    void stopEngine(QProcess *engine);

    // Recreated in init, so that no test row sees files from another.
    std::unique_ptr<QTemporaryDir> dir;
    QString home;
    // Set by startEngine and read by call to reach the engine that is running.
    int port = 0;
};

// Runs before each test function and before each of its data rows.
void TestSaveFaults::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    home = dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
}

// HOME and the XDG config and documents folders point into the temporary home; XDG_DATA_HOME is
// removed, so the data folder falls back to home/.local/share. An empty fault preloads nothing,
// and "fsize" is applied by savewriter's own --fsize option instead; any other fault preloads the
// filefault library, which is told the fault and the folder.
QProcessEnvironment TestSaveFaults::environment(const QString &fault, const QString &faultDir) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), home + QStringLiteral("/Documents"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    if (!fault.isEmpty() && fault != QLatin1String("fsize")) {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ORU_FILEFAULT_LIBRARY));
        env.insert(QStringLiteral("ORU_FAULT"), fault);
        env.insert(QStringLiteral("ORU_FAULT_DIR"), faultDir);
    }
    return env;
}

// Waits up to 30 s for the child to finish, then takes whatever it printed by then.
Child TestSaveFaults::run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(program, arguments);
    child.waitForFinished(30000);
    return Child{
        QString::fromUtf8(child.readAllStandardOutput()).trimmed(), QString::fromUtf8(child.readAllStandardError())};
}

void TestSaveFaults::failedSavesKeepThePreviousFile_data()
{
    QTest::addColumn<QString>("target"); // "store" or "account"
    QTest::addColumn<QString>("fault"); // "fsize" (RLIMIT_FSIZE) or a fault of filefault
    QTest::addColumn<QString>("answer"); // what the writer was told
    QTest::addColumn<QString>("logged");

    const QString storeLog = QStringLiteral("could not save the proxy configurations");
    const QString accountLog = QStringLiteral("save file error:");
    // Builds the expected answer from the reason and the cause, e.g. "nospace" expects "refused
    // save_no_space could not save the proxy configurations: no space left on device".
    const auto store = [&](const char *name, const char *fault, const char *reason, const char *cause) {
        QTest::newRow(name)
            << "store" << fault
            << QStringLiteral("refused %1 could not save the proxy configurations: %2").arg(reason, cause) << storeLog;
    };
    store("store, file size limit", "fsize", "save_file_too_large", "file too large");
    store("store, no space", "nospace", "save_no_space", "no space left on device");
    store("store, I/O error at sync", "io", "save_io_error", "input/output error");
    store("store, read-only", "readonly", "save_read_only", "read-only file system");
    store("store, no permission", "permission", "save_no_permission", "permission denied");
    // The account rows expect a sentence in plain words, ending in a full stop, instead of a
    // reason code.
    const auto account = [&](const char *name, const char *fault, const char *words) {
        QTest::newRow(name) << "account" << fault
                            << QStringLiteral("refused Could not save your sign-in on this computer: %1.").arg(words)
                            << accountLog;
    };
    account("account, file size limit", "fsize", "the file would be larger than this system allows");
    account("account, no space", "nospace", "there is no space left on the disk");
    account("account, I/O error at sync", "io", "the disk reported an error");
    account("account, read-only", "readonly", "the disk is read-only");
}

void TestSaveFaults::failedSavesKeepThePreviousFile()
{
    QFETCH(QString, target);
    QFETCH(QString, fault);
    QFETCH(QString, answer);
    QFETCH(QString, logged);
    const QString writer = TestEnvironment::outputDir() + QStringLiteral("/savewriter");
    const bool isStore = target == QLatin1String("store");
    // The account file lives in the Documents folder that environment() points into the temporary
    // home.
    const QString folder = isStore ? dir->filePath(QStringLiteral("engine")) : home + "/Documents/oruManager_Config";
    const QString file = folder + (isStore ? QStringLiteral("/store.json") : QStringLiteral("/proxyData.json"));
    // The account writer tries to save the name "after" over a saved "before".
    QStringList change = isStore ? QStringList{"store", file} : QStringList{"account", "after"};

    // The state before: two configurations, or a signed-in account, saved on a sound disk.
    if (isStore) {
        // The store's state before is written in this process, with no fault in place.
        QVERIFY(QDir().mkpath(folder));
        ProxyStore before = ProxyStore::atPath(file);
        QString error;
        QVERIFY(before.load(&error));
        QVERIFY(before.add(compactRecord("first")).ok);
        QVERIFY(before.add(compactRecord("second")).ok);
    } else {
        // The account's state before is written by savewriter run with no fault, so it must answer
        // "saved".
        QCOMPARE(run(writer, {"account", "before"}, environment(QString(), QString())).out, QStringLiteral("saved"));
    }
    const QByteArray previous = readAll(file);
    // More than 20 bytes means real content was saved, and a whole file cannot be rewritten within
    // the 10-byte limit used below.
    QVERIFY(previous.size() > 20);

    // With a 10-byte limit, a new copy of the file cannot be written in full.
    if (fault == QLatin1String("fsize"))
        change << "--fsize"
               << "10";
    // The fault is confined to the folder that holds the file.
    const Child child = run(writer, change, environment(fault, folder));
    QCOMPARE(child.out, answer);
    QVERIFY2(child.err.contains(logged), qPrintable(child.err));
    // The file must be the same byte for byte as before the failed change.
    QCOMPARE(readAll(file), previous);
    // No half-written temporary stays beside it.
    QCOMPARE(QDir(folder).entryList({QFileInfo(file).completeBaseName() + "*"}, QDir::Files | QDir::Hidden),
        QStringList{QFileInfo(file).fileName()});

    // A restart finds the state before the failed change.
    if (isStore) {
        // A fresh store loaded from the file plays the part of a restart.
        ProxyStore restarted = ProxyStore::atPath(file);
        QString error;
        QVERIFY(restarted.load(&error));
        QCOMPARE(namesIn(restarted.records()), (QStringList{"first", "second"}));
    } else {
        // read-account runs with no fault and prints the user name the application reads at start.
        QCOMPARE(run(writer, {"read-account"}, environment(QString(), QString())).out, QStringLiteral("user before"));
    }
}

// Writes a 7-byte password file, then starts oru-engine as user alice on a probed port; true once
// the engine answers /getPortStats with code 1 while still running.
bool TestSaveFaults::startEngine(QProcess *engine, const QProcessEnvironment &env)
{
    QFile password(dir->filePath(QStringLiteral("password")));
    if (!password.open(QIODevice::WriteOnly) || password.write("secret\n") != 7)
        return false;
    password.close();
    engine->setProcessEnvironment(env);
    // The port probed free may be taken before the engine binds it (by another program, or by one of our own
    // polls connecting to itself on that port): an engine that ends at once gets a new port.
    QByteArray ended;
    // Three attempts, each on a newly probed port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port = freePort();
        engine->start(TestEnvironment::outputDir() + QStringLiteral("/oru-engine"),
            {"--user", "alice", "--password-file", password.fileName(), "--port", QString::number(port)});
        if (!engine->waitForStarted())
            return false;
        // Polls for up to 20 s until the engine has ended or answers with code 1.
        const bool answered = QTest::qWaitFor(
            [&] {
                return engine->state() != QProcess::Running
                    || call(QStringLiteral("/getPortStats"), QString()).value("code") == 1;
            },
            20000);
        if (answered && engine->state() == QProcess::Running)
            return true;
        // An engine still running that never answered is killed before the next attempt; the
        // standard error of each attempt is kept for the warning.
        if (engine->state() == QProcess::Running) {
            engine->kill();
            engine->waitForFinished();
        }
        ended += engine->readAllStandardError();
    }
    qWarning("the engine did not come up: %s", ended.constData());
    return false;
}

// Sends a GET to the engine on the current port and blocks in a local event loop until the reply
// finishes. A null config adds no query item, while an empty one would add an empty config.
// deleteLater only takes effect once control returns to an event loop, so the reply can still be
// read after it. A body that is not a JSON object gives an empty object, whose "code" reads as 0.
QJsonObject TestSaveFaults::call(const QString &path, const QString &config)
{
    QNetworkAccessManager network;
    QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
    QUrlQuery query;
    if (!config.isNull())
        query.addQueryItem(QStringLiteral("config"), QString::fromUtf8(QUrl::toPercentEncoding(config)));
    url.setQuery(query);
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).object();
}

void TestSaveFaults::stopEngine(QProcess *engine)
{
    // Asks the engine to end, then requires it to have ended within 20 s.
    engine->terminate();
    QVERIFY(engine->waitForFinished(20000));
}

void TestSaveFaults::engineRefusesWhatItCannotSave_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("config");
    QTest::newRow("/addProxy") << "/addProxy" << compactRecord("third");
    // /manualChange sends the whole list with record 1 renamed, instead of adding one record.
    const QJsonArray all{QJsonObject{{"index", 1}, {"name", "renamed"}, {"zone", "oru"}, {"ip_type", 1}}};
    QTest::newRow("/manualChange") << "/manualChange"
                                   << QString::fromUtf8(
                                          QJsonDocument(QJsonObject{{"proxies", all}}).toJson(QJsonDocument::Compact));
}

// The engine program on a full disk: the change is refused with the reason, the file and a restart keep what
// was saved before.
void TestSaveFaults::engineRefusesWhatItCannotSave()
{
    QFETCH(QString, path);
    QFETCH(QString, config);
    // With XDG_DATA_HOME removed, the engine keeps its store under home/.local/share/oru-engine.
    const QString folder = home + QStringLiteral("/.local/share/oru-engine");
    // The file is named by the hex SHA-256 of the user name "alice", followed by ".json".
    const QString file = folder + QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash("alice", QCryptographicHash::Sha256).toHex())
        + QStringLiteral(".json");
    {
        // The first engine runs on a sound disk and is stopped before the file is read, so the
        // saved file holds both records.
        QProcess engine;
        QVERIFY(startEngine(&engine, environment(QString(), QString())));
        QCOMPARE(call("/addProxy", compactRecord("first")).value("code").toInt(), 1);
        QCOMPARE(call("/addProxy", compactRecord("second")).value("code").toInt(), 1);
        stopEngine(&engine);
    }
    const QByteArray previous = readAll(file);
    QVERIFY(previous.contains("second"));

    QProcess full;
    full.setProcessChannelMode(QProcess::SeparateChannels);
    // The fault is confined to the engine's folder, so only its saves fail.
    QVERIFY(startEngine(&full, environment(QStringLiteral("nospace"), folder)));
    const QJsonObject answer = call(path, config);
    // Code 0 is a refusal, and it must carry the reason and the cause in words.
    QCOMPARE(answer.value("code").toInt(), 0);
    QCOMPARE(answer.value("reason").toString(), QStringLiteral("save_no_space"));
    QCOMPARE(answer.value("msg").toString(),
        QStringLiteral("could not save the proxy configurations: no space left on device"));
    // Nothing changed for those who ask meanwhile either.
    const QJsonObject listed = call("/getProxyDetailList", QString());
    QCOMPARE(namesIn(listed["data"]["contact"]["proxies"].toArray()), (QStringList{"first", "second"}));
    stopEngine(&full);
    // Standard error is read only after the engine has stopped, so the whole log is there.
    const QString log = QString::fromUtf8(full.readAllStandardError());
    QVERIFY2(log.contains("could not save the proxy configurations: no space left on device"), qPrintable(log));
    QCOMPARE(readAll(file), previous);

    QProcess restarted;
    // A restart with no fault must list only what the first engine saved.
    QVERIFY(startEngine(&restarted, environment(QString(), QString())));
    const QJsonObject after = call("/getProxyDetailList", QString());
    QCOMPARE(namesIn(after["data"]["contact"]["proxies"].toArray()), (QStringList{"first", "second"}));
    stopEngine(&restarted);
}

QTEST_GUILESS_MAIN(TestSaveFaults)
#include "tst_savefaults.moc"
