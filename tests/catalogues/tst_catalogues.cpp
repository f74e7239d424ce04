/*
 * Checks the compiled catalogues against the qsTr and QT_TR_NOOP texts scraped from the QML
 * documents under ORU_SOURCE_DIR/qml, each text keyed by its document's base name as context. The
 * translations table holds every expected Chinese text. initTestCase loads both catalogues and
 * scrapes the texts once, and every later slot reads them. The slots check that the .ts sources
 * are built into the resources, that each listed translation holds in every document showing it,
 * that all other texts come back untranslated from the Chinese catalogue, and that the English
 * catalogue maps each text to itself.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>

// The compiled catalogues against the texts of the QML documents. The documents are read directly (not through
// the catalogue sources), so a text added to a document without refreshing the catalogues
// (internationalization/update-catalogues) shows up here.
namespace
{

// Resource paths of the compiled catalogues; initTestCase fails if either can't be loaded.
const char englishCatalogue[] = ":/internationalization/os_language_English.qm";
const char chineseCatalogue[] = ":/internationalization/os_language_ChineseTraditional.qm";

// Documents whose texts stay in English under the Chinese catalogue.
const QStringList englishOnlyDocuments = {QStringLiteral("Register")};

// A source must equal the scraped text after unescaping, character for character, or no document
// matches it.
struct Translation {
    const char *source;
    const char *chinese;
};

// Every Chinese translation there is; the characters matter (full-width punctuation, the leading space of
// " 操作", the simplified characters of the used-up notice).
const Translation translations[] = {
    {"Show Proxy Manager", "顯示代理管理器"},
    {"Exit Proxy Manager", "退出代理管理器"},
    {"login successfully!", "登錄成功！"},
    {"out successfully!", "退出成功！"},
    {"Switch IP Success!", "切換ip成功"},
    {"Alter Success!", "修改成功！"},
    {"English", "中文"},
    {"Login", "登錄"},
    {"Crawler", "爬蟲"},
    {"Proxy Manager", "代理管理器"},
    {"Super Proxy", "超級代理"},
    {"Peer", "節點"},
    {"Destination", "目標地址"},
    {"Proxy Manager Dashboard", "代理管理器儀表板"},
    {"Add new port", "添加新端口"},
    {"Proxy Ports", "代理端口"},
    {"Batch delete", "批量刪除"},
    {"Actions", " 操作"},
    {"Proxy Name", "代理名稱"},
    {"Proxy port", "代理端口"},
    {"Region", "地區"},
    {"Proxy Type", "代理類型"},
    {"Session Type", "會話類型"},
    {"Get proxy", "獲得代理"},
    {"Random", "隨機"},
    {"Common", "通用"},
    {"ISP Proxies", "ISP代理"},
    {"Residential Proxies", "住宅代理"},
    {"Rotating", "旋轉"},
    {"Sticky", "粘性"},
    {"Extract", "提取"},
    {"Switch IP", "切換IP"},
    {"Copy", "複製"},
    {"delete", "刪除"},
    {"Edit Configuration", "編輯配置"},
    {"Back", "返回"},
    {"Intrgrate Proxy Manager with your code", "用代碼集成代理管理器"},
    {"Copy success!", "複製成功！"},
    {"Manual configuration", "手動配置"},
    {"Edit config", "編輯配置"},
    {"API", "API"},
    {"Save", "保存"},
    {"Add config", "添加配置"},
    {"Get All Config", "獲取所有配置"},
    {"Delete Config", "刪除配置"},
    {"Change Config", "改變配置"},
    {"Open Link", "打開鏈接"},
    {"Request parameters", "請求參數"},
    {"Parameters name", "參數名稱"},
    {"Type", "類型"},
    {"Required", "必須"},
    {"Explantion", "解釋"},
    {"How to use Proxy", "如何使用代理管理器"},
    {"Manual", "手動配置"},
    {"Traffic Balance:", "流量餘額："},
    {"Exit", "退出"},
    {"Tips", "提示"},
    {"Determine whether to batch delete?", "確定是否批量刪除？"},
    {"Cancel", "取消"},
    {"Sure", "確定"},
    {"Sign in to your account", "登錄您的賬戶"},
    {"Email", "郵箱"},
    {"password", "密碼"},
    {"Sign In", "登錄"},
    {"The account or password cannot be empty", "賬戶或密碼不能為空"},
    {"Google Login", "谷歌登錄"},
    {"Don't have an account yet ?", "還沒有賬戶？"},
    {"sign Up", "注冊"},
    {"Proxy on port", "端口代理"},
    {"Select State", "選擇州"},
    {"Select Country/Region", "選擇國家/地區"},
    {"Select City", "選擇城市"},
    {"Session Time", "會話時間"},
    {"minute", "分鐘"},
    {"Proxy Server Region", "代理服務器區域"},
    {"Proxy Number", "代理數量"},
    {"Save Changes", "保存更改"},
    {"Create Proxy Port", "創建代理端口"},
    {"Extract Link", "提取鏈接"},
    {"Copy Link", "複製鏈接"},
    {"Language", "語言"},
    {"Rotating residential proxies has been used up,please renew.", "轮换代理已经用完，请续订。"},
    {"Sign in first to add a proxy port.", "請先登錄，再添加代理端口。"},
    {"No proxy ports yet", "尚無代理端口"},
    {"Unknown country: \"%1\". Choose one from the list.", "未知的國家：\"%1\"。請從列表中選擇。"},
    {"%1 has no state \"%2\". Choose one from the list.", "%1 沒有州\"%2\"。請從列表中選擇。"},
    {"%1 has no city \"%2\". Choose one from the list.", "%1 沒有城市\"%2\"。請從列表中選擇。"},
    {"Choose a country before a state or city.", "請先選擇國家，再選擇州或城市。"},
    {"Choose %1 from the country list so that its states load.", "請從國家列表中選擇 %1，以載入它的州。"},
    {"The country list has not arrived yet; try again in a moment.", "國家列表尚未載入，請稍後再試。"},
    {"The proxy engine did not answer. Try again.", "代理引擎沒有回應，請重試。"},
    {"Signed out on this computer, but the service could not be told.", "已在本機退出，但無法通知服務。"},
    {"No application here opens links. The link was copied; paste it into your browser.",
        "本機沒有可打開鏈接的應用。鏈接已複製，請粘貼到瀏覽器中。"},
    {"Added since: %1", "此後添加：%1"},
    {"Changed since: %1", "此後修改：%1"},
    {"Removed since: %1", "此後刪除：%1"},
    {"The ports changed since this page was loaded:", "此頁面載入後，端口已有變化："},
    {"Saving now replaces them with this page's text. Reload to edit the current list.",
        "現在保存將以此頁面的文本取代它們。重新載入可編輯當前列表。"},
    {"Reload", "重新載入"},
    {"Save anyway", "仍然保存"},
    {"Busy: another program holds the port", "被佔用：另一個程序佔用了該端口"},
    {"Waiting for file descriptors: listens by itself once connections close",
        "等待文件描述符：連接關閉後自動開始監聽"},
    {"… and %1 more ports", "……還有 %1 個端口"},
    {"Failing: the last connection was refused", "失敗：最近一次連接被拒絕"},
    {"Serving", "正在服務"},
    {"Waiting for the engine's figures", "正在等待引擎的數據"},
    {"Rotating: a new exit for every connection", "旋轉：每個連接使用新的出口"},
    {"Sticky: none yet (opened with the first connection)", "粘性：暫無（首個連接時建立）"},
    {"Sticky: %1 and %2 more", "粘性：%1 等另外 %2 個"},
    {"Sticky: %1", "粘性：%1"},
    {"None", "無"},
    {"Exit %1", "出口 %1"},
    {"The engine did not answer: %1", "引擎沒有回應：%1"},
    {"No answer within %1 s", "%1 秒內沒有回應"},
    {"Sign in to test a port", "請先登錄再測試端口"},
    {"Failed (%1): %2", "失敗（%1）：%2"},
    {"Failed: %1", "失敗：%1"},
    {"Session %1", "會話 %1"},
    {"No session (rotating)", "無會話（旋轉）"},
    {"Round trip %1", "往返 %1"},
    {"Port %1", "端口 %1"},
    {"Status", "狀態"},
    {"Open connections", "打開的連接"},
    {"Now", "當前速率"},
    {"This session", "本次登錄"},
    {"Session", "會話"},
    {"Last error", "最近錯誤"},
    {"Last minute", "最近一分鐘"},
    {"up", "上行"},
    {"down", "下行"},
    {"Peak %1", "峰值 %1"},
    {"Test", "測試"},
    {"Fetching the IP echo through the port…", "正在通過端口獲取IP回顯…"},
    {"Test this port through the pool", "通過代理池測試此端口"},
    {"Copy %1", "複製 %1"},
    {"Copy every port as %1", "以 %1 複製所有端口"},
    {"Traffic balance used up", "流量餘額已用完"},
    {"The pool refuses the connections of your ports because the traffic balance is used up. Recharge to go on.",
        "代理池因流量餘額用完而拒絕您端口的連接。充值後即可繼續使用。"},
    {"Later", "稍後"},
    {"Recharge", "充值"},
    {"Used since sign-in: ≈ %1", "登錄後已用：≈ %1"},
    {"An estimate from this computer's counts", "按本機的計數估算"},
    // Names that screen readers say for controls that show only an icon or a mark.
    {"Account: %1", "賬戶：%1"},
    {"Minimize", "最小化"},
    {"Maximize", "最大化"},
    {"Restore", "還原"},
    {"Close", "關閉"},
    {"Select all", "全選"},
    {"Select port %1", "選擇端口 %1"},
    {"Port %1, %2", "端口 %1，%2"},
    {"Details shown", "詳情已展開"},
    {"Details hidden", "詳情已收起"},
    {"Opens the recharge page", "打開充值頁面"},
    {"Show password", "顯示密碼"},
    {"Hide password", "隱藏密碼"},
    {"Fewer minutes", "減少分鐘"},
    {"More minutes", "增加分鐘"},
    {"Example code for %1", "%1 示例代碼"},
    {"Address", "地址"},
    {"\"%1\" matches several countries. Choose one from the list.", "\"%1\" 符合多個國家。請從列表中選擇。"},
    {"Several states of %1 match \"%2\". Choose one from the list.", "%1 有多個州符合\"%2\"。請從列表中選擇。"},
    {"Several cities of %1 match \"%2\". Choose one from the list.", "%1 有多個城市符合\"%2\"。請從列表中選擇。"},
    {"Keep editing", "繼續編輯"},
    {"Out of date: the exit IP has changed since this test. Test again.", "已過時：測試後出口IP已更換。請重新測試。"},
    {"Out of date: the port's settings changed since this test. Test again.",
        "已過時：測試後端口設置已更改。請重新測試。"},
};

// Lookup from source text to expected Chinese; if a source were listed twice, QHash::insert would
// keep the later entry.
QHash<QString, QString> translationTable()
{
    QHash<QString, QString> table;
    for (const Translation &t : translations)
        table.insert(QString::fromUtf8(t.source), QString::fromUtf8(t.chinese));
    return table;
}

// context (document base name) -> its literal translatable texts, read from the QML sources.
QMap<QString, QStringList> documentTexts()
{
    // Captures the body of the first double-quoted literal argument, allowing backslash escapes
    // inside; qsTr("Say \"hi\"") captures Say \"hi\". Calls whose first argument is a variable, an
    // expression or a single-quoted string aren't matched.
    static const QRegularExpression call(QStringLiteral(R"re(\b(?:qsTr|QT_TR_NOOP)\(\s*"((?:[^"\\]|\\.)*)")re"));
    QMap<QString, QStringList> texts;
    // The documents lie in folders by role; the context is the base name wherever the document is.
    QDirIterator documents(qEnvironmentVariable("ORU_SOURCE_DIR") + QStringLiteral("/qml"), {QStringLiteral("*.qml")},
        QDir::Files, QDirIterator::Subdirectories);
    while (documents.hasNext()) {
        QFile file(documents.next());
        // A document that can't be opened is skipped without a failure.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString code = QString::fromUtf8(file.readAll());
        // main.qml gives the context "main"; documents in different folders with the same base
        // name share one context and one list.
        const QString context = documents.fileInfo().completeBaseName();
        auto it = call.globalMatch(code);
        while (it.hasNext()) {
            QString text = it.next().captured(1);
            // Only escaped quotes and backslashes are undone, so Say \"hi\" becomes Say "hi" while
            // an escape such as \n stays two characters, as the catalogues wouldn't hold it.
            text.replace(QLatin1String("\\\""), QLatin1String("\""))
                .replace(QLatin1String("\\\\"), QLatin1String("\\"));
            // A text repeated in one document is stored once, so it is checked once per context.
            if (!texts[context].contains(text))
                texts[context] << text;
        }
    }
    return texts;
}

// Gives a comma-joined list of the contexts whose texts include the source, or an empty string
// when none does.
QString occurrences(const QMap<QString, QStringList> &texts, const QString &source)
{
    QStringList contexts;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        if (it.value().contains(source))
            contexts << it.key();
    }
    return contexts.join(QLatin1Char(','));
}

} // namespace

class TestCatalogues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sourcesAreBuiltIn_data();
    void sourcesAreBuiltIn();
    void chineseTranslations_data();
    void chineseTranslations();
    void otherTextsStayEnglish();
    void englishMapsEveryTextToItself();

private:
    QTranslator english;
    QTranslator chinese;
    // Filled once in initTestCase and read by all test slots.
    QMap<QString, QStringList> texts;
};

void TestCatalogues::initTestCase()
{
    QVERIFY(english.load(QString::fromLatin1(englishCatalogue)));
    QVERIFY(chinese.load(QString::fromLatin1(chineseCatalogue)));
    texts = documentTexts();
    QVERIFY2(texts.contains(QStringLiteral("main")), "no texts read from the QML documents (ORU_SOURCE_DIR unset?)");
}

void TestCatalogues::sourcesAreBuiltIn_data()
{
    QTest::addColumn<QString>("resource");
    // The .ts sources themselves must be present in the resources beside the compiled catalogues.
    QTest::newRow("English") << QStringLiteral(":/internationalization/os_language_English.ts");
    QTest::newRow("Chinese") << QStringLiteral(":/internationalization/os_language_ChineseTraditional.ts");
}

void TestCatalogues::sourcesAreBuiltIn()
{
    QFETCH(QString, resource);
    QFile file(resource);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(resource));
    // Only the first 200 bytes are read, so the TS element must start within them.
    const QByteArray head = file.read(200);
    // Both sources carry the same language attribute, whatever language they hold.
    QVERIFY2(head.contains(R"(<TS version="2.1" language="zh_CN">)"), head.constData());
}

void TestCatalogues::chineseTranslations_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    // Each row is named by its English source, so a failure names the text concerned.
    for (const Translation &t : translations)
        QTest::newRow(t.source) << QString::fromUtf8(t.source) << QString::fromUtf8(t.chinese);
}

// Each translation in every document that shows the text, the six texts that double as values included.
void TestCatalogues::chineseTranslations()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    // Counts the documents checked; zero means the table lists a text no document uses any more.
    int checked = 0;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        if (!it.value().contains(source) || englishOnlyDocuments.contains(it.key()))
            continue;
        const QByteArray context = it.key().toUtf8();
        const QByteArray text = source.toUtf8();
        // Looked up with the document's base name as context and no disambiguation, matching how
        // the texts were scraped.
        QCOMPARE(chinese.translate(context, text), expected);
        // Choosing English after Chinese must bring the source text back.
        QCOMPARE(english.translate(context, text), source);
        ++checked;
    }
    QVERIFY2(checked > 0, "no document shows this text any more");
}

void TestCatalogues::otherTextsStayEnglish()
{
    // Sources in this table are left to chineseTranslations everywhere except in English-only
    // documents.
    const QHash<QString, QString> table = translationTable();
    QStringList translated;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        const bool englishOnly = englishOnlyDocuments.contains(it.key());
        for (const QString &source : it.value()) {
            // Empty texts are skipped; in English-only documents even table texts are checked, so
            // "password" in Register must not come back in Chinese.
            if (source.isEmpty() || (!englishOnly && table.contains(source)))
                continue;
            const QString result = chinese.translate(it.key().toUtf8(), source.toUtf8());
            // An empty result means the catalogue has no entry for that context and text, which
            // counts as staying English, as does an entry equal to the source.
            if (!result.isEmpty() && result != source)
                translated << it.key() + QLatin1Char('/') + source + QLatin1String(" -> ") + result;
        }
    }
    QVERIFY2(translated.isEmpty(), qPrintable(translated.join(QLatin1String("; "))));

    // The texts named as staying English are still in the documents, so the check above covered them.
    const QStringList stayEnglish = {"ORU Manager", "ORU Proxy Manager", "R5 URAZU", "cek355922", "Manager",
        "configuration", "English ", QString::fromUtf8("中文繁體")};
    for (const QString &source : stayEnglish)
        QVERIFY2(!occurrences(texts, source).isEmpty(), qPrintable(source));
    // Register must still show a text that is translated elsewhere, so the English-only case above
    // was actually exercised.
    QVERIFY(texts.value(QStringLiteral("Register")).contains(QStringLiteral("password")));
}

void TestCatalogues::englishMapsEveryTextToItself()
{
    QStringList missing;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        for (const QString &source : it.value()) {
            // A missing entry yields an empty string, which differs from the source and so is
            // reported as missing.
            if (!source.isEmpty() && english.translate(it.key().toUtf8(), source.toUtf8()) != source)
                missing << it.key() + QLatin1Char('/') + source;
        }
    }
    QVERIFY2(missing.isEmpty(),
        qPrintable(QStringLiteral("not in the English catalogue (run "
                                  "internationalization/update-catalogues): ")
            + missing.join(QLatin1String("; "))));
}

// Only translators, resources and files are used, so no GUI application object is created.
QTEST_GUILESS_MAIN(TestCatalogues)
#include "tst_catalogues.moc"
