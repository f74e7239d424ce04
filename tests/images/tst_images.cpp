// The images the window asks for: present in the resources, decodable, with sharp high-DPI twins.

#include "iconpath.h"
#include "roundimageprovider.h"
#include "testenvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

class TestImages : public QObject
{
    Q_OBJECT

private slots:
    void everyImageTheDocumentsNameLoads();
    void twinsAreTwiceTheSize();
    void trayIconHoldsTheDesktopSizes();
    void resourceIconsAreDecodedOnceFilesEveryTime();
    void flagsLieBesideTheProgram_data();
    void flagsLieBesideTheProgram();
    void roundImageIsTheCoverCutToACircle_data();
    void roundImageIsTheCoverCutToACircle();
    void roundImageOfAMissingFileIsEmpty();
};

void TestImages::everyImageTheDocumentsNameLoads()
{
    const QString qmlDir = qEnvironmentVariable("ORU_SOURCE_DIR") + QStringLiteral("/qml");
    QVERIFY2(QDir(qmlDir).exists(), qPrintable(qmlDir));
    // The documents are compiled ahead of time, so their sources are read from the tree.
    const QRegularExpression imageUrl(QStringLiteral("qrc:/image/([^\"'\\s)]+)"));
    QSet<QString> names;
    QDirIterator documents(qmlDir, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (documents.hasNext()) {
        QFile document(documents.next());
        QVERIFY(document.open(QIODevice::ReadOnly));
        auto matches = imageUrl.globalMatch(QString::fromUtf8(document.readAll()));
        while (matches.hasNext())
            names.insert(matches.next().captured(1));
    }
    QVERIFY(!names.isEmpty());
    for (const QString &name : qAsConst(names)) {
        QImageReader reader(QStringLiteral(":/image/") + name);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(name + QStringLiteral(": ") + reader.errorString()));
        QVERIFY2(image.hasAlphaChannel(), qPrintable(name));
    }
}

void TestImages::twinsAreTwiceTheSize()
{
    int pairs = 0;
    QDirIterator images(QStringLiteral(":/image"), {QStringLiteral("*@2x.png")}, QDir::Files);
    while (images.hasNext()) {
        const QString twin = images.next();
        const QString single = QString(twin).replace(QStringLiteral("@2x.png"), QStringLiteral(".png"));
        if (!QFile::exists(single))
            continue; // named "@2x" by the documents themselves, shown at half size
        QCOMPARE(QImage(twin).size(), QImage(single).size() * 2);
        ++pairs;
    }
    QVERIFY(pairs > 20);
}

void TestImages::trayIconHoldsTheDesktopSizes()
{
    const QIcon icon(QStringLiteral(":/image/tray_icon.ico"));
    const QList<QSize> sizes = icon.availableSizes();
    for (int side : {16, 24, 32, 48, 256})
        QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
}

void TestImages::resourceIconsAreDecodedOnceFilesEveryTime()
{
    // The window and the tray ask for the same resource: one decoded copy.
    const QUrl tray(QStringLiteral("qrc:/image/tray_icon.ico"));
    const QIcon first = IconPath::iconFromUrl(tray);
    QVERIFY(!first.isNull());
    QCOMPARE(IconPath::iconFromUrl(tray).cacheKey(), first.cacheKey());
    QVERIFY(IconPath::iconFromUrl(QUrl(QStringLiteral("qrc:/image/no-such-icon.png"))).isNull());

    // A file may change between two requests; each request reads it as it is then.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("icon.png"));
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(path));
    const QUrl file = QUrl::fromLocalFile(path);
    QCOMPARE(IconPath::iconFromUrl(file).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    QImage blue(16, 16, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    QVERIFY(blue.save(path));
    QCOMPARE(IconPath::iconFromUrl(file).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));
    QVERIFY(QFile::remove(path));
    QVERIFY(IconPath::iconFromUrl(file).isNull());
}

void TestImages::flagsLieBesideTheProgram_data()
{
    QTest::addColumn<QString>("file");

    QTest::newRow("country") << "us.png";
    QTest::newRow("another country") << "de.png";
    QTest::newRow("Random") << "ra.png";
}

void TestImages::flagsLieBesideTheProgram()
{
    QFETCH(QString, file);
    const QImage flag(TestEnvironment::outputDir() + QStringLiteral("/country_image/") + file);
    QVERIFY2(!flag.isNull(), qPrintable(file));
}

void TestImages::roundImageIsTheCoverCutToACircle_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expected");

    const QUrl flag = QUrl::fromLocalFile(TestEnvironment::outputDir() + QStringLiteral("/country_image/us.png"));
    // 320 x 240: cut from the middle of a 53 x 40 cover, as the flags are drawn.
    QTest::newRow("flag file, the size the scene asks") << flag << QSize(40, 40) << QSize(40, 40);
    QTest::newRow("flag file, width only") << flag << QSize(30, 0) << QSize(30, 30);
    QTest::newRow("resource") << QUrl(QStringLiteral("qrc:/image/head@2x.png")) << QSize(24, 24) << QSize(24, 24);
}

void TestImages::roundImageIsTheCoverCutToACircle()
{
    QFETCH(QUrl, url);
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);

    RoundImageProvider provider;
    QSize reported;
    // The scene hands the URL over percent-encoded (encodeURIComponent).
    const QImage round
        = provider.requestImage(QString::fromLatin1(QUrl::toPercentEncoding(url.toString())), &reported, requested);
    QCOMPARE(round.size(), expected);
    QCOMPARE(reported, expected);

    const int w = expected.width();
    const int h = expected.height();
    // Outside the circle: the corners and a point on the diagonal at a tenth of the side.
    for (const QPoint &outside :
        {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(w / 10, h / 10)})
        QVERIFY2(
            qAlpha(round.pixel(outside)) == 0, qPrintable(QStringLiteral("%1,%2").arg(outside.x()).arg(outside.y())));
    // Inside: opaque where the picture is, and the middle of the picture.
    const QImage original(IconPath::fromUrl(url));
    const QImage cover = original.scaled(expected, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const int left = (cover.width() - w) / 2;
    const int top = (cover.height() - h) / 2;
    const QRgb want = cover.pixel(left + w / 2, top + h / 2);
    const QRgb got = round.pixel(w / 2, h / 2);
    QCOMPARE(qAlpha(got), qAlpha(want));
    for (int channel : {16, 8, 0})
        QVERIFY2(qAbs(int((got >> channel) & 0xff) - int((want >> channel) & 0xff)) <= 24,
            qPrintable(QStringLiteral("%1 vs %2").arg(got, 8, 16).arg(want, 8, 16)));
    // The circle touches the sides: where the picture is opaque, the middle of the left and top sides stays.
    if (qAlpha(cover.pixel(left, top + h / 2)) == 255)
        QVERIFY(qAlpha(round.pixel(0, h / 2)) > 0);
    if (qAlpha(cover.pixel(left + w / 2, top)) == 255)
        QVERIFY(qAlpha(round.pixel(w / 2, 0)) > 0);
}

void TestImages::roundImageOfAMissingFileIsEmpty()
{
    RoundImageProvider provider;
    QSize reported(1, 1);
    const QUrl missing = QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/no-such-flag-here.png"));
    const QImage round = provider.requestImage(
        QString::fromLatin1(QUrl::toPercentEncoding(missing.toString())), &reported, QSize(40, 40));
    QVERIFY(round.isNull());
    QVERIFY(!reported.isValid());
}

QTEST_MAIN(TestImages)
#include "tst_images.moc"
