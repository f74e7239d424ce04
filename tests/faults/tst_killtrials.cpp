// Writers killed with SIGKILL at random moments while they save: every file they leave loads, and nothing they
// acknowledged is lost. The moment is random because the writer saves without pause and is killed after a
// random number of acknowledgements, wherever its next save happens to be.
#include "proxystore.h"
#include "testenvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace
{
// Each test below runs this many writer processes, one after another, on the same file, so each
// writer starts from whatever the one killed before it left behind.
constexpr int kTrials = 200;

// What the test believes one engine record holds: the name from its "ack add" line and the session
// from its latest "ack session" line; an added record is taken to start at session 1.
struct Entry {
    QString name;
    int session = 1;
};

// One run of the writer, killed after a number of acknowledgements; its whole output, the kill included.
struct Run {
    // Every trimmed, non-empty line the writer printed, in the order printed, including lines read
    // after the kill.
    QStringList lines;
    // False only when the writer process could not be started; the lines are then empty.
    bool started = false;
};
} // namespace

class TestKillTrials : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void engineStoreKeepsWhatItAcknowledged();
    void accountFileKeepsWhatItAcknowledged();

private:
    Run killAfter(const QStringList &arguments, const QProcessEnvironment &environment, int acks);

    QTemporaryDir dir;
    // Seeded once in initTestCase and drawn from by both tests, in the order they run, for each
    // writer's seed and each kill count.
    QRandomGenerator random;
};

void TestKillTrials::initTestCase()
{
    QVERIFY(dir.isValid());
    // A seed given in ORU_KILL_SEED replays the same writer seeds and kill counts; otherwise a
    // fresh one is drawn and logged so that a failing run can be repeated.
    const quint32 seed = qEnvironmentVariableIsSet("ORU_KILL_SEED") ? qEnvironmentVariable("ORU_KILL_SEED").toUInt()
                                                                    : QRandomGenerator::global()->generate();
    qInfo("kill trials seed %u (ORU_KILL_SEED repeats them)", seed);
    random.seed(seed);
}

// Reads lines as they come and counts those starting with "ack ", then sends SIGKILL once the
// count reaches acks, once the writer has stopped, or once 20 s pass with no output. The writer
// saves without pause, so the kill lands wherever its next save happens to be.
Run TestKillTrials::killAfter(const QStringList &arguments, const QProcessEnvironment &environment, int acks)
{
    Run run;
    QProcess writer;
    writer.setProcessEnvironment(environment);
    writer.setProcessChannelMode(QProcess::SeparateChannels);
    writer.start(TestEnvironment::outputDir() + QStringLiteral("/killwriter"), arguments);
    if (!writer.waitForStarted())
        return run;
    run.started = true;
    QSignalSpy output(&writer, &QProcess::readyReadStandardOutput);
    int seen = 0;
    // Lines are read only while the writer runs; what it printed before it ended is picked up
    // after the kill.
    while (seen < acks && writer.state() == QProcess::Running) {
        while (writer.canReadLine()) {
            const QString line = QString::fromUtf8(writer.readLine()).trimmed();
            run.lines << line;
            if (line.startsWith(QLatin1String("ack ")))
                ++seen;
        }
        // Waits only when no whole line is buffered, so that lines already buffered are never left
        // waiting behind a signal that will not come again.
        if (seen < acks && !writer.canReadLine() && !output.wait(20000))
            break;
    }
    ::kill(pid_t(writer.processId()), SIGKILL);
    // The process must be gone before its remaining output is read, so that nothing it printed is
    // missed.
    writer.waitForFinished(20000);
    // What the writer printed before it died was acknowledged too.
    for (const QByteArray &line : writer.readAllStandardOutput().split('\n')) {
        // Splitting on newlines leaves an empty piece after the last newline; it is skipped.
        if (!line.trimmed().isEmpty())
            run.lines << QString::fromUtf8(line).trimmed();
    }
    return run;
}

void TestKillTrials::engineStoreKeepsWhatItAcknowledged()
{
    const QString path = dir.filePath(QStringLiteral("engine/store.json"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("engine"))));
    // Keyed by record index, and carried from trial to trial as the state the file must hold.
    QMap<int, Entry> acknowledged;
    int acknowledgedChanges = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        // bounded(12) gives 0 to 11, so each writer is killed after 1 to 12 acknowledgements.
        const Run run = killAfter({QStringLiteral("store"), path, QString::number(random.generate())},
            QProcessEnvironment::systemEnvironment(), 1 + random.bounded(12));
        QVERIFY(run.started);
        // "loaded N" is the writer's first line only when it could load the file that the previous
        // kill left.
        QVERIFY2(run.lines.value(0).startsWith(QLatin1String("loaded ")),
            qPrintable(
                QStringLiteral("trial %1: the writer could not load the file: %2").arg(trial).arg(run.lines.value(0))));

        QString inFlight; // "op index" of a save that began and was not acknowledged
        for (const QString &line : run.lines) {
            const QStringList words = line.split(QLatin1Char(' '));
            if (words.first() == QLatin1String("begin")) {
                // An add begins as "add 0" because its index is known only from its ack; the other
                // operations name the index they act on.
                inFlight = words.mid(1).join(QLatin1Char(' '));
            } else if (words.first() == QLatin1String("ack")) {
                inFlight.clear();
                ++acknowledgedChanges;
                // In an ack, word 2 is the index; word 3 is the name for an add, the new session
                // for a session change, and "-" for a remove.
                const int index = words.value(2).toInt();
                if (words.value(1) == QLatin1String("add"))
                    acknowledged.insert(index, Entry{words.value(3), 1});
                else if (words.value(1) == QLatin1String("session"))
                    acknowledged[index].session = words.value(3).toInt();
                else
                    acknowledged.remove(index);
            }
        }

        ProxyStore store = ProxyStore::atPath(path);
        QString error;
        QVERIFY2(store.load(&error), qPrintable(error));
        // A file that loads but needed repairing or dropped anything shows up as a notice; none is
        // allowed.
        QVERIFY2(store.notice().isEmpty(), qPrintable(store.notice()));
        QMap<int, Entry> found;
        for (const QJsonValue &value : store.records())
            QVERIFY(!value.toObject().contains(QLatin1String(ProxyStore::kUnusableKey)));
        // The session number is only in the file.
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        for (const QJsonValue &value : QJsonDocument::fromJson(saved.readAll()).object()["proxies"].toArray())
            found.insert(value["index"].toInt(), Entry{value["name"].toString(), value["session"].toInt()});
        // found is a map, so a raw file that repeated an index would hold fewer entries than the
        // store loaded, and this comparison fails.
        QCOMPARE(found.size(), store.records().size());
        const QStringList flight = inFlight.split(QLatin1Char(' '));
        const QString where = QStringLiteral("trial %1, in flight \"%2\"").arg(trial).arg(inFlight);
        for (auto it = acknowledged.cbegin(); it != acknowledged.cend(); ++it) {
            // An acknowledged index may be missing only when its removal was the save in flight.
            const bool removing = flight.value(0) == QLatin1String("remove") && flight.value(1).toInt() == it.key();
            if (!found.contains(it.key())) {
                QVERIFY2(removing, qPrintable(where + QStringLiteral(": index %1 lost").arg(it.key())));
                continue;
            }
            QCOMPARE(found.value(it.key()).name, it.value().name);
            const int session = found.value(it.key()).session;
            // The session may be one higher only when a session change for that very index was in
            // flight, e.g. acknowledged 2 with "session 5" in flight allows 2 or 3 for index 5.
            const bool bumping = flight.value(0) == QLatin1String("session") && flight.value(1).toInt() == it.key();
            QVERIFY2(session == it.value().session || (bumping && session == it.value().session + 1),
                qPrintable(where
                    + QStringLiteral(": session of %1 is %2, acknowledged %3")
                          .arg(it.key())
                          .arg(session)
                          .arg(it.value().session)));
        }
        // Beyond what was acknowledged, only the save in flight may have landed.
        int extra = 0;
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            if (!acknowledged.contains(it.key()))
                ++extra;
        }
        // An add in flight may have landed and adds at most one record; any other operation in
        // flight adds none.
        QVERIFY2(extra <= (flight.value(0) == QLatin1String("add") ? 1 : 0), qPrintable(where));
        // A save in flight that landed is now part of the state the next trial must keep.
        acknowledged = found; // the next writer starts from what is on disk
    }
    // The leftovers are only logged, not checked.
    const QStringList leftovers
        = QDir(dir.filePath(QStringLiteral("engine"))).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    qInfo("%d trials, %d acknowledged changes, files left in the folder: %s", kTrials, acknowledgedChanges,
        qPrintable(leftovers.join(QStringLiteral(", "))));
}

void TestKillTrials::accountFileKeepsWhatItAcknowledged()
{
    // The writer's home and XDG folders are redirected into the temporary folder, so that the
    // account file is the one in the file path declared below.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = dir.filePath(QStringLiteral("home"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), home + QStringLiteral("/Documents"));
    const QString file = home + QStringLiteral("/Documents/oruManager_Config/proxyData.json");
    int acknowledgedChanges = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const Run run = killAfter(
            {QStringLiteral("account"), QString::number(random.generate())}, environment, 1 + random.bounded(12));
        QVERIFY(run.started);
        // Each save replaces the whole account, so only the last acknowledged name must be in the
        // file.
        QString acknowledged;
        QString inFlight;
        for (const QString &line : run.lines) {
            if (line.startsWith(QLatin1String("begin ")))
                inFlight = line.mid(6);
            else if (line.startsWith(QLatin1String("ack "))) {
                acknowledged = line.mid(4);
                inFlight.clear();
                ++acknowledgedChanges;
            }
        }
        // A writer killed after at least one ack must have printed one; on failure, its whole
        // output is shown.
        QVERIFY2(!acknowledged.isEmpty(), qPrintable(run.lines.join(QLatin1Char('\n'))));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(saved.readAll(), &parseError);
        // A file cut short by the kill fails to parse, and the parse error is shown.
        QVERIFY2(
            document.isObject(), qPrintable(QStringLiteral("trial %1: %2").arg(trial).arg(parseError.errorString())));
        const QString user = document.object().value(QStringLiteral("username")).toString();
        // Besides the last acknowledged name, only the name whose save began and was not
        // acknowledged may be in the file.
        QVERIFY2(user == acknowledged || (!inFlight.isEmpty() && user == inFlight),
            qPrintable(QStringLiteral("trial %1: file holds %2, acknowledged %3").arg(trial).arg(user, acknowledged)));
    }
    qInfo("%d trials, %d acknowledged saves", kTrials, acknowledgedChanges);
}

QTEST_GUILESS_MAIN(TestKillTrials)
#include "tst_killtrials.moc"
