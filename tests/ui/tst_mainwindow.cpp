#include "uitestfixture.h"

#include "contro.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

// The main window and the sign-in card, driven as a user would. The functions run in order: signed out first,
// then signed in, then the window's own chrome.
class TestMainWindow : public UiTestFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void firstStartShowsSignInCard();
    void signInNeedsBothFields_data();
    void signInNeedsBothFields();
    void passwordEyeTogglesMasking();
    void wrongPasswordShowsServiceMessage();
    void demoSignIn();
    void personalCenterShowsAccountAndSignsOut();

    void resizeStopsAtMinimumWithOppositeEdgePinned_data();
    void resizeStopsAtMinimumWithOppositeEdgePinned();
    void maximizeAndRestore();

private:
    bool signInThroughCard(const QString &account, const QString &password);
    QString textOf(const QString &objectName) const;
};

void TestMainWindow::initTestCase()
{
    QVERIFY2(startService(), qPrintable(lastError()));
    QVERIFY2(loadWindow(), qPrintable(lastError()));
}

void TestMainWindow::cleanupTestCase()
{
    unloadWindow();
}

QString TestMainWindow::textOf(const QString &objectName) const
{
    const QObject *object = findObject(objectName);
    return object ? object->property("text").toString() : QStringLiteral("<no %1>").arg(objectName);
}

bool TestMainWindow::signInThroughCard(const QString &account, const QString &password)
{
    if (dialogSource() != QLatin1String("qrc:/login.qml") && !click(QStringLiteral("loginLink")))
        return false;
    if (!waitFor([&] { return isShown(findItem(QStringLiteral("loginCard"))); }))
        return false;
    return typeInto(QStringLiteral("emailInput"), account) && typeInto(QStringLiteral("passwordInput"), password)
        && click(QStringLiteral("signInButton"));
}

void TestMainWindow::firstStartShowsSignInCard()
{
    // No account file: the card opens by itself, empty, with the password masked.
    QCOMPARE(dialogSource(), QStringLiteral("qrc:/login.qml"));
    QVERIFY(isShown(findItem(QStringLiteral("loginCard"))));
    QCOMPARE(textOf(QStringLiteral("emailInput")), QString());
    QCOMPARE(textOf(QStringLiteral("passwordInput")), QString());
    QVERIFY(isShown(findItem(QStringLiteral("loginLink"))));
    QVERIFY(!isShown(findItem(QStringLiteral("userBlock"))));
    // The hidden Google button and sign-up line take no room: "Sign In" is the last thing on the card.
    QVERIFY(!isShown(findItem(QStringLiteral("googleButton"))));
    QVERIFY(!isShown(findItem(QStringLiteral("signUpLine"))));
    saveScreenshot(QStringLiteral("signin-card"));

    const QStringList warnings = qmlWarnings().filter(QRegularExpression(QStringLiteral("main\\.qml|login\\.qml")));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void TestMainWindow::signInNeedsBothFields_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::newRow("no password") << StandInService::demoAccount().email << QString();
    QTest::newRow("no account") << QString() << QStringLiteral("secret");
    QTest::newRow("nothing") << QString() << QString();
}

void TestMainWindow::signInNeedsBothFields()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    const int requestsBefore = service().output().count(QStringLiteral("/api/login"));

    QVERIFY(signInThroughCard(account, password));
    QTRY_COMPARE(textOf(QStringLiteral("loginMessage")), QStringLiteral("The account or password cannot be empty"));
    QVERIFY(isShown(findItem(QStringLiteral("loginMessage"))));
    // The card stays, nothing was sent.
    QCOMPARE(dialogSource(), QStringLiteral("qrc:/login.qml"));
    QCOMPARE(service().output().count(QStringLiteral("/api/login")), requestsBefore);
    if (QTest::currentDataTag() == QLatin1String("no password"))
        saveScreenshot(QStringLiteral("signin-empty-field"));
}

void TestMainWindow::passwordEyeTogglesMasking()
{
    QQuickItem *password = findItem(QStringLiteral("passwordInput"));
    QVERIFY(password);
    const int masked = password->property("echoMode").toInt();
    QVERIFY(click(QStringLiteral("passwordEye")));
    QVERIFY(password->property("echoMode").toInt() != masked);
    QVERIFY(click(QStringLiteral("passwordEye")));
    QCOMPARE(password->property("echoMode").toInt(), masked);
}

void TestMainWindow::wrongPasswordShowsServiceMessage()
{
    QVERIFY(signInThroughCard(StandInService::demoAccount().email, QStringLiteral("not-the-password")));
    // The card gives way to the spinner at once; the answer closes it.
    QCOMPARE(dialogSource(), QStringLiteral("qrc:/Loading.qml"));
    QTRY_COMPARE(textOf(QStringLiteral("wideToastText")), QStringLiteral("Incorrect account or password"));
    QCOMPARE(dialogSource(), QString());
    QVERIFY(findItem(QStringLiteral("wideToast"))->opacity() > 0);
    QVERIFY(isShown(findItem(QStringLiteral("loginLink"))));
    QVERIFY(!isShown(findItem(QStringLiteral("userBlock"))));
    saveScreenshot(QStringLiteral("signin-wrong-password"));
}

void TestMainWindow::demoSignIn()
{
    const StandInService::Account demo = StandInService::demoAccount();
    // The refusal's toast goes first, or it may still cover the welcome in the screenshot.
    waitForToastsToFade();
    QVERIFY(click(QStringLiteral("loginLink")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("loginCard"))));
    // A reopened card starts from what the controller kept of the last attempt, password masked.
    QCOMPARE(textOf(QStringLiteral("emailInput")), contro()->getUserName());
    QCOMPARE(findItem(QStringLiteral("passwordInput"))->property("echoMode").toInt(), 2 /* Password */);

    QVERIFY(signInThroughCard(demo.email, demo.password));
    QTRY_COMPARE(textOf(QStringLiteral("statusToastText")), QStringLiteral("login successfully!"));
    QCOMPARE(dialogSource(), QString());
    QVERIFY(contro()->getIsLogin());
    QVERIFY(isShown(findItem(QStringLiteral("userBlock"))));
    QVERIFY(!isShown(findItem(QStringLiteral("loginLink"))));
    QVERIFY(!contro()->getUserName().isEmpty());
    QCOMPARE(textOf(QStringLiteral("userNameLabel")), contro()->getUserName());
    // The title bar's right area widens for the user block.
    QCOMPARE(findItem(QStringLiteral("titleRight"))->width(), 380.0);
    saveScreenshot(QStringLiteral("signed-in"));
}

void TestMainWindow::personalCenterShowsAccountAndSignsOut()
{
    QVERIFY(contro()->getIsLogin());
    QQuickItem *center = findItem(QStringLiteral("personalCenter"));
    QVERIFY(center);
    QVERIFY(!isShown(center));
    QVERIFY(click(QStringLiteral("userBlock")));
    QTRY_VERIFY(isShown(center));
    QCOMPARE(textOf(QStringLiteral("balanceText")), QStringLiteral("2.50"));
    QCOMPARE(textOf(QStringLiteral("balanceUnit")), QStringLiteral("G"));
    QCOMPARE(textOf(QStringLiteral("accountText")), contro()->getUserName());
    QCOMPARE(textOf(QStringLiteral("emailText")), StandInService::demoAccount().email);
    saveScreenshot(QStringLiteral("personal-center"));

    // A click on the user block again closes it; a click on empty panel space too.
    QVERIFY(click(QStringLiteral("userBlock")));
    QTRY_VERIFY(!isShown(center));
    QVERIFY(click(QStringLiteral("userBlock")));
    QTRY_VERIFY(isShown(center));
    QVERIFY(click(findItem(QStringLiteral("contentPanel")), QPointF(20, 70)));
    QTRY_VERIFY(!isShown(center));

    // "Exit" switches the title bar at once; the service's answer confirms with a toast.
    QVERIFY(click(QStringLiteral("userBlock")));
    QTRY_VERIFY(isShown(center));
    QVERIFY(click(QStringLiteral("exitRow")));
    QVERIFY(isShown(findItem(QStringLiteral("loginLink"))));
    QVERIFY(!isShown(findItem(QStringLiteral("userBlock"))));
    QVERIFY(!isShown(center));
    QTRY_COMPARE(textOf(QStringLiteral("statusToastText")), QStringLiteral("out successfully!"));
    QTRY_VERIFY(!contro()->getIsLogin());

    // The sign-in card offers the account again, but not its password: the window holds it no longer.
    QVERIFY(click(QStringLiteral("loginLink")));
    QTRY_COMPARE(dialogSource(), QStringLiteral("qrc:/login.qml"));
    QCOMPARE(textOf(QStringLiteral("emailInput")), contro()->getUserName());
    QCOMPARE(textOf(QStringLiteral("passwordInput")), QString());
    QCOMPARE(contro()->getPasswordDecode(), QString());
    QCOMPARE(contro()->getPassword(), QString());
    // Toasts of earlier steps fade on their own clock.
    QTRY_VERIFY_WITH_TIMEOUT(findItem(QStringLiteral("statusToast"))->opacity() == 0.0
            && findItem(QStringLiteral("wideToast"))->opacity() == 0.0,
        10000);
    saveScreenshot(QStringLiteral("sign-in-after-sign-out"));
    QVERIFY(click(QStringLiteral("loginCloseButton")));
    QTRY_COMPARE(dialogSource(), QString());
}

void TestMainWindow::resizeStopsAtMinimumWithOppositeEdgePinned_data()
{
    QTest::addColumn<QString>("handle");
    QTest::addColumn<bool>("horizontal");
    QTest::newRow("left edge") << QStringLiteral("resizeLeft") << true;
    QTest::newRow("top edge") << QStringLiteral("resizeTop") << false;
    QTest::newRow("top-left corner") << QStringLiteral("resizeTopLeft") << true;
}

void TestMainWindow::resizeStopsAtMinimumWithOppositeEdgePinned()
{
    QFETCH(QString, handle);
    QFETCH(bool, horizontal);
    QQuickWindow *w = window();
    w->setGeometry(300, 200, 1280, 815);
    QTRY_COMPARE(w->geometry(), QRect(300, 200, 1280, 815));
    const int right = w->x() + w->width();
    const int bottom = w->y() + w->height();

    QQuickItem *area = findItem(handle);
    QVERIFY(area);
    const QPoint start = area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
    const QPoint outward = horizontal ? QPoint(-200, 0) : QPoint(0, -100);
    const QPoint inward = horizontal ? QPoint(500, 0) : QPoint(0, 400);

    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, start);
    // Outward grows the window; the handle moves with the edge, so the pointer stays at the press point in it.
    QTest::mouseMove(w, start + outward);
    if (horizontal)
        QTRY_COMPARE(w->width(), 1480);
    else
        QTRY_COMPARE(w->height(), 915);
    QCOMPARE(w->x() + w->width(), right);
    QCOMPARE(w->y() + w->height(), bottom);

    // Far inward would go below the minimum: the window stops there and the opposite edges stay put.
    QTest::mouseMove(w, start + inward);
    // The pointer has not moved since; the window did, so in window coordinates it is back on the handle.
    QTest::mouseRelease(
        w, Qt::LeftButton, Qt::NoModifier, area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint());
    QTRY_COMPARE(horizontal ? w->width() : w->height(), horizontal ? 1280 : 650);
    QCOMPARE(w->x() + w->width(), right);
    QCOMPARE(w->y() + w->height(), bottom);
    QCOMPARE(w->width() >= 1280 && w->height() >= 650, true);
    QCOMPARE(windowProperty("zoomWidth").toDouble(), w->width() / 1280.0);
    QCOMPARE(windowProperty("zoomHeight").toDouble(), w->height() / 650.0);
}

void TestMainWindow::maximizeAndRestore()
{
    QQuickWindow *w = window();
    w->setGeometry(100, 80, 1300, 700);
    QTRY_COMPARE(w->geometry(), QRect(100, 80, 1300, 700));
    QQuickItem *panel = findItem(QStringLiteral("contentPanel"));
    // Normal: a 7.5 px transparent margin round the panel for its shadow.
    QTRY_COMPARE(panel->width(), w->width() - 15.0);

    QVERIFY(click(QStringLiteral("maximizeButton")));
    QTRY_COMPARE(w->visibility(), QWindow::Maximized);
    QTRY_COMPARE(panel->width(), double(w->width()));
    QCOMPARE(windowProperty("zoomWidth").toDouble(), w->width() / 1280.0);
    saveScreenshot(QStringLiteral("window-maximized"));

    QVERIFY(click(QStringLiteral("maximizeButton")));
    QTRY_COMPARE(w->visibility(), QWindow::Windowed);
    QTRY_COMPARE(w->geometry(), QRect(100, 80, 1300, 700));
    QTRY_COMPARE(panel->width(), w->width() - 15.0);

    // A double click on the title bar toggles the same way.
    QQuickItem *title = findItem(QStringLiteral("titleDrag"));
    const QPoint middle = title->mapToScene(QPointF(title->width() / 2, 25)).toPoint();
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, middle);
    QTRY_COMPARE(w->visibility(), QWindow::Maximized);
    const QPoint middleMaximized = title->mapToScene(QPointF(title->width() / 2, 25)).toPoint();
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, middleMaximized);
    QTRY_COMPARE(w->visibility(), QWindow::Windowed);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
