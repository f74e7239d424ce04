// Placeholder until the account session lands.
#include "contro.h"

QString Contro::getUserName() { return userName; }
QString Contro::getEmail() { return email; }
QString Contro::getPassword() { return storedPassword; }
QString Contro::getPasswordDecode() { return plainPassword; }
bool Contro::getIsLogin() { return isLogin; }
void Contro::setIsLogin(bool value) { isLogin = value; }
QString Contro::getcommonContinent() { return commonContinent; }
void Contro::login(QString, QString) {}
void Contro::autoLogin() {}
void Contro::outlogin() {}
QString Contro::getRechargeUrl() { return rechargeUrl; }
double Contro::getFlowBalance() { return flowBalance; }
void Contro::setFlowBalance(double value) { flowBalance = static_cast<qint32>(value); }
void Contro::dealLoginInfo(const QJsonObject &) {}
void Contro::dealLogoutInfo(const QJsonObject &) {}
