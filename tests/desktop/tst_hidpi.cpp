#include "uitestfixture.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QUrl>

// The window at the scale factor this run was started with (QT_SCALE_FACTOR 1, 1.5 or 2, under run-under-xvfb): every
// image shown has pixels enough for its size on screen, and no single-line text is wider than the room it was given.
// Screenshots of the sign-in card and of the port list are saved as hidpi-<screen>-x<scale>[-opengl].png.
class TestHiDpi : public UiTestFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void signInCard();
    void portList();

private:
    QString scaleName() const;
    // Problems of the images and texts shown now, one line each.
    QStringList renderingProblems() const;
};

void TestHiDpi::initTestCase()
{
    QVERIFY2(startService(), qPrintable(lastError()));
    QVERIFY2(loadWindow(), qPrintable(lastError()));
    qInfo() << "device pixel ratio" << window()->devicePixelRatio() << "platform" << QGuiApplication::platformName();
    // Xvfb offers no direct rendering, so the window draws with the software renderer unless a run asks Qt
    // for OpenGL; each run says which it expects.
    const QString expected = qEnvironmentVariable("ORU_EXPECT_GRAPHICS_API");
    if (!expected.isEmpty()) {
        const QSGRendererInterface::GraphicsApi api = window()->rendererInterface()->graphicsApi();
        QCOMPARE(
            api == QSGRendererInterface::Software ? QStringLiteral("software") : QStringLiteral("opengl"), expected);
    }
}

void TestHiDpi::cleanupTestCase()
{
    unloadWindow();
}

QString TestHiDpi::scaleName() const
{
    const bool opengl = window()->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    return QStringLiteral("x") + QString::number(window()->devicePixelRatio())
        + (opengl ? QStringLiteral("-opengl") : QString());
}

QStringList TestHiDpi::renderingProblems() const
{
    QStringList problems;
    int images = 0;
    int texts = 0;
    const qreal dpr = window()->devicePixelRatio();
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item->isVisible() || item->opacity() <= 0.0)
            return;
        const QString kind = QString::fromLatin1(item->metaObject()->className());
        if (kind.startsWith(QLatin1String("QQuickImage")) && item->property("status").toInt() == 1) {
            // The file Qt loads for this ratio: the "@2x" twin where there is one.
            const QUrl url = item->property("source").toUrl();
            QString path = url.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + url.path() : url.toLocalFile();
            const QFileInfo info(path);
            const QString twin
                = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("@2x.") + info.suffix();
            if (dpr > 1 && !info.completeBaseName().endsWith(QLatin1String("@2x")) && QFileInfo::exists(twin))
                path = twin;
            const QSize pixels = QImageReader(path).size();
            ++images;
            const QSizeF needed
                = QSizeF(item->property("paintedWidth").toReal(), item->property("paintedHeight").toReal()) * dpr;
            if (pixels.isValid() && (pixels.width() + 1 < needed.width() || pixels.height() + 1 < needed.height()))
                problems << QStringLiteral("blurred image %1 (%2): %3x%4 px drawn at %5x%6 px")
                                .arg(item->objectName(), url.toString())
                                .arg(pixels.width())
                                .arg(pixels.height())
                                .arg(needed.width())
                                .arg(needed.height());
        }
        if (kind.startsWith(QLatin1String("QQuickText")) && !kind.contains(QLatin1String("Edit"))
            && !kind.contains(QLatin1String("Input"))) {
            const bool oneLine = item->property("wrapMode").toInt() == 0 && item->property("elide").toInt() == 0
                && item->property("lineCount").toInt() <= 1;
            const QString text = item->property("text").toString();
            ++texts;
            if (oneLine && !text.isEmpty() && item->property("contentWidth").toReal() > item->width() + 1)
                problems << QStringLiteral("cut-off text \"%1\" (%2): %3 px wide in %4 px")
                                .arg(text, item->objectName())
                                .arg(item->property("contentWidth").toReal())
                                .arg(item->width());
        }
        const auto children = item->childItems();
        for (QQuickItem *child : children)
            visit(child);
    };
    visit(window()->contentItem());
    qInfo() << "checked" << images << "images and" << texts << "texts at ratio" << dpr;
    if (images == 0 || texts == 0)
        problems << QStringLiteral("nothing to check: the window shows no image or no text");
    return problems;
}

void TestHiDpi::signInCard()
{
    QTRY_COMPARE(dialogSource(), QStringLiteral("qrc:/login.qml"));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("loginCard"))));
    // The toast of an earlier answer is gone before the picture is taken.
    QTRY_COMPARE(findItem(QStringLiteral("wideToast"))->opacity(), 0.0);
    const QImage shot = saveScreenshot(QStringLiteral("hidpi-signin-card-") + scaleName());
    QCOMPARE(shot.size(), window()->size() * window()->devicePixelRatio());
    const QStringList problems = renderingProblems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestHiDpi::portList()
{
    QVERIFY2(signInThroughCard(), qPrintable(lastError()));
    QVERIFY2(addDefaultPort(), qPrintable(lastError()));
    QTRY_COMPARE(findItem(QStringLiteral("statusToast"))->opacity(), 0.0);
    QTRY_COMPARE(findItem(QStringLiteral("wideToast"))->opacity(), 0.0);
    saveScreenshot(QStringLiteral("hidpi-port-list-") + scaleName());
    const QStringList problems = renderingProblems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
