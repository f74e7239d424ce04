/*
 * Unit tests for the model objects: ProxyServerInfo property notifications, region composition,
 * configuration parameter lists and integration example text, plus Statto's handling of its item
 * list. One test hands a new port item to the Contro singleton's PortConfigurations. Most slots
 * build a fresh ProxyServerInfo and inspect it through the meta-object or named properties, the
 * way QML reaches it. Each data-driven slot reads its rows from the matching _data table.
 */
#include "contro.h"
#include "integrationexamples.h"
#include "portconfigurations.h"
#include "proxyserverinfo.h"
#include "statto.h"
#include "testenvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

class TestModels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void settersAlwaysEmit_data();
    void settersAlwaysEmit();
    void setArea_data();
    void setArea();

    void addConfig_data();
    void addConfig();
    void addConfigKeepsOneItemAndReleasesOldLists();
    void sampleRecordsAreJson();

    void examples_data();
    void examples();
    void unknownExampleKey_data();
    void unknownExampleKey();
    void newItemStartsWithShellExample();
    void getApiExampleV2_data();
    void getApiExampleV2();

    void stattoChangeCheckStatus();
    void stattoAddsEmptyPortItem();

private:
    static int readCount(const ProxyServerInfo &item, const char *name);
};

void TestModels::initTestCase()
{
    TestEnvironment::isolateStandardPaths();
}

void TestModels::settersAlwaysEmit_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QVariant>("value");

    // Each row names a property, the exact name of its notify signal and a value to write. Notify
    // names do not follow one pattern (for example ProxyportChanged or ParametersNameChanged), so
    // each row states its own.
    QTest::newRow("qActions") << "qActions"
                              << "actionsChanged" << QVariant(3);
    QTest::newRow("qProxyName") << "qProxyName"
                                << "proxyNameChanged" << QVariant("home");
    QTest::newRow("qProxyport") << "qProxyport"
                                << "ProxyportChanged" << QVariant(10000);
    QTest::newRow("qregion") << "qregion"
                             << "regionChanged" << QVariant("US-Texas");
    QTest::newRow("qproxytype") << "qproxytype"
                                << "proxytypeChanged" << QVariant("isp");
    QTest::newRow("qsessiontype") << "qsessiontype"
                                  << "sessiontypeChanged" << QVariant(2);
    QTest::newRow("qgetproxy") << "qgetproxy"
                               << "getproxyChanged" << QVariant("x");
    QTest::newRow("qindex") << "qindex"
                            << "indexChanged" << QVariant(7);
    QTest::newRow("qregionData") << "qregionData"
                                 << "regionDataChanged" << QVariant("na.pool.test");
    QTest::newRow("qregionDataurl") << "qregionDataurl"
                                    << "regionDataurlChanged" << QVariant("na.pool.test:6000");
    QTest::newRow("qcountry") << "qcountry"
                              << "countryChanged" << QVariant("US");
    QTest::newRow("qstate") << "qstate"
                            << "stateChanged" << QVariant("Texas");
    QTest::newRow("qcity") << "qcity"
                           << "cityChanged" << QVariant("Austin");
    QTest::newRow("qsessionTime") << "qsessionTime"
                                  << "sessionTimeChanged" << QVariant(30);
    QTest::newRow("qmultiply") << "qmultiply"
                               << "multiplyChanged" << QVariant(5);
    QTest::newRow("qcheckButton") << "qcheckButton"
                                  << "checkButtonChanged" << QVariant(false);
    QTest::newRow("qParameters") << "qParameters"
                                 << "ParametersNameChanged" << QVariant("config");
    QTest::newRow("qType") << "qType"
                           << "TypeChanged" << QVariant("String");
    QTest::newRow("qRequired") << "qRequired"
                               << "RequiredChanged" << QVariant("true");
    QTest::newRow("qExplantion") << "qExplantion"
                                 << "ExplantionChanged" << QVariant("text");
}

// Writes the same value twice through the meta-object, as QML does: both writes must notify.
void TestModels::settersAlwaysEmit()
{
    QFETCH(QString, property);
    QFETCH(QString, signal);
    QFETCH(QVariant, value);

    ProxyServerInfo item;
    const QMetaObject *meta = item.metaObject();
    // The property is looked up by its Latin-1 name; -1 means the property does not exist, and the
    // row name is printed.
    const int propertyIndex = meta->indexOfProperty(property.toLatin1().constData());
    QVERIFY2(propertyIndex >= 0, qPrintable(property));
    const QMetaProperty metaProperty = meta->property(propertyIndex);
    QVERIFY(metaProperty.isWritable());
    QVERIFY(metaProperty.hasNotifySignal());
    QCOMPARE(QString::fromLatin1(metaProperty.notifySignal().name()), signal);

    // QSignalSpy's string constructor expects the SIGNAL() form, which is the signature prefixed
    // with "2". Building it from the notify signal lets one test body serve every row.
    QSignalSpy spy(&item, QByteArray("2" + metaProperty.notifySignal().methodSignature()).constData());
    QVERIFY(spy.isValid());
    // Writing an equal value twice must still give two emissions, so the setters must not skip
    // unchanged values. The value read back must equal the one written.
    QVERIFY(metaProperty.write(&item, value));
    QVERIFY(metaProperty.write(&item, value));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(metaProperty.read(&item), value);
}

void TestModels::setArea_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("region");

    // The region joins the non-empty parts with "-" in country, state, city order: "US", "",
    // "Austin" gives "US-Austin". When all three parts are empty, the region is "Random".
    QTest::newRow("all three") << "US"
                               << "Texas"
                               << "Austin"
                               << "US-Texas-Austin";
    QTest::newRow("no city") << "US"
                             << "Texas"
                             << ""
                             << "US-Texas";
    QTest::newRow("state only") << ""
                                << "Texas"
                                << ""
                                << "Texas";
    QTest::newRow("country and city") << "US"
                                      << ""
                                      << "Austin"
                                      << "US-Austin";
    QTest::newRow("none") << ""
                          << ""
                          << ""
                          << "Random";
}

void TestModels::setArea()
{
    QFETCH(QString, country);
    QFETCH(QString, state);
    QFETCH(QString, city);
    QFETCH(QString, region);

    ProxyServerInfo item;
    QSignalSpy regionSpy(&item, &ProxyServerInfo::regionChanged);
    QSignalSpy countrySpy(&item, &ProxyServerInfo::countryChanged);
    QSignalSpy stateSpy(&item, &ProxyServerInfo::stateChanged);
    QSignalSpy citySpy(&item, &ProxyServerInfo::cityChanged);

    item.setArea(country, state, city);

    QCOMPARE(item.property("qregion").toString(), region);
    QCOMPARE(item.property("qcountry").toString(), country);
    QCOMPARE(item.property("qstate").toString(), state);
    QCOMPARE(item.property("qcity").toString(), city);
    // Each of the four signals fires exactly once per setArea call, even for parts that are empty.
    QCOMPARE(regionSpy.count(), 1);
    QCOMPARE(countrySpy.count(), 1);
    QCOMPARE(stateSpy.count(), 1);
    QCOMPARE(citySpy.count(), 1);
}

void TestModels::addConfig_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("required");
    QTest::addColumn<QString>("explantionStart");

    // Each key yields a list of exactly one item. Get, the unknown "List" and lower-case "add" all
    // leave every field empty, so key matching is case-sensitive. explantionStart is only a
    // prefix, because the sample records are long.
    QTest::newRow("Add") << "Add"
                         << "config"
                         << "String"
                         << "true"
                         << "{\"name\": \"snd\",\"zone\": \"oru\"";
    QTest::newRow("Get") << "Get"
                         << ""
                         << ""
                         << ""
                         << "";
    QTest::newRow("Delete") << "Delete"
                            << "index"
                            << "List"
                            << "true"
                            << "Configuration Item Number";
    QTest::newRow("Switch") << "Switch"
                            << "index"
                            << "int"
                            << "true"
                            << "Configuration Item Number";
    QTest::newRow("Change") << "Change"
                            << "config"
                            << "String"
                            << "true"
                            << "{\"asn\": \"\",\"city\": \"\"";
    QTest::newRow("Extract") << "Extract"
                             << "index"
                             << "int"
                             << "true"
                             << "Configuration Item Number";
    QTest::newRow("unknown key") << "List"
                                 << ""
                                 << ""
                                 << ""
                                 << "";
    QTest::newRow("lower-case key") << "add"
                                    << ""
                                    << ""
                                    << ""
                                    << "";
}

void TestModels::addConfig()
{
    QFETCH(QString, key);
    QFETCH(QString, parameters);
    QFETCH(QString, type);
    QFETCH(QString, required);
    QFETCH(QString, explantionStart);

    ProxyServerInfo info;
    info.addConfig(key);
    const QList<QObject *> list = info.getmessageList();
    QCOMPARE(list.size(), 1);
    QObject *item = list.first();
    QCOMPARE(item->property("qParameters").toString(), parameters);
    QCOMPARE(item->property("qType").toString(), type);
    QCOMPARE(item->property("qRequired").toString(), required);
    const QString explantion = item->property("qExplantion").toString();
    if (explantionStart.isEmpty())
        QVERIFY(explantion.isEmpty());
    else
        QVERIFY2(explantion.startsWith(explantionStart), qPrintable(explantion));
    // No single quotes may appear, because the sample records must parse as JSON (checked in
    // sampleRecordsAreJson).
    QVERIFY(!explantion.contains(QLatin1Char('\'')));
}

// The first list must survive one rebuild even after pending deletions are flushed, and be gone
// after a second rebuild. sendPostedEvents with DeferredDelete runs pending deleteLater calls for
// all objects, and the QPointer becomes null once its object is destroyed.
void TestModels::addConfigKeepsOneItemAndReleasesOldLists()
{
    ProxyServerInfo info;
    info.addConfig(QStringLiteral("Add"));
    QPointer<QObject> first = info.getmessageList().first();
    info.addConfig(QStringLiteral("Delete"));
    QCOMPARE(info.getmessageList().size(), 1);
    QCOMPARE(info.getmessageList().first()->property("qParameters").toString(), QStringLiteral("index"));

    // The list just replaced may still be on screen: it must survive until the next rebuild.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first.isNull());

    info.addConfig(QStringLiteral("Get"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(first.isNull(), "items two rebuilds old are released, not leaked");
    QCOMPARE(info.getmessageList().size(), 1);
}

void TestModels::sampleRecordsAreJson()
{
    ProxyServerInfo info;
    info.addConfig(QStringLiteral("Add"));
    const QString add = info.getmessageList().first()->property("qExplantion").toString();
    // The exact lengths of both samples (123 and 143) pin the whole text, beyond the few keys
    // checked after parsing.
    QCOMPARE(add.size(), 123);
    QJsonParseError error;
    const QJsonObject addRecord = QJsonDocument::fromJson(add.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(addRecord.value("zone").toString(), QStringLiteral("oru"));
    QCOMPARE(addRecord.value("session_time").toInt(), 5);
    QCOMPARE(addRecord.value("country").toString(), QStringLiteral("us"));

    info.addConfig(QStringLiteral("Change"));
    const QString change = info.getmessageList().first()->property("qExplantion").toString();
    QCOMPARE(change.size(), 143);
    const QJsonObject changeRecord = QJsonDocument::fromJson(change.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(changeRecord.value("index").toInt(), 1);
    QCOMPARE(changeRecord.value("port").toInt(), 10000);
    // The Change sample has exactly eleven keys, including an index of 1 and a port of 10000.
    QCOMPARE(changeRecord.size(), 11);
}

void TestModels::examples_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("marker");

    // Each marker is a text fragment expected in that language's sample. PHP's opening tag appears
    // escaped as "&lt;", because the body may contain no raw "<".
    QTest::newRow("Shell") << "Shell"
                           << "curl --proxy 127.0.0.1:12023 \"";
    QTest::newRow("Node.js") << "Node.js"
                             << "#!/usr/bin/env node";
    QTest::newRow("Java") << "Java"
                          << "package example;";
    QTest::newRow("C#") << "C#"
                        << "class Example";
    QTest::newRow("VB") << "VB"
                        << "Module Example";
    QTest::newRow("PHP") << "PHP"
                         << "&lt;?php";
    QTest::newRow("Python") << "Python"
                            << "#!/usr/bin/env python";
    QTest::newRow("Ruby") << "Ruby"
                          << "#!/usr/bin/ruby";
    QTest::newRow("Perl") << "Perl"
                          << "#!/usr/bin/perl";
    QTest::newRow("Go") << "Go"
                        << "package main";
}

void TestModels::examples()
{
    QFETCH(QString, key);
    QFETCH(QString, marker);

    const QString opening = QStringLiteral(
        "<pre><code style=\"background-color: white; color: rgb(42, 43, 50); font-family: 'Microsoft YaHei';\">");
    // The literal is 100 characters long; the check keeps the offset arithmetic below correct if
    // the literal is ever edited.
    QCOMPARE(opening.size(), 100);

    ProxyServerInfo info;
    const QString text = info.setApiExample(key);
    QCOMPARE(info.getApiExample(), text);
    QVERIFY(text.startsWith(opening));
    QVERIFY(text.endsWith(QLatin1String("</code></pre>")));

    // Strips the 100-character opening and the 13-character "</code></pre>" closing, so the body
    // is 113 characters shorter than the text.
    const QString body = text.mid(opening.size(), text.size() - opening.size() - 13);
    QVERIFY2(body.contains(marker), qPrintable(body));
    QVERIFY(body.contains(QLatin1String("127.0.0.1")));
    QVERIFY(body.contains(QLatin1String("12023")));
    QVERIFY(body.contains(IntegrationExamples::echoUrl()));
    // The rich-text view would swallow a raw "<" as the start of a tag.
    QVERIFY2(!body.contains(QLatin1Char('<')), qPrintable(body));
}

void TestModels::unknownExampleKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("lower-case go") << "go";
    QTest::newRow("empty") << "";
    QTest::newRow("unknown") << "Rust";
}

void TestModels::unknownExampleKey()
{
    QFETCH(QString, key);
    ProxyServerInfo info;
    // A wrong-case, empty or unknown key gives just the opening tag and closing tags with nothing
    // between them, and that empty example becomes the current one.
    QCOMPARE(info.setApiExample(key), IntegrationExamples::openingTag() + QStringLiteral("</code></pre>"));
    QCOMPARE(info.getApiExample(), IntegrationExamples::openingTag() + QStringLiteral("</code></pre>"));
}

void TestModels::newItemStartsWithShellExample()
{
    ProxyServerInfo info;
    // A new item starts with the wrapped Shell example. Switching to Go and back returns the same
    // wrapped text.
    QCOMPARE(info.getApiExample(), IntegrationExamples::wrapped(QStringLiteral("Shell")));
    info.setApiExample(QStringLiteral("Go"));
    QCOMPARE(info.setApiExample(QStringLiteral("Shell")), IntegrationExamples::wrapped(QStringLiteral("Shell")));
}

void TestModels::getApiExampleV2_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("logged");

    // The content of the code element is trimmed and logged. qDebug quotes strings and escapes
    // newlines, so the logged text holds a literal backslash-n, which the pattern matches as
    // "\\\\n". Input with no code element logs "No match found!".
    QTest::newRow("code element") << "<pre><code style=\"x\">  echo hi  </code></pre>"
                                  << "^Extracted code: \"echo hi\"$";
    QTest::newRow("code across lines") << "<code>\nline1\nline2\n</code>"
                                       << "^Extracted code: \"line1\\\\nline2\"$";
    QTest::newRow("no code element") << "plain text"
                                     << "^No match found!$";
}

void TestModels::getApiExampleV2()
{
    QFETCH(QString, value);
    QFETCH(QString, logged);

    ProxyServerInfo info;
    const QString current = info.setApiExample(QStringLiteral("Perl"));
    // ignoreMessage makes the test fail if the expected debug line is never emitted. Whatever the
    // input, getApiExampleV2 returns the current example unchanged.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(logged));
    QCOMPARE(info.getApiExampleV2(value), current);
    QCOMPARE(info.getApiExample(), current);
}

void TestModels::stattoChangeCheckStatus()
{
    Statto statto;
    QVERIFY(statto.getProxyList().isEmpty());

    ProxyServerInfo first;
    // The second item is on the heap so it can be deleted partway through; the first lives on the
    // stack.
    auto *second = new ProxyServerInfo;
    statto.addItem(&first);
    statto.addItem(second);
    QSignalSpy firstSpy(&first, &ProxyServerInfo::DropChanged);
    QSignalSpy secondSpy(second, &ProxyServerInfo::DropChanged);

    statto.changeCheckStatus(true);
    QVERIFY(first.drop());
    QVERIFY(second->drop());
    // Setting true twice gives two DropChanged emissions per item, so the check state is emitted
    // even when it does not change.
    statto.changeCheckStatus(true);
    QCOMPARE(firstSpy.count(), 2);
    QCOMPARE(secondSpy.count(), 2);

    // The list does not own its items; one deleted elsewhere must not stay behind as a dangling pointer.
    delete second;
    // After the deletion, only the stack item is left, and the next status change still reaches
    // it.
    QCOMPARE(statto.getProxyList(), QList<QObject *>{&first});
    statto.changeCheckStatus(false);
    QVERIFY(!first.drop());
}

void TestModels::stattoAddsEmptyPortItem()
{
    Contro *controller = Contro::instance();
    // The singleton may already hold items from elsewhere, so the test checks growth by one rather
    // than an absolute count.
    const int before = controller->getProxyServerInfo().size();

    // Handed over as the QML registration wires the two singletons.
    {
        Statto statto;
        QSignalSpy made(&statto, &Statto::portItemMade);
        // Connects portItemMade to appendItem so that each item Statto makes is handed to the
        // controller's port configurations.
        QObject::connect(
            &statto, &Statto::portItemMade, controller->portConfigurations(), &PortConfigurations::appendItem);
        // Emits portItemMade once. The enclosing scope then destroys Statto, so the item found
        // afterwards shows that it does not depend on the list that made it.
        statto.addcreateProxyListv2();
        QCOMPARE(made.size(), 1);
    }

    // The controller owns it now: it outlives the list that made it.
    const QList<QObject *> items = controller->getProxyServerInfo();
    QCOMPARE(items.size(), before + 1);
    auto *item = qobject_cast<ProxyServerInfo *>(items.last());
    QVERIFY(item);
    // The new port item starts with an empty name, region and pool host, and with the default
    // Shell example.
    QVERIFY(item->proxyName().isEmpty());
    QVERIFY(item->region().isEmpty());
    QVERIFY(item->poolHost().isEmpty());
    QCOMPARE(item->getApiExample(), IntegrationExamples::wrapped(QStringLiteral("Shell")));
}

QTEST_MAIN(TestModels)
#include "tst_models.moc"
