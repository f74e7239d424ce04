// What the engine keeps of a stored file it cannot fully use, and how it checks the numbers in it.
#include "proxystore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
// Turns an object into one-line JSON text, the form in which these tests pass records to the
// store's add, change and replaceAll calls.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Builds a record as it sits in the file, with every field the store reads. The name is "n" plus
// the index, so index 3 gives "n3", and multiply is the number of consecutive ports starting at
// port.
QJsonObject storedRecord(int index, int port, int multiply = 1)
{
    return QJsonObject{{"index", index}, {"name", QString("n%1").arg(index)}, {"zone", "oru"}, {"country", "US"},
        {"state", ""}, {"city", ""}, {"asn", ""}, {"session_time", 0}, {"ip_type", 1}, {"multiply", multiply},
        {"port", port}, {"proxy_server_region", "us_continent"}, {"session", 1}};
}

// Builds a record as a client sends it: it has no index, port or session field, so the store has
// to assign those itself when it adds the record.
QJsonObject sentRecord(const QString &name)
{
    return QJsonObject{{"name", name}, {"zone", "oru"}, {"country", "US"}, {"session_time", 0}, {"ip_type", 1},
        {"multiply", 1}, {"proxy_server_region", "us_continent"}};
}

// Keeps only the listed records that carry the unusable marker key, in their listed order, so
// tests can check positions against the order of the file.
QJsonArray unusable(const QJsonArray &records)
{
    QJsonArray found;
    for (const QJsonValue &value : records) {
        if (value.toObject().contains(ProxyStore::kUnusableKey))
            found.append(value);
    }
    return found;
}
} // namespace

// Each test writes raw bytes to store.json in a temporary directory and loads a ProxyStore from
// that path. It then checks both the records the store lists and the files the store leaves in the
// directory.
class TestProxyStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void storeWithoutProxiesArrayIsKeptAside_data();
    void storeWithoutProxiesArrayIsKeptAside();
    void everyBrokenStoreKeepsItsOwnCopy();
    void recordsNotUnderstoodStayInTheFile();
    void keptRecordCanBeFixedOrDeleted();
    void manualChangeKeepsWhatItCannotUse();
    void storedNumbersAreRangeChecked_data();
    void storedNumbersAreRangeChecked();
    void lastIndexIsNeverOverrun();
    void unknownKeysOfUsableRecordsSurvive();
    void leftoversOfKilledSavesAreRemoved_data();
    void leftoversOfKilledSavesAreRemoved();

private:
    void write(const QByteArray &content);
    QByteArray read() const;
    ProxyStore loaded();

    QTemporaryDir dir;
    QString path;
};

// Runs before each test function and each data row. The directory is emptied and made again, so
// copies kept aside or leftovers from one row are not counted in the next.
void TestProxyStore::init()
{
    QVERIFY(dir.isValid());
    QDir(dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(dir.path()));
    path = dir.filePath("store.json");
}

// Replaces store.json with exactly these bytes. The QFile closes when it leaves scope, before any
// store reads the file.
void TestProxyStore::write(const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// An unopenable file reads as an empty array, which QJsonDocument::fromJson then turns into an
// empty document.
QByteArray TestProxyStore::read() const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each call builds a new store from the same path, as a restart would. A failed load is only
// logged, because several tests load broken files on purpose and then check the notice instead.
ProxyStore TestProxyStore::loaded()
{
    ProxyStore store = ProxyStore::atPath(path);
    QString error;
    const bool ok = store.load(&error);
    if (!ok)
        qWarning() << error;
    return store;
}

// Every row lacks a usable proxies array: it has the wrong type, the root is an array, or the JSON
// breaks off partway.
void TestProxyStore::storeWithoutProxiesArrayIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("proxies is an object") << QByteArray(R"({"next_index":4,"proxies":{"1":{"name":"a"}}})");
    QTest::newRow("proxies is text") << QByteArray(R"({"next_index":4,"proxies":"[{\"name\":\"a\"}]"})");
    QTest::newRow("root is an array") << QByteArray(R"([{"index":1,"name":"a"}])");
    QTest::newRow("cut off") << QByteArray(R"({"next_index":4,"proxies":[{"index":1,"na)");
}

// Such content must produce a notice that names the kept copy, and a following add must still
// succeed and write a new file.
void TestProxyStore::storeWithoutProxiesArrayIsKeptAside()
{
    QFETCH(QByteArray, content);
    write(content);
    ProxyStore store = loaded();
    QVERIFY2(store.notice().contains("kept as"), qPrintable(store.notice()));
    QVERIFY(store.add(compact(sentRecord("fresh"))).ok);

    // The next change wrote a new file; the old content is still there, byte for byte.
    const QStringList aside = QDir(dir.path()).entryList({"store.json.unreadable-*"}, QDir::Files);
    // There must be exactly one copy; the save that follows must neither make a second copy nor
    // overwrite this one.
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    QVERIFY(store.notice().contains(aside.first()));
}

// Two broken files loaded one after the other must leave two separate copies. The set comparison
// checks both contents without depending on the order entryList returns.
void TestProxyStore::everyBrokenStoreKeepsItsOwnCopy()
{
    write("first broken");
    loaded();
    write("second broken");
    loaded();
    const QStringList aside = QDir(dir.path()).entryList({"store.json.unreadable-*"}, QDir::Files);
    QCOMPARE(aside.size(), 2);
    QSet<QByteArray> contents;
    for (const QString &name : aside) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        contents.insert(file.readAll());
    }
    QCOMPARE(contents, (QSet<QByteArray>{"first broken", "second broken"}));
}

// One usable record sits beside three the store cannot serve: a zone other than oru, a port count
// of 1001, and a bare number that is not an object.
void TestProxyStore::recordsNotUnderstoodStayInTheFile()
{
    QJsonObject newerZone = storedRecord(2, 20010);
    newerZone["zone"] = "mobile";
    QJsonObject tooMany = storedRecord(3, 20020, 1001);
    const QJsonArray odd{newerZone, tooMany, QJsonValue(42)};
    QJsonArray all{storedRecord(1, 20000)};
    for (const QJsonValue &value : odd)
        all.append(value);
    write(QJsonDocument(QJsonObject{{"next_index", 4}, {"proxies", all}}).toJson(QJsonDocument::Compact));

    ProxyStore store = loaded();
    const QJsonArray listed = unusable(store.records());
    // All three are still listed, marked and in file order, and the reason given for the first
    // names the zone field.
    QCOMPARE(listed.size(), 3);
    QCOMPARE(listed.at(0)["index"].toInt(), 2);
    QVERIFY2(listed.at(0)[ProxyStore::kUnusableKey].toString().contains("zone"),
        qPrintable(listed.at(0)[ProxyStore::kUnusableKey].toString()));
    QCOMPARE(listed.at(1)["multiply"].toInt(), 1001);
    // The stored next_index is 4, so a value of at least 4 stays clear of indexes 1 to 3, which
    // are already taken in the file.
    QVERIFY(listed.at(2)["index"].toInt() >= 4); // the bare number gets an index so that it can be deleted

    // A change and a reload later, the records are in the file exactly as they were.
    QVERIFY(store.add(compact(sentRecord("new"))).ok);
    // Once the add has rewritten the file, each unusable value must appear unchanged among the
    // stored proxies, and a fresh load must mark the same three again.
    const QJsonArray stored = QJsonDocument::fromJson(read()).object()["proxies"].toArray();
    for (const QJsonValue &value : odd)
        QVERIFY2(stored.contains(value), qPrintable(QString::fromUtf8(read())));
    QCOMPARE(unusable(loaded().records()).size(), 3);
}

void TestProxyStore::keptRecordCanBeFixedOrDeleted()
{
    // A port nothing holds now, whatever else runs on the machine.
    QTcpServer probe;
    // Port 0 lets the system choose. Closing the probe releases the port before the store tries to
    // use it.
    QVERIFY(probe.listen(QHostAddress::AnyIPv4, 0));
    const int freePort = probe.serverPort();
    probe.close();
    // Record 1 has an unused zone and the free port; record 2 asks for 1001 ports.
    QJsonObject newerZone = storedRecord(1, freePort);
    newerZone["zone"] = "mobile";
    QJsonObject tooMany = storedRecord(2, 20010, 1001);
    write(QJsonDocument(QJsonObject{{"next_index", 3}, {"proxies", QJsonArray{newerZone, tooMany}}})
              .toJson(QJsonDocument::Compact));
    ProxyStore store = loaded();

    // Extracting from an unusable record is refused with a message instead of being served.
    const StoreResult refused = store.extract("1", "127.0.0.1");
    QVERIFY(!refused.ok);
    QVERIFY2(refused.msg.contains("cannot be used"), qPrintable(refused.msg));

    // A complete client record with index 1 replaces the kept record. The reply keeps index 1 and
    // the stored port, which the test made sure was free.
    QJsonObject fix = sentRecord("fixed");
    fix["index"] = 1;
    const StoreResult fixed = store.change(compact(fix));
    QVERIFY2(fixed.ok, qPrintable(fixed.msg));
    QCOMPARE(fixed.data["index"].toInt(), 1);
    QCOMPARE(fixed.data["port"].toInt(), freePort); // its stored port was free
    // The argument is a JSON array of indexes, given as text; here it removes record 2.
    QVERIFY(store.remove("[2]").ok);

    const QJsonArray records = loaded().records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first()["name"].toString(), QString("fixed"));
    QVERIFY(unusable(records).isEmpty());
}

// replaceAll must keep an unusable record that the document sends back, and must delete it when
// the document leaves it out.
void TestProxyStore::manualChangeKeepsWhatItCannotUse()
{
    QJsonObject newerZone = storedRecord(2, 20010);
    newerZone["zone"] = "mobile";
    write(QJsonDocument(QJsonObject{{"next_index", 3}, {"proxies", QJsonArray{storedRecord(1, 20000), newerZone}}})
              .toJson(QJsonDocument::Compact));
    ProxyStore store = loaded();

    // The editor sends back what it listed, region fields rewritten; the kept record is still not usable.
    QJsonArray edited = store.records();
    QJsonObject second = edited.at(1).toObject();
    second["proxy_server_region"] = "de_continent";
    edited[1] = second;
    // This call wraps the proxies under a "contact" key, while the second call below puts them at
    // the top level; the test expects both to succeed.
    const StoreResult result = store.replaceAll(compact(QJsonObject{{"contact", QJsonObject{{"proxies", edited}}}}));
    QVERIFY2(result.ok, qPrintable(result.msg));
    // The file must hold the record exactly as it was first written, so the rewritten region is
    // not stored on it.
    QVERIFY(QJsonDocument::fromJson(read()).object()["proxies"].toArray().contains(newerZone));

    // Left out of the document, it is deleted like any other configuration.
    QVERIFY(store.replaceAll(compact(QJsonObject{{"proxies", QJsonArray{edited.first()}}})).ok);
    QCOMPARE(loaded().records().size(), 1);
}

// Each row gives stored records and the indexes that should be served. Any other record must be
// listed as unusable, not dropped.
void TestProxyStore::storedNumbersAreRangeChecked_data()
{
    QTest::addColumn<QJsonArray>("records");
    QTest::addColumn<QList<int>>("usable");

    // 2147483646 is INT_MAX - 1, so a run of 3 from there passes INT_MAX. A run of 2 from 65535
    // passes the last port, and port 0 is refused as well.
    QTest::newRow("port near INT_MAX") << QJsonArray{storedRecord(1, 2147483646)} << QList<int>{};
    QTest::newRow("run past INT_MAX") << QJsonArray{storedRecord(1, 2147483646, 3)} << QList<int>{};
    QTest::newRow("run past the last port") << QJsonArray{storedRecord(1, 65535, 2)} << QList<int>{};
    QTest::newRow("port 0") << QJsonArray{storedRecord(1, 0)} << QList<int>{};
    // On a clash the earlier record wins. In the overlapping rows, record 1 covers ports 20000 to
    // 20004, so record 2 (20004 to 20005) clashes, and record 3 at 20005 is served once record 2
    // is set aside.
    QTest::newRow("two records on one port")
        << QJsonArray{storedRecord(1, 20000), storedRecord(2, 20000)} << QList<int>{1};
    QTest::newRow("overlapping runs") << QJsonArray{storedRecord(1, 20000, 5), storedRecord(2, 20004, 2),
        storedRecord(3, 20005)} << QList<int>{1, 3};
    // An index of INT_MAX or a negative index is refused, and a repeated index keeps only the
    // first record that uses it.
    QTest::newRow("index near INT_MAX") << QJsonArray{storedRecord(INT_MAX, 20000)} << QList<int>{};
    QTest::newRow("negative index") << QJsonArray{storedRecord(-5, 20000)} << QList<int>{};
    QTest::newRow("repeated index") << QJsonArray{storedRecord(1, 20000), storedRecord(1, 20001)} << QList<int>{1};
}

// next_index is 10 in every row. The added record must get an index that no listed record holds,
// and a reload must show exactly one more record than was written.
void TestProxyStore::storedNumbersAreRangeChecked()
{
    QFETCH(QJsonArray, records);
    QFETCH(QList<int>, usable);
    write(QJsonDocument(QJsonObject{{"next_index", 10}, {"proxies", records}}).toJson(QJsonDocument::Compact));
    ProxyStore store = loaded();
    const QJsonArray listed = store.records();
    QCOMPARE(listed.size(), records.size()); // nothing is dropped
    QList<int> served;
    QSet<int> indexes;
    for (const QJsonValue &value : listed) {
        if (!value.toObject().contains(ProxyStore::kUnusableKey))
            served.append(value["index"].toInt());
        // Usable and unusable records alike must have distinct indexes, so each listed record can
        // be addressed on its own.
        QVERIFY2(!indexes.contains(value["index"].toInt()), "an index is listed twice");
        indexes.insert(value["index"].toInt());
    }
    QCOMPARE(served, usable);
    const StoreResult added = store.add(compact(sentRecord("new")));
    QVERIFY2(added.ok, qPrintable(added.msg));
    QVERIFY(!indexes.contains(added.data["index"].toInt()));
    QCOMPARE(loaded().records().size(), records.size() + 1);
}

// With next_index at INT_MAX - 1, the first add takes that index. The second add is refused with
// "no index", and so is a replaceAll whose record carries no index and would need a new one.
void TestProxyStore::lastIndexIsNeverOverrun()
{
    write(QJsonDocument(QJsonObject{{"next_index", INT_MAX - 1}, {"proxies", QJsonArray{}}})
              .toJson(QJsonDocument::Compact));
    ProxyStore store = loaded();
    const StoreResult last = store.add(compact(sentRecord("last")));
    QVERIFY2(last.ok, qPrintable(last.msg));
    QCOMPARE(last.data["index"].toInt(), INT_MAX - 1);
    const StoreResult beyond = store.add(compact(sentRecord("beyond")));
    QVERIFY(!beyond.ok);
    QVERIFY2(beyond.msg.contains("no index"), qPrintable(beyond.msg));
    QVERIFY(!store.replaceAll(compact(QJsonObject{{"proxies", QJsonArray{sentRecord("x")}}})).ok);

    // What was acknowledged is there after a restart.
    const QJsonArray records = loaded().records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first()["index"].toInt(), INT_MAX - 1);
    QVERIFY(unusable(records).isEmpty());

    // A next index beyond the range is not trusted; stored indexes still decide.
    write(QJsonDocument(QJsonObject{{"next_index", 1e12}, {"proxies", QJsonArray{storedRecord(7, 20000)}}})
              .toJson(QJsonDocument::Compact));
    // The next_index of 1e12 is ignored and index 7 is stored, so the new record gets 7 + 1 = 8.
    QCOMPARE(loaded().add(compact(sentRecord("after"))).data["index"].toInt(), 8);
}

void TestProxyStore::unknownKeysOfUsableRecordsSurvive()
{
    // The "tags" key is one the store does not read. After changeSession rewrites the record, tags
    // must still be in the file and session must go from 1 to 2.
    QJsonObject withTags = storedRecord(1, 20000);
    withTags["tags"] = QJsonArray{"work"};
    write(QJsonDocument(QJsonObject{{"next_index", 2}, {"proxies", QJsonArray{withTags}}})
              .toJson(QJsonDocument::Compact));
    ProxyStore store = loaded();
    QVERIFY(store.changeSession("1").ok);
    const QJsonObject stored = QJsonDocument::fromJson(read()).object()["proxies"].toArray().first().toObject();
    QCOMPARE(stored["tags"].toArray(), QJsonArray{"work"});
    QCOMPARE(stored["session"].toInt(), 2);
}

QTEST_GUILESS_MAIN(TestProxyStore)
#include "tst_proxystore.moc"

void TestProxyStore::leftoversOfKilledSavesAreRemoved_data()
{
    QTest::addColumn<QString>("name"); // beside store.json
    QTest::addColumn<QString>("kind"); // file, folder or link
    QTest::addColumn<bool>("old"); // last written two minutes ago, or just now
    QTest::addColumn<bool>("removed");

    // A leftover is removed only if it sits beside store.json, is named store.json plus a dot and
    // six letters, is a plain file, and was last written two minutes earlier rather than just now.
    // Each other row breaks one of these conditions, so the file must stay.
    QTest::newRow("temporary of a killed save") << "store.json.AbCdEf"
                                                << "file" << true << true;
    QTest::newRow("temporary of a save in progress") << "store.json.AbCdEf"
                                                     << "file" << false << false;
    QTest::newRow("digit in the suffix") << "store.json.AbCd3f"
                                         << "file" << true << false;
    QTest::newRow("five letters") << "store.json.AbCde"
                                  << "file" << true << false;
    QTest::newRow("seven letters") << "store.json.AbCdefg"
                                   << "file" << true << false;
    QTest::newRow("another file's temporary") << "other.json.AbCdEf"
                                              << "file" << true << false;
    QTest::newRow("copy kept aside") << "store.json.unreadable-20260101-000000"
                                     << "file" << true << false;
    QTest::newRow("folder of that name") << "store.json.AbCdEf"
                                         << "folder" << true << false;
    QTest::newRow("link of that name") << "store.json.AbCdEf"
                                       << "link" << true << false;
}

void TestProxyStore::leftoversOfKilledSavesAreRemoved()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, old);
    QFETCH(bool, removed);
    // The store itself holds one usable record, which must load whatever happens to the leftover.
    write(QJsonDocument(QJsonObject{{"proxies", QJsonArray{storedRecord(1, 20000)}}}).toJson());
    const QString leftover = dir.filePath(name);
    const QString outside = dir.filePath("outside.txt");
    {
        // For a link, the content goes to outside.txt and the leftover name becomes a symbolic
        // link to it. For a folder, only the directory is made. The content is the broken-off
        // start of a store.
        QFile file(kind == "link" ? outside : leftover);
        if (kind == "folder")
            QVERIFY(QDir().mkpath(leftover));
        else
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("{\"proxies\":[") > 0);
        if (kind == "link")
            QVERIFY(QFile::link(outside, leftover));
    }
    if (old) {
        // Two minutes ago (through a link: its target's time, which is what a lookup of the link sees).
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - 120;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        // Both times are set to 120 seconds ago; flags 0 follows a link to its target.
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(leftover).constData(), times, 0) == 0);
    }
    const ProxyStore store = loaded();
    QCOMPARE(store.records().size(), 1);
    // Removed means that neither the path nor a dangling link is left. exists alone follows links
    // and would miss a link that points nowhere.
    QCOMPARE(!QFileInfo::exists(leftover) && !QFileInfo(leftover).isSymLink(), removed);
    // The target of a link must not be removed through the link.
    if (kind == "link")
        QVERIFY(QFileInfo::exists(outside));
}
