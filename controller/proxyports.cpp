/*
 * Turns the port page's calls into GET requests to the local engine, and the engine's replies into
 * signals and port items. Add and change pass the user's area choice through applyAreaRules, build
 * one record with proxyRecord and send it percent-encoded as the config query item; delete,
 * session change and extract send only indexes. dealProxyDetailList rebuilds portItems and keeps
 * gatewayPort from the first record, and dealProxyConfigList keeps configSnapshot and labels each
 * record with a region. processJson needs both: it turns the labels back into pool hosts and sends
 * the edited snapshot. The selection list collects indexes for a batch delete.
 */
#include "contro.h"

#include "logging.h"
#include "proxyserverinfo.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

namespace
{

// The compact form keeps the JSON short, since both callers put it into a URL query.
QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Region label of a received pool host; the prefixes are tested in this order, case-sensitively.
QString regionLabel(const QString &poolHost)
{
    // Example: "eu-pool" gives "EU", while "EU-pool", an empty host or any other prefix gives
    // "Common". processJson maps these labels back to pool hosts.
    if (poolHost.startsWith(QLatin1String("eu")))
        return QStringLiteral("EU");
    if (poolHost.startsWith(QLatin1String("as")))
        return QStringLiteral("AS");
    if (poolHost.startsWith(QLatin1String("na")))
        return QStringLiteral("NA");
    return QStringLiteral("Common");
}

bool isRandom(const QString &value)
{
    // Only a value equal to one of the two spellings counts as any; a value that merely contains
    // one of them does not.
    return value == QLatin1String("Random") || value == QStringLiteral("隨機");
}

QJsonArray proxiesOf(const QJsonObject &data)
{
    // A missing contact or proxies key yields an empty array, so the caller builds no items.
    return data.value(QLatin1String("contact")).toObject().value(QLatin1String("proxies")).toArray();
}

} // namespace

Contro::AreaChoice Contro::applyAreaRules(
    QString country, QString state, QString city, QString region, int sessionType, int sessionMinutes) const
{
    // A random country makes the narrower parts meaningless, so all three are cleared; likewise a
    // random state clears the city. Example: "US", "Random", "Austin" becomes "US", "", "".
    if (isRandom(country)) {
        country.clear();
        state.clear();
        city.clear();
    }
    if (isRandom(state)) {
        state.clear();
        city.clear();
    }
    if (isRandom(city))
        city.clear();

    // Labels become the pool host members; any other text, such as a pool host as stored, is kept
    // unchanged.
    if (region.isEmpty() || region == QLatin1String("Common") || region == QStringLiteral("通用"))
        region = commonContinent;
    else if (region == QLatin1String("NA"))
        region = usContinent;
    else if (region == QLatin1String("AS"))
        region = sgContinent;
    else if (region == QLatin1String("EU"))
        region = deContinent;

    AreaChoice choice;
    choice.country = country;
    choice.state = state;
    choice.city = city;
    choice.region = region;
    // A rotating session (type 1) carries no minutes, so any count the scene passed is dropped;
    // type 2 keeps the count as given.
    choice.sessionMinutes = sessionType == 1 ? 0 : sessionMinutes;
    return choice;
}

// The record that add and change send; the pool host goes into both address keys.
QJsonObject Contro::proxyRecord(
    const QString &name, const QString &zone, const AreaChoice &area, int ipType, int multiply) const
{
    QJsonObject record;
    record.insert(QStringLiteral("name"), name);
    record.insert(QStringLiteral("zone"), zone);
    record.insert(QStringLiteral("country"), area.country);
    record.insert(QStringLiteral("state"), area.state);
    record.insert(QStringLiteral("city"), area.city);
    // asn is always sent empty; no caller chooses one.
    record.insert(QStringLiteral("asn"), QString());
    record.insert(QStringLiteral("session_time"), area.sessionMinutes);
    record.insert(QStringLiteral("proxy_url"), area.region);
    record.insert(QStringLiteral("proxy_server_region"), area.region);
    // The session type travels under the key ip_type.
    record.insert(QStringLiteral("ip_type"), ipType);
    record.insert(QStringLiteral("multiply"), multiply);
    return record;
}

void Contro::sendProxyRecord(const QString &path, const QJsonObject &record)
{
    // Fully percent-encoded, so that "+", "&", "#" or "%" in a name reach the engine as typed.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("config"), QString::fromLatin1(QUrl::toPercentEncoding(compactJson(record))));
    httpRequestByGet(localEngineUrl(path), query);
}

void Contro::establishProxy(QString proxynametext, QString timeComboxAutoId, QString countryComboxId,
    QString stateComboxId, QString cityComboxId, int sessiontypetext, int sessiontnumber, QString regiontext,
    int proxynumber)
{
    const AreaChoice area
        = applyAreaRules(countryComboxId, stateComboxId, cityComboxId, regiontext, sessiontypetext, sessiontnumber);
    // An empty zone becomes "oru" only for a new port; apiChangeProxyWay passes its zone through
    // as it is.
    const QString zone = timeComboxAutoId.isEmpty() ? QStringLiteral("oru") : timeComboxAutoId;
    qCDebug(lcPorts) << "getaddProxy:" << proxynametext << zone << area.country << area.state << area.city
                     << sessiontypetext << area.sessionMinutes << area.region << proxynumber;

    sendProxyRecord(pathAddProxy, proxyRecord(proxynametext, zone, area, sessiontypetext, proxynumber));
}

void Contro::apiChangeProxyWay(int index, QString proxynametext, QString timeComboxAutoId, QString countryComboxId,
    QString stateComboxId, QString cityComboxId, int sessiontypetext, int sessiontnumber, QString regiontext,
    int multiplyData)
{
    const AreaChoice area
        = applyAreaRules(countryComboxId, stateComboxId, cityComboxId, regiontext, sessiontypetext, sessiontnumber);
    qCDebug(lcPorts) << "getaddProxy:" << proxynametext << timeComboxAutoId << area.country << area.state << area.city
                     << sessiontypetext << area.sessionMinutes << area.region;

    QJsonObject record = proxyRecord(proxynametext, timeComboxAutoId, area, sessiontypetext, multiplyData);
    // The index names which stored configuration the change replaces; an add has none.
    record.insert(QStringLiteral("index"), index);
    sendProxyRecord(pathChangeProxy, record);
}

void Contro::deleteProxy(int indexNumber, bool batch)
{
    qCDebug(lcPorts) << "delete:" << indexNumber;
    // A batch takes a copy of the indexes gathered by attachment; otherwise the one given index is
    // used.
    const QList<int> numbers = batch ? selection : QList<int>{indexNumber};
    // With nothing to delete, the scene hears of the failure at once and no request goes out.
    if (numbers.isEmpty()) {
        emit delectListStatus(false, QStringLiteral("no data!"));
        return;
    }
    QStringList texts;
    texts.reserve(numbers.size());
    for (int number : numbers)
        texts.append(QString::number(number));

    QUrlQuery query;
    // Indexes go as a bracketed list; e.g. selection {2, 5} gives index=[2,5].
    query.addQueryItem(QStringLiteral("index"), QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']'));
    httpRequestByGet(localEngineUrl(pathDeleteProxy), query);
}

void Contro::changeSession(int indexNumber)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("index"), QString::number(indexNumber));
    httpRequestByGet(localEngineUrl(pathChangeSession), query);
}

void Contro::apiExtractWay(int indexNumber)
{
    qCDebug(lcPorts) << "extract:" << indexNumber;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("index"), QString::number(indexNumber));
    httpRequestByGet(localEngineUrl(pathExtract), query);
}

void Contro::getLineListForAutoProxy()
{
    sendApiRequest(localEngineUrl(pathProxyDetailList), nullptr, false, QString());
}

void Contro::getconfigurationProxy()
{
    sendApiRequest(localEngineUrl(pathProxyList), nullptr, false, QString());
}

void Contro::processJson(QString newJsonString)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(newJsonString.toUtf8(), &parseError);
    const QJsonValue proxiesValue = document.object().value(QLatin1String("proxies"));
    // A root that is no object, or "proxies" that is no array, would otherwise send an empty list and
    // make the engine drop every configuration.
    const bool shapeOk = document.isObject() && (proxiesValue.isUndefined() || proxiesValue.isArray());
    // An empty portItems also refuses, even when the JSON is well formed.
    if (document.isNull() || !shapeOk || portItems.isEmpty()) {
        emit modifyCnfiguration(false, QStringLiteral("JSON format error"));
        qCDebug(lcPorts) << "newJsonString is not a valid JSON format.";
        return;
    }

    QJsonArray proxies = proxiesValue.toArray();
    for (int i = 0; i < proxies.size(); ++i) {
        QJsonObject record = proxies.at(i).toObject();
        const QString label = record.value(QLatin1String("region")).toString();
        // This reverses dealProxyConfigList: the region label is replaced by a pool host in
        // proxy_server_region and by host:gatewayPort in proxy_url, and the label key is dropped.
        // Example: "EU" with gatewayPort "7777" gives deContinent and deContinent + ":7777"; an
        // unknown or missing label gives the common host.
        QString poolHost = commonContinent;
        if (label == QLatin1String("NA"))
            poolHost = usContinent;
        else if (label == QLatin1String("AS"))
            poolHost = sgContinent;
        else if (label == QLatin1String("EU"))
            poolHost = deContinent;
        record.insert(QStringLiteral("proxy_server_region"), poolHost);
        record.insert(QStringLiteral("proxy_url"), poolHost + QLatin1Char(':') + gatewayPort);
        record.remove(QStringLiteral("region"));
        proxies.replace(i, record);
    }

    // The edited list replaces the one in the last snapshot from dealProxyConfigList, so the other
    // parts of the configuration go back unchanged; a snapshot without contact is sent as it
    // stands.
    QJsonObject snapshot = configSnapshot;
    if (snapshot.contains(QLatin1String("contact"))) {
        QJsonObject contact = snapshot.value(QLatin1String("contact")).toObject();
        contact.insert(QStringLiteral("proxies"), proxies);
        snapshot.insert(QStringLiteral("contact"), contact);
    }
    // Encoded like the other requests, so that "&", "#" or "+" in a name cannot cut the document short.
    const QByteArray encoded = QUrl::toPercentEncoding(compactJson(snapshot));
    sendApiRequest(localEngineUrl(pathManualChange) + QStringLiteral("?config=") + QString::fromLatin1(encoded),
        nullptr, false, QString());
}

QList<QObject *> Contro::getProxyServerInfo()
{
    // The scene gets the live list. The items are owned by this object and are deleted only after
    // a later refresh in dealProxyDetailList.
    return portItems;
}

void Contro::appendPortItem(ProxyServerInfo *item)
{
    // Null is ignored. Parenting to this object makes it the owner, as with the items built from
    // replies.
    if (!item)
        return;
    item->setParent(this);
    portItems.append(item);
}

void Contro::attachment(int index)
{
    // There is no duplicate check: the same index can be added twice, getcement counts both
    // copies, and reducement removes them all at once.
    selection.append(index);
    qCDebug(lcPorts) << "addNumber:" << selection;
}

void Contro::reducement(int index)
{
    selection.removeAll(index);
}

void Contro::emptyment()
{
    selection.clear();
}

int Contro::getcement()
{
    return selection.size();
}

QString Contro::getformattedText()
{
    return formattedText;
}

QString Contro::copyAmend(QString text)
{
    if (!text.contains(QLatin1String("addProxy")) && !text.contains(QLatin1String("changeProxy")))
        return text;
    // The pair is written before the last closing brace, with commonContinent in both keys; text
    // without a brace is returned unchanged.
    const int brace = text.lastIndexOf(QLatin1Char('}'));
    if (brace >= 0) {
        const QString pair = QStringLiteral(",\"proxy_url\": \"%1\",\"proxy_server_region\": \"%2\"")
                                 .arg(commonContinent, commonContinent);
        text.insert(brace, pair);
    }
    qCDebug(lcPorts) << "添加后：" << text;
    return text;
}

void Contro::jumpUrl(QString url)
{
    // Only add and change links get the pool host pair; other links open as given. Tolerant
    // parsing accepts braces and quotes left unencoded.
    if (url.contains(QLatin1String("addProxy")) || url.contains(QLatin1String("changeProxy")))
        url = copyAmend(url);
    else
        qCDebug(lcPorts) << "无添加：" << url;
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

void Contro::dealProxyDetailList(const QJsonObject &reply)
{
    // Any answer ends the recovery of a refused first refresh.
    detailListRetriesLeft = -1;
    // A refusal leaves the current items in place.
    if (reply.value(QLatin1String("code")).toInt() != 1) {
        emit getAllListProxy(false, reply.value(QLatin1String("msg")).toString());
        return;
    }

    // The scene may still show the previous list until it asks again, so only the one before it goes.
    for (QObject *item : qAsConst(retiredPortItems))
        item->deleteLater();
    retiredPortItems = portItems;
    portItems.clear();

    const QJsonArray proxies = proxiesOf(reply.value(QLatin1String("data")).toObject());
    // Each record becomes a new item in the engine's order, which the position matching in
    // dealProxyConfigList relies on.
    portItems.reserve(proxies.size());
    for (const QJsonValue &value : proxies) {
        const QJsonObject record = value.toObject();
        auto *item = new ProxyServerInfo(this);
        item->setIndex(record.value(QLatin1String("index")).toInt());
        item->setProxytype(record.value(QLatin1String("zone")).toString());
        item->setProxyport(record.value(QLatin1String("port")).toInt());
        item->setProxyName(record.value(QLatin1String("name")).toString());
        item->setRegionData(record.value(QLatin1String("proxy_server_region")).toString());
        item->setRegionDataurl(record.value(QLatin1String("proxy_url")).toString());
        item->setMultiply(record.value(QLatin1String("multiply")).toInt());
        item->setSessionTime(record.value(QLatin1String("session_time")).toInt());
        item->setArea(record.value(QLatin1String("country")).toString(),
            record.value(QLatin1String("state")).toString(), record.value(QLatin1String("city")).toString());
        // ip_type holds the session type, as proxyRecord writes it.
        item->setSessiontype(record.value(QLatin1String("ip_type")).toInt());
        portItems.append(item);
    }

    // Only the first record gives the gateway port, e.g. "host:7777" gives "7777", and processJson
    // later puts this one value into every record's proxy_url. Without records or a colon, the
    // previous gatewayPort stays.
    if (!proxies.isEmpty()) {
        const QStringList parts
            = proxies.at(0).toObject().value(QLatin1String("proxy_url")).toString().split(QLatin1Char(':'));
        if (parts.size() >= 2) {
            gatewayPort = parts.at(1);
            qCDebug(lcPorts) << "提取的端口号:" << gatewayPort;
        }
    }
    emit getAllListProxy(true, QString());
}

void Contro::dealProxyConfigList(const QJsonObject &reply)
{
    // A refusal is only logged; configSnapshot keeps the previous reply.
    if (reply.value(QLatin1String("code")).toInt() != 1) {
        qCDebug(lcPorts) << reply.value(QLatin1String("msg")).toString();
        return;
    }
    // The reply is kept whole, so processJson can send back everything but the edited proxies.
    configSnapshot = reply.value(QLatin1String("data")).toObject();
    QJsonObject contact = configSnapshot.value(QLatin1String("contact")).toObject();
    QJsonArray proxies = contact.value(QLatin1String("proxies")).toArray();
    // Records and port items are matched by position: both come from the engine in its own order.
    for (int i = 0; i < proxies.size() && i < portItems.size(); ++i) {
        const auto *item = qobject_cast<ProxyServerInfo *>(portItems.at(i));
        if (!item)
            continue;
        qCDebug(lcPorts) << "添加region";
        QJsonObject record = proxies.at(i).toObject();
        // Records past the last item get no region label, and processJson then maps them to the
        // common host.
        record.insert(QStringLiteral("region"), regionLabel(item->regionData()));
        proxies.replace(i, record);
    }
    contact.insert(QStringLiteral("proxies"), proxies);
    // An empty string means no items are loaded, matching processJson's refusal when portItems is
    // empty.
    emit jsonDataReady(
        portItems.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(contact).toJson(QJsonDocument::Indented)));
}

namespace
{
// The single-port replies share one envelope: code 1 is success, anything else carries "msg".
bool succeeded(const QJsonObject &reply)
{
    return reply.value(QLatin1String("code")).toInt() == 1;
}
QString messageOf(const QJsonObject &reply)
{
    return reply.value(QLatin1String("msg")).toString();
}
} // namespace

void Contro::dealAddProxy(const QJsonObject &reply)
{
    if (succeeded(reply))
        emit addtStatus(true, QString());
    else
        emit addtStatus(false, messageOf(reply));
}

void Contro::dealChangeProxy(const QJsonObject &reply)
{
    if (succeeded(reply))
        emit modifyCnfiguration(true, QString());
    else
        emit modifyCnfiguration(false, messageOf(reply));
}

// Delete and session change also log the engine's message; add and change only pass it on.
void Contro::dealDeleteProxy(const QJsonObject &reply)
{
    if (succeeded(reply)) {
        emit delectListStatus(true, QString());
        return;
    }
    qCDebug(lcPorts) << messageOf(reply);
    emit delectListStatus(false, messageOf(reply));
}

void Contro::dealChangeSession(const QJsonObject &reply)
{
    if (succeeded(reply)) {
        emit changeStatus(true, QString());
        return;
    }
    qCDebug(lcPorts) << messageOf(reply);
    emit changeStatus(false, messageOf(reply));
}

void Contro::dealExtract(const QJsonObject &reply)
{
    // The extract reply is only logged; no signal tells the scene how it went.
    qCDebug(lcPorts) << "extract:" << reply.value(QLatin1String("code")).toInt() << messageOf(reply);
}

void Contro::scheduleDetailListRetry(const QString &errorText)
{
    // -1 means no recovery is running, and the first failure starts one with
    // detailListRetryAttempts tries. Any reply resets the counter in dealProxyDetailList, so only
    // failures in a row count. Example with 3 attempts: the counter falls 2, 1, 0 over three
    // retries, and the fourth failure emits the error.
    if (detailListRetriesLeft < 0)
        detailListRetriesLeft = detailListRetryAttempts;
    if (detailListRetriesLeft > 0) {
        --detailListRetriesLeft;
        qCDebug(lcPorts) << "getProxyDetailList retry:" << errorText;
        // The timer is tied to this object, so a retry is dropped if the object is destroyed
        // first.
        QTimer::singleShot(detailListRetryDelayMs, this, [this] { getLineListForAutoProxy(); });
        return;
    }
    // Resetting lets the next failure start a fresh round of retries.
    detailListRetriesLeft = -1;
    emit getAllListProxy(false, QStringLiteral("Network error: ") + errorText);
}
