#include "accountsession.h"

#include "buildsettings.h"
#include "logging.h"
#include "requestlayer.h"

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

AccountSession::AccountSession(RequestLayer *requests, QObject *parent)
    : QObject(parent)
    , requests(requests)
    , clientApiUrl(QStringLiteral(ORU_CLIENT_API_URL))
    , recharge(QStringLiteral(ORU_RECHARGE_URL))
{
}

void AccountSession::setSignedIn(bool value)
{
    if (!value)
        current = State::SignedOut;
    else if (current == State::SignedOut)
        current = State::SignedIn;
}

void AccountSession::setBalance(double value)
{
    currentBalance = truncatedBalance(value);
}

void AccountSession::restore(const QString &username, const QString &encodedPassword)
{
    stored = encodedPassword;
    user = username;
    plain = QString::fromUtf8(codec.decodePassword(stored.toUtf8()));
}

void AccountSession::signIn(const QString &username, const QString &password)
{
    if (username.isEmpty() || password.isEmpty())
        return;
    // Never the password itself: the log may be shared when asking for help.
    qCDebug(lcAccount) << "name:" << username << "passed:" << Logging::fingerprint(password);
    // The scene offers sign-in again as soon as the user chose "Exit". If that sign-out is still unanswered
    // (or failed), the old session is over for the user and the engine has been stopped: end it here, or the
    // new answer would be dropped as a repeat and the spinner would never close.
    if (current == State::SigningOut) {
        current = State::SignedOut;
        ++generation;
    }
    user = username;
    plain = password;
    sendSignIn(username, password);
}

void AccountSession::signInWithKeptAccount()
{
    if (isSignedIn())
        return;
    qCDebug(lcAccount) << "name:" << user << "passed:" << Logging::fingerprint(plain);
    sendSignIn(user, plain);
}

void AccountSession::sendSignIn(const QString &username, const QString &password)
{
    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    RequestLayer::addFormField(body, QStringLiteral("username"), username.toUtf8());
    RequestLayer::addFormField(body, QStringLiteral("password"), password.toUtf8());
    RequestLayer::Handlers handlers;
    handlers.onReply = [this](const QJsonObject &reply) { handleSignInReply(reply); };
    handlers.onFailure
        = [this](const QString &error) { emit signInFinished(false, QStringLiteral("Network error: ") + error); };
    // An unanswered sign-in is sent again with the kept credentials until one is answered.
    handlers.onTimeout = [this] { signInWithKeptAccount(); };
    requests->sendRequest(clientApiUrl + QStringLiteral("/api/login"), body, true, QString(), this, handlers);
}

void AccountSession::forgetPassword()
{
    // Overwritten where this is the only copy, then dropped; the account file goes with endedHere.
    for (QString *secret : {&plain, &stored}) {
        if (!secret->isDetached())
            secret->clear();
        secret->fill(QLatin1Char('\0'));
        secret->clear();
    }
}

void AccountSession::signOut()
{
    if (current == State::SignedIn)
        current = State::SigningOut;
    // Signed out, the account's password has no use here any more: the sign-in card starts empty.
    forgetPassword();
    // The answer acts only on the session it was sent for: a sign-in meanwhile has replaced that one.
    const quint64 sentFor = generation;
    const auto stillCurrent = [this, sentFor] {
        if (sentFor == generation)
            return true;
        qCDebug(lcAccount) << "sign-out superseded by a new sign-in";
        return false;
    };
    RequestLayer::Handlers handlers;
    handlers.onReply = [this, stillCurrent](const QJsonObject &reply) {
        if (stillCurrent())
            handleSignOutReply(reply);
    };
    // Unanswered or failed, the session still ends on this computer; the signal says the service was not told.
    handlers.onTimeout = [this, stillCurrent] {
        if (stillCurrent())
            endSessionHere(false);
    };
    handlers.onFailure = [timeout = handlers.onTimeout](const QString &) { timeout(); };
    // The session travels in the "session-id" header; the form has no parts.
    requests->sendRequest(clientApiUrl + QStringLiteral("/api/logout"),
        new QHttpMultiPart(QHttpMultiPart::FormDataType), true, QString(), this, handlers);
}

void AccountSession::handleSignInReply(const QJsonObject &reply)
{
    // One sign-in starts one engine: later answers (retries, a second click) are dropped.
    if (isSignedIn())
        return;
    qCDebug(lcAccount) << "dealLoginInfo";

    const int code = reply.value(QStringLiteral("code")).toInt();
    if (code != 0) {
        emit signInFinished(false, reply.value(QStringLiteral("msg")).toString());
        current = State::SignedOut;
        return;
    }

    const QJsonObject data = reply.value(QStringLiteral("ret_data")).toObject();
    session = data.value(QStringLiteral("session_id")).toString();
    // A live session id in a shared log would hand over the account.
    qCDebug(lcAccount) << "session_id:" << Logging::fingerprint(session);

    const QJsonObject info = data.value(QStringLiteral("info")).toObject();
    user = info.value(QStringLiteral("username")).toString();
    stored = info.value(QStringLiteral("pwd")).toString();
    // The fingerprint matches the one of "passed:" when the service's encoded password decodes to the typed one.
    qCDebug(lcAccount) << "password!!!!:" << Logging::fingerprint(codec.decodePassword(stored.toUtf8()));
    mail = info.value(QStringLiteral("email")).toString();

    const QJsonObject domains = data.value(QStringLiteral("proxy_domain")).toObject();
    hosts.common = domains.value(QStringLiteral("common_continent")).toString();
    hosts.de = domains.value(QStringLiteral("de_continent")).toString();
    hosts.sg = domains.value(QStringLiteral("sg_continent")).toString();
    hosts.us = domains.value(QStringLiteral("us_continent")).toString();

    recharge = data.value(QStringLiteral("pay_desk_url")).toString();
    current = State::SignedIn;
    ++generation;

    // Present but not a number (null included) reads as 0; absent keeps the last known balance.
    if (data.contains(QStringLiteral("balance")))
        currentBalance = truncatedBalance(data.value(QStringLiteral("balance")).toDouble());

    emit signedIn();
    emit signInFinished(true, QString());
    emit accountToKeep();
}

void AccountSession::handleSignOutReply(const QJsonObject &reply)
{
    endSessionHere(reply.value(QStringLiteral("code")).toInt() == 1);
}

void AccountSession::endSessionHere(bool serviceConfirmed)
{
    qCDebug(lcAccount) << "signed out on this computer; the service"
                       << (serviceConfirmed ? "confirmed" : "was not told");
    current = State::SignedOut;
    emit endedHere();
    emit signedOut(serviceConfirmed);
}
