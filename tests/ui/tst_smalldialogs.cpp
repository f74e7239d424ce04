#include "uitestfixture.h"

#include "contro.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

// The small dialogs of the window: tips, extract link, language, registration card and the spinner. Signed out
// throughout; the sign-in card that opens at start-up is closed first.
class TestSmallDialogs : public UiTestFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void signInCardClosesWithItsButton();
    void addNewPortSignedOutOpensTips_data();
    void addNewPortSignedOutOpensTips();
    void extractLinkShowsCopiesAndCloses();
    void extractLinkLetsClicksThroughAroundTheCard();
    void languageDialogSwitchesAndCloses_data();
    void languageDialogSwitchesAndCloses();
    void languageDialogClosesOnOverlayOnly();
    void registrationCardLinksBackToSignIn();
    void spinnerIsSmallAndCentred();
    void unsavedFileIsTold();

private:
    QString textOf(const QString &objectName) const;
};

void TestSmallDialogs::initTestCase()
{
    QVERIFY2(startService(), qPrintable(lastError()));
    QVERIFY2(loadWindow(), qPrintable(lastError()));
}

void TestSmallDialogs::init()
{
    QVERIFY(window()->isVisible());
}

void TestSmallDialogs::cleanupTestCase()
{
    unloadWindow();
}

QString TestSmallDialogs::textOf(const QString &objectName) const
{
    const QObject *object = findObject(objectName);
    return object ? object->property("text").toString() : QStringLiteral("<no %1>").arg(objectName);
}

void TestSmallDialogs::signInCardClosesWithItsButton()
{
    QCOMPARE(dialogSource(), QStringLiteral("qrc:/login.qml"));
    // A click on the overlay beside the card does not close it.
    QVERIFY(click(findItem(QStringLiteral("loginDialog")), QPointF(40, 300)));
    QCOMPARE(dialogSource(), QStringLiteral("qrc:/login.qml"));
    QVERIFY(click(QStringLiteral("loginCloseButton")));
    QTRY_COMPARE(dialogSource(), QString());
}

void TestSmallDialogs::addNewPortSignedOutOpensTips_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("message");
    // Signed out, the notice says to sign in first (never that the balance is used up).
    QTest::newRow("Cancel, English") << QStringLiteral("tipsCancelButton") << false
                                     << QStringLiteral("Sign in first to add a proxy port.");
    QTest::newRow("Sure, Chinese") << QStringLiteral("tipsSureButton") << true
                                   << QString::fromUtf8("請先登錄，再添加代理端口。");
}

void TestSmallDialogs::addNewPortSignedOutOpensTips()
{
    QFETCH(QString, button);
    QFETCH(bool, chinese);
    QFETCH(QString, message);
    QVERIFY(!contro()->getIsLogin());
    QVERIFY(setWindowProperty("languager", chinese));
    contro()->changeLanguage(chinese ? 1 : 0);
    QVERIFY(click(QStringLiteral("addNewPort")));
    QTRY_COMPARE(dialogSource(), QStringLiteral("qrc:/Tips.qml"));
    QTRY_VERIFY(isShown(findItem(button)));
    QCOMPARE(textOf(QStringLiteral("tipsMessage")), message);
    saveScreenshot(chinese ? QStringLiteral("tips-chinese") : QStringLiteral("tips"));

    // Either button only closes the notice: no sign-in card, no spinner, still signed out.
    QVERIFY(click(button));
    QTRY_COMPARE(dialogSource(), QString());
    QCOMPARE(busySource(), QString());
    QVERIFY(!contro()->getIsLogin());
    QVERIFY(setWindowProperty("languager", false));
    contro()->changeLanguage(0);
}

void TestSmallDialogs::extractLinkShowsCopiesAndCloses()
{
    QVERIFY(setWindowProperty("indexNumberEnd", 7));
    QVERIFY(
        findItem(QStringLiteral("dialogLoader"))->setProperty("source", QUrl(QStringLiteral("qrc:/extractLink.qml"))));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("extractLinkField"))));

    const QString link = QStringLiteral("http://127.0.0.1:%1/extract?index=7").arg(contro()->getportNumber());
    QCOMPARE(textOf(QStringLiteral("extractLinkField")), link);
    QCOMPARE(findItem(QStringLiteral("extractLinkField"))->property("readOnly").toBool(), true);

    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QVERIFY(click(QStringLiteral("copyLinkButton")));
    QTRY_COMPARE(textOf(QStringLiteral("extractToastText")), QStringLiteral("Copy success!"));
    QVERIFY(findItem(QStringLiteral("extractToast"))->opacity() > 0);
    QCOMPARE(QGuiApplication::clipboard()->text(), link);
    saveScreenshot(QStringLiteral("extract-link"));

    // The link follows the row it was opened for.
    QVERIFY(setWindowProperty("indexNumberEnd", 12));
    QVERIFY(textOf(QStringLiteral("extractLinkField")).endsWith(QLatin1String("/extract?index=12")));

    QVERIFY(click(QStringLiteral("extractCloseButton")));
    QTRY_COMPARE(dialogSource(), QString());
}

void TestSmallDialogs::extractLinkLetsClicksThroughAroundTheCard()
{
    // The overlay takes no clicks: the title bar's language selector beneath it still answers.
    QVERIFY(
        findItem(QStringLiteral("dialogLoader"))->setProperty("source", QUrl(QStringLiteral("qrc:/extractLink.qml"))));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("extractLinkDialog"))));
    QVERIFY(click(QStringLiteral("languageSelector")));
    QTRY_COMPARE(dialogSource(), QStringLiteral("qrc:/language.qml"));
    QVERIFY(click(QStringLiteral("languageCloseButton")));
    QTRY_COMPARE(dialogSource(), QString());
}

void TestSmallDialogs::languageDialogSwitchesAndCloses_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("Chinese") << QStringLiteral("chineseRow") << true;
    QTest::newRow("Chinese again") << QStringLiteral("chineseRow") << true;
    QTest::newRow("English") << QStringLiteral("englishRow") << false;
    QTest::newRow("English again") << QStringLiteral("englishRow") << false;
}

void TestSmallDialogs::languageDialogSwitchesAndCloses()
{
    QFETCH(QString, row);
    QFETCH(bool, chinese);
    QSignalSpy switched(contro(), &Contro::languageChanged);

    QVERIFY(click(QStringLiteral("languageSelector")));
    QTRY_VERIFY(isShown(findItem(row)));
    if (QTest::currentDataTag() == QLatin1String("Chinese again"))
        saveScreenshot(QStringLiteral("language-dialog-chinese"));
    if (QTest::currentDataTag() == QLatin1String("English again"))
        saveScreenshot(QStringLiteral("language-dialog"));

    // Choosing the language already active still asks the controller and closes.
    QVERIFY(click(row));
    QTRY_COMPARE(dialogSource(), QString());
    QCOMPARE(switched.count(), 1);
    QCOMPARE(windowProperty("languager").toBool(), chinese);
}

void TestSmallDialogs::languageDialogClosesOnOverlayOnly()
{
    QVERIFY(click(QStringLiteral("languageSelector")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("languageCard"))));
    // Inside the card, away from the rows: nothing happens.
    QVERIFY(click(findItem(QStringLiteral("languageCard")), QPointF(100, 45)));
    QCOMPARE(dialogSource(), QStringLiteral("qrc:/language.qml"));
    // Dragging the overlay moves the window and does not count as a click.
    QQuickWindow *w = window();
    QQuickItem *overlay = findItem(QStringLiteral("languageDialog"));
    const QPoint start = overlay->mapToScene(QPointF(60, 300)).toPoint();
    const QPoint before = w->position();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(w, start + QPoint(30, 20));
    // The window moved under the pointer, which is now back at the press point in window coordinates.
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, start);
    QTRY_COMPARE(w->position(), before + QPoint(30, 20));
    QCOMPARE(dialogSource(), QStringLiteral("qrc:/language.qml"));
    // A plain click on the overlay closes it.
    QVERIFY(click(overlay, QPointF(60, 300)));
    QTRY_COMPARE(dialogSource(), QString());
}

void TestSmallDialogs::registrationCardLinksBackToSignIn()
{
    const int requestsBefore = service().output().count(QLatin1Char('\n'));
    QVERIFY(findItem(QStringLiteral("dialogLoader"))->setProperty("source", QUrl(QStringLiteral("qrc:/Register.qml"))));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("signInLink"))));
    saveScreenshot(QStringLiteral("register-card"));
    QVERIFY(click(QStringLiteral("signInLink")));
    QTRY_COMPARE(dialogSource(), QStringLiteral("qrc:/login.qml"));
    QVERIFY(click(QStringLiteral("loginCloseButton")));
    QTRY_COMPARE(dialogSource(), QString());
    // The card is a form only: the service heard nothing from it.
    QCOMPARE(service().output().count(QLatin1Char('\n')), requestsBefore);
}

void TestSmallDialogs::spinnerIsSmallAndCentred()
{
    QQuickItem *busy = findItem(QStringLiteral("busyLoader"));
    QVERIFY(busy->setProperty("source", QUrl(QStringLiteral("qrc:/Loading.qml"))));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("loadingSpinner"))));
    QQuickItem *spinner = findItem(QStringLiteral("loadingSpinner"));
    QCOMPARE(spinner->size(), QSizeF(60, 60));
    const QPointF centre = spinner->mapToScene(QPointF(30, 30));
    // Centring snaps to whole pixels.
    QVERIFY(qAbs(centre.x() - window()->width() / 2.0) <= 1 && qAbs(centre.y() - window()->height() / 2.0) <= 1);
    QVERIFY(spinner->property("running").toBool());
    saveScreenshot(QStringLiteral("spinner"));
    // It is not an overlay: the title bar beside it still answers.
    QVERIFY(click(QStringLiteral("languageSelector")));
    QTRY_COMPARE(dialogSource(), QStringLiteral("qrc:/language.qml"));
    QVERIFY(click(QStringLiteral("languageCloseButton")));
    QVERIFY(busy->setProperty("source", QUrl()));
    QTRY_VERIFY(!findItem(QStringLiteral("loadingSpinner")));
}

// A file of this computer that could not be saved (the account after sign-in, the area list) is told in a toast.
void TestSmallDialogs::unsavedFileIsTold()
{
    const QString message
        = QStringLiteral("Could not save your sign-in on this computer: there is no space left on the disk.");
    emit contro()->proxyClientMessage(message);
    QTRY_COMPARE(textOf(QStringLiteral("wideToastText")), message);
    QVERIFY(findItem(QStringLiteral("wideToast"))->opacity() > 0);
    saveScreenshot(QStringLiteral("unsaved-file-toast"));
}

QTEST_MAIN(TestSmallDialogs)
#include "tst_smalldialogs.moc"
