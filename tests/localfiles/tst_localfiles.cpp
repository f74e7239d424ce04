/*
 * Tests the static LocalFiles helpers fileMd5 and copyTree on temporary trees, and, through
 * Contro, the handling of the account file proxyData.json. That covers seeding the config folder
 * on construction, falling back to the previous account when the file is missing or damaged,
 * refusing FIFOs, folders and oversized files, writing a normalised file with mode 0600, reporting
 * save failures and removing leftovers of interrupted saves. Trees are written and read as
 * "path=content" and "path/" strings through makeTree and listTree, so expectations compare as
 * sorted string lists. init() isolates the standard paths before every test, and makeController()
 * loads the engine bridge from a path that does not exist.
 */
#include "contro.h"
#include "enginebridge.h"
#include "localfiles.h"
#include "logcapture.h"
#include "passwordfixture.h"
#include "testenvironment.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{

// Builds a tree from entries "path=content" (a file) and "path/" (a directory).
bool makeTree(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        if (entry.endsWith('/')) {
            // mkpath also creates any missing parents of the directory.
            if (!QDir().mkpath(root + '/' + entry))
                return false;
            continue;
        }
        // The content is everything after the first '=', so "f=" makes an empty file.
        const int equals = entry.indexOf('=');
        const QString path = root + '/' + entry.left(equals);
        // Parent folders for nested files. Its result is not checked, because a missing parent
        // makes the open below fail instead.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(entry.mid(equals + 1).toUtf8());
    }
    return true;
}

// The tree under root in the same notation, sorted; hidden entries included.
QStringList listTree(const QString &root)
{
    QStringList out;
    // Hidden entries are included, so a copy that wrongly includes hidden files shows up in the
    // comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            out << relative + '/';
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            out << relative + '=' + QString::fromUtf8(file.readAll());
        }
    }
    // Sorted, so the order the iterator returns entries in does not matter.
    out.sort();
    return out;
}

// What the folder holds besides the engine port that each start keeps there for the next one.
QStringList seededTree(const QString &root)
{
    QStringList out = listTree(root);
    // Drops the port file that each start writes, so only the seeded content is compared.
    out.erase(std::remove_if(out.begin(), out.end(),
                  [](const QString &entry) { return entry.startsWith(QLatin1String("enginePort.json=")); }),
        out.end());
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the whole buffer was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestLocalFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fileDigest_data();
    void fileDigest();
    void copyTree_data();
    void copyTree();
    void equalTargetIsNotRewritten();
    void constructionSeedsOnlyAMissingDirectory();
    void readAccount_data();
    void readAccount();
    void onlyARegularFileOfSaneSizeIsRead_data();
    void onlyARegularFileOfSaneSizeIsRead();
    void saveAccount_data();
    void saveAccount();
    void saveReplacesAndRestricts();
    void saveFailureIsReported();
    void leftoverOfAKilledSaveIsRemoved();

private:
    std::unique_ptr<Contro> makeController();
};

void TestLocalFiles::init()
{
    TestEnvironment::isolateStandardPaths();
}

std::unique_ptr<Contro> TestLocalFiles::makeController()
{
    auto contro = std::make_unique<Contro>();
    // The loopback address for the bridge; with the library path below, it cannot reach a real
    // engine.
    contro->engineBridge()->setLocalAddress(QStringLiteral("127.0.0.1"));
    // Signing in must not reach a real engine from these tests.
    contro->engineBridge()->load(QStringLiteral("/nonexistent/davOvediManger.dll"));
    return contro;
}

void TestLocalFiles::fileDigest_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // The digest comes back as lowercase hex. An empty file, a missing file and a directory all
    // give an empty string.
    QTest::newRow("content") << QStringList{"f=abc"} << "f"
                             << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("empty file") << QStringList{"f="} << "f"
                                << "";
    QTest::newRow("missing file") << QStringList{} << "f"
                                  << "";
    QTest::newRow("directory") << QStringList{"d/"} << "d"
                               << "";
}

void TestLocalFiles::fileDigest()
{
    QFETCH(QStringList, tree);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(makeTree(dir.path(), tree));
    QCOMPARE(LocalFiles::fileMd5(dir.filePath(name)), expected);
}

void TestLocalFiles::copyTree_data()
{
    QTest::addColumn<QStringList>("source");
    QTest::addColumn<QStringList>("targetBefore");
    QTest::addColumn<QStringList>("targetAfter");

    QTest::newRow("nested tree into a missing target")
        << QStringList{"a.json={}", "sub/inner/deep.txt=x", "sub/two.txt=2"} << QStringList{}
        << QStringList{"a.json={}", "sub/", "sub/inner/", "sub/inner/deep.txt=x", "sub/two.txt=2"};
    // Empty source files are skipped.
    QTest::newRow("empty source file is not copied")
        << QStringList{"empty.txt=", "full.txt=1"} << QStringList{} << QStringList{"full.txt=1"};
    QTest::newRow("different target is replaced")
        << QStringList{"a.txt=new"} << QStringList{"a.txt=old and longer"} << QStringList{"a.txt=new"};
    QTest::newRow("hidden entries are left out")
        << QStringList{".hidden=h", "seen=s"} << QStringList{} << QStringList{"seen=s"};
    QTest::newRow("extra target files stay")
        << QStringList{"a=1"} << QStringList{"mine=keep"} << QStringList{"a=1", "mine=keep"};
    // A directory where a file should go cannot be replaced, even by root: the rest of that folder stays uncopied.
    QTest::newRow("failed file copy stops the folder")
        << QStringList{"a=1", "b=2", "c=3", "d/e=4"} << QStringList{"b/"} << QStringList{"a=1", "b/"};
    // The target already has a file m where the source has a folder m, so that folder fails and z
    // after it is not copied.
    QTest::newRow("failed sub-directory stops the folder")
        << QStringList{"a=1", "m/x=2", "z=3"} << QStringList{"m=a file"} << QStringList{"a=1", "m=a file"};
    // Inside a, the failure at p also keeps q from being copied, but the parent folder carries on
    // with b.
    QTest::newRow("failure inside a sub-directory does not stop its parent")
        << QStringList{"a/p=1", "a/q=2", "b=3"} << QStringList{"a/p/"} << QStringList{"a/", "a/p/", "b=3"};
    QTest::newRow("empty source does not create the target") << QStringList{} << QStringList{} << QStringList{};
}

void TestLocalFiles::copyTree()
{
    QFETCH(QStringList, source);
    QFETCH(QStringList, targetBefore);
    QFETCH(QStringList, targetAfter);

    QTemporaryDir sourceDir, work;
    QVERIFY(makeTree(sourceDir.path(), source));
    const QString target = work.filePath("target");
    if (!targetBefore.isEmpty())
        QVERIFY(makeTree(target, targetBefore));

    // Both paths are passed with a trailing separator.
    LocalFiles::copyTree(sourceDir.path() + '/', target + '/');
    QCOMPARE(listTree(target), targetAfter);
    // An empty source must not leave even an empty target directory.
    if (source.isEmpty())
        QVERIFY(!QFileInfo::exists(target));
}

void TestLocalFiles::equalTargetIsNotRewritten()
{
    QTemporaryDir sourceDir, targetDir;
    QVERIFY(makeTree(sourceDir.path(), {"same.txt=identical"}));
    QVERIFY(makeTree(targetDir.path(), {"same.txt=identical"}));
    const QString targetPath = targetDir.filePath("same.txt");
    // An old modification time, so any rewrite of the file would show up as a new one.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        QFile file(targetPath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    struct stat before {
    };
    QCOMPARE(::stat(QFile::encodeName(targetPath).constData(), &before), 0);

    LocalFiles::copyTree(sourceDir.path() + '/', targetDir.path() + '/');

    struct stat after {
    };
    QCOMPARE(::stat(QFile::encodeName(targetPath).constData(), &after), 0);
    // The same inode and the same old time show that the identical file was neither replaced nor
    // written to.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(QFileInfo(targetPath).lastModified(), old);
}

void TestLocalFiles::constructionSeedsOnlyAMissingDirectory()
{
    // The seed folder sits beside the test executable and must not be empty, or the comparison
    // below would prove nothing.
    const QString seed = TestEnvironment::outputDir() + "/config";
    const QStringList seedTree = listTree(seed);
    QVERIFY2(!seedTree.isEmpty(), "the seed folder beside the executable should hold something to copy");

    auto first = makeController();
    const QString configDir = first->localFiles()->configDir();
    // The config folder is under the user's documents location.
    QCOMPARE(configDir, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/oruManager_Config");
    QCOMPARE(seededTree(configDir), seedTree);
    first.reset();

    // An existing directory, even an emptied one, is not seeded again.
    QDir(configDir).removeRecursively();
    // The folder exists but is empty, and a new controller leaves it that way.
    QVERIFY(QDir().mkpath(configDir));
    auto second = makeController();
    QCOMPARE(seededTree(configDir), QStringList());
}

void TestLocalFiles::readAccount_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("storedPassword");
    QTest::addColumn<QString>("plainPassword");

    // What an unusable file must leave in place: the account read just before it.
    const QString previousUser = "previous";
    const QString previousStored = QString::fromLatin1(PasswordEncoder::encode("old-pass"));
    const QByteArray encoded = PasswordEncoder::encode(u8"päss");

    QTest::newRow("both members") << true << R"({"password":")" + encoded + R"(","username":"anna"})"
                                  << "anna" << QString::fromLatin1(encoded) << QString::fromUtf8(u8"päss");
    // When a member is missing, its value becomes empty.
    QTest::newRow("only username") << true << QByteArray(R"({"username":"a"})") << "a"
                                   << ""
                                   << "";
    // Members of the wrong types give empty values, and the file still replaces the previous
    // account.
    QTest::newRow("member of another type") << true << QByteArray(R"({"username":7,"password":null})") << ""
                                            << ""
                                            << "";
    // The stored form is kept as written, but it cannot be decoded, so the plain password is
    // empty.
    QTest::newRow("undecodable password") << true << QByteArray(R"({"username":"u","password":"c2hvcnQ="})") << "u"
                                          << "c2hvcnQ="
                                          << "";
    // A file that is not a JSON object, is cut off or is empty leaves the previous account
    // unchanged.
    QTest::newRow("array") << true << QByteArray(R"(["a","b"])") << previousUser << previousStored << "old-pass";
    QTest::newRow("cut off") << true << QByteArray(R"({"password":"abc","userna)") << previousUser << previousStored
                             << "old-pass";
    QTest::newRow("empty file") << true << QByteArray() << previousUser << previousStored << "old-pass";
    QTest::newRow("missing file") << false << QByteArray() << previousUser << previousStored << "old-pass";
}

void TestLocalFiles::readAccount()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QString, userName);
    QFETCH(QString, storedPassword);
    QFETCH(QString, plainPassword);

    auto contro = makeController();
    const QString path = contro->localFiles()->configDir() + "/proxyData.json";
    // A known account first, to see what a damaged or missing file leaves alone.
    const QByteArray previous
        = R"({"password":")" + PasswordEncoder::encode("old-pass") + R"(","username":"previous"})";
    // Loads a known account first, so the test can see what the second read keeps.
    QVERIFY(writeFile(path, previous));
    QVERIFY(contro->readConfigFromFile());
    QCOMPARE(contro->getPasswordDecode(), QString("old-pass"));

    if (present)
        QVERIFY(writeFile(path, content));
    else
        QVERIFY(QFile::remove(path));

    LogCapture log;
    QVERIFY(contro->readConfigFromFile());
    QCOMPARE(contro->getUserName(), userName);
    QCOMPARE(contro->getPassword(), storedPassword);
    QCOMPARE(contro->getPasswordDecode(), plainPassword);
    // The failure text is logged only when the file is missing, not when it is damaged.
    QCOMPARE(log.contains(QString::fromUtf8("读取失败")), !present);
    // Neither the stored nor the decoded password may appear in the log.
    for (const QString &secret : {storedPassword, plainPassword}) {
        if (!secret.isEmpty())
            QVERIFY2(!log.contains(secret), qPrintable(log.messages().join('\n')));
    }
}

void TestLocalFiles::onlyARegularFileOfSaneSizeIsRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("1 MiB of JSON") << "large";
}

void TestLocalFiles::onlyARegularFileOfSaneSizeIsRead()
{
    QFETCH(QString, kind);
    auto contro = makeController();
    const QString path = contro->localFiles()->configDir() + "/proxyData.json";
    QVERIFY(writeFile(path, R"({"password":")" + PasswordEncoder::encode("old-pass") + R"(","username":"previous"})"));
    QVERIFY(contro->readConfigFromFile());
    QVERIFY(QFile::remove(path));
    if (kind == "fifo") {
        // Opening a FIFO for reading blocks until a writer opens it.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else {
        // The JSON is valid, since trailing spaces are allowed, so only a size limit can make the
        // read refuse it.
        const QByteArray padding(1024 * 1024, ' ');
        QVERIFY(writeFile(path, R"({"username":"huge","password":""})" + padding));
    }

    // Read on a thread of its own: a read that blocks is reported here, and the FIFO is opened for writing
    // so that the thread can end.
    std::atomic<bool> done{false};
    LogCapture log;
    std::thread reader([&] {
        contro->readConfigFromFile();
        done = true;
    });
    // Waits up to 10 s for the read to end while running the event loop.
    const bool blocked = !QTest::qWaitFor([&] { return done.load(); }, 10000);
    if (blocked) {
        // A non-blocking open for writing releases a reader stuck opening the FIFO, so the join
        // below returns.
        const int unblock = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0)
            ::close(unblock);
    }
    // Joined before any check can return, so the thread never outlives the controller it uses.
    reader.join();
    QVERIFY2(!blocked, "reading the account file blocked");
    QCOMPARE(contro->getUserName(), QString("previous"));
    QCOMPARE(contro->getPasswordDecode(), QString("old-pass"));
    QVERIFY(log.contains(QString::fromUtf8("读取失败")));
}

void TestLocalFiles::saveAccount_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("ASCII") << "anna" << PasswordEncoder::encode("secret");
    QTest::newRow("non-ASCII") << QString::fromUtf8(u8"用户") << PasswordEncoder::encode(u8"密碼");
    QTest::newRow("no password") << "anna" << QByteArray();
}

void TestLocalFiles::saveAccount()
{
    QFETCH(QString, userName);
    QFETCH(QByteArray, encoded);

    auto contro = makeController();
    const QString path = contro->localFiles()->configDir() + "/proxyData.json";
    // Written in another key order and with spaces, to see that the output is normalised.
    QVERIFY(writeFile(path, "{ \"username\" : \"" + userName.toUtf8() + "\", \"password\" : \"" + encoded + "\" }"));
    QVERIFY(contro->readConfigFromFile());
    QVERIFY(QFile::remove(path));

    LogCapture log;
    QSignalSpy failures(contro.get(), &Contro::proxyClientMessage);
    contro->saveConfigToFile();
    QCOMPARE(failures.count(), 0);
    // The save writes compact JSON with password before username, with no spaces.
    QCOMPARE(readAll(path), "{\"password\":\"" + encoded + "\",\"username\":\"" + userName.toUtf8() + "\"}");
    if (!encoded.isEmpty()) {
        QVERIFY(!log.contains(QString::fromLatin1(encoded)));
        QVERIFY(!log.contains(contro->getPasswordDecode()));
    }
}

void TestLocalFiles::saveReplacesAndRestricts()
{
    auto contro = makeController();
    const QString path = contro->localFiles()->configDir() + "/proxyData.json";
    // A 300-character password, so a save that wrote over the file in place without truncating it
    // would leave text behind.
    const QByteArray longer = R"({"password":")" + QByteArray(300, 'A') + R"(","username":"someone-else"})";
    QVERIFY(writeFile(path, longer));
    // Readable by group and others, to show that the save narrows the mode.
    QVERIFY(QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QVERIFY(writeFile(path, R"({"username":"bo"})"));
    // Loads the account "bo", which has no password, and then puts the longer file back.
    QVERIFY(contro->readConfigFromFile());
    QVERIFY(writeFile(path, longer));

    contro->saveConfigToFile();
    // A missing password is saved as an empty string.
    QCOMPARE(readAll(path), QByteArray(R"({"password":"","username":"bo"})"));
    struct stat info {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Only the owner can read and write the file.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    // Nothing but the account file is left behind by the replacement.
    QCOMPARE(QDir(contro->localFiles()->configDir()).entryList({"proxyData*"}, QDir::Files | QDir::Hidden),
        QStringList{"proxyData.json"});
}

void TestLocalFiles::saveFailureIsReported()
{
    auto contro = makeController();
    const QString configDir = contro->localFiles()->configDir();
    // A plain file where the directory should be: no user, root included, can write below it.
    QVERIFY(QDir(configDir).removeRecursively());
    QVERIFY(writeFile(configDir, "in the way"));

    QSignalSpy failures(contro.get(), &Contro::proxyClientMessage);
    contro->saveConfigToFile();
    QCOMPARE(failures.count(), 1);
    const QString message = failures.at(0).at(0).toString();
    // The window's words for what failed, then the system's for why.
    QCOMPARE(message, QStringLiteral("Could not save your sign-in on this computer: not a directory."));
    // The blocking file is left untouched.
    QCOMPARE(readAll(configDir), QByteArray("in the way"));
}

QTEST_GUILESS_MAIN(TestLocalFiles)
#include "tst_localfiles.moc"

void TestLocalFiles::leftoverOfAKilledSaveIsRemoved()
{
    auto contro = makeController();
    const QString path = contro->localFiles()->configDir() + "/proxyData.json";
    QVERIFY(writeFile(path, R"({"password":")" + PasswordEncoder::encode("pass") + R"(","username":"kept"})"));
    // What a save killed before its rename leaves, and a file of the user's that only looks like one.
    const QString leftover = path + ".QwErTy";
    const QString theirs = contro->localFiles()->configDir() + "/notes.txt.QwErTy";
    for (const QString &file : {leftover, theirs}) {
        QVERIFY(writeFile(file, "{\"password\":"));
        timespec times[2];
        // Both files get the same time two minutes in the past, so their names alone decide which
        // one is removed.
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - 120;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0);
    }
    // The read removes only the leftover of the account file, and the account itself still loads.
    QVERIFY(contro->readConfigFromFile());
    QCOMPARE(contro->getUserName(), QString("kept"));
    QVERIFY(!QFile::exists(leftover));
    QVERIFY(QFile::exists(theirs));
}
