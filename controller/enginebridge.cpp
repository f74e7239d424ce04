// Placeholder until the engine bridge lands.
#include "contro.h"

#include <QDebug>

void Contro::loadEngineLibrary() { qDebug() << "DLL文件不存在："; }
bool Contro::loadEngineLibrary(const QString &) { return false; }
bool Contro::startExternalExe() { return true; }
void Contro::stopS5date() {}
QString Contro::getportNumber() { return enginePort; }
QString Contro::getAllLocalIp() { return localIp; }
void Contro::setAllLocalIp() {}
