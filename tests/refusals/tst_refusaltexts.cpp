/*
 * These tests check that RefusalTexts turns engine refusal replies, local save failures and
 * per-port failures into sentences for the user. The sentences must come out in English and, once
 * the Traditional Chinese translator is installed, in Chinese. Most data rows pair one input with
 * its expected text in both languages. The test function compares with no translator, installs the
 * translator and compares again, and cleanup removes it afterwards. Two further tests hold the
 * word tables against the engine's lists: reason codes read from the engine's header, and the
 * named PoolRefusal values.
 */
#include "checkedsave.h"
#include "poolrefusal.h"
#include "refusaltexts.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>

// Every reason code of the engine gets the window's own words in each language; a code the window does not know
// shows the engine's text.
class TestRefusalTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void engineReasons_data();
    void engineReasons();
    void everyEngineCodeHasWords();
    void unknownReasonShowsTheEngineText_data();
    void unknownReasonShowsTheEngineText();
    void localSaves_data();
    void localSaves();
    void portFailures_data();
    void portFailures();
    void everyPoolRefusalHasWords();

private:
    void useLanguage(bool chinese);

    // Loaded once from the compiled resources in initTestCase, then installed or removed on the
    // application for each test.
    QTranslator chinese;
};

// If this load fails, no test function runs, since every Chinese expectation depends on this file.
void TestRefusalTexts::initTestCase()
{
    QVERIFY(chinese.load(QStringLiteral(":/internationalization/os_language_ChineseTraditional.qm")));
}

// Runs after each test function and each data row, so a row that switched to Chinese does not
// leave the next row in Chinese.
void TestRefusalTexts::cleanup()
{
    useLanguage(false);
}

// Removing first means a call with false leaves no translator installed, and a call with true
// installs it a single time, even if the previous row had already installed it.
void TestRefusalTexts::useLanguage(bool useChinese)
{
    QCoreApplication::removeTranslator(&chinese);
    if (useChinese)
        QVERIFY(QCoreApplication::installTranslator(&chinese));
}

void TestRefusalTexts::engineReasons_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("engineText");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    // Each row is named after its reason code. The engine text is read as Latin-1 and the expected
    // texts as UTF-8, because the Chinese strings contain characters outside Latin-1.
    const auto row = [](const char *reason, const char *engineText, const char *english, const char *chinese) {
        QTest::newRow(reason) << QString::fromLatin1(reason) << QString::fromLatin1(engineText)
                              << QString::fromUtf8(english) << QString::fromUtf8(chinese);
    };
    // The English expectation differs from the engine text in every row, so a passing test shows
    // that the window uses its own words, not the engine's.
    row("bad_request", "Malformed request.", "The proxy engine did not understand the request.",
        "代理引擎無法理解此請求。");
    row("too_large", "Request too large.", "The request is too large for the proxy engine. Change fewer ports at once.",
        "請求對代理引擎來說太大，請一次更改較少的端口。");
    row("from_web_page", "Refused: requests sent by web pages (with an Origin header) are not served.",
        "The proxy engine refused a request that looked as if a web page sent it.",
        "代理引擎拒絕了一個看似由網頁發出的請求。");
    row("unknown_path", "unknown path /nothing",
        "The proxy engine does not know this request. It may be older than this application.",
        "代理引擎不認識此請求，它可能比本應用舊。");
    row("busy", "The engine is busy with an earlier change; this request was not carried out. Try again shortly.",
        "The proxy engine is busy with an earlier change. Try again in a moment.",
        "代理引擎正忙於先前的更改，請稍後再試。");
    row("internal", "The engine could not handle this request.", "The proxy engine could not carry out the request.",
        "代理引擎無法執行此請求。");
    row("missing_parameter", "missing parameter \"config\"", "The request to the proxy engine was incomplete.",
        "發送給代理引擎的請求不完整。");
    row("invalid_json", "\"config\" is not valid JSON: unterminated object at offset 8",
        "The configuration is not valid JSON.", "配置不是有效的JSON。");
    row("invalid_record", "\"name\" must be a text", "A value of the configuration has the wrong type.",
        "配置中有一個值的類型不正確。");
    row("invalid_zone", "\"zone\" must be \"oru\" or \"isp\", not \"dc\"",
        "Choose a proxy type: Residential Proxies or ISP Proxies.", "請選擇代理類型：住宅代理或ISP代理。");
    row("invalid_session_type", "\"ip_type\" must be 1 (rotating) or 2 (sticky), not 3",
        "Choose a session type: Rotating or Sticky.", "請選擇會話類型：旋轉或粘性。");
    row("invalid_session_time", "\"session_time\" must be from 1 to 30 minutes for a sticky session, not 0",
        "The session time must be from 1 to 30 minutes.", "會話時間必須為1到30分鐘。");
    // The engine names the offending value, 100000, but the window's sentence states only the
    // allowed range of 1 to 1000.
    row("invalid_port_count", "\"multiply\" must be from 1 to 1000 ports, not 100000",
        "The proxy number must be from 1 to 1000.", "代理數量必須為1到1000。");
    row("invalid_region", "\"proxy_server_region\" must be a host name, not \"a/b\"",
        "Choose a proxy server region from the list.", "請從列表中選擇代理服務器區域。");
    row("invalid_index", "\"index\" must be a whole number, not \"one\"",
        "The proxy port was not identified correctly. Reload the list and try again.",
        "未能正確識別代理端口，請重新載入列表後再試。");
    row("no_such_configuration", "no proxy configuration with index 99",
        "This proxy port no longer exists. Reload the list.", "此代理端口已不存在，請重新載入列表。");
    // The same refusal that the store gives for a record kept as unusable; the sentence asks the
    // user to edit or delete it.
    row("unusable_configuration", "configuration 4 cannot be used: not a JSON object",
        "This proxy port's stored configuration cannot be used. Edit or delete it.",
        "此代理端口保存的配置無法使用，請編輯或刪除它。");
    row("no_free_ports", "no run of 1000 free consecutive local ports from 20000 to 65535",
        "There are not enough free consecutive ports on this computer. Choose a smaller proxy number.",
        "本機沒有足夠的連續空閒端口，請減少代理數量。");
    row("no_index_left", "no index is left for a new configuration", "No more proxy ports can be created.",
        "無法再創建更多代理端口。");
    row("too_few_descriptors", "the ports cannot listen: too few descriptors left",
        "This computer cannot open that many ports at once. Choose a smaller proxy number.",
        "本機無法同時打開這麼多端口，請減少代理數量。");
    // The engine's counts (401 ports, 400 connections) do not appear in either expected sentence.
    row("descriptors_held_by_connections",
        "not enough file descriptors for 401 listening ports: ... while 400 proxy connections are open",
        "The open proxy connections leave too few resources for these ports. Close some connections and try again, "
        "or choose a smaller proxy number.",
        "已打開的代理連接佔用了太多資源，無法開啟這些端口。請關閉部分連接後重試，或減少代理數量。");
    row("port_not_served", "Port 20001 is not served (its configuration changed).",
        "This port is not served any more. Reload the list.", "此端口已不再提供服務，請重新載入列表。");
    row("invalid_port_test", "\"url\" must name the IP echo to fetch through the port.",
        "The port test could not be started.", "無法開始端口測試。");
    // Each save_ code maps one system cause to a sentence of its own, and the engine's phrase
    // after the colon is left out.
    row("save_no_space", "could not save the proxy configurations: no space left on device",
        "Could not save the proxy configurations: there is no space left on the disk.",
        "無法保存代理配置：磁盤空間不足。");
    row("save_file_too_large", "could not save the proxy configurations: file too large",
        "Could not save the proxy configurations: the file would be larger than this system allows.",
        "無法保存代理配置：文件將超出系統允許的大小。");
    row("save_read_only", "could not save the proxy configurations: read-only file system",
        "Could not save the proxy configurations: the disk is read-only.", "無法保存代理配置：磁盤為只讀。");
    row("save_no_permission", "could not save the proxy configurations: permission denied",
        "Could not save the proxy configurations: there is no permission to write the file.",
        "無法保存代理配置：沒有寫入該文件的權限。");
    row("save_io_error", "could not save the proxy configurations: input/output error",
        "Could not save the proxy configurations: the disk reported an error.", "無法保存代理配置：磁盤報告了錯誤。");
    // A cause only the system names keeps the system's words, inside the window's sentence.
    row("save_failed", "could not save the proxy configurations: too many links",
        "Could not save the proxy configurations: too many links.", "無法保存代理配置：too many links。");
}

void TestRefusalTexts::engineReasons()
{
    QFETCH(QString, reason);
    QFETCH(QString, engineText);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    // Code 0 with msg and reason. Only the reason chooses the sentence, and the same reply is
    // checked first in English, then in Chinese.
    const QJsonObject reply{{"code", 0}, {"msg", engineText}, {"reason", reason}};
    QCOMPARE(RefusalTexts::forEngineReply(reply), english);
    useLanguage(true);
    QCOMPARE(RefusalTexts::forEngineReply(reply), chinese);
}

// A code the engine sends and the window has no words for would reach the user as the engine's English.
void TestRefusalTexts::everyEngineCodeHasWords()
{
    // Reads the engine's refusal header from the source tree named by ORU_SOURCE_DIR. If that
    // variable is unset, the path starts at "/engine" and the open fails with that file name
    // printed.
    QFile header(qEnvironmentVariable("ORU_SOURCE_DIR") + QStringLiteral("/engine/refusal.h"));
    QVERIFY2(header.open(QIODevice::ReadOnly), qPrintable(header.fileName()));
    const QString text = QString::fromUtf8(header.readAll());
    // The capture is the quoted string, not the constant's name. A declaration such as inline
    // constexpr char kBusy[] = "busy"; yields busy.
    static const QRegularExpression code(QStringLiteral("inline constexpr char k\\w+\\[\\] = \"(\\w+)\";"));
    QStringList codes;
    for (auto it = code.globalMatch(text); it.hasNext();)
        codes << it.next().captured(1);
    // More than 20 matches shows that the pattern still finds the declarations, rather than
    // comparing two short lists.
    QVERIFY(codes.size() > 20);
    QStringList known = RefusalTexts::knownEngineReasons();
    codes.sort();
    known.sort();
    // Sorting makes the comparison ignore order, but a code that appears twice in either list
    // still makes it fail.
    QCOMPARE(known, codes);
}

void TestRefusalTexts::unknownReasonShowsTheEngineText_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<bool>("chinese");
    // future has a reason this window does not know, and older has no reason at all. Both must
    // show msg unchanged, in either language.
    const QJsonObject future{{"code", 0}, {"msg", "a refusal of a newer engine"}, {"reason", "newer_reason"}};
    const QJsonObject older{{"code", 0}, {"msg", "a refusal of a newer engine"}};
    QTest::newRow("unknown code, English") << future << false;
    QTest::newRow("unknown code, Chinese") << future << true;
    QTest::newRow("no code, Chinese") << older << true;
}

void TestRefusalTexts::unknownReasonShowsTheEngineText()
{
    QFETCH(QJsonObject, reply);
    QFETCH(bool, chinese);
    useLanguage(chinese);
    QCOMPARE(RefusalTexts::forEngineReply(reply), QStringLiteral("a refusal of a newer engine"));
}

void TestRefusalTexts::localSaves_data()
{
    QTest::addColumn<int>("file");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    // The enum values travel through int columns and are cast back in localSaves.
    const int account = int(RefusalTexts::LocalFile::Account);
    const int areas = int(RefusalTexts::LocalFile::AreaList);
    QTest::newRow("account, no space") << account << int(SaveFailure::NoSpace)
                                       << "Could not save your sign-in on this computer: there is no space left on "
                                          "the disk."
                                       << QString::fromUtf8("無法在本機保存您的登錄信息：磁盤空間不足。");
    QTest::newRow("areas, read-only") << areas << int(SaveFailure::ReadOnly)
                                      << "Could not save the area list on this computer: the disk is read-only."
                                      << QString::fromUtf8("無法在本機保存地區列表：磁盤為只讀。");
    // With Other, the cause text is kept as it is inside the translated sentence, as with
    // save_failed above.
    QTest::newRow("account, other cause")
        << account << int(SaveFailure::Other) << "Could not save your sign-in on this computer: too many links."
        << QString::fromUtf8("無法在本機保存您的登錄信息：too many links。");
}

void TestRefusalTexts::localSaves()
{
    QFETCH(int, file);
    QFETCH(int, failure);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    SaveResult result;
    // Every row sets the same cause, but the cause appears in the text only for Other.
    result.failure = SaveFailure(failure);
    result.cause = QStringLiteral("too many links");
    QCOMPARE(RefusalTexts::forLocalSave(RefusalTexts::LocalFile(file), result), english);
    useLanguage(true);
    QCOMPARE(RefusalTexts::forLocalSave(RefusalTexts::LocalFile(file), result), chinese);
}

void TestRefusalTexts::portFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("engineText");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    const auto row
        = [](const char *name, const char *kind, const char *engineText, const char *english, const char *chinese) {
              QTest::newRow(name) << QString::fromLatin1(kind) << QString::fromLatin1(engineText)
                                  << QString::fromUtf8(english) << QString::fromUtf8(chinese);
          };
    // Each sentence names port 20001, the port passed to forPortFailure, and ends with the engine
    // text in parentheses, left untranslated.
    row("listen", "listen", "cannot listen on port 20001: Address already in use",
        "Port 20001: another program holds it (cannot listen on port 20001: Address already in use)",
        "端口 20001：另一個程序佔用了該端口（cannot listen on port 20001: Address already in use）");
    row("descriptors", "descriptors", "port 20001 waits for file descriptors to listen (Too many open files)",
        "Port 20001: waiting for file descriptors (port 20001 waits for file descriptors to listen (Too many open "
        "files))",
        "端口 20001：正在等待文件描述符（port 20001 waits for file descriptors to listen (Too many open files)）");
    row("accept", "accept", "accept failed: Too many open files",
        "Port 20001: it could not take a connection (accept failed: Too many open files)",
        "端口 20001：無法接受連接（accept failed: Too many open files）");
    row("pool unreachable", "pool-unreachable", "pool unreachable: cannot reach 127.0.7.1:7777 (Connection refused)",
        "Port 20001: the pool could not be reached (pool unreachable: cannot reach 127.0.7.1:7777 (Connection "
        "refused))",
        "端口 20001：無法連接到代理池（pool unreachable: cannot reach 127.0.7.1:7777 (Connection refused)）");
    row("local resources", "local-resources", "out of local resources: no descriptor left to reach 127.0.7.1:7777",
        "Port 20001: this computer has no sockets left (out of local resources: no descriptor left to reach "
        "127.0.7.1:7777)",
        "端口 20001：本機已沒有可用的套接字（out of local resources: no descriptor left to reach 127.0.7.1:7777）");
    row("account", "account", "account refused by the pool: wrong password",
        "Port 20001: the sign-in was refused (account refused by the pool: wrong password)",
        "端口 20001：登錄被拒絕（account refused by the pool: wrong password）");
    row("balance", "balance", "balance used up: no traffic left",
        "Port 20001: the traffic balance is used up (balance used up: no traffic left)",
        "端口 20001：流量餘額已用完（balance used up: no traffic left）");
    row("target refused", "target-refused", "target refused: 127.0.0.1:9 refused the connection",
        "Port 20001: the target refused the connection (target refused: 127.0.0.1:9 refused the connection)",
        "端口 20001：目標拒絕了連接（target refused: 127.0.0.1:9 refused the connection）");
    row("the pool's unnamed refusal", "other", "refused by the pool: 500 Internal Server Error",
        "Port 20001: the pool refused the connection (refused by the pool: 500 Internal Server Error)",
        "端口 20001：代理池拒絕了連接（refused by the pool: 500 Internal Server Error）");
    // A kind of a newer engine, or an engine that names none, still gets words; its text tells the rest.
    row("unknown kind", "overheated", "the engine is too warm",
        "Port 20001: the connection failed (the engine is too warm)", "端口 20001：連接失敗（the engine is too warm）");
    // An empty kind gets the same general sentence as an unknown kind.
    row("empty kind", "", "something went wrong", "Port 20001: the connection failed (something went wrong)",
        "端口 20001：連接失敗（something went wrong）");
    // An empty engine text drops the parentheses and leaves only the sentence for the kind.
    row("a kind without text", "balance", "", "Port 20001: the traffic balance is used up",
        "端口 20001：流量餘額已用完");
    // One line per port in the status tag: the pool's text may span lines; the engine's "%1" is no placeholder.
    row("text over two lines", "malformed", "request refused by the pool:\r\n  bad %1 header",
        "Port 20001: the pool could not read the request (request refused by the pool: bad %1 header)",
        "端口 20001：代理池無法讀取請求（request refused by the pool: bad %1 header）");
}

void TestRefusalTexts::portFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, engineText);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    // The port is passed as a number. Each engine text that names a port also names 20001, so the
    // sentence and the engine text agree.
    QCOMPARE(RefusalTexts::forPortFailure(20001, kind, engineText), english);
    useLanguage(true);
    QCOMPARE(RefusalTexts::forPortFailure(20001, kind, engineText), chinese);
}

// A refusal the pool names and the window has no words for would read as a general failure.
void TestRefusalTexts::everyPoolRefusalHasWords()
{
    // An empty kind yields the general sentence, and every named refusal must get a sentence that
    // differs from it.
    const QString general = RefusalTexts::forPortFailureKind(QString());
    int named = 0;
    // Casts every int from None to Other to a PoolRefusal and skips any value whose poolRefusal
    // entry has an empty name.
    for (int cause = int(PoolRefusal::None); cause <= int(PoolRefusal::Other); ++cause) {
        const QString name = QString::fromLatin1(poolRefusal(PoolRefusal(cause)).name);
        if (name.isEmpty())
            continue;
        ++named;
        QVERIFY2(RefusalTexts::forPortFailureKind(name) != general, qPrintable(name));
    }
    // At least 9 named values shows that the loop walked the enum and did not end early.
    QVERIFY(named >= 9);
}

QTEST_GUILESS_MAIN(TestRefusalTexts)
#include "tst_refusaltexts.moc"
