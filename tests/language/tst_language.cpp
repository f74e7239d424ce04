/*
 * Tests how Contro switches the interface language. Each test gets a fresh Contro from init, and
 * cleanup deletes it and puts back the system locale. The translation checks pick a translated
 * message from the Chinese .ts source in the tree, then compare QCoreApplication::translate before
 * and after changeLanguage calls. Other tests check the index that getLocalLanguage reports for a
 * default locale, and the "language" header that a logout request carries to a local fake HTTP
 * server.
 */
#include "accountsession.h"
#include "contro.h"
#include "enginebridge.h"
#include "fakehttpserver.h"
#include "interfacelanguage.h"
#include "logcapture.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QHttpMultiPart>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

namespace
{

const char englishCatalogue[] = ":/internationalization/os_language_English.qm";
const char chineseCatalogue[] = ":/internationalization/os_language_ChineseTraditional.qm";

// The tests that need real catalogue texts skip unless both compiled .qm resources exist.
bool cataloguesBuilt()
{
    return QFile::exists(englishCatalogue) && QFile::exists(chineseCatalogue);
}

struct Message {
    QString context;
    QString source;
    QString translation;
};

// Plain messages (no comment, no plural) of a catalogue source, keyed by context + source.
QHash<QString, Message> readCatalogueSource(const QString &nameContains)
{
    QHash<QString, Message> messages;
    const QDir dir(qEnvironmentVariable("ORU_SOURCE_DIR") + "/internationalization");
    // Every .ts file whose name contains nameContains, in any case, is merged into one hash, and a
    // later file's message with the same key replaces the earlier one. Files that fail to open are
    // skipped silently, so an empty result can mean no matching file or no readable one.
    for (const QString &file : dir.entryList({"*.ts"}, QDir::Files)) {
        if (!file.contains(nameContains, Qt::CaseInsensitive))
            continue;
        QFile ts(dir.filePath(file));
        if (!ts.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader xml(&ts);
        QString context;
        Message current;
        // This flag is reset for each message. Plural messages, messages with a comment element,
        // and messages whose translation is obsolete or vanished clear it. Only messages that are
        // still plain at their end tag are kept.
        bool plain = true;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                if (xml.name() == QLatin1String("context"))
                    context.clear();
                else if (xml.name() == QLatin1String("name"))
                    context = xml.readElementText();
                else if (xml.name() == QLatin1String("message")) {
                    // Starting from a fresh Message stops a source or translation from leaking
                    // from the previous message. The context is the text of the last <name>
                    // element read.
                    current = Message{context, {}, {}};
                    plain = xml.attributes().value("numerus") != QLatin1String("yes");
                } else if (xml.name() == QLatin1String("source"))
                    current.source = xml.readElementText();
                else if (xml.name() == QLatin1String("comment"))
                    plain = false;
                else if (xml.name() == QLatin1String("translation")) {
                    const bool obsolete = xml.attributes().value("type").contains(QLatin1String("obsolete"))
                        || xml.attributes().value("type") == QLatin1String("vanished");
                    current.translation = xml.readElementText();
                    plain = plain && !obsolete;
                }
            } else if (xml.isEndElement() && xml.name() == QLatin1String("message") && plain) {
                // The key is the context and the source joined by a newline.
                // switchToChineseThenBack builds the same key to find the English entry.
                messages.insert(current.context + '\n' + current.source, current);
            }
        }
    }
    return messages;
}

} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void unknownIndexKeepsCode_data();
    void unknownIndexKeepsCode();
    void systemLanguage_data();
    void systemLanguage();
    void switchToChineseThenBack();
    void oneTranslatorAtATime();
    void languageHeaderFollowsSwitch();

private:
    Contro *contro = nullptr;
};

void TestLanguage::initTestCase()
{
    TestEnvironment::isolateStandardPaths();
}

void TestLanguage::init()
{
    contro = new Contro();
    contro->engineBridge()->setLocalAddress("127.0.0.1");
}

void TestLanguage::cleanup()
{
    delete contro;
    contro = nullptr;
    // systemLanguage sets a default locale for each data row, so cleanup restores it before the
    // next test.
    QLocale::setDefault(QLocale::system());
}

void TestLanguage::unknownIndexKeepsCode_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("2") << 2;
    QTest::newRow("-1") << -1;
}

void TestLanguage::unknownIndexKeepsCode()
{
    QFETCH(int, index);
    QSignalSpy changed(contro, &Contro::languageChanged);
    LogCapture log;
    // Starting from English, an index outside 0 and 1 still emits languageChanged once. It keeps
    // the current code and loads no translator: the log has "load ret 0" and no "translator load
    // ret:" line.
    contro->changeLanguage(index);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(contro->interfaceLanguage()->languageCode(), QString("en"));
    QVERIFY(log.contains("load ret 0"));
    QVERIFY(!log.contains("translator load ret:"));
}

void TestLanguage::systemLanguage_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("reported"); // -1: nothing

    // Any English region maps to 0, and any Chinese script or region maps to 1. Other languages
    // send no sendDefaultLanguage signal at all.
    QTest::newRow("English (US)") << QLocale(QLocale::English, QLocale::UnitedStates) << 0;
    QTest::newRow("English (UK)") << QLocale(QLocale::English, QLocale::UnitedKingdom) << 0;
    QTest::newRow("Chinese Traditional (Hong Kong)")
        << QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::HongKong) << 1;
    QTest::newRow("Chinese Traditional (Taiwan)")
        << QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan) << 1;
    QTest::newRow("Chinese Simplified (China)")
        << QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China) << 1;
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << -1;
    QTest::newRow("Japanese") << QLocale(QLocale::Japanese, QLocale::Japan) << -1;
}

void TestLanguage::systemLanguage()
{
    QFETCH(QLocale, locale);
    QFETCH(int, reported);
    QLocale::setDefault(locale);
    QSignalSpy language(contro, &Contro::sendDefaultLanguage);
    QSignalSpy changed(contro, &Contro::languageChanged);
    contro->getLocalLanguage();
    if (reported < 0) {
        QCOMPARE(language.size(), 0);
    } else {
        QCOMPARE(language.size(), 1);
        QCOMPARE(language.first().first().toInt(), reported);
    }
    // Reporting never switches by itself.
    QCOMPARE(changed.size(), 0);
    QCOMPARE(contro->interfaceLanguage()->languageCode(), QString("en"));
}

void TestLanguage::switchToChineseThenBack()
{
    if (!cataloguesBuilt())
        QSKIP("catalogues not built");
    QSignalSpy changed(contro, &Contro::languageChanged);
    LogCapture log;

    contro->changeLanguage(1);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(contro->interfaceLanguage()->languageCode(), QString("zh_hk"));
    QVERIFY(log.contains("translator load ret: 1"));

    const auto chinese = readCatalogueSource("Chinese");
    const auto english = readCatalogueSource("English");
    QVERIFY2(!chinese.isEmpty(), "no Chinese catalogue source found");
    // A text that Chinese translates: Chinese now, English again after switching back.
    const Message *translated = nullptr;
    // QHash iteration order is not fixed, so the message picked can differ from run to run. Any
    // message whose translation is non-empty and differs from its source will do. The pointer
    // stays valid because chinese is const and outlives its use.
    for (const Message &message : chinese) {
        if (!message.translation.isEmpty() && message.translation != message.source) {
            translated = &message;
            break;
        }
    }
    QVERIFY(translated);
    const QByteArray context = translated->context.toUtf8();
    const QByteArray source = translated->source.toUtf8();
    QCOMPARE(QCoreApplication::translate(context, source), translated->translation);

    contro->changeLanguage(0);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(contro->interfaceLanguage()->languageCode(), QString("en"));
    // value() returns an empty Message for a missing key. Its empty translation makes the expected
    // text fall back to the source text.
    const Message englishMessage = english.value(translated->context + '\n' + translated->source);
    const QString expectedEnglish
        = englishMessage.translation.isEmpty() ? translated->source : englishMessage.translation;
    // The Chinese catalogue is gone: where the English one has no text, the source text shows, never Chinese.
    QCOMPARE(QCoreApplication::translate(context, source), expectedEnglish);
}

void TestLanguage::oneTranslatorAtATime()
{
    if (!cataloguesBuilt())
        QSKIP("catalogues not built");
    // A text that Chinese translates: it must not outlive a switch to English.
    const auto chinese = readCatalogueSource("Chinese");
    const Message *translated = nullptr;
    for (const Message &message : chinese) {
        if (!message.translation.isEmpty() && message.translation != message.source) {
            translated = &message;
            break;
        }
    }
    QVERIFY(translated);
    const QByteArray context = translated->context.toUtf8();
    const QByteArray source = translated->source.toUtf8();

    // Several rounds of switching back and forth make a leftover translator show up in the counts
    // below. With one, either Chinese text would survive or more than one translator would exist.
    for (int round = 0; round < 3; ++round) {
        contro->changeLanguage(1);
        QCOMPARE(QCoreApplication::translate(context, source), translated->translation);
        contro->changeLanguage(0);
        QVERIFY(QCoreApplication::translate(context, source) != translated->translation);
    }
    // One catalogue held, not one more per switch that stays installed for the life of the process.
    QCOMPARE(contro->findChildren<QTranslator *>().size(), 1);
    QCOMPARE(QCoreApplication::instance()->findChildren<QTranslator *>().size(), 0);
    // A failed switch keeps the language in place.
    contro->changeLanguage(5);
    QCOMPARE(contro->interfaceLanguage()->languageCode(), QString("en"));
    QVERIFY(QCoreApplication::translate(context, source) != translated->translation);
}

void TestLanguage::languageHeaderFollowsSwitch()
{
    if (!cataloguesBuilt())
        QSKIP("catalogues not built");
    FakeHttpServer server;
    QVERIFY(server.start());
    QSignalSpy seen(&server, &FakeHttpServer::requestReceived);

    // Index 2 after 1 keeps the Chinese code, so its request must still say zh_hk. Index 0 then
    // brings back en.
    const QList<QPair<int, QByteArray>> steps = {{1, "zh_hk"}, {2, "zh_hk"}, {0, "en"}};
    for (const auto &step : steps) {
        contro->changeLanguage(step.first);
        contro->accountSession()->setClientApiUrl(server.baseUrl());
        // Logging out sends a request that the fake server records, and seen.wait() blocks until
        // requestReceived arrives.
        contro->outlogin();
        QVERIFY(seen.wait());
        QCOMPARE(server.requests().last().header("language"), step.second);
        // Exactly one language header is expected, so repeated switches must not add a second one.
        QCOMPARE(server.requests().last().headerCount("language"), 1);
    }
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
