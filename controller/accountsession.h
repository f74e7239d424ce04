#pragma once

#include "passwordcodec.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

class RequestLayer;

// The signed-in account: signs in to and out of the client API, holds what the sign-in brings (session,
// balance, recharge page, the four pool hosts) and the kept credentials.
class AccountSession : public QObject
{
    Q_OBJECT

public:
    // Pool hosts of the common pool and of the Europe, Asia and North America pools.
    struct PoolHosts {
        QString common, de, sg, us;
    };

    AccountSession(RequestLayer *requests, QObject *parent = nullptr);

    // Sends a sign-in with typed credentials; empty ones send nothing.
    void signIn(const QString &username, const QString &password);
    // Sends a sign-in with the credentials kept from the last run, unless signed in already.
    void signInWithKeptAccount();
    void signOut();
    // The answer of the service to a sign-in.
    void handleSignInReply(const QJsonObject &reply);

    bool isSignedIn() const { return current != State::SignedOut; }
    // Moves the flag without any other effect.
    void setSignedIn(bool value);
    QString userName() const { return user; }
    QString storedPassword() const { return stored; }
    QString plainPassword() const { return plain; }
    QString email() const { return mail; }
    QString sessionId() const { return session; }
    QString rechargeUrl() const { return recharge; }
    double balance() const { return currentBalance; }
    // Truncated toward zero; beyond the 32-bit range it sticks to its ends.
    void setBalance(double value);
    const PoolHosts &poolHosts() const { return hosts; }
    const PasswordCodec &passwordCodec() const { return codec; }
    // The account kept from the last run: the plain password is decoded from the stored one.
    void restore(const QString &username, const QString &encodedPassword);

    // ---- Settings and test seams (C++ only) ----
    void setClientApiUrl(const QString &url) { clientApiUrl = url; }
    void setPoolHosts(const PoolHosts &poolHosts) { hosts = poolHosts; }

signals:
    // ok false: refused (message from the service) or not sent ("Network error: ...").
    void signInFinished(bool ok, QString message);
    void signedOut(bool serviceConfirmed);
    // A sign-in succeeded: emitted before signInFinished, for the engine to start with these credentials.
    void signedIn();
    // After a successful sign-in's signInFinished: the account is to be kept for the next start.
    void accountToKeep();
    // The session ended on this computer (before signedOut): the kept account and the engine go.
    void endedHere();

private:
    // SigningOut: the user asked to sign out and no answer has confirmed it yet (unanswered, refused or failed);
    // the scene already shows signed out and a typed sign-in supersedes that session.
    enum class State { SignedOut, SignedIn, SigningOut };

    void handleSignOutReply(const QJsonObject &reply);
    void sendSignIn(const QString &username, const QString &password);
    // Drops the plain and the stored password.
    void forgetPassword();
    // Ends the session on this computer whatever the service answered.
    void endSessionHere(bool serviceConfirmed);

    RequestLayer *requests;
    PasswordCodec codec;
    QString clientApiUrl;
    QString user;
    QString stored;
    QString plain;
    QString mail;
    QString session;
    qint32 currentBalance = 0;
    State current = State::SignedOut;
    // Advanced by every sign-in and by a sign-in that supersedes a pending sign-out: the answer to a sign-out
    // acts only while the session it was sent for is still the current one.
    quint64 generation = 0;
    QString recharge;
    PoolHosts hosts;
};
