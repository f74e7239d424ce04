#include "contro.h"
#include "uitestfixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

// The port flows of the window, driven as a user would: the port dialog, the rows and their actions,
// the check boxes and batch deletion. One signed-in session for the whole class; the stand-in engine
// starts with an empty list (its store lives under the isolated standard paths).
class TestUiPorts : public UiTestFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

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

private:
    QQuickItem *portList() const { return findItem(QStringLiteral("portList")); }
    int rowCount() const { return portList() ? portList()->property("count").toInt() : -1; }
    QQuickItem *row(int index) const;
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
};

QQuickItem *TestUiPorts::row(int index) const
{
    QQuickItem *list = portList();
    if (!list)
        return nullptr;
    const auto content = list->property("contentItem").value<QQuickItem *>();
    const auto children = content ? content->childItems() : QList<QQuickItem *>();
    for (QQuickItem *child : children) {
        if (child->objectName() == QStringLiteral("portRow_%1").arg(index) && child->isVisible())
            return child;
    }
    return nullptr;
}

QObject *TestUiPorts::rowItem(int index) const
{
    QQuickItem *r = row(index);
    return r ? r->property("item").value<QObject *>() : nullptr;
}

QString TestUiPorts::rowText(int index, const QString &name) const
{
    QQuickItem *item = childNamed(row(index), name);
    return item ? item->property("text").toString() : QStringLiteral("<no %1 in row %2>").arg(name).arg(index);
}

bool TestUiPorts::clickInRow(int index, const QString &name)
{
    if (!row(index)) {
        QMetaObject::invokeMethod(portList(), "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 4 /* Contain */));
        if (!waitFor([&] { return row(index) != nullptr; }))
            return false;
    }
    return click(childNamed(row(index), name));
}

QString TestUiPorts::textOf(const QString &objectName) const
{
    const QObject *object = findObject(objectName);
    return object ? object->property("text").toString() : QStringLiteral("<no %1>").arg(objectName);
}

bool TestUiPorts::waitForRows(int count)
{
    return waitFor([&] { return rowCount() == count && contro()->getProxyServerInfo().size() == count; });
}

bool TestUiPorts::openCreateDialog()
{
    return click(QStringLiteral("addNewPort"))
        && waitFor([&] { return isShown(findItem(QStringLiteral("portDialogCard"))); });
}

bool TestUiPorts::chooseEntry(QQuickItem *combo, const std::function<bool(const QString &)> &match)
{
    if (!combo)
        return false;
    auto *popup = combo->property("popup").value<QObject *>();
    if (!popup)
        return false;
    if (!popup->property("opened").toBool()) {
        QQuickItem *arrow = childNamed(combo, QStringLiteral("comboArrow"));
        if (!click(arrow, QPointF(arrow->width() - 4, arrow->height() / 2)))
            return false;
    }
    auto *list = popup->property("contentItem").value<QQuickItem *>();
    if (!list || !waitFor([&] { return popup->property("opened").toBool(); }))
        return false;
    const QStringList entries = list->property("model").toStringList();
    int index = -1;
    for (int i = 0; i < entries.size() && index < 0; ++i) {
        if (match(entries.at(i)))
            index = i;
    }
    if (index < 0)
        return false;
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 4 /* Contain */));
    QQuickItem *entry = nullptr;
    if (!waitFor([&] {
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, index));
            return entry != nullptr && isShown(entry);
        }))
        return false;
    return click(entry);
}

bool TestUiPorts::chooseEntry(const QString &combo, const QString &text)
{
    return chooseEntry(findItem(combo), [&](const QString &entry) { return entry == text; });
}

bool TestUiPorts::createPortWithDefaults()
{
    const int before = rowCount();
    return openCreateDialog() && click(QStringLiteral("portDialogAction")) && waitForRows(before + 1)
        && dialogSource().isEmpty();
}

void TestUiPorts::screenshot(const QString &name)
{
    waitFor([&] {
        for (const char *toast : {"statusToast", "wideToast"}) {
            const QQuickItem *item = findItem(QLatin1String(toast));
            if (item && item->opacity() > 0)
                return false;
        }
        return true;
    });
    saveScreenshot(name);
}

void TestUiPorts::initTestCase()
{
    QVERIFY2(startService(), qPrintable(lastError()));
    QVERIFY2(loadWindow(), qPrintable(lastError()));
    QTRY_VERIFY_WITH_TIMEOUT(contro()->getCountryNameList().size() > 1, 15000);

    QVERIFY2(signInThroughCard(), qPrintable(lastError()));
    QCOMPARE(rowCount(), 0);
}

void TestUiPorts::cleanupTestCase()
{
    if (contro()->getIsLogin()) {
        contro()->stopS5date();
        contro()->waitForEngineStopped();
    }
    unloadWindow();
}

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
    QCOMPARE(findItem(QStringLiteral("portDialogCard"))->height(), 393.0);
    screenshot(QStringLiteral("port-create-dialog"));

    // Sticky shows the session time row at 5 minutes and the taller card.
    QVERIFY(chooseEntry(QStringLiteral("sessionTypeCombo"), QStringLiteral("Sticky")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("sessionTimeRow"))));
    QCOMPARE(textOf(QStringLiteral("sessionTimeField")), QStringLiteral("5"));
    QCOMPARE(findItem(QStringLiteral("portDialogCard"))->height(), 430.0);

    QVERIFY(click(QStringLiteral("portDialogClose")));
    QTRY_COMPARE(dialogSource(), QString());
    QCOMPARE(rowCount(), 0);
}

void TestUiPorts::createWithDefaults()
{
    QVERIFY(createPortWithDefaults());
    QObject *item = rowItem(0);
    QVERIFY(item);
    QCOMPARE(item->property("qproxytype").toString(), QStringLiteral("oru"));
    QCOMPARE(item->property("qsessiontype").toInt(), 1);
    QCOMPARE(item->property("qmultiply").toInt(), 1);
    QCOMPARE(item->property("qregion").toString(), QStringLiteral("Random"));
    QCOMPARE(rowText(0, QStringLiteral("rowPort")), QString::number(item->property("qProxyport").toInt()));
    QCOMPARE(rowText(0, QStringLiteral("rowSessionType")), QStringLiteral("Rotating"));
    QCOMPARE(rowText(0, QStringLiteral("rowProxyType")), QStringLiteral("Residential Proxies"));
    QVERIFY(!isShown(childNamed(row(0), QStringLiteral("switchIp"))));
}

void TestUiPorts::createStickyThreePortsInChosenArea()
{
    QVERIFY(openCreateDialog());
    QVERIFY(typeInto(QStringLiteral("proxyNameField"), QStringLiteral("sticky-three")));

    // Typing searches the countries; choosing one puts its code in the field and loads its states.
    QQuickItem *countryCombo = findItem(QStringLiteral("countryCombo"));
    QVERIFY(typeInto(childNamed(countryCombo, QStringLiteral("comboField")), QStringLiteral("us")));
    QVERIFY(countryCombo->property("popup").value<QObject *>()->property("opened").toBool());
    screenshot(QStringLiteral("port-country-search"));
    QSignalSpy states(contro(), &Contro::getCityListStatus);
    QVERIFY(chooseEntry(countryCombo, [](const QString &e) { return e.startsWith(QLatin1String("[US]")); }));
    QCOMPARE(countryCombo->property("currentText").toString(), QStringLiteral("US"));
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty(), 15000);
    QTRY_COMPARE(busySource(), QString());
    QCOMPARE(dialogSource(), QStringLiteral("qrc:/addnewport.qml"));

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
    QCOMPARE(rowText(1, QStringLiteral("rowRegion")), QStringLiteral("US-%1-%2").arg(state, city));
    QCOMPARE(rowText(1, QStringLiteral("rowSessionType")), QStringLiteral("Sticky"));
    QVERIFY(childNamed(row(1), QStringLiteral("rowFlag"))
                ->property("source")
                .toUrl()
                .toString()
                .endsWith(QLatin1String("/country_image/us.png")));
    QVERIFY(isShown(childNamed(row(1), QStringLiteral("switchIp"))));

    QSignalSpy switched(contro(), &Contro::changeStatus);
    QVERIFY(clickInRow(1, QStringLiteral("switchIp")));
    QTRY_VERIFY_WITH_TIMEOUT(!switched.isEmpty(), 10000);
    QTRY_COMPARE(textOf(QStringLiteral("statusToastText")), QStringLiteral("Switch IP Success!"));
    screenshot(QStringLiteral("port-list"));
}

void TestUiPorts::editRowOpensFilledDialogAndSaves()
{
    QObject *item = rowItem(1);
    QVERIFY(item);
    const int first = item->property("qProxyport").toInt();
    const QString state = item->property("qstate").toString();
    const int index = item->property("qindex").toInt();

    QVERIFY(clickInRow(1, QStringLiteral("editPort")));
    // The stored country's states arrive before the dialog opens.
    QTRY_VERIFY_WITH_TIMEOUT(isShown(findItem(QStringLiteral("portDialogCard"))), 15000);
    QCOMPARE(windowProperty("modifyConfiguration").toBool(), true);
    QCOMPARE(windowProperty("indexNumber").toInt(), index);
    QCOMPARE(textOf(QStringLiteral("portNumberText")), QStringLiteral("%1~%2").arg(first).arg(first + 2));
    QQuickItem *stateCombo = findItem(QStringLiteral("stateCombo"));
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

    QVERIFY(typeInto(QStringLiteral("proxyNameField"), QStringLiteral("renamed")));
    QVERIFY(typeInto(QStringLiteral("sessionTimeField"), QStringLiteral("12")));
    QVERIFY(click(QStringLiteral("portDialogAction")));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(QStringLiteral("statusToastText")), QStringLiteral("Alter Success!"), 10000);
    QCOMPARE(dialogSource(), QString());
    QTRY_VERIFY(rowItem(1) && rowItem(1)->property("qProxyName").toString() == QLatin1String("renamed"));
    // Unchanged values travel as they were stored.
    QObject *changed = rowItem(1);
    QCOMPARE(changed->property("qsessionTime").toInt(), 12);
    QCOMPARE(changed->property("qstate").toString(), state);
    QCOMPARE(changed->property("qmultiply").toInt(), 3);
    QCOMPARE(changed->property("qProxyport").toInt(), first);
}

void TestUiPorts::sessionTimeIsClamped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("shown");
    QTest::newRow("45 on focus loss") << "45" << QString() << "30";
    QTest::newRow("0 on focus loss") << "0" << QString() << "1";
    QTest::newRow("1 then minus") << "1"
                                  << "sessionTimeMinus"
                                  << "1";
    QTest::newRow("30 then plus") << "30"
                                  << "sessionTimePlus"
                                  << "30";
    QTest::newRow("45 then minus") << "45"
                                   << "sessionTimeMinus"
                                   << "29";
    QTest::newRow("7 then plus") << "7"
                                 << "sessionTimePlus"
                                 << "8";
}

void TestUiPorts::sessionTimeIsClamped()
{
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(QString, shown);

    QVERIFY(openCreateDialog());
    QVERIFY(chooseEntry(QStringLiteral("sessionTypeCombo"), QStringLiteral("Sticky")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("sessionTimeField"))));
    QVERIFY(typeInto(QStringLiteral("sessionTimeField"), typed));
    if (button.isEmpty())
        QVERIFY(click(QStringLiteral("proxyNumberField")));
    else
        QVERIFY(click(button));
    QCOMPARE(textOf(QStringLiteral("sessionTimeField")), shown);
    QCOMPARE(findItem(QStringLiteral("portDialog"))->property("currentValue").toString(), shown);

    QVERIFY(click(QStringLiteral("portDialogClose")));
    QTRY_COMPARE(dialogSource(), QString());
}

void TestUiPorts::duplicateAndDeleteRows()
{
    QCOMPARE(rowCount(), 2);
    QObject *original = rowItem(1);
    const QString pool = original->property("qregionData").toString();

    QVERIFY(clickInRow(1, QStringLiteral("duplicatePort")));
    QVERIFY(waitForRows(3));
    QObject *copy = rowItem(2);
    QVERIFY(copy);
    for (const char *property :
        {"qProxyName", "qproxytype", "qcountry", "qstate", "qcity", "qsessiontype", "qsessionTime", "qmultiply"})
        QCOMPARE(copy->property(property), rowItem(1)->property(property));
    // The copy keeps the original's pool.
    QCOMPARE(copy->property("qregionData").toString(), pool);
    QVERIFY(copy->property("qindex").toInt() != rowItem(1)->property("qindex").toInt());

    // Deleting asks nothing.
    const int deleted = copy->property("qindex").toInt();
    QVERIFY(clickInRow(2, QStringLiteral("deletePort")));
    QVERIFY(!isShown(findItem(QStringLiteral("batchConfirm"))));
    QVERIFY(waitForRows(2));
    for (int i = 0; i < rowCount(); ++i)
        QVERIFY(rowItem(i)->property("qindex").toInt() != deleted);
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

void TestUiPorts::rowCheckBoxesDriveTheHeaderBox()
{
    QVERIFY(createPortWithDefaults());
    QCOMPARE(rowCount(), 3);
    QQuickItem *page = findItem(QStringLiteral("proxyListPage"));
    QQuickItem *batch = findItem(QStringLiteral("batchDelete"));

    // Checking all three one by one turns the header box on.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(clickInRow(i, QStringLiteral("rowCheck")));
        QVERIFY(isShown(batch));
        QCOMPARE(page->property("allSelected").toBool(), i == 2);
        QVERIFY(rowItem(i)->property("qcheckButton").toBool());
    }
    QCOMPARE(contro()->selectionSet().size(), 3);

    // Unchecking one turns it off and keeps "Batch delete"; unchecking the last hides it.
    QVERIFY(clickInRow(1, QStringLiteral("rowCheck")));
    QCOMPARE(page->property("allSelected").toBool(), false);
    QVERIFY(isShown(batch));
    QVERIFY(clickInRow(0, QStringLiteral("rowCheck")));
    QVERIFY(clickInRow(2, QStringLiteral("rowCheck")));
    QVERIFY(!isShown(batch));
    QCOMPARE(contro()->selectionSet().size(), 0);

    // The header box checks and unchecks every row.
    QVERIFY(click(QStringLiteral("selectAll")));
    QCOMPARE(page->property("allSelected").toBool(), true);
    QCOMPARE(contro()->selectionSet().size(), 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY(rowItem(i)->property("qcheckButton").toBool());
    QVERIFY(click(QStringLiteral("selectAll")));
    QVERIFY(!isShown(batch));
    QCOMPARE(contro()->selectionSet().size(), 0);
    for (int i = 0; i < 3; ++i)
        QVERIFY(!rowItem(i)->property("qcheckButton").toBool());
}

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
    QVERIFY(!isShown(findItem(QStringLiteral("batchConfirm"))));
    QCOMPARE(rowCount(), 3);

    QVERIFY(click(QStringLiteral("batchDelete")));
    QVERIFY(click(QStringLiteral("batchSure")));
    QVERIFY(waitForRows(1));
    QCOMPARE(rowItem(0)->property("qindex").toInt(), kept);
    QVERIFY(!isShown(findItem(QStringLiteral("batchConfirm"))));
    QVERIFY(!isShown(findItem(QStringLiteral("batchDelete"))));
    QVERIFY(!rowItem(0)->property("qcheckButton").toBool());
}

void TestUiPorts::batchDeleteWithEmptySelectionReportsNoData()
{
    // Empty the list first, then the header box selects nothing.
    QVERIFY(clickInRow(0, QStringLiteral("deletePort")));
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

QTEST_MAIN(TestUiPorts)
#include "tst_uiports.moc"
