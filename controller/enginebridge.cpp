#include "contro.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QLibrary>

#include <thread>

void Contro::loadEngineLibrary()
{
    loadEngineLibrary(QCoreApplication::applicationDirPath() + QStringLiteral("/davOvediManger.dll"));
}

bool Contro::loadEngineLibrary(const QString &path)
{
    // Entry points are only ever set as a pair, so a half-resolved library is never called.
    engineStart = nullptr;
    engineClose = nullptr;

    qDebug() << "dll path =" << path;
    if (!QFileInfo::exists(path)) {
        qDebug() << "DLL文件不存在：" << path;
        return false;
    }
    qDebug() << "存在";

    // The engine may still run on its thread at exit: the library stays mapped for the whole process.
    // Deleting a QLibrary object never unloads the library itself.
    delete engineLibrary;
    engineLibrary = new QLibrary(path, this);
    engineLibrary->setLoadHints(QLibrary::PreventUnloadHint);
    if (!engineLibrary->load()) {
        qDebug() << "1" << engineLibrary->errorString();
        return false;
    }
    const auto start = reinterpret_cast<StartFn>(engineLibrary->resolve("Start"));
    if (!start) {
        qDebug() << "2";
        return false;
    }
    const auto close = reinterpret_cast<CloseFn>(engineLibrary->resolve("Close"));
    if (!close) {
        qDebug() << "3";
        return false;
    }
    engineStart = start;
    engineClose = close;
    qDebug() << "使用成功";
    return true;
}

bool Contro::startExternalExe()
{
    const StartFn start = engineStart;
    if (!start)
        return true;

    // The copies are taken here, on the main thread, so the engine thread never reads controller members.
    // They belong to the thread and are released once Start has returned.
    const int port = enginePort.toInt();
    const QByteArray user = userName.toUtf8();
    const QByteArray password = plainPassword.toUtf8();
    std::thread([start, port, user, password]() {
        start(user.constData(), user.size(), password.constData(), password.size(), port);
    }).detach();
    return true;
}

void Contro::stopS5date()
{
    if (engineClose)
        engineClose();
}

QString Contro::getportNumber()
{
    return enginePort;
}

QString Contro::getAllLocalIp()
{
    return localIp;
}

void Contro::setAllLocalIp()
{
    const QHostInfo host = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress &address : host.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            qDebug() << "address:" << address.toString();
            localIp = address.toString();
            return;
        }
    }
}
