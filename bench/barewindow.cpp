// The floor the application's start-up is measured against: an empty Qt Quick window of the application's size,
// made the way the application makes its own (high-DPI scaling on, a window loaded from QML).
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick 2.12\n"
                    "import QtQuick.Window 2.12\n"
                    "Window { width: 1280; height: 815; visible: true; color: \"white\" }\n");
    if (engine.rootObjects().isEmpty())
        return -1;
    return QGuiApplication::exec();
}
