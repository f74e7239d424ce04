// The images the window asks for: present in the resources, decodable, with sharp high-DPI twins.

#include "testenvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

class TestImages : public QObject
{
    Q_OBJECT

private slots:
    void everyImageTheDocumentsNameLoads();
    void twinsAreTwiceTheSize();
    void trayIconHoldsTheDesktopSizes();
    void flagsLieBesideTheProgram_data();
    void flagsLieBesideTheProgram();
};

void TestImages::everyImageTheDocumentsNameLoads()
{
    const QString qmlDir = qEnvironmentVariable("ORU_SOURCE_DIR") + QStringLiteral("/qml");
    QVERIFY2(QDir(qmlDir).exists(), qPrintable(qmlDir));
    // The documents are compiled ahead of time, so their sources are read from the tree.
    const QRegularExpression imageUrl(QStringLiteral("qrc:/image/([^\"'\\s)]+)"));
    QSet<QString> names;
    QDirIterator documents(qmlDir, {QStringLiteral("*.qml")}, QDir::Files);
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

QTEST_MAIN(TestImages)
#include "tst_images.moc"
