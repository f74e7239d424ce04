// Placeholder until the port configurations land.
#include "contro.h"

void Contro::jumpUrl(QString) {}
void Contro::getLineListForAutoProxy() {}
void Contro::getconfigurationProxy() {}
void Contro::establishProxy(QString, QString, QString, QString, QString, int, int, QString, int) {}
void Contro::deleteProxy(int, bool) {}
void Contro::changeSession(int) {}
void Contro::apiChangeProxyWay(int, QString, QString, QString, QString, QString, int, int, QString, int) {}
void Contro::apiExtractWay(int) {}
QList<QObject *> Contro::getProxyServerInfo() { return portItems; }
void Contro::attachment(int index) { selection.append(index); }
void Contro::reducement(int index) { selection.removeAll(index); }
void Contro::emptyment() { selection.clear(); }
int Contro::getcement() { return selection.size(); }
QString Contro::getformattedText() { return formattedText; }
void Contro::processJson(QString) {}
QString Contro::copyAmend(QString text) { return text; }
void Contro::dealProxyDetailList(const QJsonObject &) {}
void Contro::dealProxyConfigList(const QJsonObject &) {}
void Contro::dealAddProxy(const QJsonObject &) {}
void Contro::dealChangeProxy(const QJsonObject &) {}
void Contro::dealDeleteProxy(const QJsonObject &) {}
void Contro::dealChangeSession(const QJsonObject &) {}
void Contro::dealExtract(const QJsonObject &) {}
Contro::AreaChoice Contro::applyAreaRules(QString, QString, QString, QString, int, int) const { return {}; }
void Contro::scheduleDetailListRetry(const QString &) {}
