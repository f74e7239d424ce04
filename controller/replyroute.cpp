/*
 * Maps a finished reply to its handler from the path of its request key (form requests) or of its
 * reply URL, with the key's tag telling apart two uses of one path.
 */
#include "replyroute.h"

#include <QUrl>

namespace RequestKey
{

QString url(const QString &key)
{
    const int bar = key.lastIndexOf(QLatin1Char('|'));
    return bar < 0 ? key : key.left(bar);
}

QString tag(const QString &key)
{
    const int bar = key.lastIndexOf(QLatin1Char('|'));
    return bar < 0 ? QString() : key.mid(bar + 1);
}

QString path(const QString &key)
{
    return QUrl(url(key)).path();
}

QString areaKind(const QString &key, const QString &fallback)
{
    const QString kind = tag(key);
    if (kind == QLatin1String("area") || kind == QLatin1String("state"))
        return kind;
    return fallback;
}

} // namespace RequestKey

ReplyRoute routeReply(const QString &formKey, const QString &replyUrl, const QString &areaKindFallback)
{
    // A query request has no key, so keyPath stays empty and only the rules that test the reply
    // URL can match it.
    const QString keyPath = formKey.isEmpty() ? QString() : RequestKey::path(formKey);
    const QString urlPath = QUrl(replyUrl).path();
    const QString kind = RequestKey::areaKind(formKey, areaKindFallback);
    auto inKey = [&](const char *text) { return keyPath.contains(QLatin1String(text)); };
    auto inUrl = [&](const char *text) { return urlPath.contains(QLatin1String(text)); };

    if (inKey("/api/login"))
        return ReplyRoute::Login;
    if (inKey("/api/logout"))
        return ReplyRoute::Logout;
    if (inKey("/get_all_area_all") && kind == QLatin1String("area"))
        return ReplyRoute::CountryList;
    if (inKey("/get_all_area_all") && kind == QLatin1String("state"))
        return ReplyRoute::StateCityList;
    if (inKey("/getProxyDetailList"))
        return ReplyRoute::ProxyDetailList;
    if (inKey("/addProxy"))
        return ReplyRoute::AddProxy;
    if (inUrl("/changeProxy"))
        return ReplyRoute::ChangeProxy;
    if (inUrl("/changeSession"))
        return ReplyRoute::ChangeSession;
    if (inUrl("/extract"))
        return ReplyRoute::Extract;
    // A key tagged "check" is the re-read before a manual save; any other tag is the plain list.
    if (inKey("/getProxyList"))
        return RequestKey::tag(formKey) == QLatin1String("check") ? ReplyRoute::ProxyConfigCheck
                                                                  : ReplyRoute::ProxyConfigList;
    // A reply without a key for this path is still caught, by its URL.
    if (inUrl("/addProxy"))
        return ReplyRoute::AddProxy;
    if (inUrl("/deleteProxy"))
        return ReplyRoute::DeleteProxy;
    if (inKey("/manualChange"))
        return ReplyRoute::ChangeProxy;
    // A reply matching no rule goes to no handler.
    return ReplyRoute::None;
}
