#include "uitestfixture.h"

#include "contro.h"
#include "enginebridge.h"
#include "portstatsmodel.h"

#include <QAccessible>
#include <QDateTime>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <functional>

// The window from the keyboard and for screen readers: Tab order, Enter and Esc in the dialogs, the focus ring
// only after Tab, an accessible name for every control in both languages, what each control is (check box, tab,
// radio button, menu entry, combo box) and its state, and the tag that shows a cut-short text whole above
// everything else.
class TestKeyboard : public UiTestFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void portDialogTabOrder_data();
    void portDialogTabOrder();
    void portDialogEnterAndEscape();
    void focusRingOnlyAfterTab();
    void manualPageTabOrder_data();
    void manualPageTabOrder();
    void escapeClosesWhatLiesOnTop();
    void cutShortTextShowsWholeAboveTheGraph();
    void rolesAndStates_data();
    void rolesAndStates();
    void statesFollowKeysAndReaderActions();
    void engineTextShowsAsWritten();
    void everyScreenAtTheSmallestSize_data();
    void everyScreenAtTheSmallestSize();
    void signInFromTheKeyboard();
    void noWarningsFromTheScene();

private:
    void setChinese(bool chinese);
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    QQuickItem *focused() const { return window()->activeFocusItem(); }
    // The first of names that the item or one of its ancestors carries as objectName; else the nearest
    // objectName, or the class of the item.
    static QString stopOf(const QQuickItem *item, const QStringList &names);
    bool openCreateDialog();
    // Opens the first row and shows a failure of its port as the engine would report it, with the poll paused so
    // that the engine's own figures do not replace it; the row's "Last error" value once it shows the message.
    QQuickItem *showMadeUpFailure(const QString &message, const QString &kind);
    // Opens one of the screens that everyScreenAtTheSmallestSize lists (the window signed in or out as it needs).
    void openScreen(const QString &screen);
    // Opens the first row's menu with the menu key. The right button would leave that row in its hover colour
    // for the screenshots that follow: its hover handler loses the pointer to the menu.
    void openRowMenuFromTheKeyboard();
    int rowCount() const { return contro()->getProxyServerInfo().size(); }
    // Visible rings of the window (a ring is a rectangle named focusRing inside a control).
    QList<QQuickItem *> shownRings() const;
    // Interactive accessible objects of the window that are shown, with no name.
    QStringList unnamedControls(QString *summary) const;
    // Clickable items (a hand pointer) and text fields that no accessible object with a name speaks for.
    QStringList controlsWithoutAccessibleObject() const;
    // Shown accessible objects whose role says less than they are: named or focusable ones read as a bare
    // "client", and checkable ones read as plain buttons.
    QStringList controlsWithoutTheirRole() const;
    // Shown texts cut short by eliding that cannot show their whole text (not an ElidedText).
    QStringList textsCutWithoutTag() const;
};

namespace
{

bool shown(const QQuickItem *item)
{
    for (const QQuickItem *p = item; p; p = p->parentItem()) {
        if (!p->isVisible() || p->opacity() <= 0.01)
            return false;
    }
    return item != nullptr;
}

bool interactiveRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::Row:
        return true;
    default:
        return false;
    }
}

void walk(QAccessibleInterface *iface, const std::function<void(QAccessibleInterface *)> &visit, int depth = 0)
{
    if (!iface || depth > 60)
        return;
    visit(iface);
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), visit, depth + 1);
}

// Every item below root in the item tree (QObject children miss the items declared inside controls).
void collectItems(QQuickItem *root, QList<QQuickItem *> *out)
{
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        out->append(child);
        collectItems(child, out);
    }
}

// What a screen reader speaks to for a control found by its objectName: the control itself when it carries a
// name, else the key part inside it that Tab stops on. Asked afresh each time: rows are made anew as the list
// changes.
QAccessibleInterface *accessibleOf(QQuickItem *control)
{
    if (!control)
        return nullptr;
    if (QAccessibleInterface *own = QAccessible::queryAccessibleInterface(control)) {
        if (!own->text(QAccessible::Name).isEmpty())
            return own;
    }
    const auto children = control->childItems();
    for (QQuickItem *child : children) {
        if (child->activeFocusOnTab()) {
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(child))
                return iface;
        }
    }
    return nullptr;
}

QString describe(const QQuickItem *item)
{
    QStringList path;
    for (const QQuickItem *p = item; p && path.size() < 4; p = p->parentItem()) {
        if (!p->objectName().isEmpty())
            path.prepend(p->objectName());
    }
    return QStringLiteral("%1 [%2]").arg(
        QString::fromLatin1(item->metaObject()->className()), path.join(QLatin1Char('/')));
}

} // namespace

void TestKeyboard::initTestCase()
{
    QAccessible::setActive(true);
    QVERIFY2(startService(), qPrintable(lastError()));
    QVERIFY2(loadWindow(), qPrintable(lastError()));
    QTRY_VERIFY_WITH_TIMEOUT(contro()->getCountryNameList().size() > 1, 15000);
    QVERIFY2(signInThroughCard(), qPrintable(lastError()));
    QVERIFY2(addDefaultPort(), qPrintable(lastError()));
}

void TestKeyboard::cleanup()
{
    QTest::mouseMove(window(), QPoint(3, 300));
    if (windowProperty("languager").toBool())
        setChinese(false);
    if (!dialogSource().isEmpty())
        findItem(QStringLiteral("dialogLoader"))->setProperty("source", QUrl());
    for (int i = 0; i < 5; ++i) {
        QVariant closed;
        QMetaObject::invokeMethod(window(), "closeTopmost", Q_RETURN_ARG(QVariant, closed));
        if (!closed.toBool())
            break;
    }
    QMetaObject::invokeMethod(window(), "showListPage");
    setWindowProperty("personalCenterVisible", false);
    if (QQuickItem *page = findItem(QStringLiteral("proxyListPage")); page && page->property("allSelected").toBool())
        QMetaObject::invokeMethod(page, "toggleAll");
}

void TestKeyboard::cleanupTestCase()
{
    if (contro()->getIsLogin()) {
        contro()->stopS5date();
        contro()->engineBridge()->waitUntilStopped();
    }
    unloadWindow();
}

void TestKeyboard::setChinese(bool chinese)
{
    setWindowProperty("languager", chinese);
    contro()->changeLanguage(chinese ? 1 : 0);
}

void TestKeyboard::key(int k, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(window(), Qt::Key(k), modifiers);
}

QString TestKeyboard::stopOf(const QQuickItem *item, const QStringList &names)
{
    for (const QQuickItem *p = item; p; p = p->parentItem()) {
        if (names.contains(p->objectName()))
            return p->objectName();
    }
    for (const QQuickItem *p = item; p; p = p->parentItem()) {
        if (!p->objectName().isEmpty())
            return p->objectName();
    }
    return item ? QString::fromLatin1(item->metaObject()->className()) : QStringLiteral("<nothing>");
}

bool TestKeyboard::openCreateDialog()
{
    return click(QStringLiteral("addNewPort"))
        && waitFor([&] { return isShown(findItem(QStringLiteral("portDialogCard"))); });
}

void TestKeyboard::openScreen(const QString &screen)
{
    if (screen == QLatin1String("rowOpened") || screen == QLatin1String("rowMenu")) {
        QVERIFY(row(0));
        QQuickItem *area = childNamed(row(0), QStringLiteral("rowArea"));
        const QPointF inRow(area->width() * 0.45, area->height() / 2);
        if (screen == QLatin1String("rowOpened")) {
            if (!isShown(childNamed(row(0), QStringLiteral("portDetails"))))
                QVERIFY(click(area, inRow));
            QTRY_VERIFY(isShown(childNamed(row(0), QStringLiteral("portDetails"))));
        } else {
            QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, area->mapToScene(inRow).toPoint());
            QTRY_VERIFY(isShown(findItem(QStringLiteral("rowMenu"))));
        }
    } else if (screen == QLatin1String("personalCenter")) {
        QVERIFY(click(QStringLiteral("userBlock")));
    } else if (screen == QLatin1String("batchConfirm")) {
        QVERIFY(click(findItem(QStringLiteral("portListHeader")), QPointF(27, 17)));
        QTRY_VERIFY(isShown(findItem(QStringLiteral("batchDelete"))));
        QVERIFY(click(QStringLiteral("batchDelete")));
        QTRY_VERIFY(isShown(findItem(QStringLiteral("batchConfirm"))));
    } else if (screen == QLatin1String("portDialog")) {
        QVERIFY(openCreateDialog());
    } else if (screen == QLatin1String("extractLink")) {
        QVERIFY(click(childNamed(row(0), QStringLiteral("extractLink"))));
        QTRY_VERIFY(isShown(findItem(QStringLiteral("extractLinkDialog"))));
    } else if (screen == QLatin1String("language")) {
        QVERIFY(click(QStringLiteral("languageSelector")));
        QTRY_VERIFY(isShown(findItem(QStringLiteral("languageCard"))));
    } else if (screen == QLatin1String("examples")) {
        QVERIFY(click(QStringLiteral("examplesButton")));
        QTRY_VERIFY(isShown(findItem(QStringLiteral("integrationExamplesPage"))));
    } else if (screen.startsWith(QLatin1String("manual"))) {
        QVERIFY(click(QStringLiteral("manualButton")));
        QTRY_VERIFY(isShown(findItem(QStringLiteral("manualConfigPage"))));
        QVERIFY(
            click(screen == QLatin1String("manualApi") ? QStringLiteral("modeTabApi") : QStringLiteral("modeTabEdit")));
    } else if (screen == QLatin1String("signIn")) {
        QVERIFY(click(QStringLiteral("loginLink")));
        QTRY_VERIFY(isShown(findItem(QStringLiteral("loginCard"))));
    } else if (screen == QLatin1String("register")) {
        findItem(QStringLiteral("dialogLoader"))->setProperty("source", QUrl(QStringLiteral("qrc:/Register.qml")));
        QTRY_VERIFY(isShown(findItem(QStringLiteral("registerDialog"))));
    } else if (screen == QLatin1String("tips")) {
        QVERIFY(click(QStringLiteral("addNewPort")));
        QTRY_VERIFY(isShown(findItem(QStringLiteral("tipsDialog"))));
    }
}

void TestKeyboard::openRowMenuFromTheKeyboard()
{
    QQuickItem *rowKey = childNamed(row(0), QStringLiteral("rowKey"));
    QVERIFY(rowKey);
    rowKey->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Menu);
    QTRY_VERIFY(isShown(findItem(QStringLiteral("rowMenu"))));
}

QList<QQuickItem *> TestKeyboard::shownRings() const
{
    QList<QQuickItem *> rings;
    QList<QQuickItem *> all;
    collectItems(window()->contentItem(), &all);
    for (QQuickItem *ring : all) {
        if (ring->objectName() == QLatin1String("focusRing") && shown(ring))
            rings << ring;
    }
    return rings;
}

QStringList TestKeyboard::unnamedControls(QString *summary) const
{
    QStringList unnamed;
    int named = 0;
    walk(QAccessible::queryAccessibleInterface(window()), [&](QAccessibleInterface *iface) {
        if (!interactiveRole(iface->role()) || iface->state().invisible)
            return;
        auto *item = qobject_cast<QQuickItem *>(iface->object());
        if (!item || !shown(item))
            return;
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << describe(item);
        else
            ++named;
    });
    *summary = QStringLiteral("%1 named").arg(named);
    return unnamed;
}

QStringList TestKeyboard::controlsWithoutAccessibleObject() const
{
    // An accessible object with a name speaks for a clickable item when it lies in the same parent (the
    // control's key and mouse parts side by side), beside its parent, or is the item or one of its ancestors.
    auto namedAccessible = [](QQuickItem *item) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
        return iface && interactiveRole(iface->role()) && !iface->text(QAccessible::Name).trimmed().isEmpty();
    };
    auto spokenFor = [&](QQuickItem *item) {
        for (QQuickItem *p = item; p; p = p->parentItem()) {
            if (namedAccessible(p))
                return true;
        }
        // Or a named control next to it, or next to its parent (the field of a combo beside its arrow box).
        QQuickItem *p = item;
        for (int level = 0; level < 2 && p && p->parentItem(); ++level, p = p->parentItem()) {
            const auto siblings = p->parentItem()->childItems();
            for (QQuickItem *sibling : siblings) {
                if (sibling != p && namedAccessible(sibling))
                    return true;
            }
        }
        return false;
    };
    QStringList missing;
    QList<QQuickItem *> all;
    collectItems(window()->contentItem(), &all);
    for (QQuickItem *item : all) {
        // A mouse area's "enabled" is its own property, not the item's.
        if (!shown(item) || !item->isEnabled() || !item->property("enabled").toBool())
            continue;
        const QByteArray cls = item->metaObject()->className();
        const bool clickable = cls.startsWith("QQuickMouseArea") && item->cursor().shape() == Qt::PointingHandCursor;
        const bool field = (cls.startsWith("QQuickTextInput") || cls.startsWith("QQuickTextEdit"))
            && !item->property("readOnly").toBool();
        if ((clickable || field) && !spokenFor(item)) {
            // What the item's ancestors tell a screen reader: role and name.
            QString chain;
            for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
                if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(p))
                    chain += QStringLiteral(" <%1 %2 '%3'>")
                                 .arg(p->objectName())
                                 .arg(int(iface->role()))
                                 .arg(iface->text(QAccessible::Name));
            }
            missing << describe(item) + chain;
        }
    }
    return missing;
}

QStringList TestKeyboard::controlsWithoutTheirRole() const
{
    QStringList wrong;
    walk(QAccessible::queryAccessibleInterface(window()), [&](QAccessibleInterface *iface) {
        auto *item = qobject_cast<QQuickItem *>(iface->object());
        if (!item || !shown(item) || iface->state().invisible)
            return;
        const QAccessible::Role role = iface->role();
        const QAccessible::State state = iface->state();
        const bool bare
            = role == QAccessible::Client && (state.focusable || !iface->text(QAccessible::Name).trimmed().isEmpty());
        const bool checkableButton = role == QAccessible::Button && state.checkable;
        if (bare || checkableButton)
            wrong << QStringLiteral("%1: role %2, '%3'")
                         .arg(describe(item))
                         .arg(int(role))
                         .arg(iface->text(QAccessible::Name));
    });
    return wrong;
}

QStringList TestKeyboard::textsCutWithoutTag() const
{
    QStringList cut;
    QList<QQuickItem *> all;
    collectItems(window()->contentItem(), &all);
    for (QQuickItem *item : all) {
        if (!shown(item) || !item->property("truncated").toBool())
            continue;
        if (!QByteArray(item->metaObject()->className()).startsWith("ElidedText"))
            cut << describe(item) + QStringLiteral(": ") + item->property("text").toString();
    }
    return cut;
}

void TestKeyboard::portDialogTabOrder_data()
{
    QTest::addColumn<int>("forwardKey");
    QTest::addColumn<bool>("reversed");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << false;
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << true;
}

void TestKeyboard::portDialogTabOrder()
{
    QFETCH(int, forwardKey);
    QFETCH(bool, reversed);
    QStringList order = {QStringLiteral("proxyNameField"), QStringLiteral("proxyTypeCombo"),
        QStringLiteral("countryCombo"), QStringLiteral("stateCombo"), QStringLiteral("cityCombo"),
        QStringLiteral("sessionTypeCombo"), QStringLiteral("regionCombo"), QStringLiteral("proxyNumberField"),
        QStringLiteral("portDialogAction"), QStringLiteral("portDialogClose")};
    if (reversed)
        std::reverse(order.begin(), order.end());

    QVERIFY(openCreateDialog());
    // The dialog holds the focus from the start, though no control shows it yet.
    QTRY_VERIFY(focused() && stopOf(focused(), {QStringLiteral("portDialog")}) == QLatin1String("portDialog"));
    QStringList seen;
    // Twice round: the last control leads back to the first, never to the page beneath.
    for (int i = 0; i < 2 * order.size(); ++i) {
        key(forwardKey);
        // A step out of the dialog is turned back once it has finished.
        QTRY_COMPARE(stopOf(focused(), {QStringLiteral("portDialog")}), QStringLiteral("portDialog"));
        seen << stopOf(focused(), order);
    }
    QCOMPARE(seen, order + order);
    QCOMPARE(dialogSource(), QStringLiteral("qrc:/addnewport.qml"));
}

void TestKeyboard::portDialogEnterAndEscape()
{
    // Esc closes the dialog and sends nothing; the focus goes back to the page.
    QSignalSpy added(contro(), &Contro::addtStatus);
    QVERIFY(openCreateDialog());
    QVERIFY(typeInto(QStringLiteral("proxyNameField"), QStringLiteral("escaped")));
    key(Qt::Key_Escape);
    QTRY_COMPARE(dialogSource(), QString());
    QVERIFY(focused() != nullptr);
    QCOMPARE(added.count(), 0);

    // Enter in a field submits the dialog, as its action button does.
    const int before = rowCount();
    QVERIFY(openCreateDialog());
    QVERIFY(typeInto(QStringLiteral("proxyNameField"), QStringLiteral("entered")));
    key(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(rowCount() == before + 1 && dialogSource().isEmpty(), 15000);
    const QList<QObject *> items = contro()->getProxyServerInfo();
    QVERIFY(std::any_of(items.cbegin(), items.cend(),
        [](QObject *p) { return p->property("qProxyName").toString() == QLatin1String("entered"); }));

    // Enter on the focused close button closes rather than submits.
    QVERIFY(openCreateDialog());
    QQuickItem *closeKey = findItem(QStringLiteral("portDialogCloseKey"));
    QVERIFY(closeKey);
    closeKey->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Enter);
    QTRY_COMPARE(dialogSource(), QString());
    QCOMPARE(rowCount(), before + 1);

    // Esc closes the personal center too.
    QVERIFY(click(QStringLiteral("userBlock")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("personalCenter"))));
    key(Qt::Key_Escape);
    QTRY_VERIFY(!isShown(findItem(QStringLiteral("personalCenter"))));
}

void TestKeyboard::focusRingOnlyAfterTab()
{
    // Clicks never show a ring, on the page or in a dialog: the window at rest looks as it always did.
    QVERIFY(click(QStringLiteral("contentPanel")));
    QVERIFY(shownRings().isEmpty());
    QVERIFY(openCreateDialog());
    QVERIFY(click(QStringLiteral("proxyNameField")));
    QVERIFY(shownRings().isEmpty());
    QVERIFY(click(QStringLiteral("portDialogClose")));
    QTRY_COMPARE(dialogSource(), QString());
    QVERIFY(shownRings().isEmpty());

    // Tab on the page: exactly one ring, on the focused control; a click takes it away again. The sign-in's toast
    // goes first, or the first screenshots catch it at any point of its fade.
    waitForToastsToFade();
    for (int i = 0; i < 15; ++i) {
        key(Qt::Key_Tab);
        const QList<QQuickItem *> rings = shownRings();
        QVERIFY2(rings.size() == 1,
            qPrintable(QStringLiteral("%1 rings, focus on %2").arg(rings.size()).arg(describe(focused()))));
        QVERIFY2(rings.constFirst()->parentItem() == focused(), qPrintable(describe(focused())));
        // The bulb and gear show their tags for the keyboard's focus too.
        if (i == 5 || i == 6) {
            const QString tag = i == 5 ? QStringLiteral("examplesTag") : QStringLiteral("manualTag");
            QVERIFY2(isShown(findItem(tag)), qPrintable(tag + QStringLiteral(" at ") + describe(focused())));
        }
        // The title bar's two menus, the header box, the row, an action icon with its tag, "Extract".
        if (i < 2 || i == 6 || i == 8 || i == 9 || i == 11 || i == 14)
            saveScreenshot(QStringLiteral("keyboard-focus-ring-%1").arg(stopOf(focused(), {})));
    }
    QVERIFY(click(findItem(QStringLiteral("titleBar")), QPointF(300, 25)));
    QVERIFY(shownRings().isEmpty());
}

void TestKeyboard::manualPageTabOrder_data()
{
    QTest::addColumn<QString>("modeTab");
    QTest::addColumn<QStringList>("order");
    const QStringList head
        = {QStringLiteral("manualBack"), QStringLiteral("modeTabEdit"), QStringLiteral("modeTabApi")};
    QTest::newRow("editor") << QStringLiteral("modeTabEdit")
                            << head + QStringList{QStringLiteral("manualEditor"), QStringLiteral("manualSave")};
    QTest::newRow("API") << QStringLiteral("modeTabApi")
                         << head
            + QStringList{QStringLiteral("apiTab_Add"), QStringLiteral("apiTab_Get"), QStringLiteral("apiTab_Delete"),
                QStringLiteral("apiTab_Switch"), QStringLiteral("apiTab_Change"), QStringLiteral("apiTab_Extract"),
                QStringLiteral("apiAddress"), QStringLiteral("apiCopy"), QStringLiteral("apiOpenLink")};
}

// The manual page from "Back" on, in reading order; the editor lets Tab go on instead of typing a tab.
void TestKeyboard::manualPageTabOrder()
{
    QFETCH(QString, modeTab);
    QFETCH(QStringList, order);
    QVERIFY(click(QStringLiteral("manualButton")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("manualConfigPage"))));
    QVERIFY(click(modeTab));
    // From the title bar's last button, Tab enters the page at "Back".
    QQuickItem *close = findItem(QStringLiteral("closeButton"));
    QList<QQuickItem *> parts = close->childItems();
    auto key_ = std::find_if(parts.begin(), parts.end(), [](QQuickItem *p) { return p->activeFocusOnTab(); });
    QVERIFY(key_ != parts.end());
    (*key_)->forceActiveFocus(Qt::TabFocusReason);
    QStringList seen;
    for (int i = 0; i < order.size(); ++i) {
        key(Qt::Key_Tab);
        seen << stopOf(focused(), order);
    }
    QCOMPARE(seen, order);
    const QString editorText = findItem(QStringLiteral("manualEditor"))->property("text").toString();
    QVERIFY(!editorText.contains(QLatin1Char('\t')));
    // And back again with Shift+Tab.
    QStringList back;
    for (int i = 1; i < order.size(); ++i) {
        key(Qt::Key_Backtab);
        back.prepend(stopOf(focused(), order));
    }
    QCOMPARE(back, order.mid(0, order.size() - 1));
}

void TestKeyboard::escapeClosesWhatLiesOnTop()
{
    struct Case {
        const char *opener;
        const char *shownItem;
    };
    // Each opened with the mouse, then closed with Esc wherever the focus happens to be.
    const Case cases[] = {
        {"languageSelector", "languageCard"},
        {"userBlock", "personalCenter"},
        {"extractLink", "extractLinkDialog"},
    };
    for (const Case &c : cases) {
        QQuickItem *opener = findItem(QLatin1String(c.opener));
        if (!opener)
            opener = childNamed(row(0), QLatin1String(c.opener));
        QVERIFY2(click(opener), c.opener);
        QTRY_VERIFY2(isShown(findItem(QLatin1String(c.shownItem))), c.shownItem);
        key(Qt::Key_Escape);
        QTRY_VERIFY2(!isShown(findItem(QLatin1String(c.shownItem))), c.shownItem);
    }

    // The batch confirmation: Esc cancels, and deletes nothing.
    QSignalSpy deleted(contro(), &Contro::delectListStatus);
    QVERIFY(click(childNamed(row(0), QStringLiteral("rowCheck"))));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("batchDelete"))));
    QVERIFY(click(QStringLiteral("batchDelete")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("batchConfirm"))));
    key(Qt::Key_Escape);
    QTRY_VERIFY(!isShown(findItem(QStringLiteral("batchConfirm"))));
    QCOMPARE(deleted.count(), 0);
    QVERIFY(click(childNamed(row(0), QStringLiteral("rowCheck"))));
}

QQuickItem *TestKeyboard::showMadeUpFailure(const QString &message, const QString &kind)
{
    auto *figures = qobject_cast<PortStatsModel *>(contro()->portFigures());
    QObject *item = row(0) ? row(0)->property("item").value<QObject *>() : nullptr;
    QQuickItem *area = childNamed(row(0), QStringLiteral("rowArea"));
    QQuickItem *details = childNamed(row(0), QStringLiteral("portDetails"));
    QQuickItem *value = childNamed(row(0), QStringLiteral("figureError"));
    if (!figures || !item || !area || !details || !value)
        return nullptr;
    if (!isShown(details) && !click(area, QPointF(area->width() * 0.45, area->height() / 2)))
        return nullptr;
    if (!waitFor([&] { return isShown(details); }))
        return nullptr;
    contro()->setPortListShown(false);
    const QJsonObject data{{QStringLiteral("ports"),
        QJsonArray{QJsonObject{{QStringLiteral("port"), item->property("qProxyport").toInt()},
            {QStringLiteral("index"), item->property("qindex").toInt()},
            {QStringLiteral("state"), QStringLiteral("listening")}, {QStringLiteral("failing"), true},
            {QStringLiteral("last_error"), message}, {QStringLiteral("last_error_kind"), kind},
            {QStringLiteral("last_error_time"), double(QDateTime::currentMSecsSinceEpoch())}}}}};
    const bool shown = waitFor(
        [&] { return value->property("text").toString().contains(message) || (figures->update(data, 0), false); });
    return shown ? value : nullptr;
}

void TestKeyboard::cutShortTextShowsWholeAboveTheGraph()
{
    // A failure whose message is longer than its place.
    const QString message = QStringLiteral("the pool refused the connection to example.com:443 because the "
                                           "account's traffic balance is used up (402 Payment Required)");
    QQuickItem *value = showMadeUpFailure(message, QStringLiteral("refused"));
    QVERIFY(value);
    QVERIFY(value->property("truncated").toBool());

    QQuickItem *graph = childNamed(row(0), QStringLiteral("liveGraph"));
    QVERIFY(graph);
    const QRectF graphRect = graph->mapRectToScene(QRectF(0, 0, graph->width(), graph->height()));
    const QImage before = saveScreenshot(QStringLiteral("keyboard-last-error-cut-short"));

    // Resting on the value shows the whole message in the window's tag.
    QTest::mouseMove(window(), value->mapToScene(QPointF(value->width() - 10, value->height() / 2)).toPoint());
    QObject *tip = findObject(QStringLiteral("wholeTextTip"));
    QVERIFY(tip);
    QTRY_VERIFY(tip->property("opened").toBool());
    QCOMPARE(findObject(QStringLiteral("wholeTextTipText"))->property("text").toString(),
        value->property("text").toString());
    auto *tipItem = findItem(QStringLiteral("wholeTextTipText"))->parentItem();
    QVERIFY(tipItem);
    const QRectF tipRect = tipItem->mapRectToScene(QRectF(0, 0, tipItem->width(), tipItem->height()));
    const QRect overlap = tipRect.intersected(graphRect).toAlignedRect().adjusted(1, 1, -1, -1);
    QVERIFY2(overlap.width() > 20 && overlap.height() > 4,
        qPrintable(QStringLiteral("the tag does not reach over the graph: tag %1,%2 %3x%4, graph %5,%6 %7x%8")
                       .arg(tipRect.x())
                       .arg(tipRect.y())
                       .arg(tipRect.width())
                       .arg(tipRect.height())
                       .arg(graphRect.x())
                       .arg(graphRect.y())
                       .arg(graphRect.width())
                       .arg(graphRect.height())));

    // Where tag and graph meet, the window shows the tag: its dark fill (or its white letters), not the graph.
    const QImage after = saveScreenshot(QStringLiteral("keyboard-whole-text-over-graph"));
    const qreal ratio = window()->effectiveDevicePixelRatio();
    const QColor ink(0x2a, 0x2b, 0x32);
    auto isInk = [&](QRgb pixel) {
        return qAbs(qRed(pixel) - ink.red()) < 24 && qAbs(qGreen(pixel) - ink.green()) < 24
            && qAbs(qBlue(pixel) - ink.blue()) < 24;
    };
    int inkAfter = 0;
    int inkBefore = 0;
    int total = 0;
    for (int y = overlap.top(); y <= overlap.bottom(); ++y) {
        for (int x = overlap.left(); x <= overlap.right(); ++x) {
            const QPoint p(qRound(x * ratio), qRound(y * ratio));
            ++total;
            inkAfter += isInk(after.pixel(p)) ? 1 : 0;
            inkBefore += isInk(before.pixel(p)) ? 1 : 0;
        }
    }
    QVERIFY2(inkAfter > total * 6 / 10 && inkBefore < total / 10,
        qPrintable(QStringLiteral("dark pixels where tag and graph meet: %1 of %2 with the tag, %3 before")
                       .arg(inkAfter)
                       .arg(total)
                       .arg(inkBefore)));

    // Leaving the value takes the tag away.
    QTest::mouseMove(window(), QPoint(3, 300));
    QTRY_VERIFY(!tip->property("opened").toBool());

    // The status tag carries the same long line: it stays inside the list, which would cut off its start.
    QQuickItem *mark = childNamed(row(0), QStringLiteral("rowStatus"));
    QQuickItem *tag = childNamed(row(0), QStringLiteral("statusTag"));
    QQuickItem *list = findItem(QStringLiteral("portList"));
    QVERIFY(mark && tag && list);
    QTest::mouseMove(window(), mark->mapToScene(QPointF(mark->width() / 2, mark->height() / 2)).toPoint());
    QTRY_VERIFY(isShown(tag));
    QVERIFY2(tag->property("text").toString().contains(message), qPrintable(tag->property("text").toString()));
    const QRectF tagRect = tag->mapRectToScene(QRectF(0, 0, tag->width(), tag->height()));
    const QRectF listRect = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    QVERIFY2(tagRect.left() >= listRect.left() && tagRect.right() <= listRect.right(),
        qPrintable(QStringLiteral("tag %1..%2, list %3..%4")
                       .arg(tagRect.left())
                       .arg(tagRect.right())
                       .arg(listRect.left())
                       .arg(listRect.right())));
    saveScreenshot(QStringLiteral("keyboard-long-status-tag"));
    QTest::mouseMove(window(), QPoint(3, 300));
    QTRY_VERIFY(!isShown(tag));
    // With the poll back, the engine's own figures replace the made-up failure before the next screens.
    contro()->setPortListShown(true);
    QTRY_VERIFY_WITH_TIMEOUT(!value->property("text").toString().contains(message), 15000);
}

void TestKeyboard::rolesAndStates_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("checked");
    struct Case {
        const char *screen;
        const char *control;
        QAccessible::Role role;
        // Checked in English; the language rows change with the language.
        bool checked;
    };
    const Case cases[] = {
        {"list", "selectAll", QAccessible::CheckBox, false},
        {"list", "rowCheck", QAccessible::CheckBox, false},
        {"rowMenu", "menuTest", QAccessible::MenuItem, false},
        {"rowMenu", "menuCopyPlain", QAccessible::MenuItem, false},
        {"rowMenu", "menuCopyHttp", QAccessible::MenuItem, false},
        {"rowMenu", "menuCopySocks", QAccessible::MenuItem, false},
        {"rowMenu", "menuCopyAllPlain", QAccessible::MenuItem, false},
        {"rowMenu", "menuCopyAllHttp", QAccessible::MenuItem, false},
        {"rowMenu", "menuCopyAllSocks", QAccessible::MenuItem, false},
        {"manualEdit", "modeTabEdit", QAccessible::PageTab, true},
        {"manualEdit", "modeTabApi", QAccessible::PageTab, false},
        {"manualApi", "modeTabApi", QAccessible::PageTab, true},
        {"manualApi", "apiTab_Add", QAccessible::PageTab, true},
        {"manualApi", "apiTab_Get", QAccessible::PageTab, false},
        {"manualApi", "apiTab_Delete", QAccessible::PageTab, false},
        {"manualApi", "apiTab_Switch", QAccessible::PageTab, false},
        {"manualApi", "apiTab_Change", QAccessible::PageTab, false},
        {"manualApi", "apiTab_Extract", QAccessible::PageTab, false},
        {"examples", "exampleTab_Shell", QAccessible::PageTab, true},
        {"examples", "exampleTab_Go", QAccessible::PageTab, false},
        {"examples", "examplesPortCombo", QAccessible::ComboBox, false},
        {"language", "englishRow", QAccessible::RadioButton, true},
        {"language", "chineseRow", QAccessible::RadioButton, false},
        {"portDialog", "proxyTypeCombo", QAccessible::ComboBox, false},
        {"portDialog", "countryCombo", QAccessible::ComboBox, false},
        {"portDialog", "stateCombo", QAccessible::ComboBox, false},
        {"portDialog", "cityCombo", QAccessible::ComboBox, false},
        {"portDialog", "sessionTypeCombo", QAccessible::ComboBox, false},
        {"portDialog", "regionCombo", QAccessible::ComboBox, false},
    };
    for (const bool chinese : {false, true}) {
        for (const Case &c : cases) {
            const bool languageRow = c.role == QAccessible::RadioButton;
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(
                QLatin1String(c.control), chinese ? QLatin1String("Chinese") : QLatin1String("English"))))
                << QString::fromLatin1(c.screen) << chinese << QString::fromLatin1(c.control) << int(c.role)
                << (languageRow && chinese ? !c.checked : c.checked);
        }
    }
}

// What a screen reader is told each control is, with its state: check boxes, tabs and radio rows say whether
// they are checked, menu entries and combos are not checkable, and a combo tells what it holds.
void TestKeyboard::rolesAndStates()
{
    QFETCH(QString, screen);
    QFETCH(bool, chinese);
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(bool, checked);
    setChinese(chinese);
    if (screen == QLatin1String("rowMenu"))
        openRowMenuFromTheKeyboard();
    else
        openScreen(screen);
    if (QTest::currentTestFailed())
        return;
    QQuickItem *item = control == QLatin1String("rowCheck") ? childNamed(row(0), control) : findItem(control);
    QVERIFY2(isShown(item), qPrintable(control));
    QAccessibleInterface *iface = accessibleOf(item);
    QVERIFY(iface);
    QCOMPARE(int(iface->role()), role);
    QVERIFY(!iface->text(QAccessible::Name).trimmed().isEmpty());
    const QAccessible::State state = iface->state();
    QVERIFY(state.focusable);
    const bool checkable
        = role == QAccessible::CheckBox || role == QAccessible::RadioButton || role == QAccessible::PageTab;
    QCOMPARE(bool(state.checkable), checkable);
    QCOMPARE(bool(state.checked), checked);

    if (role == QAccessible::ComboBox) {
        // The combo describes itself by the text it shows; its text part holds the current text as value.
        const QString current = item->property("currentText").toString();
        const QString placeholder = item->property("placeholderText").toString();
        QCOMPARE(iface->text(QAccessible::Description), current.isEmpty() ? placeholder : current);
        QCOMPARE(bool(state.editable), item->property("editEnbale").toBool());
        QAccessibleInterface *field = nullptr;
        for (int i = 0; i < iface->childCount() && !field; ++i) {
            if (iface->child(i)->role() == QAccessible::EditableText)
                field = iface->child(i);
        }
        QVERIFY(field);
        QCOMPARE(field->text(QAccessible::Value), current);
    }
}

// The state a screen reader is told moves with the control, whether the keyboard or the reader's own actions
// change it, and a reader's action does what a click does.
void TestKeyboard::statesFollowKeysAndReaderActions()
{
    auto selectAll = [&] { return accessibleOf(findItem(QStringLiteral("selectAll"))); };
    auto firstRowBox = [&] { return accessibleOf(childNamed(row(0), QStringLiteral("rowCheck"))); };
    auto firstRowSelected
        = [&] { return row(0)->property("item").value<QObject *>()->property("qcheckButton").toBool(); };
    QQuickItem *page = findItem(QStringLiteral("proxyListPage"));
    QVERIFY(selectAll() && firstRowBox());
    QVERIFY(!selectAll()->state().checked);

    // Space on "Select all" checks it and every row's box; a second Space clears them.
    qobject_cast<QQuickItem *>(selectAll()->object())->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    QTRY_VERIFY(page->property("allSelected").toBool());
    QVERIFY(selectAll()->state().checked);
    QTRY_VERIFY(firstRowBox() && firstRowBox()->state().checked);
    key(Qt::Key_Space);
    QTRY_VERIFY(!page->property("allSelected").toBool());
    QVERIFY(!selectAll()->state().checked);
    QTRY_VERIFY(firstRowBox() && !firstRowBox()->state().checked);

    // The reader's toggle action on a row's box selects the row, a second one clears it.
    firstRowBox()->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QTRY_VERIFY(firstRowSelected());
    QTRY_VERIFY(firstRowBox()->state().checked);
    firstRowBox()->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QTRY_VERIFY(!firstRowSelected());
    QTRY_VERIFY(!firstRowBox()->state().checked);

    // A menu entry's press action does what a click does: it copies, and the menu closes.
    openRowMenuFromTheKeyboard();
    if (QTest::currentTestFailed())
        return;
    // Tab walks into the menu; the ring shows on its first entry.
    key(Qt::Key_Tab);
    QTRY_COMPARE(stopOf(focused(), {QStringLiteral("menuTest")}), QStringLiteral("menuTest"));
    QCOMPARE(shownRings().size(), 1);
    waitForToastsToFade();
    saveScreenshot(QStringLiteral("keyboard-focus-ring-menuTest"));
    QQuickItem *menu = findItem(QStringLiteral("rowMenu"))->parentItem();
    QSignalSpy copied(menu, SIGNAL(copyRequested(int, int)));
    accessibleOf(findItem(QStringLiteral("menuCopyHttp")))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(copied.count(), 1);
    QCOMPARE(copied.constFirst().at(1).toInt(), 1);
    QTRY_VERIFY(!isShown(findItem(QStringLiteral("rowMenu"))));

    // Tabs: Space and Enter choose one, the other says it is no longer chosen, and the chosen one stays chosen.
    openScreen(QStringLiteral("manualEdit"));
    if (QTest::currentTestFailed())
        return;
    QQuickItem *editTab = findItem(QStringLiteral("modeTabEdit"));
    QQuickItem *apiTab = findItem(QStringLiteral("modeTabApi"));
    qobject_cast<QQuickItem *>(accessibleOf(apiTab)->object())->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    QTRY_VERIFY(apiTab->property("checked").toBool());
    QVERIFY(!editTab->property("checked").toBool());
    QVERIFY(accessibleOf(apiTab)->state().checked);
    QVERIFY(!accessibleOf(editTab)->state().checked);
    key(Qt::Key_Backtab);
    key(Qt::Key_Return);
    QTRY_VERIFY(editTab->property("checked").toBool());
    QVERIFY(accessibleOf(editTab)->state().checked);
    QVERIFY(!accessibleOf(apiTab)->state().checked);
    key(Qt::Key_Space);
    QVERIFY(editTab->property("checked").toBool());
    QVERIFY(accessibleOf(editTab)->state().checked);
    QCOMPARE(shownRings().size(), 1);
    waitForToastsToFade();
    saveScreenshot(QStringLiteral("keyboard-focus-ring-modeTabEdit"));

    // The rings of a language row and of a combo that takes no typing, for people to look at.
    openScreen(QStringLiteral("language"));
    if (QTest::currentTestFailed())
        return;
    findItem(QStringLiteral("chineseRowKey"))->forceActiveFocus(Qt::TabFocusReason);
    QCOMPARE(shownRings().size(), 1);
    saveScreenshot(QStringLiteral("keyboard-focus-ring-chineseRow"));
    key(Qt::Key_Escape);
    QTRY_COMPARE(dialogSource(), QString());
    QMetaObject::invokeMethod(window(), "showListPage");
    QVERIFY(openCreateDialog());
    QQuickItem *typeCombo = findItem(QStringLiteral("proxyTypeCombo"));
    typeCombo->forceActiveFocus(Qt::TabFocusReason);
    QTRY_VERIFY(isShown(childNamed(typeCombo, QStringLiteral("comboFocusRing"))));
    saveScreenshot(QStringLiteral("keyboard-focus-ring-proxyTypeCombo"));
}

// A failure's text comes from the engine and, through it, from the pool: markup in it is shown as written, never
// laid out (an image in it would even be fetched).
void TestKeyboard::engineTextShowsAsWritten()
{
    const QString message = QStringLiteral("<b>refused</b> <i>by</i> <u>the pool</u>");
    QQuickItem *value = showMadeUpFailure(message, QStringLiteral("other"));
    QVERIFY(value);
    // Laid out as markup, the tags would take no room: the line would be narrower than its letters.
    const QFontMetricsF metrics(value->property("font").value<QFont>());
    const qreal written = metrics.horizontalAdvance(value->property("text").toString());
    QVERIFY2(value->implicitWidth() >= written - 2,
        qPrintable(QStringLiteral("%1 wide, its letters %2").arg(value->implicitWidth()).arg(written)));

    contro()->setPortListShown(true);
    QTRY_VERIFY_WITH_TIMEOUT(!value->property("text").toString().contains(message), 15000);
}

void TestKeyboard::everyScreenAtTheSmallestSize_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("chinese");
    // Signed in first; the last three need the window signed out, which the first of them does.
    for (const char *screen : {"list", "rowOpened", "rowMenu", "personalCenter", "batchConfirm", "portDialog",
             "extractLink", "language", "examples", "manualEdit", "manualApi", "signIn", "register", "tips"}) {
        for (const bool chinese : {false, true}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(
                QLatin1String(screen), chinese ? QLatin1String("Chinese") : QLatin1String("English"))))
                << QString::fromLatin1(screen) << chinese;
        }
    }
}

// Each screen in both languages at the window's smallest size: every control has a name that follows the
// language, and every text cut short can show itself whole. The screenshots are for people to look at.
void TestKeyboard::everyScreenAtTheSmallestSize()
{
    QFETCH(QString, screen);
    QFETCH(bool, chinese);
    window()->resize(window()->minimumSize());
    QTRY_COMPARE(window()->size(), QSize(1280, 650));
    const bool signedOutScreen
        = screen == QLatin1String("signIn") || screen == QLatin1String("register") || screen == QLatin1String("tips");
    if (signedOutScreen && contro()->getIsLogin()) {
        QVERIFY(click(QStringLiteral("userBlock")));
        QTRY_VERIFY(isShown(findItem(QStringLiteral("exitRow"))));
        QVERIFY(click(QStringLiteral("exitRow")));
        QTRY_VERIFY_WITH_TIMEOUT(!contro()->getIsLogin(), 15000);
        QTRY_VERIFY(isShown(findItem(QStringLiteral("loginLink"))));
    }
    setChinese(chinese);
    QTRY_COMPARE(findObject(QStringLiteral("languageLabel"))->property("text").toString(),
        chinese ? QStringLiteral("中文") : QStringLiteral("English"));

    openScreen(screen);
    if (QTest::currentTestFailed())
        return;

    QString summary;
    const QStringList unnamed = unnamedControls(&summary);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1String("\n"))));
    const QStringList missing = controlsWithoutAccessibleObject();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1String("\n"))));
    const QStringList cut = textsCutWithoutTag();
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("\n"))));
    const QStringList roleless = controlsWithoutTheirRole();
    QVERIFY2(roleless.isEmpty(), qPrintable(roleless.join(QLatin1String("\n"))));
    // The names follow the language: the title bar's close button, on every screen.
    QString closeName;
    const auto closeParts = findItem(QStringLiteral("closeButton"))->childItems();
    for (QQuickItem *part : closeParts) {
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(part)) {
            if (iface->role() == QAccessible::Button)
                closeName = iface->text(QAccessible::Name);
        }
    }
    QCOMPARE(closeName, chinese ? QStringLiteral("關閉") : QStringLiteral("Close"));
    qDebug() << screen << (chinese ? "Chinese" : "English") << summary;
    waitForToastsToFade();
    saveScreenshot(
        QStringLiteral("smallest-%1-%2").arg(screen, chinese ? QLatin1String("chinese") : QLatin1String("english")));
}

// Signed out by the screens above: the sign-in card opens from the title bar's link with Enter, takes its fields
// with Tab and signs in with Enter.
void TestKeyboard::signInFromTheKeyboard()
{
    QVERIFY(!contro()->getIsLogin());
    QVERIFY(click(findItem(QStringLiteral("titleBar")), QPointF(300, 25)));
    // Tab from the title bar reaches the link after the language selector.
    key(Qt::Key_Tab);
    QCOMPARE(stopOf(focused(), {QStringLiteral("languageSelector")}), QStringLiteral("languageSelector"));
    key(Qt::Key_Tab);
    QCOMPARE(stopOf(focused(), {QStringLiteral("loginLink")}), QStringLiteral("loginLink"));
    key(Qt::Key_Return);
    QTRY_COMPARE(dialogSource(), QStringLiteral("qrc:/login.qml"));
    // The card puts the focus in its first empty field: the password when the account is remembered.
    QTRY_VERIFY(focused() && focused()->objectName().endsWith(QLatin1String("Input")));
    if (focused()->objectName() == QLatin1String("passwordInput"))
        key(Qt::Key_Backtab);
    QCOMPARE(focused()->objectName(), QStringLiteral("emailInput"));

    const StandInService::Account demo = StandInService::demoAccount();
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : demo.email)
        QTest::keyClick(window(), c.toLatin1());
    key(Qt::Key_Tab);
    QCOMPARE(focused()->objectName(), QStringLiteral("passwordInput"));
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : demo.password)
        QTest::keyClick(window(), c.toLatin1());
    QSignalSpy signedIn(contro(), &Contro::loginStatus);
    key(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!signedIn.isEmpty(), 15000);
    QVERIFY(signedIn.constFirst().at(0).toBool());
    QVERIFY(contro()->getIsLogin());
}

void TestKeyboard::noWarningsFromTheScene()
{
    QStringList warnings = qmlWarnings();
    // Flag images are optional in a build tree; a missing one only shows no flag.
    warnings.erase(std::remove_if(warnings.begin(), warnings.end(),
                       [](const QString &w) { return w.contains(QLatin1String("Failed to get image")); }),
        warnings.end());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
