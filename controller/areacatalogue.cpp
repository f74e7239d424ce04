// Placeholder until the area catalogue lands.
#include "contro.h"

void Contro::getAreaList() {}
void Contro::getAreaList(QString) {}
QStringList Contro::searchCountryNameList(QString) { return {}; }
QUrl Contro::getCountryImageUrl(QString) { return {}; }
QUrl Contro::getCountryImageUrlV2(QString) { return {}; }
QStringList Contro::getCountryNameList() { return {}; }
QVariantMap Contro::getStateCityMap() { return {}; }
void Contro::clearMap() { stateCityMap.clear(); }
void Contro::dealCountryList(const QJsonObject &) {}
void Contro::dealStateCityList(const QJsonObject &) {}
bool Contro::saveAreaList(const QJsonObject &) { return false; }
void Contro::scheduleAreaRetry() {}
