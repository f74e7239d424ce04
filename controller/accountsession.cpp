#include "contro.h"
#include "logging.h"
#include "requestlayer.h"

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
    return sessionState != SessionState::SignedOut;
}

void Contro::setIsLogin(bool value)
{
    if (!value)
        sessionState = SessionState::SignedOut;
    else if (sessionState == SessionState::SignedOut)
        sessionState = SessionState::SignedIn;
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
    if (sessionState == SessionState::SigningOut) {
        sessionState = SessionState::SignedOut;
        ++sessionGeneration;
    }
    userName = username;
    plainPassword = passwd;
    sendSignIn(username, passwd);
}

void Contro::autoLogin()
{
    if (getIsLogin())
        return;
    qCDebug(lcAccount) << "name:" << userName << "passed:" << Logging::fingerprint(plainPassword);
    sendSignIn(userName, plainPassword);
}

void Contro::sendSignIn(const QString &user, const QString &password)
{
    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    RequestLayer::addFormField(body, QStringLiteral("username"), user.toUtf8());
    RequestLayer::addFormField(body, QStringLiteral("password"), password.toUtf8());
    RequestLayer::Handlers handlers;
    handlers.onReply = [this](const QJsonObject &reply) { dealLoginInfo(reply); };
    handlers.onFailure
        = [this](const QString &error) { emit loginStatus(false, QStringLiteral("Network error: ") + error); };
    // An unanswered sign-in is sent again with the kept credentials until one is answered.
    handlers.onTimeout = [this] { autoLogin(); };
    requests->sendApiRequest(clientApiUrl + pathLogin, body, true, QString(), this, handlers);
}

void Contro::outlogin()
{
    if (sessionState == SessionState::SignedIn)
        sessionState = SessionState::SigningOut;
    // The answer acts only on the session it was sent for: a sign-in meanwhile has replaced that one.
    const quint64 generation = sessionGeneration;
    const auto current = [this, generation] {
        if (generation == sessionGeneration)
            return true;
        qCDebug(lcAccount) << "sign-out superseded by a new sign-in";
        return false;
    };
    RequestLayer::Handlers handlers;
    handlers.onReply = [this, current](const QJsonObject &reply) {
        if (current())
            dealLogoutInfo(reply);
    };
    // Unanswered or failed, the session still ends on this computer; the signal says the service was not told.
    handlers.onTimeout = [this, current] {
        if (current())
            endSessionHere(false);
    };
    handlers.onFailure = [timeout = handlers.onTimeout](const QString &) { timeout(); };
    // The session travels in the "session-id" header; the form has no parts.
    requests->sendApiRequest(
        clientApiUrl + pathLogout, new QHttpMultiPart(QHttpMultiPart::FormDataType), true, QString(), this, handlers);
}

void Contro::dealLoginInfo(const QJsonObject &reply)
{
    // One sign-in starts one engine: later answers (retries, a second click) are dropped.
    if (getIsLogin())
        return;
    qCDebug(lcAccount) << "dealLoginInfo";

    const int code = reply.value(QStringLiteral("code")).toInt();
    if (code != 0) {
        emit loginStatus(false, reply.value(QStringLiteral("msg")).toString());
        sessionState = SessionState::SignedOut;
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
    sessionState = SessionState::SignedIn;
    ++sessionGeneration;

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
    qCDebug(lcAccount) << "signed out on this computer; the service"
                       << (serviceConfirmed ? "confirmed" : "was not told");
    sessionState = SessionState::SignedOut;
    QFile::remove(configDir + QStringLiteral("/proxyData.json"));
    if (engineRun)
        stopS5date();
    emit outloginSign(serviceConfirmed);
}
