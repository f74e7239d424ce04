/*
 * Drives the real window through live language switches while the proxy list page shows, checks
 * that texts change within the click and come back, and saves a screenshot of each screen in both
 * languages. initTestCase starts the service, loads the window, signs in and adds one port so that
 * portRow_0 exists, and every test relies on that row. Each test ends by calling
 * chooseLanguage(false), so the next one starts in English as initTestCase first asserts. Texts
 * are gathered by walking the text properties of visible items under a named item, and switches go
 * through the title bar's language dialog.
 */
#include "uitestfixture.h"

#include "contro.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <functional>

// Switching the language of the real window while it shows the list page, and screenshots of every screen in
// both languages (under <build>/screenshots/). Signed in with one port, so that the list has a row.
class TestLiveSwitch : public UiTestFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void listPageRetranslatesAtOnce_data();
    void listPageRetranslatesAtOnce();
    void rotatingPortHasNoSwitchInEitherLanguage_data();
    void rotatingPortHasNoSwitchInEitherLanguage();
    void englishAgainRestoresEveryText();
    void everyScreenInBothLanguages_data();
    void everyScreenInBothLanguages();

private:
    // Through the title bar's language dialog, as a user does.
    bool chooseLanguage(bool chinese);
    // Returns the texts under the named item in depth-first order, parents before children, which
    // is why QStringList comparisons elsewhere also compare order; a name that findItem misses
    // gives an empty list, because collectTexts stops on null.
    QStringList shownTexts(const QString &objectName) const;
    // Searches only under the first port row, which initTestCase must have created.
    QQuickItem *rowChild(const QString &name) const;
};

namespace
{
// A hidden, fully transparent or toast item ends the walk for its whole subtree, so a visible
// child of a hidden parent is never collected.
void collectTexts(QQuickItem *item, QStringList &texts)
{
    // Toasts fade on their own clock; what they last said is not part of the page.
    if (!item || !item->isVisible() || item->opacity() <= 0 || item->objectName().endsWith(QLatin1String("Toast")))
        return;
    // Items without a text property give an invalid QVariant and are skipped, as are empty texts.
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        texts << text.toString();
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        collectTexts(child, texts);
}

} // namespace

// Returns false at the first failing step. For chooseLanguage(true): click languageSelector, wait
// for chineseRow to show, click it, require languager to read true at once, then wait until
// dialogSource() is empty, that is, the dialog has closed.
bool TestLiveSwitch::chooseLanguage(bool chinese)
{
    if (!click(QStringLiteral("languageSelector")))
        return false;
    const QString row = chinese ? QStringLiteral("chineseRow") : QStringLiteral("englishRow");
    // The rows belong to a dialog that appears after the click, so it polls instead of checking
    // once.
    if (!waitFor([&] { return isShown(findItem(row)); }))
        return false;
    // The texts must change within the click itself, not later.
    return click(row) && windowProperty("languager").toBool() == chinese
        && waitFor([&] { return dialogSource().isEmpty(); });
}

QStringList TestLiveSwitch::shownTexts(const QString &objectName) const
{
    QStringList texts;
    collectTexts(findItem(objectName), texts);
    return texts;
}

QQuickItem *TestLiveSwitch::rowChild(const QString &name) const
{
    return childNamed(findItem(QStringLiteral("portRow_0")), name);
}

void TestLiveSwitch::initTestCase()
{
    // The window is loaded only once the service runs; any failure message comes from lastError().
    QVERIFY2(startService(), qPrintable(lastError()));
    QVERIFY2(loadWindow(), qPrintable(lastError()));
    // Polls for up to 15 s until the country list holds more than one entry.
    QTRY_VERIFY_WITH_TIMEOUT(contro()->getCountryNameList().size() > 1, 15000);

    QVERIFY2(signInThroughCard(), qPrintable(lastError()));
    // One rotating residential port with the dialog's defaults.
    QVERIFY2(addDefaultPort(), qPrintable(lastError()));
    // The row appears asynchronously after the port is added, so QTRY polls for it.
    QTRY_VERIFY(findItem(QStringLiteral("portRow_0")) != nullptr);
    // languager false means English, the language each test starts and ends in.
    QVERIFY(!windowProperty("languager").toBool());
}

void TestLiveSwitch::cleanupTestCase()
{
    // stopS5date is called only while still signed in.
    if (contro()->getIsLogin())
        contro()->stopS5date();
    unloadWindow();
}

void TestLiveSwitch::listPageRetranslatesAtOnce_data()
{
    // Columns: the object name of the area searched, the English text, and the Chinese text
    // expected there after the switch.
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    // Each row is named "area: english", for example "flowBanner: Crawler".
    const auto row = [](const char *area, const char *english, const char *chinese) {
        QTest::addRow("%s: %s", area, english)
            << QString::fromUtf8(area) << QString::fromUtf8(english) << QString::fromUtf8(chinese);
    };
    row("titleBar", "English", "中文");
    row("titleBar", "Login", "Login"); // hidden while signed in; checked below through the link itself
    row("flowBanner", "Crawler", "爬蟲");
    row("flowBanner", "Proxy Manager", "代理管理器");
    row("flowBanner", "Super Proxy", "超級代理");
    row("flowBanner", "Peer", "節點");
    row("flowBanner", "Destination", "目標地址");
    row("buttonBar", "Proxy Manager Dashboard", "代理管理器儀表板");
    row("buttonBar", "Add new port", "添加新端口");
    row("listArea", "Proxy Ports", "代理端口");
    row("portListHeader", "Actions", " 操作");
    row("portListHeader", "Proxy Name", "代理名稱");
    row("portListHeader", "Proxy port", "代理端口");
    row("portListHeader", "Region", "地區");
    row("portListHeader", "Proxy Type", "代理類型");
    row("portListHeader", "Session Type", "會話類型");
    row("portListHeader", "Get proxy", "獲得代理");
    row("portRow_0", "Residential Proxies", "住宅代理");
    row("portRow_0", "Rotating", "旋轉");
    row("portRow_0", "Extract", "提取");
    // The example tabs name programming languages.
    row("integrationExamplesPage", "Shell", "Shell");
    row("integrationExamplesPage", "Node.js", "Node.js");
    row("integrationExamplesPage", "Go", "Go");
}

void TestLiveSwitch::listPageRetranslatesAtOnce()
{
    QFETCH(QString, area);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    // The Login row keeps the same text in both columns and is handled apart: the hidden link's
    // texts are read directly from loginLink instead of through shownTexts.
    if (english == QLatin1String("Login")) {
        // The link is hidden while signed in, yet follows the language like every bound text.
        QVERIFY(chooseLanguage(true));
        QCOMPARE(findItem(QStringLiteral("loginLink"))->property("text").toString(), QString::fromUtf8("登錄"));
        QVERIFY(chooseLanguage(false));
        QCOMPARE(findItem(QStringLiteral("loginLink"))->property("text").toString(), english);
        return;
    }
    // The examples page is hidden; its tab texts are read all the same. It is made when first shown, so the test
    // makes it as showing it would.
    if (area == QLatin1String("integrationExamplesPage")) {
        // Setting active makes the loader build the page without showing it.
        QQuickItem *loader = findItem(QStringLiteral("examplesPageLoader"));
        QVERIFY(loader);
        loader->setProperty("active", true);
    }
    // Re-reads each time it is called, so a call after a switch sees the new language. For the
    // examples page it reads the three tabs directly, because shownTexts would skip the hidden
    // page. A missing tab adds a "<no tab X>" marker, so the failure message names it.
    const auto texts = [&] {
        QStringList all;
        if (area == QLatin1String("integrationExamplesPage")) {
            for (const char *tab : {"Shell", "Node.js", "Go"}) {
                const QQuickItem *item = findItem(QStringLiteral("exampleTab_") + QLatin1String(tab));
                all << (item ? item->property("text").toString() : QStringLiteral("<no tab %1>").arg(tab));
            }
            return all;
        }
        return shownTexts(area);
    };

    // Precondition for every row: the texts are read while the list page is what shows.
    QVERIFY(isShown(findItem(QStringLiteral("proxyListPage"))));
    // On failure the message lists every text found, joined with '|'.
    QVERIFY2(texts().contains(english), qPrintable(texts().join('|')));
    QVERIFY(chooseLanguage(true));
    QVERIFY2(texts().contains(chinese), qPrintable(texts().join('|')));
    // Rows such as "Shell" have the same text in both languages, so the English text is still
    // expected there.
    if (chinese != english)
        QVERIFY2(!texts().contains(english), qPrintable(texts().join('|')));
    QVERIFY(chooseLanguage(false));
    QVERIFY2(texts().contains(english), qPrintable(texts().join('|')));
}

void TestLiveSwitch::rotatingPortHasNoSwitchInEitherLanguage_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("sessionType");
    // Rows pair a language with the session type text that the row should show in it.
    QTest::newRow("English") << false << QStringLiteral("Rotating");
    QTest::newRow("Chinese") << true << QString::fromUtf8("旋轉");
}

// In both languages the rotating port's row shows its session type, keeps a switchIp item but
// hides it, and shows the extract link.
void TestLiveSwitch::rotatingPortHasNoSwitchInEitherLanguage()
{
    QFETCH(bool, chinese);
    QFETCH(QString, sessionType);
    QVERIFY(chooseLanguage(chinese));
    QCOMPARE(rowChild(QStringLiteral("rowSessionType"))->property("text").toString(), sessionType);
    // Requiring the item to exist first makes the next check about visibility rather than absence.
    QVERIFY(rowChild(QStringLiteral("switchIp")));
    QVERIFY(!isShown(rowChild(QStringLiteral("switchIp"))));
    QVERIFY(isShown(rowChild(QStringLiteral("extractLink"))));
    QVERIFY(chooseLanguage(false));
}

void TestLiveSwitch::englishAgainRestoresEveryText()
{
    QVERIFY(chooseLanguage(false));
    // Takes the whole content panel in English as the reference for the round trip.
    const QStringList before = shownTexts(QStringLiteral("contentPanel"));
    QVERIFY(before.contains(QStringLiteral("Proxy Manager Dashboard")));
    QVERIFY(chooseLanguage(true));
    const QStringList chinese = shownTexts(QStringLiteral("contentPanel"));
    // At least one text must differ in Chinese, else the round trip would prove nothing.
    QVERIFY(chinese != before);
    QVERIFY(chooseLanguage(false));
    // Back in English, the list must equal the reference in content and order.
    QCOMPARE(shownTexts(QStringLiteral("contentPanel")), before);
    QCOMPARE(contro()->property("emptyString").toString(), QString());
}

void TestLiveSwitch::everyScreenInBothLanguages_data()
{
    QTest::addColumn<bool>("chinese");
    // The row's bool picks the language; the suffix of each screenshot name follows from it.
    QTest::newRow("en") << false;
    QTest::newRow("zh") << true;
}

// Each screen opened as a user opens it, photographed and closed again.
void TestLiveSwitch::everyScreenInBothLanguages()
{
    QFETCH(bool, chinese);
    QVERIFY(chooseLanguage(chinese));
    // For example "lang-list" in the Chinese run is saved as "lang-list-zh".
    const QString suffix = chinese ? QStringLiteral("-zh") : QStringLiteral("-en");
    // A null result from saveScreenshot fails the check.
    const auto shoot = [&](const QString &name) { QVERIFY(!saveScreenshot(name + suffix).isNull()); };
    // True once the named item exists and shows, within waitFor's limit.
    const auto shown = [&](const QString &name) { return waitFor([&] { return isShown(findItem(name)); }); };
    // Opens a dialog by setting dialogLoader's source directly instead of using a button; because
    // of && it waits for shownItem only when setProperty succeeded.
    const auto openDialog = [&](const char *url, const QString &shownItem) {
        return findItem(QStringLiteral("dialogLoader"))->setProperty("source", QUrl(QString::fromLatin1(url)))
            && shown(shownItem);
    };

    // Every screen is opened from the list page.
    QVERIFY(isShown(findItem(QStringLiteral("proxyListPage"))));
    // Let the sign-in toast fade, so that it covers none of the pictures.
    QTRY_VERIFY_WITH_TIMEOUT(findItem(QStringLiteral("statusToast"))->opacity() == 0, 15000);
    shoot(QStringLiteral("lang-list"));

    // The button bar's hover tags (the Chinese ones have one line).
    QTest::mouseMove(window(), findItem(QStringLiteral("examplesButton"))->mapToScene(QPointF(15, 15)).toPoint());
    QVERIFY(shown(QStringLiteral("examplesTag")));
    shoot(QStringLiteral("lang-list-examples-tag"));
    QTest::mouseMove(window(), findItem(QStringLiteral("manualButton"))->mapToScene(QPointF(15, 15)).toPoint());
    QVERIFY(shown(QStringLiteral("manualTag")));
    shoot(QStringLiteral("lang-list-manual-tag"));
    // Moves the pointer off the manual button before the clicks that follow.
    QTest::mouseMove(window(), QPoint(20, 300));

    QVERIFY(click(QStringLiteral("examplesButton")));
    QVERIFY(shown(QStringLiteral("integrationExamplesPage")));
    shoot(QStringLiteral("lang-examples"));
    QVERIFY(click(QStringLiteral("examplesBack")));

    // The spy exists before the click, so a jsonDataReady emitted while the page opens is still
    // counted; the Edit tab is shot only after it fires.
    QSignalSpy jsonReady(contro(), &Contro::jsonDataReady);
    QVERIFY(click(QStringLiteral("manualButton")));
    QVERIFY(shown(QStringLiteral("manualConfigPage")));
    QTRY_VERIFY_WITH_TIMEOUT(!jsonReady.isEmpty(), 15000);
    QVERIFY(click(QStringLiteral("modeTabEdit")));
    shoot(QStringLiteral("lang-manual-edit"));
    QVERIFY(click(QStringLiteral("modeTabApi")));
    QVERIFY(click(QStringLiteral("apiTab_Add")));
    shoot(QStringLiteral("lang-manual-api"));
    QVERIFY(click(QStringLiteral("apiTab_Delete")));
    shoot(QStringLiteral("lang-manual-api-delete"));
    // Puts the Add tab and Edit mode back before the page is left.
    QVERIFY(click(QStringLiteral("apiTab_Add")));
    QVERIFY(click(QStringLiteral("modeTabEdit")));
    QVERIFY(click(QStringLiteral("manualBack")));
    QVERIFY(shown(QStringLiteral("buttonBar")));

    // userBlock toggles the personal center: the first click opens it, and the second click at 267
    // closes it, which the check on personalCenter confirms.
    QVERIFY(click(QStringLiteral("userBlock")));
    QVERIFY(shown(QStringLiteral("exitRow")));
    shoot(QStringLiteral("lang-personal-center"));
    QVERIFY(click(QStringLiteral("userBlock")));
    QVERIFY(!isShown(findItem(QStringLiteral("personalCenter"))));

    QVERIFY(click(QStringLiteral("addNewPort")));
    QVERIFY(shown(QStringLiteral("portDialogCard")));
    shoot(QStringLiteral("lang-port-dialog"));
    QVERIFY(click(QStringLiteral("portDialogClose")));
    // dialogSource() empties once the dialog has closed; each later screen waits for this before
    // it opens.
    QTRY_COMPARE(dialogSource(), QString());

    // Uses the row's own extract link, found through rowChild.
    QVERIFY(click(rowChild(QStringLiteral("extractLink"))));
    QVERIFY(shown(QStringLiteral("extractLinkField")));
    shoot(QStringLiteral("lang-extract-link"));
    QVERIFY(click(QStringLiteral("extractCloseButton")));
    QTRY_COMPARE(dialogSource(), QString());

    QVERIFY(click(QStringLiteral("languageSelector")));
    QVERIFY(shown(QStringLiteral("languageCard")));
    shoot(QStringLiteral("lang-language"));
    QVERIFY(click(QStringLiteral("languageCloseButton")));
    QTRY_COMPARE(dialogSource(), QString());

    QVERIFY(openDialog("qrc:/Tips.qml", QStringLiteral("tipsSureButton")));
    shoot(QStringLiteral("lang-tips"));
    QVERIFY(click(QStringLiteral("tipsCancelButton")));
    QTRY_COMPARE(dialogSource(), QString());

    QVERIFY(openDialog("qrc:/login.qml", QStringLiteral("loginCard")));
    shoot(QStringLiteral("lang-sign-in"));
    QVERIFY(click(QStringLiteral("loginCloseButton")));
    QTRY_COMPARE(dialogSource(), QString());

    // The register dialog is recognised by its sign-in link. Clicking that link must switch the
    // loader to exactly qrc:/login.qml, which is then closed.
    QVERIFY(openDialog("qrc:/Register.qml", QStringLiteral("signInLink")));
    shoot(QStringLiteral("lang-register"));
    QVERIFY(click(QStringLiteral("signInLink")));
    QTRY_COMPARE(dialogSource(), QStringLiteral("qrc:/login.qml"));
    QVERIFY(click(QStringLiteral("loginCloseButton")));
    QTRY_COMPARE(dialogSource(), QString());

    // Leaves the window in English for the tests that follow.
    QVERIFY(chooseLanguage(false));
}

QTEST_MAIN(TestLiveSwitch)
#include "tst_liveswitch.moc"
