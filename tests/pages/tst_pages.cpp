#include "uitestfixture.h"

#include "contro.h"
#include "enginebridge.h"
#include "logcapture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// The two secondary pages: integration examples and manual configuration. One signed-in session with one port
// for the class; the last tests sign out and check what the manual page no longer sends.
class TestPages : public UiTestFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void examplesTabsShowTheirOwnExample();
    void examplesCopyTakesTheWholeExample_data();
    void examplesCopyTakesTheWholeExample();
    void apiTabsShowAddressAndParameters_data();
    void apiTabsShowAddressAndParameters();
    void apiCopyAmendsAddAndChangeAddresses_data();
    void apiCopyAmendsAddAndChangeAddresses();
    void saveSendsOnlyAnEditedText();
    void saveOfInvalidJsonKeepsThePageOpen();
    void signedOutSaveAndBackSendNothing();
    void pagesLoggedNoWarnings();

private:
    QString textOf(const QString &objectName) const;
    QString plainCode() const;
    QStringList textsUnder(const QString &objectName) const;
    bool openManualPage();
    bool chooseApiTab(const QString &key);
    QString localAddress(const QString &path) const;
};

namespace
{
void collectTexts(QQuickItem *item, QStringList &texts)
{
    if (!item || !item->isVisible())
        return;
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        texts << text.toString();
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        collectTexts(child, texts);
}
} // namespace

QString TestPages::textOf(const QString &objectName) const
{
    const QObject *object = findObject(objectName);
    return object ? object->property("text").toString() : QStringLiteral("<no %1>").arg(objectName);
}

// The example as the user would paste it: the code area holds rich text.
QString TestPages::plainCode() const
{
    QQuickItem *code = findItem(QStringLiteral("exampleCodeText"));
    QString text;
    QMetaObject::invokeMethod(
        code, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0), Q_ARG(int, code->property("length").toInt()));
    // The document separates paragraphs with U+2029; the clipboard gets line feeds.
    return text.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
}

QStringList TestPages::textsUnder(const QString &objectName) const
{
    QStringList texts;
    collectTexts(findItem(objectName), texts);
    return texts;
}

bool TestPages::openManualPage()
{
    if (isShown(findItem(QStringLiteral("integrationExamplesPage"))) && !click(QStringLiteral("examplesBack")))
        return false;
    if (!windowProperty("manualPageVisible").toBool()) {
        if (!click(QStringLiteral("manualButton")))
            return false;
    }
    return waitFor([&] { return isShown(findItem(QStringLiteral("manualConfigPage"))); });
}

bool TestPages::chooseApiTab(const QString &key)
{
    if (!openManualPage())
        return false;
    if (!findItem(QStringLiteral("modeTabApi"))->property("checked").toBool() && !click(QStringLiteral("modeTabApi")))
        return false;
    return click(QStringLiteral("apiTab_") + key)
        && findItem(QStringLiteral("apiTab_") + key)->property("checked").toBool();
}

QString TestPages::localAddress(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:") + contro()->getportNumber() + path;
}

void TestPages::initTestCase()
{
    QVERIFY2(startService(), qPrintable(lastError()));
    QVERIFY2(loadWindow(), qPrintable(lastError()));
    QTRY_VERIFY_WITH_TIMEOUT(contro()->getCountryNameList().size() > 1, 15000);

    QVERIFY2(signInThroughCard(), qPrintable(lastError()));
    // One port with the dialog's defaults, so that the editor has a configuration to work on.
    QVERIFY2(addDefaultPort(), qPrintable(lastError()));
    QCOMPARE(contro()->getProxyServerInfo().size(), 1);
}

void TestPages::cleanupTestCase()
{
    if (contro()->getIsLogin()) {
        contro()->stopS5date();
        contro()->engineBridge()->waitUntilStopped();
    }
    unloadWindow();
}

void TestPages::examplesTabsShowTheirOwnExample()
{
    QVERIFY(click(QStringLiteral("examplesButton")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("integrationExamplesPage"))));
    QVERIFY(!isShown(findItem(QStringLiteral("buttonBar"))));
    QVERIFY(findItem(QStringLiteral("exampleTab_Shell"))->property("checked").toBool());
    const QString shell = plainCode();
    QVERIFY2(shell.contains(QLatin1String("curl --proxy")), qPrintable(shell));
    // The sign-in's toast would show at any point of its fade.
    waitForToastsToFade();
    saveScreenshot(QStringLiteral("page-examples"));

    QVERIFY(click(QStringLiteral("exampleTab_Go")));
    QVERIFY(findItem(QStringLiteral("exampleTab_Go"))->property("checked").toBool());
    QVERIFY(!findItem(QStringLiteral("exampleTab_Shell"))->property("checked").toBool());
    QVERIFY2(plainCode().contains(QLatin1String("package main")), qPrintable(plainCode()));

    QVERIFY(click(QStringLiteral("exampleTab_Shell")));
    QCOMPARE(plainCode(), shell);

    // The page keeps its tab when left and entered again.
    QVERIFY(click(QStringLiteral("exampleTab_Python")));
    const QString python = plainCode();
    QVERIFY(click(QStringLiteral("examplesBack")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("buttonBar"))));
    QVERIFY(!isShown(findItem(QStringLiteral("integrationExamplesPage"))));
    QVERIFY(click(QStringLiteral("examplesButton")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("integrationExamplesPage"))));
    QCOMPARE(plainCode(), python);
    QVERIFY(click(QStringLiteral("exampleTab_Shell")));
}

void TestPages::examplesCopyTakesTheWholeExample_data()
{
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("selectTo");
    QTest::newRow("nothing selected") << 0 << 0;
    QTest::newRow("a word selected") << 5 << 12;
}

void TestPages::examplesCopyTakesTheWholeExample()
{
    QFETCH(int, selectFrom);
    QFETCH(int, selectTo);
    if (!isShown(findItem(QStringLiteral("integrationExamplesPage")))) {
        QVERIFY(click(QStringLiteral("examplesButton")));
        QTRY_VERIFY(isShown(findItem(QStringLiteral("integrationExamplesPage"))));
    }
    QVERIFY(click(QStringLiteral("exampleTab_Java")));
    QQuickItem *code = findItem(QStringLiteral("exampleCodeText"));
    QMetaObject::invokeMethod(code, "select", Q_ARG(int, selectFrom), Q_ARG(int, selectTo));
    QCOMPARE(code->property("selectedText").toString().size(), selectTo - selectFrom);

    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QVERIFY(click(QStringLiteral("examplesCopy")));
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied, plainCode());
    QVERIFY(copied.contains(QLatin1String("class")));
    // The whole-text selection made for copying does not stay behind.
    QCOMPARE(code->property("selectedText").toString(), QString());
    QCOMPARE(textOf(QStringLiteral("statusToastText")), QStringLiteral("Copy success!"));
    QVERIFY(findItem(QStringLiteral("statusToast"))->opacity() > 0);
    QVERIFY(click(QStringLiteral("exampleTab_Shell")));
}

void TestPages::apiTabsShowAddressAndParameters_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("parameterRow");
    const QString number = QStringLiteral("Configuration Item Number");
    // Delete first: the page starts on "Add", and each tab must rewrite what the one before showed.
    QTest::newRow("Delete Config") << "Delete"
                                   << "/deleteProxy?index=[10, 11, 22]" << QStringList{"index", "List", "true", number};
    QTest::newRow("Get All Config") << "Get"
                                    << "/getProxyList" << QStringList{};
    QTest::newRow("Switch IP") << "Switch"
                               << "/changeSession?index=10" << QStringList{"index", "int", "true", number};
    QTest::newRow("Change Config") << "Change"
                                   << "/changeProxy?config=" << QStringList{"config", "String", "true"};
    QTest::newRow("Extract") << "Extract"
                             << "/extract?index=10" << QStringList{"index", "int", "true", number};
    QTest::newRow("Add config") << "Add"
                                << "/addProxy?config=" << QStringList{"config", "String", "true"};
}

void TestPages::apiTabsShowAddressAndParameters()
{
    QFETCH(QString, key);
    QFETCH(QString, path);
    QFETCH(QStringList, parameterRow);
    QVERIFY(chooseApiTab(key));
    QVERIFY(isShown(findItem(QStringLiteral("manualApiPanel"))));
    QVERIFY(!isShown(findItem(QStringLiteral("manualEditorPanel"))));
    QCOMPARE(windowProperty("configuring").toString(), path);
    QCOMPARE(textOf(QStringLiteral("apiAddress")), localAddress(path));

    // Header row plus the operation's one row of parameters.
    QQuickItem *table = findItem(QStringLiteral("parameterTable"));
    QCOMPARE(table->property("count").toInt(), 1);
    const QStringList shown = textsUnder(QStringLiteral("parameterTable"));
    for (const char *title : {"Parameters name", "Type", "Required", "Explantion"})
        QVERIFY2(shown.contains(QLatin1String(title)), qPrintable(shown.join('|')));
    for (const QString &cell : parameterRow)
        QVERIFY2(shown.contains(cell), qPrintable(cell + QLatin1String(" not in ") + shown.join('|')));
    if (key == QLatin1String("Delete"))
        saveScreenshot(QStringLiteral("page-manual-api-delete"));
}

void TestPages::apiCopyAmendsAddAndChangeAddresses_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typedAfterPath");
    QTest::addColumn<bool>("amended");
    QTest::newRow("add with a record") << "Add"
                                       << R"({"name":"copied"})" << true;
    QTest::newRow("change with a record") << "Change"
                                          << R"({"index":3})" << true;
    // Nothing to close: the address stays as it is.
    QTest::newRow("add without a record") << "Add"
                                          << "" << false;
    QTest::newRow("delete") << "Delete"
                            << "" << false;
}

void TestPages::apiCopyAmendsAddAndChangeAddresses()
{
    QFETCH(QString, key);
    QFETCH(QString, typedAfterPath);
    QFETCH(bool, amended);
    QVERIFY(chooseApiTab(key));
    const QString address = textOf(QStringLiteral("apiAddress")) + typedAfterPath;
    if (!typedAfterPath.isEmpty())
        QVERIFY(typeInto(QStringLiteral("apiAddress"), address));

    const QString host = contro()->getcommonContinent();
    QVERIFY(!host.isEmpty());
    QString expected = address;
    if (amended) {
        expected.insert(address.lastIndexOf(QLatin1Char('}')),
            QStringLiteral(R"(,"proxy_url": "%1","proxy_server_region": "%1")").arg(host));
    }
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QVERIFY(click(QStringLiteral("apiCopy")));
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    QCOMPARE(textOf(QStringLiteral("statusToastText")), QStringLiteral("Copy success!"));
    // The address line shows what was typed, not the amended copy.
    QCOMPARE(textOf(QStringLiteral("apiAddress")), address);

    // Choosing another operation rewrites the line and drops the edit.
    QVERIFY(chooseApiTab(QStringLiteral("Extract")));
    QVERIFY(chooseApiTab(key));
    QCOMPARE(textOf(QStringLiteral("apiAddress")), localAddress(windowProperty("configuring").toString()));
}

void TestPages::saveSendsOnlyAnEditedText()
{
    QVERIFY(click(QStringLiteral("manualBack")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("buttonBar"))));
    QSignalSpy jsonReady(contro(), &Contro::jsonDataReady);
    QVERIFY(openManualPage());
    QTRY_VERIFY_WITH_TIMEOUT(!jsonReady.isEmpty(), 15000);
    QVERIFY(click(QStringLiteral("modeTabEdit")));
    QQuickItem *editor = findItem(QStringLiteral("manualEditor"));
    QVERIFY(isShown(editor));
    const QString received = jsonReady.last().at(0).toString();
    QVERIFY2(received.contains(QLatin1String("\"proxies\"")), qPrintable(received));
    QCOMPARE(editor->property("text").toString(), received);
    QCOMPARE(windowProperty("jsonTextData").toString(), received);
    saveScreenshot(QStringLiteral("page-manual-edit"));

    LogCapture log;
    QSignalSpy results(contro(), &Contro::modifyCnfiguration);
    QVERIFY(click(QStringLiteral("manualSave")));
    QCOMPARE(log.count(QStringLiteral("/manualChange")), 0);
    QVERIFY(results.isEmpty());

    // An edit is sent; success closes the page and the list shows the change.
    const QString oldName = contro()->getProxyServerInfo().constFirst()->property("qProxyName").toString();
    QVERIFY(received.contains(QStringLiteral("\"%1\"").arg(oldName)));
    QString edited = received;
    edited.replace(QStringLiteral("\"%1\"").arg(oldName), QStringLiteral("\"renamed-by-hand\""));
    QVERIFY(editor->setProperty("text", edited));
    QSignalSpy lists(contro(), &Contro::getAllListProxy);
    QVERIFY(click(QStringLiteral("manualSave")));
    // After a look at the engine's list, unchanged since the page opened.
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("/manualChange")) > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 15000);
    QCOMPARE(results.constFirst().at(0).toBool(), true);
    QCOMPARE(textOf(QStringLiteral("statusToastText")), QStringLiteral("Alter Success!"));
    QVERIFY(!isShown(findItem(QStringLiteral("manualConfigPage"))));
    QVERIFY(isShown(findItem(QStringLiteral("buttonBar"))));
    QTRY_VERIFY_WITH_TIMEOUT(!lists.isEmpty(), 15000);
    QTRY_COMPARE(contro()->getProxyServerInfo().constFirst()->property("qProxyName").toString(),
        QStringLiteral("renamed-by-hand"));
}

void TestPages::saveOfInvalidJsonKeepsThePageOpen()
{
    // The gear asks for the configurations; their arrival would overwrite what is typed.
    QSignalSpy jsonReady(contro(), &Contro::jsonDataReady);
    QVERIFY(openManualPage());
    QTRY_VERIFY_WITH_TIMEOUT(!jsonReady.isEmpty(), 15000);
    QVERIFY(click(QStringLiteral("modeTabEdit")));
    QVERIFY(typeInto(QStringLiteral("manualEditor"), QStringLiteral("{\"proxies\": [")));
    LogCapture log;
    QSignalSpy results(contro(), &Contro::modifyCnfiguration);
    QVERIFY(click(QStringLiteral("manualSave")));
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.constFirst().at(0).toBool(), false);
    QCOMPARE(log.count(QStringLiteral("/manualChange")), 0);
    QVERIFY(isShown(findItem(QStringLiteral("manualConfigPage"))));
    QCOMPARE(textOf(QStringLiteral("manualEditor")), QStringLiteral("{\"proxies\": ["));
    QCOMPARE(textOf(QStringLiteral("statusToastText")), QStringLiteral("JSON format error"));
    QVERIFY(findItem(QStringLiteral("statusToast"))->opacity() > 0);
    QCOMPARE(windowProperty("whetherJudge").toBool(), false);
    saveScreenshot(QStringLiteral("page-manual-json-error"));
}

void TestPages::signedOutSaveAndBackSendNothing()
{
    QVERIFY(click(QStringLiteral("manualBack")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("userBlock"))));
    QSignalSpy signedOut(contro(), &Contro::outloginSign);
    QVERIFY(click(QStringLiteral("userBlock")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("exitRow"))));
    QVERIFY(click(QStringLiteral("exitRow")));
    QTRY_VERIFY_WITH_TIMEOUT(!signedOut.isEmpty(), 15000);
    QVERIFY(!contro()->getIsLogin());

    LogCapture log;
    QVERIFY(openManualPage());
    QVERIFY(click(QStringLiteral("modeTabEdit")));
    // Signing out emptied the editor.
    QCOMPARE(textOf(QStringLiteral("manualEditor")), QString());
    QVERIFY(typeInto(QStringLiteral("manualEditor"), QStringLiteral("{}")));
    QSignalSpy results(contro(), &Contro::modifyCnfiguration);
    QVERIFY(click(QStringLiteral("manualSave")));
    QVERIFY(results.isEmpty());

    QVERIFY(click(QStringLiteral("manualBack")));
    QVERIFY(isShown(findItem(QStringLiteral("buttonBar"))));
    QVERIFY(!isShown(findItem(QStringLiteral("manualConfigPage"))));
    // Neither the gear, nor "Save", nor "Back" talked to the engine.
    QVERIFY2(log.count(localAddress(QString())) == 0, qPrintable(log.messages().join('\n')));
}

void TestPages::pagesLoggedNoWarnings()
{
    const QStringList warnings = qmlWarnings().filter(
        QRegularExpression(QStringLiteral("IntegrationExamplesPage|ManualConfigPage|PageBackLink|PageButton")));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

QTEST_MAIN(TestPages)
#include "tst_pages.moc"
