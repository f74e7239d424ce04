// A stand-in application for the guard tests: guardhelper ID MODE
//   check  prints "running" or "first" and exits 0
//   hold   prints "first" (or "running", exit 3), then stays up printing "message:<text>" for each message
//          received, until its standard input closes
//   send   sends its standard input as a message and prints "true" or "false"
// An ID of "-" stands for the empty id.

#include "guardedapplication.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: guardhelper ID check|hold|send\n");
        return 2;
    }
    const QString id
        = QString::fromLocal8Bit(argv[1]) == QLatin1String("-") ? QString() : QString::fromLocal8Bit(argv[1]);
    const QByteArray mode = argv[2];
    GuardedApplication app(id, argc, argv);
    QTextStream out(stdout);

    if (mode == "check") {
        out << (app.otherInstanceRunning() ? "running" : "first") << Qt::endl;
        return 0;
    }
    if (mode == "send") {
        QFile input;
        input.open(stdin, QIODevice::ReadOnly);
        const QString message = QString::fromUtf8(input.readAll());
        out << (app.sendMessage(message) ? "true" : "false") << Qt::endl;
        return 0;
    }
    if (mode == "hold") {
        if (app.otherInstanceRunning()) {
            out << "running" << Qt::endl;
            return 3;
        }
        out << "first" << Qt::endl;
        QObject::connect(&app, &GuardedApplication::messageReceived, &app,
            [&out](const QString &message) { out << "message:" << message << Qt::endl; });
        QSocketNotifier stdinWatch(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&stdinWatch, &QSocketNotifier::activated, &app, [&] {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                app.quit();
        });
        return app.exec();
    }
    std::fprintf(stderr, "guardhelper: unknown mode %s\n", argv[2]);
    return 2;
}
