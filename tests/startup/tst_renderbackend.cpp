/*
 * Checks RenderBackend in three parts. choose maps a Facts record to a renderer name, or to an
 * empty string, which leaves Qt's own choice in place. Facts holds the platform name, whether the
 * user chose through Qt's variables, whether software GL is forced, and whether direct rendering
 * works. currentFacts fills Facts from the environment and the running QGuiApplication.
 * displayArgument finds a display named on the command line. The environment test changes three
 * variables only around the currentFacts call and puts back whatever was there before.
 */
#include "renderbackend.h"

#include <QGuiApplication>
#include <QTest>

#include <vector>

// Which renderer the window gets: the software one only on X displays and Windows desktops whose OpenGL cannot
// reach a graphics card, and never against a choice made through Qt's own variables.
class TestRenderBackend : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void factsFromTheEnvironment_data();
    void factsFromTheEnvironment();
    void displayFromTheCommandLine_data();
    void displayFromTheCommandLine();
};

void TestRenderBackend::choice_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("chosenByUser");
    QTest::addColumn<bool>("softwareGlForced");
    QTest::addColumn<bool>("directRendering");
    QTest::addColumn<QString>("expected");

    const QString software = QStringLiteral("software");
    // An empty expected string means no override.
    QTest::newRow("X display with direct rendering") << "xcb" << false << false << true << QString();
    QTest::newRow("X display without it (VNC, Xvfb, a VM)") << "xcb" << false << false << false << software;
    QTest::newRow("Mesa told to rasterise in software") << "xcb" << false << true << true << software;
    // A user's choice turns off the override even when the display would otherwise get the
    // software renderer.
    QTest::newRow("the user's own choice on a display without it") << "xcb" << true << false << false << QString();
    QTest::newRow("the user's own choice with forced software GL") << "xcb" << true << true << true << QString();
    QTest::newRow("Windows with a graphics driver") << "windows" << false << false << true << QString();
    QTest::newRow("Windows with only a software renderer (a VM, a remote session)")
        << "windows" << false << false << false << software;
    QTest::newRow("the user's own choice on Windows") << "windows" << true << false << false << QString();
    // Other platforms decide for themselves: Wayland's compositor, offscreen has no OpenGL at all.
    QTest::newRow("Wayland") << "wayland" << false << false << false << QString();
    // Forced software GL changes nothing outside xcb and windows.
    QTest::newRow("Wayland, software GL forced") << "wayland" << false << true << false << QString();
    QTest::newRow("offscreen") << "offscreen" << false << false << false << QString();
}

void TestRenderBackend::choice()
{
    QFETCH(QString, platform);
    QFETCH(bool, chosenByUser);
    QFETCH(bool, softwareGlForced);
    QFETCH(bool, directRendering);
    QFETCH(QString, expected);

    RenderBackend::Facts facts;
    facts.platform = platform;
    facts.chosenByUser = chosenByUser;
    facts.softwareGlForced = softwareGlForced;
    facts.directRendering = directRendering;
    QCOMPARE(RenderBackend::choose(facts), expected);
}

void TestRenderBackend::factsFromTheEnvironment_data()
{
    QTest::addColumn<QByteArrayList>("set"); // NAME=VALUE
    QTest::addColumn<bool>("chosenByUser");
    QTest::addColumn<bool>("softwareGlForced");

    QTest::newRow("nothing set") << QByteArrayList() << false << false;
    // Only whether the variable is set matters, not its value.
    QTest::newRow("QT_QUICK_BACKEND") << QByteArrayList{"QT_QUICK_BACKEND=software"} << true << false;
    // Set to nothing still says "Qt's default", which is the user's choice to make.
    QTest::newRow("QT_QUICK_BACKEND set to nothing") << QByteArrayList{"QT_QUICK_BACKEND="} << true << false;
    QTest::newRow("QMLSCENE_DEVICE") << QByteArrayList{"QMLSCENE_DEVICE=opengl"} << true << false;
    QTest::newRow("LIBGL_ALWAYS_SOFTWARE=1") << QByteArrayList{"LIBGL_ALWAYS_SOFTWARE=1"} << false << true;
    // " TRUE" counts as forcing, so the value is read with spaces trimmed and case ignored.
    QTest::newRow("LIBGL_ALWAYS_SOFTWARE=true") << QByteArrayList{"LIBGL_ALWAYS_SOFTWARE= TRUE"} << false << true;
    // "0" and "no" count as not forcing, even though the variable is set.
    QTest::newRow("LIBGL_ALWAYS_SOFTWARE=0") << QByteArrayList{"LIBGL_ALWAYS_SOFTWARE=0"} << false << false;
    QTest::newRow("LIBGL_ALWAYS_SOFTWARE=no") << QByteArrayList{"LIBGL_ALWAYS_SOFTWARE=no"} << false << false;
}

void TestRenderBackend::factsFromTheEnvironment()
{
    QFETCH(QByteArrayList, set);
    QFETCH(bool, chosenByUser);
    QFETCH(bool, softwareGlForced);

    const QByteArrayList names{"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "LIBGL_ALWAYS_SOFTWARE"};
    QHash<QByteArray, QByteArray> saved;
    // The machine's own values are saved and cleared first, so only the row's assignments reach
    // currentFacts.
    for (const QByteArray &name : names) {
        if (qEnvironmentVariableIsSet(name.constData()))
            saved.insert(name, qgetenv(name.constData()));
        qunsetenv(name.constData());
    }
    for (const QByteArray &assignment : set) {
        // Splitting at the first '=' gives "QT_QUICK_BACKEND=" an empty value, which is still a
        // set variable.
        const int equals = assignment.indexOf('=');
        qputenv(assignment.left(equals).constData(), assignment.mid(equals + 1));
    }

    const RenderBackend::Facts facts = RenderBackend::currentFacts();

    // The environment is restored before any QCOMPARE. A failing compare returns from the function
    // and would otherwise leave the row's variables set for later rows.
    for (const QByteArray &name : names)
        qunsetenv(name.constData());
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        qputenv(it.key().constData(), it.value());

    // The platform is taken from the running application, not from the environment.
    QCOMPARE(facts.platform, QGuiApplication::platformName());
    QCOMPARE(facts.chosenByUser, chosenByUser);
    QCOMPARE(facts.softwareGlForced, softwareGlForced);
}

void TestRenderBackend::displayFromTheCommandLine_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("display");

    // The first element is the program name and is never read as an option.
    QTest::newRow("none") << QByteArrayList{"ORUManager"} << QByteArray();
    QTest::newRow("-display") << QByteArrayList{"ORUManager", "-display", ":5"} << QByteArray(":5");
    QTest::newRow("--display among others")
        << QByteArrayList{"ORUManager", "-style", "x", "--display", "host:1.0", "-reverse"} << QByteArray("host:1.0");
    // -display with no value after it gives an empty result.
    QTest::newRow("-display without a value") << QByteArrayList{"ORUManager", "-display"} << QByteArray();
    QTest::newRow("the program's own name is no option") << QByteArrayList{"-display", ":7"} << QByteArray();
    // Only an exact option name matches, so -displayname is not read as -display.
    QTest::newRow("-displayname is another option")
        << QByteArrayList{"ORUManager", "-displayname", ":8"} << QByteArray();
}

void TestRenderBackend::displayFromTheCommandLine()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArray, display);

    // The pointers point into arguments, which stays alive for the whole call.
    std::vector<const char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(argument.constData());
    QCOMPARE(RenderBackend::displayArgument(int(argv.size()), argv.data()), display);
}

QTEST_MAIN(TestRenderBackend)
#include "tst_renderbackend.moc"
