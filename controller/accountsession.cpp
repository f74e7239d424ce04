#include "contro.h"
#include "logging.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace
{

// Truncates toward zero; values beyond the 32-bit range stick to its ends instead of overflowing.
qint32 truncatedBalance(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (value <= static_cast<double>(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(value);
}

} // namespace

QString Contro::getUserName()
{
    return userName;
}

QString Contro::getEmail()
{
    return email;
}

QString Contro::getPassword()
{
    return storedPassword;
}

QString Contro::getPasswordDecode()
{
    return plainPassword;
}

bool Contro::getIsLogin()
{
    return isLogin;
}

void Contro::setIsLogin(bool value)
{
    isLogin = value;
}

QString Contro::getcommonContinent()
{
    return commonContinent;
}

QString Contro::getRechargeUrl()
{
    return rechargeUrl;
}

double Contro::getFlowBalance()
{
    return flowBalance;
}

void Contro::setFlowBalance(double value)
{
    flowBalance = truncatedBalance(value);
}

void Contro::login(QString username, QString passwd)
{
    if (username.isEmpty() || passwd.isEmpty())
        return;
    // Never the password itself: the log may be shared when asking for help.
    qCDebug(lcAccount) << "name:" << username << "passed:" << Logging::fingerprint(passwd);
    // The scene offers sign-in again as soon as the user chose "Exit". If that sign-out is still unanswered
    // (or failed), the old session is over for the user and the engine has been stopped: end it here, or the
    // new answer would be dropped as a repeat and the spinner would never close.
    if (isLogin && signOutPending) {
        isLogin = false;
        signOutPending = false;
        signOutSuperseded = true;
    }
    userName = username;
    plainPassword = passwd;

    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(body, QStringLiteral("username"), username.toUtf8());
    addFormField(body, QStringLiteral("password"), passwd.toUtf8());
    sendApiRequest(clientApiUrl + pathLogin, body, true, QString());
}

void Contro::autoLogin()
{
    if (isLogin)
        return;
    qCDebug(lcAccount) << "name:" << userName << "passed:" << Logging::fingerprint(plainPassword);

    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(body, QStringLiteral("username"), userName.toUtf8());
    addFormField(body, QStringLiteral("password"), plainPassword.toUtf8());
    sendApiRequest(clientApiUrl + pathLogin, body, true, QString());
}

void Contro::outlogin()
{
    signOutPending = true;
    signOutSuperseded = false;
    // The session travels in the "session-id" header; the form has no parts.
    sendApiRequest(clientApiUrl + pathLogout, new QHttpMultiPart(QHttpMultiPart::FormDataType), true, QString());
}

void Contro::dealLoginInfo(const QJsonObject &reply)
{
    // One sign-in starts one engine: later answers (retries, a second click) are dropped.
    if (isLogin)
        return;
    qCDebug(lcAccount) << "dealLoginInfo";

    const int code = reply.value(QStringLiteral("code")).toInt();
    if (code != 0) {
        emit loginStatus(false, reply.value(QStringLiteral("msg")).toString());
        isLogin = false;
        return;
    }

    const QJsonObject data = reply.value(QStringLiteral("ret_data")).toObject();
    sessionId = data.value(QStringLiteral("session_id")).toString();
    // A live session id in a shared log would hand over the account.
    qCDebug(lcAccount) << "session_id:" << Logging::fingerprint(sessionId);

    const QJsonObject info = data.value(QStringLiteral("info")).toObject();
    userName = info.value(QStringLiteral("username")).toString();
    storedPassword = info.value(QStringLiteral("pwd")).toString();
    // The fingerprint matches the one of "passed:" when the service's encoded password decodes to the typed one.
    qCDebug(lcAccount) << "password!!!!:" << Logging::fingerprint(codec.decodePassword(storedPassword.toUtf8()));
    email = info.value(QStringLiteral("email")).toString();

    const QJsonObject domains = data.value(QStringLiteral("proxy_domain")).toObject();
    commonContinent = domains.value(QStringLiteral("common_continent")).toString();
    deContinent = domains.value(QStringLiteral("de_continent")).toString();
    sgContinent = domains.value(QStringLiteral("sg_continent")).toString();
    usContinent = domains.value(QStringLiteral("us_continent")).toString();

    rechargeUrl = data.value(QStringLiteral("pay_desk_url")).toString();
    isLogin = true;

    // Present but not a number (null included) reads as 0; absent keeps the last known balance.
    if (data.contains(QStringLiteral("balance")))
        flowBalance = truncatedBalance(data.value(QStringLiteral("balance")).toDouble());

    startExternalExe();
    emit loginStatus(true, QString());
    saveConfigToFile();
}

void Contro::dealLogoutInfo(const QJsonObject &reply)
{
    endSessionHere(reply.value(QStringLiteral("code")).toInt() == 1);
}

void Contro::endSessionHere(bool serviceConfirmed)
{
    // A late answer (or failure) for a session the user has already replaced by signing in again must not end
    // the new one.
    if (signOutSuperseded) {
        signOutSuperseded = false;
        qCDebug(lcAccount) << "sign-out superseded by a new sign-in";
        return;
    }
    qCDebug(lcAccount) << "signed out on this computer; the service"
                       << (serviceConfirmed ? "confirmed" : "was not told");
    signOutPending = false;
    isLogin = false;
    QFile::remove(configDir + QStringLiteral("/proxyData.json"));
    if (engineRun)
        stopS5date();
    emit outloginSign(serviceConfirmed);
}
