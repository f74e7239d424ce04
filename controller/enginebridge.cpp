#include "contro.h"
#include "logging.h"

#include <QCoreApplication>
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

    qCDebug(lcEngineBridge) << "dll path =" << path;
    if (!QFileInfo::exists(path)) {
        qCDebug(lcEngineBridge) << "DLL文件不存在：" << path;
        return false;
    }
    qCDebug(lcEngineBridge) << "存在";

    // The engine may still run on its thread at exit: the library stays mapped for the whole process.
    // Deleting a QLibrary object never unloads the library itself.
    delete engineLibrary;
    engineLibrary = new QLibrary(path, this);
    engineLibrary->setLoadHints(QLibrary::PreventUnloadHint);
    if (!engineLibrary->load()) {
        qCDebug(lcEngineBridge) << "1"
                                << "library not loaded:" << engineLibrary->errorString();
        return false;
    }
    const auto start = reinterpret_cast<StartFn>(engineLibrary->resolve("Start"));
    if (!start) {
        qCDebug(lcEngineBridge) << "2"
                                << "entry point Start missing";
        return false;
    }
    const auto close = reinterpret_cast<CloseFn>(engineLibrary->resolve("Close"));
    if (!close) {
        qCDebug(lcEngineBridge) << "3"
                                << "entry point Close missing";
        return false;
    }
    engineStart = start;
    engineClose = close;
    qCDebug(lcEngineBridge) << "使用成功";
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
            qCDebug(lcEngineBridge) << "address:" << address.toString();
            localIp = address.toString();
            return;
        }
    }
}
