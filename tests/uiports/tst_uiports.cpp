/*
 * Drives the proxy-port screens of the QML window the way a user would, and checks both what the
 * window shows and what the controller (Contro) holds. One service, window and sign-in serve every
 * slot, and the slots share the port list: each one inherits the rows the previous one left, and
 * later ones empty the list themselves with deleteAllRows. The private helpers find rows and their
 * child items by object name, open combo popups and click entries picked by their model text, and
 * wait until the ListView's count and the controller's list agree. Signal spies are always created
 * before the click that triggers the signal, so a fast reply is never missed.
 */
#include "contro.h"
#include "enginebridge.h"
#include "localfiles.h"
#include "portconfigurations.h"
#include "uitestfixture.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

// The port flows of the window, driven as a user would: the port dialog, the rows and their actions,
// the check boxes and batch deletion. One signed-in session for the whole class; the stand-in engine
// starts with an empty list (its store lives under the isolated standard paths).
class TestUiPorts : public UiTestFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // A failed test leaves no dialog, page or language behind for the next one.
    void cleanup();

    // QtTest runs these slots in declaration order, and the row counts depend on it.
    // createWithDefaults leaves 1 row and createStickyThreePortsInChosenArea makes 2.
    // duplicateAndDeleteRows grows the list to 4 and shrinks it back to 2, and
    // rowCheckBoxesDriveTheHeaderBox brings it to 3. The batch delete leaves 1, and the
    // empty-selection test removes that last row.
    void addNewPortOpensCreateDialog();
    void createWithDefaults();
    void createStickyThreePortsInChosenArea();
    void editRowOpensFilledDialogAndSaves();
    void sessionTimeIsClamped_data();
    void sessionTimeIsClamped();
    void duplicateAndDeleteRows();
    void extractOpensLinkOfTheRow();
    void rowCheckBoxesDriveTheHeaderBox();
    void batchDeleteAfterConfirmation();
    void batchDeleteWithEmptySelectionReportsNoData();
    void examplesUseAPortOfTheList();
    void poolLabelsAndKeptPools_data();
    void poolLabelsAndKeptPools();
    void areasOutsideTheCatalogueAreRefused_data();
    void areasOutsideTheCatalogueAreRefused();
    void searchOffersWhatTheCheckAccepts_data();
    void searchOffersWhatTheCheckAccepts();
    void refusedCreateKeepsTheDialog_data();
    void refusedCreateKeepsTheDialog();
    void unsavedCreateKeepsTheDialog_data();
    void unsavedCreateKeepsTheDialog();
    void staleManualSaveAsksFirst_data();
    void staleManualSaveAsksFirst();
    void unopenedLinkIsCopied();
    void listDetails();
    void signOutWithTheServiceStopped();

private:
    QQuickItem *portList() const { return findItem(QStringLiteral("portList")); }
    // A missing list gives -1. That never equals a wanted count, so waitForRows keeps polling
    // instead of passing on a list that does not exist yet.
    int rowCount() const { return portList() ? portList()->property("count").toInt() : -1; }
    QObject *rowItem(int index) const;
    QString rowText(int index, const QString &name) const;
    bool clickInRow(int index, const QString &name);
    QString textOf(const QString &objectName) const;
    bool waitForRows(int count);
    bool openCreateDialog();
    bool chooseEntry(QQuickItem *combo, const std::function<bool(const QString &)> &match);
    bool chooseEntry(const QString &combo, const QString &text);
    bool createPortWithDefaults();
    // Screenshots for people to look at: taken once the toasts of earlier steps have faded.
    void screenshot(const QString &name);
    void setChinese(bool chinese);
    // Creates a port through the controller, as a script or another window would, and waits until it is listed.
    QObject *createBehindTheWindow(const QString &name, const QString &poolHost);
    int rowNamed(const QString &name) const;
    // The controller's port item at i: the list's rows follow it a moment later.
    QObject *portAt(int i) const { return contro()->getProxyServerInfo().value(i); }
    bool deleteAllRows();
    bool openManualPageWithText(QString *text);
};

// The delegate's "item" property holds the controller's port object. Tests therefore read
// qProxyName, qindex and the other properties straight from the object the row displays. Returns
// null when row(index) has no delegate.
QObject *TestUiPorts::rowItem(int index) const
{
    QQuickItem *r = row(index);
    return r ? r->property("item").value<QObject *>() : nullptr;
}

// A missing row or child yields a marker string naming both, e.g. "<no rowPort in row 1>". A
// failing QCOMPARE then prints what was absent instead of comparing against an empty string.
QString TestUiPorts::rowText(int index, const QString &name) const
{
    QQuickItem *item = childNamed(row(index), name);
    return item ? item->property("text").toString() : QStringLiteral("<no %1 in row %2>").arg(name).arg(index);
}

// Rows without a delegate are first scrolled into view with positionViewAtIndex (mode 4, Contain),
// then polled until row(index) exists. Only then is the named child clicked. Returns false if the
// row never appears or the click fails.
bool TestUiPorts::clickInRow(int index, const QString &name)
{
    if (!row(index)) {
        QMetaObject::invokeMethod(portList(), "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 4 /* Contain */));
        if (!waitFor([&] { return row(index) != nullptr; }))
            return false;
    }
    return click(childNamed(row(index), name));
}

// Same marker approach as rowText, for any object found by name. It lets text checks on toasts and
// dialog fields report a missing object by its name.
QString TestUiPorts::textOf(const QString &objectName) const
{
    const QObject *object = findObject(objectName);
    return object ? object->property("text").toString() : QStringLiteral("<no %1>").arg(objectName);
}

// Waiting on both counts means rowItem(i) and portAt(i) index lists of the same length afterwards.
// For example, after a second create, waitForRows(2) holds only once the view shows 2 rows and
// getProxyServerInfo() returns 2 items.
bool TestUiPorts::waitForRows(int count)
{
    return waitFor([&] { return rowCount() == count && contro()->getProxyServerInfo().size() == count; });
}

// The dialog is loaded through the window's dialog loader (dialogSource), so its card exists only
// after loading. Waiting until the card is shown keeps later findItem calls from finding nothing.
bool TestUiPorts::openCreateDialog()
{
    return click(QStringLiteral("addNewPort"))
        && waitFor([&] { return isShown(findItem(QStringLiteral("portDialogCard"))); });
}

// Opens the combo's popup and clicks the first entry of the popup list's string model that match
// accepts. Returns false for a missing combo, popup or list, for no matching entry, or for a
// delegate that never shows.
bool TestUiPorts::chooseEntry(QQuickItem *combo, const std::function<bool(const QString &)> &match)
{
    if (!combo)
        return false;
    auto *popup = combo->property("popup").value<QObject *>();
    if (!popup)
        return false;
    // A popup already opened by typing into the combo's field is left alone. Clicking the arrow
    // again could close it. When closed, the arrow is clicked 4 px from its right edge, at half
    // its height.
    if (!popup->property("opened").toBool()) {
        QQuickItem *arrow = childNamed(combo, QStringLiteral("comboArrow"));
        if (!click(arrow, QPointF(arrow->width() - 4, arrow->height() / 2)))
            return false;
    }
    auto *list = popup->property("contentItem").value<QQuickItem *>();
    if (!list || !waitFor([&] { return popup->property("opened").toBool(); }))
        return false;
    // Matching runs over the model strings, not the delegates, so entries outside the visible part
    // of the popup can still be found. For example, with model ["Random", "CA", "TX"] and a match
    // that rejects "Random", index becomes 1. The loop stops at the first hit.
    const QStringList entries = list->property("model").toStringList();
    int index = -1;
    for (int i = 0; i < entries.size() && index < 0; ++i) {
        if (match(entries.at(i)))
            index = i;
    }
    if (index < 0)
        return false;
    // The chosen entry may lie below the popup's visible part; Contain scrolls just far enough to
    // create and show its delegate.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 4 /* Contain */));
    QQuickItem *entry = nullptr;
    // itemAtIndex returns null until the delegate exists, so it is called again on every poll
    // rather than once. The entry must also be shown before it is clicked.
    if (!waitFor([&] {
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, index));
            return entry != nullptr && isShown(entry);
        }))
        return false;
    return click(entry);
}

// Exact-text overload, used for fixed entries such as "Sticky" in sessionTypeCombo.
bool TestUiPorts::chooseEntry(const QString &combo, const QString &text)
{
    return chooseEntry(findItem(combo), [&](const QString &entry) { return entry == text; });
}

// Success here has three parts: one more row in both the view and the controller, and a dialog
// unloaded to an empty source. Refused creates keep the dialog loaded instead (see
// refusedCreateKeepsTheDialog).
bool TestUiPorts::createPortWithDefaults()
{
    const int before = rowCount();
    return openCreateDialog() && click(QStringLiteral("portDialogAction")) && waitForRows(before + 1)
        && dialogSource().isEmpty();
}

void TestUiPorts::screenshot(const QString &name)
{
    waitForToastsToFade();
    saveScreenshot(name);
}

// Flips the window's languager flag and the controller's language (1 for Chinese, 0 otherwise)
// together. QML bindings and the messages the controller sends, such as refusals, then use the
// same language. cleanup reads languager to switch back to English.
void TestUiPorts::setChinese(bool chinese)
{
    setWindowProperty("languager", chinese);
    contro()->changeLanguage(chinese ? 1 : 0);
}

// Calls establishProxy directly with the given name and pool host and fixed remaining arguments,
// bypassing the dialog. Returns null if the first addtStatus reply is false, if the list does not
// grow by one, or if no port carries the name.
QObject *TestUiPorts::createBehindTheWindow(const QString &name, const QString &poolHost)
{
    QSignalSpy added(contro(), &Contro::addtStatus);
    const int before = contro()->getProxyServerInfo().size();
    contro()->establishProxy(name, QStringLiteral("oru"), QString(), QString(), QString(), 1, 0, poolHost, 1);
    // Only the first emission's first argument, the success flag, decides here.
    // refusedCreateKeepsTheDialog shows that the second argument carries the message.
    if (!waitFor([&] { return !added.isEmpty(); }) || !added.constFirst().at(0).toBool())
        return nullptr;
    if (!waitForRows(before + 1))
        return nullptr;
    // The new port is looked up by its name, so nothing is assumed about where the controller
    // places it in the list.
    const int at = rowNamed(name);
    return at < 0 ? nullptr : portAt(at);
}

// Linear search of the controller's list by qProxyName; returns the first match, or -1 if no port
// has that name. Duplicated ports get " (2)", " (3)" suffixes, so their names stay distinct in the
// tests below.
int TestUiPorts::rowNamed(const QString &name) const
{
    const QList<QObject *> items = contro()->getProxyServerInfo();
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i)->property("qProxyName").toString() == name)
            return i;
    }
    return -1;
}

// Always deletes row 0 and waits for the count to drop by one before the next click. The next
// click therefore hits a fresh first delegate. Stops and returns false at the first failed click
// or wait. An empty list returns true without clicking.
bool TestUiPorts::deleteAllRows()
{
    while (rowCount() > 0) {
        const int before = rowCount();
        if (!clickInRow(0, QStringLiteral("deletePort")) || !waitForRows(before - 1))
            return false;
    }
    return true;
}

// jsonDataReady carries the configurations as JSON text after the manual button is clicked. The
// wait is up to 15 s, then the edit tab is opened. Hands back the last emitted text and returns
// true only if the editor shows exactly that text, so callers edit the same text the controller
// sent.
bool TestUiPorts::openManualPageWithText(QString *text)
{
    QSignalSpy jsonReady(contro(), &Contro::jsonDataReady);
    if (!click(QStringLiteral("manualButton")) || !waitFor([&] { return !jsonReady.isEmpty(); }, 15000)
        || !click(QStringLiteral("modeTabEdit")))
        return false;
    *text = jsonReady.constLast().at(0).toString();
    // Comparing the editor with the emitted text catches an editor that still shows an older
    // page's content.
    return textOf(QStringLiteral("manualEditor")) == *text;
}

// Runs once before all slots. It waits up to 15 s for the controller's country list to hold more
// than one entry before signing in. The country search and area checks in later slots read that
// list.
void TestUiPorts::initTestCase()
{
    QVERIFY2(startService(), qPrintable(lastError()));
    QVERIFY2(loadWindow(), qPrintable(lastError()));
    QTRY_VERIFY_WITH_TIMEOUT(contro()->getCountryNameList().size() > 1, 15000);

    QVERIFY2(signInThroughCard(), qPrintable(lastError()));
    // Every later row count assumes the engine's store starts empty.
    QCOMPARE(rowCount(), 0);
}

// Runs after each test function, and after each data row of data-driven ones. It does not remove
// rows, so rows left by one slot carry into the next.
void TestUiPorts::cleanup()
{
    if (windowProperty("languager").toBool())
        setChinese(false);
    // Clearing the loader's source unloads any open dialog, whichever one it is, without going
    // through its close button.
    if (!dialogSource().isEmpty())
        findItem(QStringLiteral("dialogLoader"))->setProperty("source", QUrl());
    QMetaObject::invokeMethod(window(), "showListPage");
    setWindowProperty("personalCenterVisible", false);
}

// Stops the engine only while still signed in. signOutWithTheServiceStopped runs last and ends the
// session itself, with the engine already stopped. The wait for the engine comes before unloading
// the window.
void TestUiPorts::cleanupTestCase()
{
    if (contro()->getIsLogin()) {
        contro()->stopS5date();
        contro()->engineBridge()->waitUntilStopped();
    }
    unloadWindow();
}

// Expects a create dialog rather than an edit: modifyConfiguration is false, the port number text
// is hidden and the proxy count field shows 1. The edit path in editRowOpensFilledDialogAndSaves
// expects the opposite.
void TestUiPorts::addNewPortOpensCreateDialog()
{
    QVERIFY(openCreateDialog());
    QCOMPARE(dialogSource(), QStringLiteral("qrc:/addnewport.qml"));
    QCOMPARE(windowProperty("modifyConfiguration").toBool(), false);
    QVERIFY(!isShown(findItem(QStringLiteral("portNumberText"))));
    QVERIFY(isShown(findItem(QStringLiteral("proxyNumberField"))));
    QCOMPARE(textOf(QStringLiteral("proxyNumberField")), QStringLiteral("1"));
    // Rotating by default: no session time row, the short card.
    QVERIFY(!isShown(findItem(QStringLiteral("sessionTimeRow"))));
    // The card's height is compared exactly: 393 for rotating, then 430 once the sticky session
    // row appears, 37 more.
    QCOMPARE(findItem(QStringLiteral("portDialogCard"))->height(), 393.0);
    screenshot(QStringLiteral("port-create-dialog"));

    // Sticky shows the session time row at 5 minutes and the taller card.
    QVERIFY(chooseEntry(QStringLiteral("sessionTypeCombo"), QStringLiteral("Sticky")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("sessionTimeRow"))));
    QCOMPARE(textOf(QStringLiteral("sessionTimeField")), QStringLiteral("5"));
    QCOMPARE(findItem(QStringLiteral("portDialogCard"))->height(), 430.0);

    QVERIFY(click(QStringLiteral("portDialogClose")));
    QTRY_COMPARE(dialogSource(), QString());
    // Closing the dialog creates nothing, and createWithDefaults relies on the list still being
    // empty.
    QCOMPARE(rowCount(), 0);
}

// Leaves the first row. The defaults are type "oru", shown as "Residential Proxies", session type
// 1, shown as "Rotating", multiply 1 and region "Random".
void TestUiPorts::createWithDefaults()
{
    QVERIFY(createPortWithDefaults());
    QObject *item = rowItem(0);
    QVERIFY(item);
    QCOMPARE(item->property("qproxytype").toString(), QStringLiteral("oru"));
    QCOMPARE(item->property("qsessiontype").toInt(), 1);
    QCOMPARE(item->property("qmultiply").toInt(), 1);
    QCOMPARE(item->property("qregion").toString(), QStringLiteral("Random"));
    // With one port the port column shows the single qProxyport number, unlike the "first~last"
    // range of multi-port rows.
    QCOMPARE(rowText(0, QStringLiteral("rowPort")), QString::number(item->property("qProxyport").toInt()));
    QCOMPARE(rowText(0, QStringLiteral("rowSessionType")), QStringLiteral("Rotating"));
    QCOMPARE(rowText(0, QStringLiteral("rowProxyType")), QStringLiteral("Residential Proxies"));
    // switchIp stays hidden on this rotating row. The sticky row of the next slot shows it.
    QVERIFY(!isShown(childNamed(row(0), QStringLiteral("switchIp"))));
}

// Adds the second row, which later slots edit, duplicate and extract from.
void TestUiPorts::createStickyThreePortsInChosenArea()
{
    QVERIFY(openCreateDialog());
    QVERIFY(typeInto(QStringLiteral("proxyNameField"), QStringLiteral("sticky-three")));

    // Typing searches the countries; choosing one puts its code in the field and loads its states.
    QQuickItem *countryCombo = findItem(QStringLiteral("countryCombo"));
    // Typing "us" into the country field opens the popup with matching entries. The entry starting
    // with "[US]" is then chosen, and the combo's currentText becomes the bare code "US".
    QVERIFY(typeInto(childNamed(countryCombo, QStringLiteral("comboField")), QStringLiteral("us")));
    QVERIFY(countryCombo->property("popup").value<QObject *>()->property("opened").toBool());
    screenshot(QStringLiteral("port-country-search"));
    // The spy is set before choosing the country, because the choice triggers the states request
    // that getCityListStatus answers. The test then waits for the busy overlay to clear and checks
    // that the dialog is still loaded.
    QSignalSpy states(contro(), &Contro::getCityListStatus);
    QVERIFY(chooseEntry(countryCombo, [](const QString &e) { return e.startsWith(QLatin1String("[US]")); }));
    QCOMPARE(countryCombo->property("currentText").toString(), QStringLiteral("US"));
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty(), 15000);
    QTRY_COMPARE(busySource(), QString());
    QCOMPARE(dialogSource(), QStringLiteral("qrc:/addnewport.qml"));

    // State and city each take the first entry other than "Random", recorded here so the row's
    // region text can be compared with them later.
    QString state;
    QVERIFY(chooseEntry(findItem(QStringLiteral("stateCombo")), [&](const QString &e) {
        if (e == QLatin1String("Random"))
            return false;
        state = e;
        return true;
    }));
    QString city;
    QVERIFY(chooseEntry(findItem(QStringLiteral("cityCombo")), [&](const QString &e) {
        if (e == QLatin1String("Random"))
            return false;
        city = e;
        return true;
    }));
    QCOMPARE(findItem(QStringLiteral("stateCombo"))->property("currentText").toString(), state);
    QCOMPARE(findItem(QStringLiteral("cityCombo"))->property("currentText").toString(), city);

    QVERIFY(chooseEntry(QStringLiteral("sessionTypeCombo"), QStringLiteral("Sticky")));
    // Three sticky ports give qsessiontype 2 and the default session time 5. The port column shows
    // a range: qProxyport 20000, for example, would show "20000~20002".
    QVERIFY(typeInto(QStringLiteral("proxyNumberField"), QStringLiteral("3")));
    QVERIFY(click(QStringLiteral("portDialogAction")));
    QVERIFY(waitForRows(2));
    QCOMPARE(dialogSource(), QString());

    QObject *item = rowItem(1);
    QVERIFY(item);
    QCOMPARE(item->property("qProxyName").toString(), QStringLiteral("sticky-three"));
    QCOMPARE(item->property("qsessiontype").toInt(), 2);
    QCOMPARE(item->property("qsessionTime").toInt(), 5);
    const int first = item->property("qProxyport").toInt();
    QCOMPARE(rowText(1, QStringLiteral("rowPort")), QStringLiteral("%1~%2").arg(first).arg(first + 2));
    // The region text joins code, state and city with dashes. The flag image path uses the
    // lower-case country code.
    QCOMPARE(rowText(1, QStringLiteral("rowRegion")), QStringLiteral("US-%1-%2").arg(state, city));
    QCOMPARE(rowText(1, QStringLiteral("rowSessionType")), QStringLiteral("Sticky"));
    QVERIFY(childNamed(row(1), QStringLiteral("rowFlag"))
                ->property("source")
                .toUrl()
                .toString()
                .endsWith(QLatin1String("/country_image/us.png")));
    QVERIFY(isShown(childNamed(row(1), QStringLiteral("switchIp"))));

    // switchIp exists only on the sticky row. Clicking it must emit changeStatus within 10 s and
    // show the success toast.
    QSignalSpy switched(contro(), &Contro::changeStatus);
    QVERIFY(clickInRow(1, QStringLiteral("switchIp")));
    QTRY_VERIFY_WITH_TIMEOUT(!switched.isEmpty(), 10000);
    QTRY_COMPARE(textOf(QStringLiteral("statusToastText")), QStringLiteral("Switch IP Success!"));
    screenshot(QStringLiteral("port-list"));
}

// Reads row 1's port, state and qindex before editing, to compare with the dialog and with the
// saved row.
void TestUiPorts::editRowOpensFilledDialogAndSaves()
{
    QObject *item = rowItem(1);
    QVERIFY(item);
    const int first = item->property("qProxyport").toInt();
    const QString state = item->property("qstate").toString();
    const int index = item->property("qindex").toInt();

    // The wait allows up to 15 s, because the stored country's states must arrive before the card
    // shows.
    QVERIFY(clickInRow(1, QStringLiteral("editPort")));
    // The stored country's states arrive before the dialog opens.
    QTRY_VERIFY_WITH_TIMEOUT(isShown(findItem(QStringLiteral("portDialogCard"))), 15000);
    QCOMPARE(windowProperty("modifyConfiguration").toBool(), true);
    // portDraft is the window's edit draft, and its index must equal the row's qindex. The port
    // number text shows the range, and the count field is hidden in edit mode.
    QObject *draft = windowProperty("portDraft").value<QObject *>();
    QVERIFY(draft);
    QCOMPARE(draft->property("index").toInt(), index);
    QCOMPARE(textOf(QStringLiteral("portNumberText")), QStringLiteral("%1~%2").arg(first).arg(first + 2));
    QQuickItem *stateCombo = findItem(QStringLiteral("stateCombo"));
    // Stored values appear as placeholderText while currentText stays empty. The stored state must
    // still be in the loaded model, so it remains selectable.
    QCOMPARE(stateCombo->property("placeholderText").toString(), state);
    QCOMPARE(stateCombo->property("currentText").toString(), QString());
    QVERIFY(stateCombo->property("model").toStringList().contains(state));
    QCOMPARE(findItem(QStringLiteral("countryCombo"))->property("placeholderText").toString(), QStringLiteral("US"));
    QCOMPARE(
        findItem(QStringLiteral("sessionTypeCombo"))->property("placeholderText").toString(), QStringLiteral("Sticky"));
    QVERIFY(isShown(findItem(QStringLiteral("sessionTimeRow"))));
    QVERIFY(!isShown(findItem(QStringLiteral("proxyNumberField"))));
    QCOMPARE(textOf(QStringLiteral("portDialogActionText")), QStringLiteral("Save Changes"));
    screenshot(QStringLiteral("port-edit-dialog"));

    // Renames the port and sets the session time to 12. Success shows the "Alter Success!" toast
    // (up to 10 s) and unloads the dialog.
    QVERIFY(typeInto(QStringLiteral("proxyNameField"), QStringLiteral("renamed")));
    QVERIFY(typeInto(QStringLiteral("sessionTimeField"), QStringLiteral("12")));
    QVERIFY(click(QStringLiteral("portDialogAction")));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(QStringLiteral("statusToastText")), QStringLiteral("Alter Success!"), 10000);
    QCOMPARE(dialogSource(), QString());
    // Waits until the row shows the new name, then checks that state, multiply 3 and the first
    // port are unchanged.
    QTRY_VERIFY(rowItem(1) && rowItem(1)->property("qProxyName").toString() == QLatin1String("renamed"));
    // Unchanged values travel as they were stored.
    QObject *changed = rowItem(1);
    QCOMPARE(changed->property("qsessionTime").toInt(), 12);
    QCOMPARE(changed->property("qstate").toString(), state);
    QCOMPARE(changed->property("qmultiply").toInt(), 3);
    QCOMPARE(changed->property("qProxyport").toInt(), first);
}

// The button column holds the control clicked after typing. Empty means the proxy count field is
// clicked instead, which only moves the focus away. Shown values stay within 1 to 30.
void TestUiPorts::sessionTimeIsClamped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("shown");
    // Typed values are clamped on focus loss: 45 shows 30 and 0 shows 1.
    QTest::newRow("45 on focus loss") << "45" << QString() << "30";
    QTest::newRow("0 on focus loss") << "0" << QString() << "1";
    QTest::newRow("1 then minus") << "1"
                                  << "sessionTimeMinus"
                                  << "1";
    QTest::newRow("30 then plus") << "30"
                                  << "sessionTimePlus"
                                  << "30";
    // Minus at 1 stays at 1 and plus at 30 stays at 30. 45 then minus shows 29, so the typed 45 is
    // clamped to 30 before the step. 7 then plus shows 8.
    QTest::newRow("45 then minus") << "45"
                                   << "sessionTimeMinus"
                                   << "29";
    QTest::newRow("7 then plus") << "7"
                                 << "sessionTimePlus"
                                 << "8";
}

// Each data row opens a fresh dialog and switches to Sticky, so the session time field exists.
void TestUiPorts::sessionTimeIsClamped()
{
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(QString, shown);

    QVERIFY(openCreateDialog());
    QVERIFY(chooseEntry(QStringLiteral("sessionTypeCombo"), QStringLiteral("Sticky")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("sessionTimeField"))));
    QVERIFY(typeInto(QStringLiteral("sessionTimeField"), typed));
    // An empty button leads to clicking another field, which only moves the focus away.
    if (button.isEmpty())
        QVERIFY(click(QStringLiteral("proxyNumberField")));
    else
        QVERIFY(click(button));
    QCOMPARE(textOf(QStringLiteral("sessionTimeField")), shown);
    // The field text and the dialog's currentValue must agree, so the value the dialog would send
    // is the clamped one.
    QCOMPARE(findItem(QStringLiteral("portDialog"))->property("currentValue").toString(), shown);

    QVERIFY(click(QStringLiteral("portDialogClose")));
    QTRY_COMPARE(dialogSource(), QString());
}

// Starts from the two rows left by earlier slots and ends with two again. The original's pool
// (qregionData) and name are kept for comparison.
void TestUiPorts::duplicateAndDeleteRows()
{
    QCOMPARE(rowCount(), 2);
    QObject *original = rowItem(1);
    const QString pool = original->property("qregionData").toString();

    const QString name = original->property("qProxyName").toString();

    // The copy is added as row 2. It has the same settings listed below and the same pool, but a
    // new qindex and its own name.
    QVERIFY(clickInRow(1, QStringLiteral("duplicatePort")));
    QVERIFY(waitForRows(3));
    QObject *copy = rowItem(2);
    QVERIFY(copy);
    for (const char *property :
        {"qproxytype", "qcountry", "qstate", "qcity", "qsessiontype", "qsessionTime", "qmultiply"})
        QCOMPARE(copy->property(property), rowItem(1)->property(property));
    // The copy keeps the original's pool, and is told apart by its name.
    QCOMPARE(copy->property("qregionData").toString(), pool);
    QVERIFY(copy->property("qindex").toInt() != rowItem(1)->property("qindex").toInt());
    QCOMPARE(copy->property("qProxyName").toString(), name + QStringLiteral(" (2)"));
    QCOMPARE(rowText(2, QStringLiteral("rowName")), name + QStringLiteral(" (2)"));
    // A copy of the copy counts on.
    QVERIFY(clickInRow(2, QStringLiteral("duplicatePort")));
    QVERIFY(waitForRows(4));
    QCOMPARE(rowItem(3)->property("qProxyName").toString(), name + QStringLiteral(" (3)"));
    QCOMPARE(rowItem(1)->property("qProxyName").toString(), name);

    // Deleting asks nothing.
    for (int row : {3, 2}) {
        // Deletes row 3, then row 2, from the end. Each wait expects the count to equal the
        // deleted row's index: deleting row 3 of 4 leaves 3. No remaining row may still carry the
        // deleted qindex.
        const int deleted = rowItem(row)->property("qindex").toInt();
        QVERIFY(clickInRow(row, QStringLiteral("deletePort")));
        QVERIFY(!isShown(findItem(QStringLiteral("batchConfirm"))));
        QVERIFY(waitForRows(row));
        for (int i = 0; i < rowCount(); ++i)
            QVERIFY(rowItem(i)->property("qindex").toInt() != deleted);
    }
}

void TestUiPorts::extractOpensLinkOfTheRow()
{
    const int index = rowItem(1)->property("qindex").toInt();
    QVERIFY(clickInRow(1, QStringLiteral("extractLink")));
    QTRY_COMPARE(dialogSource(), QStringLiteral("qrc:/extractLink.qml"));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("extractLinkField"))));
    QCOMPARE(textOf(QStringLiteral("extractLinkField")),
        QStringLiteral("http://127.0.0.1:%1/extract?index=%2").arg(contro()->getportNumber()).arg(index));
    QVERIFY(click(QStringLiteral("extractCloseButton")));
    QTRY_COMPARE(dialogSource(), QString());
}

// Adds a third row.
void TestUiPorts::rowCheckBoxesDriveTheHeaderBox()
{
    QVERIFY(createPortWithDefaults());
    QCOMPARE(rowCount(), 3);
    QQuickItem *page = findItem(QStringLiteral("proxyListPage"));
    QQuickItem *batch = findItem(QStringLiteral("batchDelete"));

    // Checking all three one by one turns the header box on.
    for (int i = 0; i < 3; ++i) {
        // "Batch delete" shows from the first checked row on, but allSelected turns true only when
        // all three are checked (i == 2). The controller's selection in portConfigurations follows
        // the boxes.
        QVERIFY(clickInRow(i, QStringLiteral("rowCheck")));
        QVERIFY(isShown(batch));
        QCOMPARE(page->property("allSelected").toBool(), i == 2);
        QVERIFY(rowItem(i)->property("qcheckButton").toBool());
    }
    QCOMPARE(contro()->portConfigurations()->selection().size(), 3);

    // Unchecking one turns it off and keeps "Batch delete"; unchecking the last hides it.
    QVERIFY(clickInRow(1, QStringLiteral("rowCheck")));
    // After unchecking row 1, rows 0 and 2 are still checked, so "Batch delete" stays visible.
    QCOMPARE(page->property("allSelected").toBool(), false);
    QVERIFY(isShown(batch));
    QVERIFY(clickInRow(0, QStringLiteral("rowCheck")));
    QVERIFY(clickInRow(2, QStringLiteral("rowCheck")));
    QVERIFY(!isShown(batch));
    QCOMPARE(contro()->portConfigurations()->selection().size(), 0);

    // The header box checks and unchecks every row.
    QVERIFY(click(QStringLiteral("selectAll")));
    // One click on selectAll checks all three rows and fills the controller's selection; a second
    // click clears both.
    QCOMPARE(page->property("allSelected").toBool(), true);
    QCOMPARE(contro()->portConfigurations()->selection().size(), 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY(rowItem(i)->property("qcheckButton").toBool());
    QVERIFY(click(QStringLiteral("selectAll")));
    QVERIFY(!isShown(batch));
    QCOMPARE(contro()->portConfigurations()->selection().size(), 0);
    for (int i = 0; i < 3; ++i)
        QVERIFY(!rowItem(i)->property("qcheckButton").toBool());
}

// Checks rows 0 and 2 and remembers row 1's qindex, which must be the only port left.
void TestUiPorts::batchDeleteAfterConfirmation()
{
    QCOMPARE(rowCount(), 3);
    const int kept = rowItem(1)->property("qindex").toInt();
    QVERIFY(clickInRow(0, QStringLiteral("rowCheck")));
    QVERIFY(clickInRow(2, QStringLiteral("rowCheck")));
    QVERIFY(click(QStringLiteral("batchDelete")));
    QVERIFY(isShown(findItem(QStringLiteral("batchConfirm"))));
    screenshot(QStringLiteral("port-batch-confirm"));

    // "Cancel" only closes the card.
    QVERIFY(click(QStringLiteral("batchCancel")));
    // After Cancel the two rows stay checked, so the next "Batch delete" click reopens the card
    // without checking them again.
    QVERIFY(!isShown(findItem(QStringLiteral("batchConfirm"))));
    QCOMPARE(rowCount(), 3);

    QVERIFY(click(QStringLiteral("batchDelete")));
    QVERIFY(click(QStringLiteral("batchSure")));
    // Confirming removes both checked ports and leaves the survivor unchecked, with the card and
    // the "Batch delete" button hidden.
    QVERIFY(waitForRows(1));
    QCOMPARE(rowItem(0)->property("qindex").toInt(), kept);
    QVERIFY(!isShown(findItem(QStringLiteral("batchConfirm"))));
    QVERIFY(!isShown(findItem(QStringLiteral("batchDelete"))));
    QVERIFY(!rowItem(0)->property("qcheckButton").toBool());
}

// Leaves the list empty.
void TestUiPorts::batchDeleteWithEmptySelectionReportsNoData()
{
    // Empty the list first, then the header box selects nothing.
    QVERIFY(clickInRow(0, QStringLiteral("deletePort")));
    // With no rows, selectAll still shows "Batch delete". Confirming then reports "no data!" and
    // resets the card, the button and allSelected.
    QVERIFY(waitForRows(0));
    QVERIFY(click(QStringLiteral("selectAll")));
    QVERIFY(isShown(findItem(QStringLiteral("batchDelete"))));
    QVERIFY(click(QStringLiteral("batchDelete")));
    QVERIFY(click(QStringLiteral("batchSure")));
    QTRY_COMPARE(textOf(QStringLiteral("statusToastText")), QStringLiteral("no data!"));
    QVERIFY(!isShown(findItem(QStringLiteral("batchConfirm"))));
    QVERIFY(!isShown(findItem(QStringLiteral("batchDelete"))));
    QCOMPARE(findItem(QStringLiteral("proxyListPage"))->property("allSelected").toBool(), false);
}

void TestUiPorts::examplesUseAPortOfTheList()
{
    // Without ports the examples keep their default endpoint.
    QCOMPARE(rowCount(), 0);
    // 12023 is the endpoint the example code shows while the list is empty. The port picker is
    // hidden then.
    QVERIFY(click(QStringLiteral("examplesButton")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("exampleCodeText"))));
    QVERIFY(textOf(QStringLiteral("exampleCodeText")).contains(QLatin1String("127.0.0.1:12023")));
    QVERIFY(!isShown(findItem(QStringLiteral("examplesPortPicker"))));
    QVERIFY(click(QStringLiteral("examplesBack")));

    // With ports they name the first one, or the one picked on the page, in every language tab.
    QVERIFY(createPortWithDefaults());
    // Two ports are created; the examples name the first port until the picker selects the entry
    // starting with the second one's number.
    QVERIFY(createPortWithDefaults());
    const int first = portAt(0)->property("qProxyport").toInt();
    const int second = portAt(1)->property("qProxyport").toInt();
    QVERIFY(click(QStringLiteral("examplesButton")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("examplesPortPicker"))));
    QString code = textOf(QStringLiteral("exampleCodeText"));
    QVERIFY2(code.contains(QStringLiteral("127.0.0.1:%1").arg(first)), qPrintable(code));
    QVERIFY(!code.contains(QLatin1String("12023")));
    QVERIFY(chooseEntry(findItem(QStringLiteral("examplesPortCombo")),
        [&](const QString &entry) { return entry.startsWith(QString::number(second)); }));
    QTRY_VERIFY(textOf(QStringLiteral("exampleCodeText")).contains(QStringLiteral("127.0.0.1:%1").arg(second)));
    QVERIFY(click(QStringLiteral("exampleTab_Java")));
    // The rich text as the user reads and copies it.
    QQuickItem *codeText = findItem(QStringLiteral("exampleCodeText"));
    // getText(0, length) returns the plain text the user sees and copies, not the rich-text
    // markup. The Java example writes host and port as separate arguments.
    QVERIFY(QMetaObject::invokeMethod(codeText, "getText", Q_RETURN_ARG(QString, code), Q_ARG(int, 0),
        Q_ARG(int, codeText->property("length").toInt())));
    QVERIFY2(code.contains(QStringLiteral("\"127.0.0.1\", %1").arg(second)), qPrintable(code));
    screenshot(QStringLiteral("examples-port-picked"));
    // The language switch here only feeds the screenshot and is undone at once.
    setChinese(true);
    screenshot(QStringLiteral("examples-port-picked-chinese"));
    setChinese(false);
    QVERIFY(click(QStringLiteral("exampleTab_Shell")));

    // A picked port that goes away gives way to the first again.
    QVERIFY(click(QStringLiteral("examplesBack")));
    // Deleting row 1 removes the picked port. The examples reopened afterwards must name the first
    // port again. The slot ends with an empty list.
    QVERIFY(clickInRow(1, QStringLiteral("deletePort")));
    QVERIFY(waitForRows(1));
    QVERIFY(click(QStringLiteral("examplesButton")));
    QTRY_VERIFY(textOf(QStringLiteral("exampleCodeText")).contains(QStringLiteral("127.0.0.1:%1").arg(first)));
    QVERIFY(click(QStringLiteral("examplesBack")));
    QVERIFY(deleteAllRows());
}

void TestUiPorts::poolLabelsAndKeptPools_data()
{
    QTest::addColumn<QString>("poolHost");
    QTest::addColumn<QString>("label");
    // The sign-in's four hosts are addresses: only the sign-in says which region each serves.
    QTest::newRow("common host") << "127.0.7.1"
                                 << "Common";
    // The four 127.0.7.x addresses come from the sign-in, which gives each one its label: Common,
    // EU, AS or NA.
    QTest::newRow("Europe host") << "127.0.7.2"
                                 << "EU";
    QTest::newRow("Asia host") << "127.0.7.3"
                               << "AS";
    QTest::newRow("North America host") << "127.0.7.4"
                                        << "NA";
    // Names that match none of them keep the prefix rule.
    QTest::newRow("eu name") << "eu.pool.example"
                             << "EU";
    // Names that match none of the sign-in's hosts are labelled by their prefix: "eu." gives EU,
    // "na-" gives NA, anything else Common.
    QTest::newRow("na name") << "na-east.pool.example"
                             << "NA";
    QTest::newRow("foreign name") << "pool.elsewhere.example"
                                  << "Common";
}

// Each data row starts from an empty list and ends with deleteAllRows. The port name comes from
// the data tag, e.g. "pool-Europe host", so each row's names differ. The pool host is stored
// unchanged as qregionData.
void TestUiPorts::poolLabelsAndKeptPools()
{
    QFETCH(QString, poolHost);
    QFETCH(QString, label);

    const QString name = QStringLiteral("pool-") + QTest::currentDataTag();
    QObject *item = createBehindTheWindow(name, poolHost);
    QVERIFY(item);
    QCOMPARE(item->property("qregionData").toString(), poolHost);
    const int at = rowNamed(name);

    // The dialog shows the label, and saving an unrelated change keeps the pool.
    QVERIFY(clickInRow(at, QStringLiteral("editPort")));
    // The dialog shows only the label as the region's placeholder. Renaming the port must leave
    // qregionData as the original host.
    QTRY_VERIFY(isShown(findItem(QStringLiteral("portDialogCard"))));
    QCOMPARE(findItem(QStringLiteral("regionCombo"))->property("placeholderText").toString(), label);
    QVERIFY(typeInto(QStringLiteral("proxyNameField"), name + QStringLiteral("-renamed")));
    QVERIFY(click(QStringLiteral("portDialogAction")));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(QStringLiteral("statusToastText")), QStringLiteral("Alter Success!"), 10000);
    QTRY_VERIFY(rowNamed(name + QStringLiteral("-renamed")) >= 0);
    QObject *edited = portAt(rowNamed(name + QStringLiteral("-renamed")));
    QCOMPARE(edited->property("qregionData").toString(), poolHost);

    // A duplicate keeps it too.
    QVERIFY(clickInRow(rowNamed(name + QStringLiteral("-renamed")), QStringLiteral("duplicatePort")));
    // Duplicating the renamed port gives two rows, and both keep the host.
    QVERIFY(waitForRows(2));
    for (int i = 0; i < 2; ++i)
        QCOMPARE(portAt(i)->property("qregionData").toString(), poolHost);

    // The manual editor labels the records the same way, and its save keeps the pools.
    QString text;
    QVERIFY(openManualPageWithText(&text));
    // The manual page's JSON holds a "proxies" array, and each record's "region" is the label.
    const QJsonArray records = QJsonDocument::fromJson(text.toUtf8()).object().value("proxies").toArray();
    QCOMPARE(records.size(), 2);
    QString edit = text;
    // Each name is replaced together with its quotes, so "x-renamed" cannot also match inside
    // "x-renamed (2)". Both records become "by-hand".
    for (const QJsonValue &record : records) {
        QCOMPARE(record.toObject().value("region").toString(), label);
        edit.replace(
            QStringLiteral("\"%1\"").arg(record.toObject().value("name").toString()), QStringLiteral("\"by-hand\""));
    }
    QVERIFY(findItem(QStringLiteral("manualEditor"))->setProperty("text", edit));
    QVERIFY(click(QStringLiteral("manualSave")));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(QStringLiteral("statusToastText")), QStringLiteral("Alter Success!"), 10000);
    // Waits until both rows exist and the first is named "by-hand". Both pools must still hold the
    // original host.
    QTRY_VERIFY(
        rowCount() == 2 && portAt(0) && portAt(0)->property("qProxyName").toString() == QLatin1String("by-hand"));
    for (int i = 0; i < 2; ++i)
        QCOMPARE(portAt(i)->property("qregionData").toString(), poolHost);
    QVERIFY(deleteAllRows());
}

// An empty refusal means the save is accepted, and sentCountry is then the expected qcountry.
// chooseUs picks US from the search instead of typing a country.
void TestUiPorts::areasOutsideTheCatalogueAreRefused_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<bool>("chooseUs");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("sentCountry");

    QTest::newRow("unknown country") << "Atlantis" << false << ""
                                     << ""
                                     << "Unknown country: \"Atlantis\""
                                     << "";
    QTest::newRow("state without country") << "" << false << "California"
                                           << ""
                                           << "Choose a country before a state or city"
                                           << "";
    QTest::newRow("unknown state") << "" << true << "Atlantis"
                                   << ""
                                   << "US has no state \"Atlantis\""
                                   << "";
    QTest::newRow("city of no state") << "" << true << ""
                                      << "Atlantis"
                                      << "US has no city \"Atlantis\""
                                      << "";
    QTest::newRow("city of another state") << "" << true << "California"
                                           << "Houston"
                                           << "California has no city \"Houston\""
                                           << "";
    // A typed code or English name in any case stands for its country; "Random" for any.
    QTest::newRow("typed code") << "de" << false << ""
                                << ""
                                << ""
                                << "DE";
    // A typed English name or code in any case is saved as the code "DE". A typed "Random" saves
    // an empty country.
    QTest::newRow("typed name") << "germany" << false << ""
                                << ""
                                << ""
                                << "DE";
    QTest::newRow("typed Random") << "Random" << false << ""
                                  << ""
                                  << ""
                                  << "";
    // "california" and "los angeles", typed in lower case after choosing US, are saved in the
    // catalogue's spelling.
    QTest::newRow("chosen state and city") << "" << true << "california"
                                           << "los angeles"
                                           << ""
                                           << "US";
}

// Builds the dialog state from the data row, clicks save and checks either the refusal in the card
// or the saved row.
void TestUiPorts::areasOutsideTheCatalogueAreRefused()
{
    QFETCH(QString, country);
    QFETCH(bool, chooseUs);
    QFETCH(QString, state);
    QFETCH(QString, city);
    QFETCH(QString, refusal);
    QFETCH(QString, sentCountry);

    QVERIFY(openCreateDialog());
    QQuickItem *countryCombo = findItem(QStringLiteral("countryCombo"));
    if (chooseUs) {
        QSignalSpy states(contro(), &Contro::getCityListStatus);
        QVERIFY(typeInto(childNamed(countryCombo, QStringLiteral("comboField")), QStringLiteral("us")));
        QVERIFY(chooseEntry(countryCombo, [](const QString &e) { return e.startsWith(QLatin1String("[US]")); }));
        QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty(), 15000);
        QTRY_COMPARE(busySource(), QString());
    } else if (!country.isEmpty()) {
        QVERIFY(typeInto(childNamed(countryCombo, QStringLiteral("comboField")), country));
    }
    if (!state.isEmpty())
        QVERIFY(typeInto(childNamed(findItem(QStringLiteral("stateCombo")), QStringLiteral("comboField")), state));
    if (!city.isEmpty())
        QVERIFY(typeInto(childNamed(findItem(QStringLiteral("cityCombo")), QStringLiteral("comboField")), city));

    QSignalSpy added(contro(), &Contro::addtStatus);
    const int before = rowCount();
    QVERIFY(click(QStringLiteral("portDialogAction")));
    if (!refusal.isEmpty()) {
        // Refused in the dialog: nothing was sent, everything typed is still there.
        QTRY_VERIFY(isShown(findItem(QStringLiteral("portDialogError"))));
        // The refusal is checked with contains, so the card may carry more text around it. No
        // addtStatus may be emitted, the list must be unchanged and a typed state must still be in
        // its field.
        QVERIFY2(textOf(QStringLiteral("portDialogError")).contains(refusal),
            qPrintable(textOf(QStringLiteral("portDialogError"))));
        QCOMPARE(dialogSource(), QStringLiteral("qrc:/addnewport.qml"));
        QVERIFY(added.isEmpty());
        QCOMPARE(rowCount(), before);
        if (!state.isEmpty())
            QCOMPARE(findItem(QStringLiteral("stateCombo"))->property("currentText").toString(), state);
        // Only the unknown-country row repeats the save in Chinese. The refusal must still name
        // "Atlantis" but no longer start with the English "Unknown".
        if (QTest::currentDataTag() == QLatin1String("unknown country")) {
            screenshot(QStringLiteral("port-dialog-unknown-country"));
            setChinese(true);
            QVERIFY(click(QStringLiteral("portDialogAction")));
            QTRY_VERIFY(textOf(QStringLiteral("portDialogError")).contains(QStringLiteral("Atlantis")));
            QVERIFY(!textOf(QStringLiteral("portDialogError")).startsWith(QLatin1String("Unknown")));
            screenshot(QStringLiteral("port-dialog-unknown-country-chinese"));
            setChinese(false);
        }
        QVERIFY(click(QStringLiteral("portDialogClose")));
        QTRY_COMPARE(dialogSource(), QString());
        return;
    }
    // Accepted rows are read at index before, the position the new port is expected at, and the
    // list is emptied again.
    QVERIFY(waitForRows(before + 1));
    QCOMPARE(dialogSource(), QString());
    QObject *item = portAt(before);
    QCOMPARE(item->property("qcountry").toString(), sentCountry);
    if (!state.isEmpty()) {
        QCOMPARE(item->property("qstate").toString(), QStringLiteral("California"));
        QCOMPARE(item->property("qcity").toString(), QStringLiteral("Los Angeles"));
    }
    QVERIFY(deleteAllRows());
}

void TestUiPorts::searchOffersWhatTheCheckAccepts_data()
{
    QTest::addColumn<QString>("typed");
    // The entry chosen from what the typing offered; empty: the typed text itself is saved.
    QTest::addColumn<QString>("chosen");
    // offeredState is the single entry the state search must offer. It is also the qstate the
    // saved port must carry.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("offeredState");
    QTest::addColumn<QString>("sentCountry");

    QTest::newRow("part of an English name, chosen") << "united"
                                                     << "[US] United States"
                                                     << ""
                                                     << ""
                                                     << "US";
    QTest::newRow("English name, typed") << "germany"
                                         << ""
                                         << ""
                                         << ""
                                         << "DE";
    // A Chinese name typed into the country field is expected to be saved as "DE".
    QTest::newRow("Chinese name, typed") << QString::fromUtf8("德國") << ""
                                         << ""
                                         << ""
                                         << "DE";
    // Typing "tokyo" after choosing Japan must offer exactly one entry, written with its marks.
    QTest::newRow("state without its marks") << "japan"
                                             << "[JP] Japan"
                                             << "tokyo" << QString::fromUtf8("Tōkyō") << "JP";
}

// What the fields offer as the user types, the check on saving accepts: codes, English and Chinese names, and names
// typed without their marks.
void TestUiPorts::searchOffersWhatTheCheckAccepts()
{
    // Reads one way of typing a country, and maybe a state, and checks both what the search offers
    // and what is saved.
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QFETCH(QString, state);
    QFETCH(QString, offeredState);
    QFETCH(QString, sentCountry);

    // The Chinese name is typed in the Chinese interface, whose list shows the Chinese names too.
    const bool chineseUi = QTest::currentDataTag() == QLatin1String("Chinese name, typed");
    // Only the Chinese-name row switches the interface before the dialog opens. It switches back
    // before choosing or saving.
    if (chineseUi)
        setChinese(true);
    QVERIFY(openCreateDialog());
    QQuickItem *countryCombo = findItem(QStringLiteral("countryCombo"));
    auto *countryPopup = countryCombo->property("popup").value<QObject *>();
    QVERIFY(typeInto(childNamed(countryCombo, QStringLiteral("comboField")), typed));
    QTRY_VERIFY(countryPopup->property("opened").toBool());
    const QStringList offered
        = countryPopup->property("contentItem").value<QQuickItem *>()->property("model").toStringList();
    // Without a chosen entry, the offer must start with the code in brackets: typing "germany"
    // must offer an entry starting "[DE] ".
    const QString expected = chosen.isEmpty() ? QStringLiteral("[%1] ").arg(sentCountry) : chosen;
    QVERIFY2(std::any_of(offered.cbegin(), offered.cend(), [&](const QString &e) { return e.startsWith(expected); }),
        qPrintable(offered.join(QLatin1String(" | "))));
    // The first delegate's child texts must include the Chinese label for DE, i.e. the list shows
    // the names in the Chinese interface.
    if (chineseUi) {
        auto *list = countryPopup->property("contentItem").value<QQuickItem *>();
        QQuickItem *entry = nullptr;
        QVERIFY(waitFor([&] {
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, 0));
            return entry != nullptr;
        }));
        QStringList shown;
        for (QQuickItem *child : entry->childItems())
            shown << child->property("text").toString();
        QVERIFY2(shown.contains(QString::fromUtf8("[DE] 德國")), qPrintable(shown.join(QLatin1String(" | "))));
        screenshot(QStringLiteral("port-country-search-chinese-name"));
        setChinese(false);
    }
    // Choosing an entry makes currentText the bare code. The test then waits for the states
    // request and the busy overlay, as in the sticky create.
    if (!chosen.isEmpty()) {
        QSignalSpy states(contro(), &Contro::getCityListStatus);
        QVERIFY(chooseEntry(countryCombo, [&](const QString &e) { return e == chosen; }));
        QCOMPARE(countryCombo->property("currentText").toString(), sentCountry);
        QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty(), 15000);
        QTRY_COMPARE(busySource(), QString());
    }
    if (!state.isEmpty()) {
        QQuickItem *stateCombo = findItem(QStringLiteral("stateCombo"));
        auto *statePopup = stateCombo->property("popup").value<QObject *>();
        QVERIFY(typeInto(childNamed(stateCombo, QStringLiteral("comboField")), state));
        // The state popup's whole model must equal the one expected entry. The language switch
        // afterwards only serves the screenshots.
        QTRY_VERIFY(statePopup->property("opened").toBool());
        QCOMPARE(statePopup->property("contentItem").value<QQuickItem *>()->property("model").toStringList(),
            QStringList{offeredState});
        screenshot(QStringLiteral("port-state-search"));
        setChinese(true);
        screenshot(QStringLiteral("port-state-search-chinese"));
        setChinese(false);
    }

    QSignalSpy added(contro(), &Contro::addtStatus);
    const int before = rowCount();
    QVERIFY(click(QStringLiteral("portDialogAction")));
    // If the save is refused, the dialog's error text is printed as the failure message.
    QVERIFY2(waitForRows(before + 1), qPrintable(textOf(QStringLiteral("portDialogError"))));
    QObject *item = portAt(before);
    QCOMPARE(item->property("qcountry").toString(), sentCountry);
    QCOMPARE(item->property("qstate").toString(), offeredState);
    QVERIFY(deleteAllRows());
}

void TestUiPorts::refusedCreateKeepsTheDialog_data()
{
    QTest::addColumn<bool>("chinese");
    // Both rows expect the window's own words for the engine's reason, in the chosen language.
    QTest::addColumn<QString>("expected"); // the window's own words for the engine's reason
    QTest::newRow("English") << false << QStringLiteral("The proxy number must be from 1 to 1000.");
    QTest::newRow("Chinese") << true << QString::fromUtf8("代理數量必須為1到1000。");
}

// Sets the language per data row. Sticky is chosen by its entry in that language.
void TestUiPorts::refusedCreateKeepsTheDialog()
{
    QFETCH(bool, chinese);
    QFETCH(QString, expected);
    setChinese(chinese);
    QVERIFY(openCreateDialog());
    QVERIFY(typeInto(QStringLiteral("proxyNameField"), QStringLiteral("keep-me")));
    // In the Chinese row, the Sticky entry is matched by its Chinese text.
    QVERIFY(
        chooseEntry(QStringLiteral("sessionTypeCombo"), chinese ? QStringLiteral("粘性") : QStringLiteral("Sticky")));
    QVERIFY(typeInto(QStringLiteral("sessionTimeField"), QStringLiteral("12")));
    // The engine takes at most a few dozen ports per configuration.
    QVERIFY(typeInto(QStringLiteral("proxyNumberField"), QStringLiteral("100000")));

    // 100000 ports are refused by the engine itself. The first addtStatus reply is false and
    // carries the message the card must show.
    QSignalSpy added(contro(), &Contro::addtStatus);
    QVERIFY(click(QStringLiteral("portDialogAction")));
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), 10000);
    QCOMPARE(added.constFirst().at(0).toBool(), false);
    const QString message = added.constFirst().at(1).toString();
    QCOMPARE(message, expected);

    // Still open, with everything as typed and the refusal in the card.
    QCOMPARE(dialogSource(), QStringLiteral("qrc:/addnewport.qml"));
    // The dialog stays loaded with name, session time, count and the sticky row as typed, and
    // nothing is listed.
    QTRY_COMPARE(textOf(QStringLiteral("portDialogError")), message);
    QCOMPARE(textOf(QStringLiteral("proxyNameField")), QStringLiteral("keep-me"));
    QCOMPARE(textOf(QStringLiteral("sessionTimeField")), QStringLiteral("12"));
    QCOMPARE(textOf(QStringLiteral("proxyNumberField")), QStringLiteral("100000"));
    QVERIFY(isShown(findItem(QStringLiteral("sessionTimeRow"))));
    QCOMPARE(rowCount(), 0);
    screenshot(chinese ? QStringLiteral("port-dialog-refused-chinese") : QStringLiteral("port-dialog-refused"));

    // Mended and sent again, it goes through with the rest as typed.
    QVERIFY(typeInto(QStringLiteral("proxyNumberField"), QStringLiteral("2")));
    // With the count mended to 2, the same dialog saves the name and the session time 12 typed
    // before the refusal.
    QVERIFY(click(QStringLiteral("portDialogAction")));
    QVERIFY(waitForRows(1));
    QTRY_COMPARE(dialogSource(), QString());
    QCOMPARE(portAt(0)->property("qProxyName").toString(), QStringLiteral("keep-me"));
    QCOMPARE(portAt(0)->property("qsessionTime").toInt(), 12);
    QCOMPARE(portAt(0)->property("qmultiply").toInt(), 2);
    setChinese(false);
    QVERIFY(deleteAllRows());
}

void TestUiPorts::unsavedCreateKeepsTheDialog_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("expected");
    QTest::newRow("English") << false
                             << QStringLiteral("Could not save the proxy configurations: the file would be larger "
                                               "than this system allows.");
    QTest::newRow("Chinese") << true << QString::fromUtf8("無法保存代理配置：文件將超出系統允許的大小。");
}

// The engine cannot write its file (a file size limit on this process, where the engine runs): the change is
// refused in the user's language, the dialog keeps what was typed, and nothing is listed.
void TestUiPorts::unsavedCreateKeepsTheDialog()
{
    // Runs the failed write once in each language, then saves the same dialog again.
    QFETCH(bool, chinese);
    QFETCH(QString, expected);
    setChinese(chinese);
    QVERIFY(openCreateDialog());
    QVERIFY(typeInto(QStringLiteral("proxyNameField"), QStringLiteral("not-on-disk")));
    QVERIFY(typeInto(QStringLiteral("proxyNumberField"), QStringLiteral("3")));

    // Reads the current file size limits so both can be restored.
    rlimit unlimited{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &unlimited) == 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the oversized write fails instead and the engine can report it.
    const auto previousAction = std::signal(SIGXFSZ, SIG_IGN);
    // Lowers the soft limit to 64 bytes and keeps the hard maximum, so the soft limit can be
    // raised back afterwards.
    const rlimit tiny{64, unlimited.rlim_max};
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &tiny) == 0);
    QSignalSpy added(contro(), &Contro::addtStatus);
    const bool clicked = click(QStringLiteral("portDialogAction"));
    const bool answered = waitFor([&] { return !added.isEmpty(); }, 10000);
    // The limit and signal action are restored before any QVERIFY can leave the function. That is
    // why the click and wait results are kept in variables and checked only afterwards.
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &unlimited) == 0);
    std::signal(SIGXFSZ, previousAction);
    QVERIFY(clicked && answered);
    QCOMPARE(added.constFirst().at(0).toBool(), false);
    QCOMPARE(added.constFirst().at(1).toString(), expected);

    // After the refusal the dialog is still open with the typed values, and nothing is listed.
    QCOMPARE(dialogSource(), QStringLiteral("qrc:/addnewport.qml"));
    QTRY_COMPARE(textOf(QStringLiteral("portDialogError")), expected);
    QCOMPARE(textOf(QStringLiteral("proxyNameField")), QStringLiteral("not-on-disk"));
    QCOMPARE(textOf(QStringLiteral("proxyNumberField")), QStringLiteral("3"));
    QCOMPARE(rowCount(), 0);
    screenshot(chinese ? QStringLiteral("port-dialog-unsaved-chinese") : QStringLiteral("port-dialog-unsaved"));

    // With room again, the same dialog saves what was typed.
    QVERIFY(click(QStringLiteral("portDialogAction")));
    // After the limit is restored, the same click saves the typed name and count 3.
    QVERIFY(waitForRows(1));
    QTRY_COMPARE(dialogSource(), QString());
    QCOMPARE(portAt(0)->property("qProxyName").toString(), QStringLiteral("not-on-disk"));
    QCOMPARE(portAt(0)->property("qmultiply").toInt(), 3);
    setChinese(false);
    QVERIFY(deleteAllRows());
}

void TestUiPorts::staleManualSaveAsksFirst_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("reload") << "reload";
    QTest::newRow("save anyway") << "save";
    QTest::newRow("keep editing") << "keep";
    QTest::newRow("Escape keeps editing") << "escape";
}

// The list starts empty and gets one port from the dialog. The manual page then loads its text
// before a second port is made behind it, so the page's text is out of date.
void TestUiPorts::staleManualSaveAsksFirst()
{
    QFETCH(QString, answer);
    const bool saveAnyway = answer == QLatin1String("save");

    QVERIFY(createPortWithDefaults());
    QString text;
    QVERIFY(openManualPageWithText(&text));
    // Meanwhile a port is made elsewhere (the API tab's link, a script).
    QObject *later = createBehindTheWindow(QStringLiteral("made-elsewhere"), QStringLiteral("127.0.7.1"));
    // The later port's qindex is needed to find it in the card's details.
    QVERIFY(later);
    const int laterIndex = later->property("qindex").toInt();

    const QString oldName = portAt(0)->property("qProxyName").toString();
    QString edited = text;
    // The replacement depends on the text writing each name as "name": followed by one space. The
    // following check fails if nothing was replaced.
    edited.replace(QStringLiteral("\"name\": \"%1\"").arg(oldName), QStringLiteral("\"name\": \"edited\""));
    QVERIFY(edited != text);
    QVERIFY(findItem(QStringLiteral("manualEditor"))->setProperty("text", edited));
    QSignalSpy results(contro(), &Contro::modifyCnfiguration);
    QVERIFY(click(QStringLiteral("manualSave")));

    // Nothing is saved before the user has seen what changed since.
    QTRY_VERIFY_WITH_TIMEOUT(isShown(findItem(QStringLiteral("manualStaleConfirm"))), 10000);
    // The details must name the later port as its qindex followed by " (made-elsewhere". No
    // modifyCnfiguration result may arrive before an answer, and both ports must still be listed.
    QVERIFY2(
        textOf(QStringLiteral("manualStaleDetails")).contains(QStringLiteral("%1 (made-elsewhere").arg(laterIndex)),
        qPrintable(textOf(QStringLiteral("manualStaleDetails"))));
    QVERIFY(results.isEmpty());
    QCOMPARE(contro()->getProxyServerInfo().size(), 2);
    if (answer == QLatin1String("reload")) {
        screenshot(QStringLiteral("manual-stale-confirm"));
        setChinese(true);
        screenshot(QStringLiteral("manual-stale-confirm-chinese"));
        setChinese(false);
    }

    if (answer == QLatin1String("keep") || answer == QLatin1String("escape")) {
        // Back to the text as typed: nothing saved, nothing reloaded, the editor ready for keys.
        if (answer == QLatin1String("keep"))
            QVERIFY(click(QStringLiteral("manualStaleKeepEditing")));
        else
            QTest::keyClick(window(), Qt::Key_Escape);
        // Keep editing, or Escape, returns to the edited text with the editor focused. Nothing is
        // saved, and both ports remain.
        QTRY_VERIFY(!isShown(findItem(QStringLiteral("manualStaleConfirm"))));
        QCOMPARE(textOf(QStringLiteral("manualEditor")), edited);
        QVERIFY(findItem(QStringLiteral("manualEditor"))->hasActiveFocus());
        QVERIFY(results.isEmpty());
        QCOMPARE(contro()->getProxyServerInfo().size(), 2);
        // Saved again, the card asks again: the list still differs from the page's.
        QVERIFY(click(QStringLiteral("manualSave")));
        // Saving again must ask again, because the list still differs from the text the page
        // loaded.
        QTRY_VERIFY_WITH_TIMEOUT(isShown(findItem(QStringLiteral("manualStaleConfirm"))), 10000);
        QVERIFY(click(QStringLiteral("manualStaleKeepEditing")));
        QTRY_VERIFY(!isShown(findItem(QStringLiteral("manualStaleConfirm"))));
        QVERIFY(results.isEmpty());
        QVERIFY(click(QStringLiteral("manualBack")));
    } else if (saveAnyway) {
        // Save anyway writes the page's text. The result is true, and the list shrinks to the one
        // edited port.
        QVERIFY(click(QStringLiteral("manualStaleSave")));
        QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 10000);
        QCOMPARE(results.constFirst().at(0).toBool(), true);
        // The user chose the page's text: the port made since goes, as the card said.
        QVERIFY(waitForRows(1));
        QCOMPARE(portAt(0)->property("qProxyName").toString(), QStringLiteral("edited"));
    } else {
        // Reload fetches fresh text that includes the later port. Editing that text and saving
        // goes through without the card and keeps both ports.
        QSignalSpy jsonReady(contro(), &Contro::jsonDataReady);
        QVERIFY(click(QStringLiteral("manualStaleReload")));
        QTRY_VERIFY_WITH_TIMEOUT(!jsonReady.isEmpty(), 10000);
        QVERIFY(!isShown(findItem(QStringLiteral("manualStaleConfirm"))));
        const QString reloaded = textOf(QStringLiteral("manualEditor"));
        QVERIFY(reloaded.contains(QLatin1String("made-elsewhere")));
        QVERIFY(results.isEmpty());
        // Edited again from the current list, the save goes through and keeps the other port.
        QString again = reloaded;
        again.replace(QStringLiteral("\"name\": \"%1\"").arg(oldName), QStringLiteral("\"name\": \"edited\""));
        QVERIFY(findItem(QStringLiteral("manualEditor"))->setProperty("text", again));
        QVERIFY(click(QStringLiteral("manualSave")));
        QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 10000);
        QCOMPARE(results.constFirst().at(0).toBool(), true);
        QTRY_VERIFY(rowCount() == 2 && rowNamed(QStringLiteral("edited")) >= 0
            && rowNamed(QStringLiteral("made-elsewhere")) >= 0);
    }
    // Every path must end with the card closed, and each leaves the list empty for the next data
    // row.
    QVERIFY(!isShown(findItem(QStringLiteral("manualStaleConfirm"))));
    QVERIFY(deleteAllRows());
}

void TestUiPorts::unopenedLinkIsCopied()
{
    // Nothing opens links on the offscreen platform, as on a system without a URL handler.
    QVERIFY(createPortWithDefaults());
    // The expected link is built the same way as in extractOpensLinkOfTheRow.
    const int index = portAt(0)->property("qindex").toInt();
    const QString link
        = QStringLiteral("http://127.0.0.1:%1/extract?index=%2").arg(contro()->getportNumber()).arg(index);
    QVERIFY(clickInRow(0, QStringLiteral("extractLink")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("openLinkButton"))));
    // The clipboard is set to other text first, so the comparison below shows that the click
    // itself copied the link.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QSignalSpy notOpened(contro(), &Contro::linkNotOpened);
    QVERIFY(click(QStringLiteral("openLinkButton")));
    // The count is checked right after the click, without waiting, so linkNotOpened is expected
    // while the click is handled.
    QCOMPARE(notOpened.count(), 1);
    QCOMPARE(notOpened.constFirst().at(0).toString(), link);
    QCOMPARE(QGuiApplication::clipboard()->text(), link);
    QTRY_VERIFY(textOf(QStringLiteral("wideToastText")).contains(QLatin1String("copied")));
    saveScreenshot(QStringLiteral("link-not-opened"));
    QVERIFY(click(QStringLiteral("extractCloseButton")));
    QTRY_COMPARE(dialogSource(), QString());

    // The balance row says the same in Chinese.
    setChinese(true);
    // The balance row in the personal center also fails to open. It makes the second linkNotOpened
    // emission and copies the recharge URL. In Chinese the toast must not contain the English
    // "copied".
    QVERIFY(click(QStringLiteral("userBlock")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("balanceRow"))));
    QVERIFY(click(QStringLiteral("balanceRow")));
    QCOMPARE(notOpened.count(), 2);
    QCOMPARE(QGuiApplication::clipboard()->text(), contro()->getRechargeUrl());
    QTRY_VERIFY(!textOf(QStringLiteral("wideToastText")).contains(QLatin1String("copied")));
    saveScreenshot(QStringLiteral("link-not-opened-chinese"));
    setChinese(false);
    QVERIFY(deleteAllRows());
}

// Checks list-page details that need no particular rows, and ends with an empty list.
void TestUiPorts::listDetails()
{
    // "No proxy ports yet" speaks the window's language.
    QCOMPARE(rowCount(), 0);
    // The empty-list hint must change from its English text once Chinese is set.
    QCOMPARE(textOf(QStringLiteral("emptyListHint")), QStringLiteral("No proxy ports yet"));
    setChinese(true);
    QTRY_VERIFY(textOf(QStringLiteral("emptyListHint")) != QLatin1String("No proxy ports yet"));
    screenshot(QStringLiteral("port-list-empty-chinese"));
    setChinese(false);

    // A click in the list area, which no control takes, closes the personal center.
    QVERIFY(click(QStringLiteral("userBlock")));
    // The click lands 20 px above the list's bottom, where no control takes it, and must close the
    // personal center.
    QTRY_VERIFY(isShown(findItem(QStringLiteral("personalCenter"))));
    QVERIFY(click(portList(), QPointF(portList()->width() / 2, portList()->height() - 20)));
    QTRY_VERIFY(!isShown(findItem(QStringLiteral("personalCenter"))));

    // The country popup is 200 high whatever the number of entries.
    QVERIFY(openCreateDialog());
    // Typing "germ" must give between 1 and 4 entries. The popup height is still exactly 200.
    QQuickItem *countryCombo = findItem(QStringLiteral("countryCombo"));
    QVERIFY(typeInto(childNamed(countryCombo, QStringLiteral("comboField")), QStringLiteral("germ")));
    auto *popup = countryCombo->property("popup").value<QObject *>();
    QTRY_VERIFY(popup->property("opened").toBool());
    const int entries = popup->property("contentItem").value<QQuickItem *>()->property("count").toInt();
    QVERIFY2(entries > 0 && entries < 5, qPrintable(QString::number(entries)));
    QCOMPARE(popup->property("height").toReal(), 200.0);
    QVERIFY(click(QStringLiteral("portDialogClose")));
    QTRY_COMPARE(dialogSource(), QString());

    // The action tags show over the row, the first row's too, above the list header.
    QVERIFY(createPortWithDefaults());
    // For each action icon, hovering over its centre must show its tag. The tag's bottom must lie
    // no more than 3 px below the row's top, i.e. above the row.
    for (const char *key : {"duplicatePort", "deletePort", "editPort"}) {
        QQuickItem *icon = childNamed(row(0), QLatin1String(key));
        QQuickItem *tag = childNamed(row(0), QLatin1String(key) + QStringLiteral("Tag"));
        QVERIFY(icon && tag);
        QTest::mouseMove(window(), icon->mapToScene(QPointF(icon->width() / 2, icon->height() / 2)).toPoint());
        QTRY_VERIFY(isShown(tag));
        QVERIFY(tag->mapToScene(QPointF(0, tag->height())).y() <= row(0)->mapToScene(QPointF(0, 0)).y() + 3);
        // The row's z must exceed the list header's, so the first row's tags can show above the
        // header.
        QVERIFY(row(0)->z() > findItem(QStringLiteral("portListHeader"))->z());
        if (qstrcmp(key, "editPort") == 0)
            saveScreenshot(QStringLiteral("port-row-tag"));
    }
    // Moving the mouse to the corner ends the hover before the rows are deleted.
    QTest::mouseMove(window(), QPoint(5, 5));
    QVERIFY(deleteAllRows());
}

// Runs last: it stops the service and signs out, and cleanupTestCase then skips the engine stop.
// The account file is checked before and after.
void TestUiPorts::signOutWithTheServiceStopped()
{
    QVERIFY(contro()->getIsLogin());
    const QString accountFile = contro()->localFiles()->configDir() + QStringLiteral("/proxyData.json");
    QVERIFY(QFile::exists(accountFile));
    // With the service stopped, sign-out is expected to reach nothing, so outloginSign reports
    // false.
    service().stop();

    QSignalSpy signedOut(contro(), &Contro::outloginSign);
    QVERIFY(click(QStringLiteral("userBlock")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("exitRow"))));
    QVERIFY(click(QStringLiteral("exitRow")));
    QTRY_VERIFY_WITH_TIMEOUT(!signedOut.isEmpty(), 15000);
    QCOMPARE(signedOut.constFirst().at(0).toBool(), false);
    // Over on this computer all the same: no session, no account file for the next start, the engine stopped.
    QVERIFY(!contro()->getIsLogin());
    // Sign-out still ends locally: no session, no account file, a stopped engine, the login link
    // shown and the toast saying the service could not be told.
    QVERIFY(!QFile::exists(accountFile));
    contro()->engineBridge()->waitUntilStopped();
    QVERIFY(contro()->engineBridge()->isStopped());
    QVERIFY(isShown(findItem(QStringLiteral("loginLink"))));
    QTRY_VERIFY(textOf(QStringLiteral("wideToastText")).contains(QLatin1String("could not be told")));
    saveScreenshot(QStringLiteral("signed-out-service-unreachable"));
}

// QTEST_MAIN creates the application and runs the slots in declaration order. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestUiPorts)
#include "tst_uiports.moc"
