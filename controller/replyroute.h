#pragma once

#include <QString>

// Which handler a finished reply goes to.
enum class ReplyRoute {
    None,
    Login,
    Logout,
    CountryList,
    StateCityList,
    ProxyDetailList,
    AddProxy,
    ChangeProxy,
    ChangeSession,
    Extract,
    ProxyConfigList,
    // The engine's list read again before a manual save, to see whether it changed since the page opened.
    ProxyConfigCheck,
    DeleteProxy,
};

namespace RequestKey
{
// A form request's key is its URL, "|", and its tag; the URL may itself contain "|" in its query.
QString url(const QString &key);
QString tag(const QString &key);
// Path of the key's URL: routing looks only at paths, so that a query carrying user text (a port
// named "/extract", a manual document) cannot send a reply to another operation's handler.
QString path(const QString &key);
// The area kind of a key: its tag when that is "area" or "state", otherwise the fallback.
QString areaKind(const QString &key, const QString &fallback);
} // namespace RequestKey

// Routes a reply: formKey is the reply's objectName (empty for query requests), replyUrl its URL text.
// The first matching rule wins; the order matters ("/getProxyDetailList" before "/getProxyList").
ReplyRoute routeReply(const QString &formKey, const QString &replyUrl, const QString &areaKindFallback);
