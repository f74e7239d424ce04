/*
 * Manages the proxy port configurations that the engine holds, through its local HTTP API: builds
 * the add, change, remove, session-switch and extract requests, rebuilds the ProxyServerInfo items
 * from each detail list, and loads and saves the manual JSON editor's text. Every request goes
 * through RequestLayer to a URL that engineUrl builds from a path, and each reply reaches a handle
 * method that emits a finished signal with a message for the user. Region labels Common, NA, AS
 * and EU map to the sign-in's pool hosts of AccountSession and back. A manual save takes two
 * steps: saveDocument first reads the engine's current list and sends manualChange only when it
 * still matches lastDocument, or after confirmDocumentSave.
 */
#include "portconfigurations.h"
#include "refusaltexts.h"

#include "accountsession.h"
#include "logging.h"
#include "portdraft.h"
#include "proxyserverinfo.h"
#include "requestlayer.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace
{

QString compactJson(const QJsonObject &object)
{
    // One line without spaces, as the query values carry it.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The host of "host" or "host:port".
QString hostPart(const QString &address)
{
    // "gw.example:8000" gives "gw.example"; text without a colon is returned whole, trimmed.
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    return (colon < 0 ? address : address.left(colon)).trimmed();
}

bool isRandom(const QString &value)
{
    // Accepts the random label of either interface language.
    return value == QLatin1String("Random") || value == QStringLiteral("隨機");
}

QJsonArray proxiesOf(const QJsonObject &data)
{
    // Missing "contact" or "proxies" gives an empty array.
    return data.value(QLatin1String("contact")).toObject().value(QLatin1String("proxies")).toArray();
}

} // namespace

// requests and account are kept as pointers and used on every call, so they must stay valid while
// this object exists.
PortConfigurations::PortConfigurations(RequestLayer *requests, const AccountSession *account,
    std::function<QString(const QString &)> engineUrl, QObject *parent)
    : QObject(parent)
    , requests(requests)
    , account(account)
    , engineUrl(std::move(engineUrl))
{
}

PortConfigurations::AreaChoice PortConfigurations::applyAreaRules(const PortRecord &port) const
{
    QString country = port.country;
    QString state = port.state;
    QString city = port.city;
    QString region = port.region;
    // Random cascades downward: a random country clears state and city as well, a random state
    // clears city. Country "Random", state "CA" → all three empty.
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

    const AccountSession::PoolHosts &hosts = account->poolHosts();
    // Empty, "Common" or its Chinese label → common host; NA → us, AS → sg, EU → de; any other
    // text is sent as the pool host unchanged.
    if (region.isEmpty() || region == QLatin1String("Common") || region == QStringLiteral("通用"))
        region = hosts.common;
    else if (region == QLatin1String("NA"))
        region = hosts.us;
    else if (region == QLatin1String("AS"))
        region = hosts.sg;
    else if (region == QLatin1String("EU"))
        region = hosts.de;

    AreaChoice choice;
    choice.country = country;
    choice.state = state;
    choice.city = city;
    choice.region = region;
    // Session type 1 always sends 0 minutes; other types keep the chosen minutes.
    choice.sessionMinutes = port.sessionType == 1 ? 0 : port.sessionMinutes;
    return choice;
}

// The record that add and change send; the pool host goes into both address keys.
QJsonObject PortConfigurations::proxyRecord(const PortRecord &port, const QString &zone, const AreaChoice &area) const
{
    QJsonObject record;
    record.insert(QStringLiteral("name"), port.name);
    record.insert(QStringLiteral("zone"), zone);
    record.insert(QStringLiteral("country"), area.country);
    record.insert(QStringLiteral("state"), area.state);
    record.insert(QStringLiteral("city"), area.city);
    // asn is always sent empty.
    record.insert(QStringLiteral("asn"), QString());
    record.insert(QStringLiteral("session_time"), area.sessionMinutes);
    // The same pool host goes into both keys; saveDocument instead appends the gateway port to
    // proxy_url.
    record.insert(QStringLiteral("proxy_url"), area.region);
    record.insert(QStringLiteral("proxy_server_region"), area.region);
    record.insert(QStringLiteral("ip_type"), port.sessionType);
    record.insert(QStringLiteral("multiply"), port.multiply);
    return record;
}

void PortConfigurations::sendProxyRecord(
    const QString &path, const QJsonObject &record, void (PortConfigurations::*handler)(const QJsonObject &))
{
    // Fully percent-encoded, so that "+", "&", "#" or "%" in a name reach the engine as typed.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("config"), QString::fromLatin1(QUrl::toPercentEncoding(compactJson(record))));
    // The handler is a member-function pointer so add and change share this path but report
    // through their own signals.
    requests->queryEngine(
        engineUrl(path), query, this, [this, handler](const QJsonObject &reply) { (this->*handler)(reply); });
}

void PortConfigurations::add(const PortRecord &port)
{
    const AreaChoice area = applyAreaRules(port);
    // add falls back to zone "oru" when none is set; change sends the zone as given.
    const QString zone = port.zone.isEmpty() ? QStringLiteral("oru") : port.zone;
    qCDebug(lcPorts) << "getaddProxy:" << port.name << zone << area.country << area.state << area.city
                     << port.sessionType << area.sessionMinutes << area.region << port.multiply;

    sendProxyRecord(QStringLiteral("/addProxy"), proxyRecord(port, zone, area), &PortConfigurations::handleAddReply);
}

void PortConfigurations::change(int index, const PortRecord &port)
{
    const AreaChoice area = applyAreaRules(port);
    qCDebug(lcPorts) << "getaddProxy:" << port.name << port.zone << area.country << area.state << area.city
                     << port.sessionType << area.sessionMinutes << area.region;

    QJsonObject record = proxyRecord(port, port.zone, area);
    // The index tells the engine which existing record to replace.
    record.insert(QStringLiteral("index"), index);
    sendProxyRecord(QStringLiteral("/changeProxy"), record, &PortConfigurations::handleChangeReply);
}

void PortConfigurations::remove(const QList<int> &indexes)
{
    // An empty selection is refused at once, without a request.
    if (indexes.isEmpty()) {
        emit removeFinished(false, QStringLiteral("no data!"));
        return;
    }
    QStringList texts;
    texts.reserve(indexes.size());
    for (int number : indexes)
        texts.append(QString::number(number));

    QUrlQuery query;
    // Sent as one bracketed list, e.g. indexes 1, 4 and 7 become "[1,4,7]".
    query.addQueryItem(QStringLiteral("index"), QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']'));
    requests->queryEngine(engineUrl(QStringLiteral("/deleteProxy")), query, this,
        [this](const QJsonObject &reply) { handleRemoveReply(reply); });
}

void PortConfigurations::switchSession(int index)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("index"), QString::number(index));
    requests->queryEngine(
        engineUrl(QStringLiteral("/changeSession")), query, this, [this, index](const QJsonObject &reply) {
            // Before the status, so that what the window shows of the old session is marked by the time it hears.
            if (reply.value(QLatin1String("code")).toInt() == 1)
                emit sessionSwitched(index);
            // Every reply, success or not, also goes on to the status signal.
            handleSwitchReply(reply);
        });
}

void PortConfigurations::extract(int index)
{
    qCDebug(lcPorts) << "extract:" << index;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("index"), QString::number(index));
    // The reply is only logged; no signal follows.
    requests->queryEngine(engineUrl(QStringLiteral("/extract")), query, this,
        [this](const QJsonObject &reply) { handleExtractReply(reply); });
}

void PortConfigurations::refreshList()
{
    RequestLayer::Handlers handlers;
    handlers.onReply = [this](const QJsonObject &reply) { handleListReply(reply); };
    // An engine that refuses the first refresh may still be starting: asked again a few times.
    handlers.onFailure = [this](const QString &error) { scheduleListRetry(error); };
    // A time-out asks again at once and does not use up listRetriesLeft.
    handlers.onTimeout = [this] { refreshList(); };
    requests->sendRequest(engineUrl(QStringLiteral("/getProxyDetailList")), nullptr, false, QString(), this, handlers);
}

void PortConfigurations::requestDocument()
{
    RequestLayer::Handlers handlers;
    handlers.onReply = [this](const QJsonObject &reply) { handleDocumentReply(reply); };
    // Only a reply handler is given here, and a reply whose code is not 1 is only logged.
    requests->sendRequest(engineUrl(QStringLiteral("/getProxyList")), nullptr, false, QString(), this, handlers);
}

QString PortConfigurations::regionLabel(const QString &poolHost) const
{
    // The hosts of the sign-in say which region each serves; they may be addresses, so their names prove nothing.
    const QString host = hostPart(poolHost);
    // An empty host skips the match and goes straight to the prefix guesses.
    if (!host.isEmpty()) {
        const AccountSession::PoolHosts &hosts = account->poolHosts();
        const std::pair<const QString *, const char *> known[]
            = {{&hosts.common, "Common"}, {&hosts.us, "NA"}, {&hosts.sg, "AS"}, {&hosts.de, "EU"}};
        for (const auto &entry : known) {
            // Matched on host alone, ports ignored; checked in the order common, us, sg, de, so
            // when two pools share a host the earlier label wins.
            if (!entry.first->isEmpty() && hostPart(*entry.first) == host)
                return QString::fromLatin1(entry.second);
        }
    }
    // Without a matching sign-in host the text's prefix decides, e.g. "eu…" gives EU; anything
    // else falls to Common.
    if (poolHost.startsWith(QLatin1String("eu")))
        return QStringLiteral("EU");
    if (poolHost.startsWith(QLatin1String("as")))
        return QStringLiteral("AS");
    if (poolHost.startsWith(QLatin1String("na")))
        return QStringLiteral("NA");
    return QStringLiteral("Common");
}

QString PortConfigurations::duplicateName(const QString &name) const
{
    // Strips a trailing " (n)" of up to 9 digits, so copying "Home (2)" gives "Home (3)" and not
    // "Home (2) (2)".
    static const QRegularExpression numbered(QStringLiteral("^(.*) \\((\\d{1,9})\\)$"));
    const QRegularExpressionMatch match = numbered.match(name);
    const QString base = match.hasMatch() ? match.captured(1) : name;
    QSet<QString> taken;
    for (QObject *object : portItems) {
        if (const auto *item = qobject_cast<ProxyServerInfo *>(object))
            taken.insert(item->proxyName());
    }
    // Counts up from 2 to the first free name; taken {"Home", "Home (2)"} gives "Home (3)"; an
    // empty name gives "(2)". The loop ends because the set is finite.
    for (int number = 2;; ++number) {
        const QString candidate
            = base.isEmpty() ? QStringLiteral("(%1)").arg(number) : base + QStringLiteral(" (%1)").arg(number);
        if (!taken.contains(candidate))
            return candidate;
    }
}

PortDraft *PortConfigurations::newDraft() const
{
    // Returned without a parent.
    return new PortDraft;
}

PortDraft *PortConfigurations::draftOf(QObject *object) const
{
    auto *draft = new PortDraft;
    const auto *item = qobject_cast<ProxyServerInfo *>(object);
    // Null or any other type gets the same blank draft that newDraft gives.
    if (!item)
        return draft;
    draft->editing = true;
    draft->index = item->index();
    // Port 20000 with multiply 3 gives "20000~20002"; multiply 0 or 1 gives "20000".
    draft->portText = item->multiply() <= 1
        ? QString::number(item->port())
        : QStringLiteral("%1~%2").arg(item->port()).arg(item->port() + item->multiply() - 1);
    draft->name = item->proxyName();
    // Any zone other than "isp" becomes "oru", and any session type other than 1 becomes 2, so the
    // draft only holds the editor's two choices.
    draft->zone = item->zone() == QLatin1String("isp") ? QStringLiteral("isp") : QStringLiteral("oru");
    draft->country = item->country();
    draft->state = item->state();
    draft->city = item->city();
    draft->sessionType = item->sessionType() == 1 ? 1 : 2;
    draft->sessionMinutes = item->sessionTime();
    draft->poolHost = item->poolHost();
    // The label comes from the pool host, so the draft shows the region of the pool the port
    // really uses.
    draft->region = regionLabel(item->poolHost());
    draft->multiply = item->multiply();
    return draft;
}

void PortConfigurations::saveDocument(const QString &text)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    const QJsonValue proxiesValue = document.object().value(QLatin1String("proxies"));
    // A root that is no object, or "proxies" that is no array, would otherwise send an empty list and
    // make the engine drop every configuration.
    const bool shapeOk = document.isObject() && (proxiesValue.isUndefined() || proxiesValue.isArray());
    // Refused as well while no port items are listed, with the same message.
    if (document.isNull() || !shapeOk || portItems.isEmpty()) {
        emit changeFinished(false, QStringLiteral("JSON format error"));
        qCDebug(lcPorts) << "newJsonString is not a valid JSON format.";
        return;
    }

    QJsonArray proxies = proxiesValue.toArray();
    for (int i = 0; i < proxies.size(); ++i) {
        QJsonObject record = proxies.at(i).toObject();
        const QString label = record.value(QLatin1String("region")).toString();
        // A record whose label still names its own pool keeps that pool, one of the sign-in or not.
        QString poolHost = record.value(QLatin1String("proxy_server_region")).toString();
        // A record keeps its pool while its label still matches it; an edited label picks that
        // region's sign-in host, and an empty or unknown label, never equal to a regionLabel
        // result, falls to the common host.
        if (poolHost.isEmpty() || regionLabel(poolHost) != label) {
            const AccountSession::PoolHosts &hosts = account->poolHosts();
            poolHost = hosts.common;
            if (label == QLatin1String("NA"))
                poolHost = hosts.us;
            else if (label == QLatin1String("AS"))
                poolHost = hosts.sg;
            else if (label == QLatin1String("EU"))
                poolHost = hosts.de;
        }
        record.insert(QStringLiteral("proxy_server_region"), poolHost);
        // gateway is the port taken from the first record at the last list refresh; before any
        // refresh it is empty and this gives "host:".
        record.insert(QStringLiteral("proxy_url"), poolHost + QLatin1Char(':') + gateway);
        // "region" was added for display by handleDocumentReply and is not part of what the engine
        // keeps.
        record.remove(QStringLiteral("region"));
        proxies.replace(i, record);
    }

    // The text replaces the engine's whole list: first make sure that list is still the one the page showed.
    pendingManualProxies = proxies;
    manualCheckPending = true;
    // Cleared so that a confirm during the new check cannot reuse an earlier snapshot.
    checkedSnapshot = QJsonObject();
    RequestLayer::Handlers handlers;
    handlers.onReply = [this](const QJsonObject &reply) { handleDocumentCheck(reply); };
    handlers.onFailure = [this](const QString &error) { abandonManualSave(QStringLiteral("Network error: ") + error); };
    handlers.onTimeout = [this] { abandonManualSave(QStringLiteral("Request Timeout")); };
    requests->sendRequest(
        engineUrl(QStringLiteral("/getProxyList")), nullptr, false, QStringLiteral("check"), this, handlers);
}

void PortConfigurations::sendManualChange(QJsonArray proxies, QJsonObject snapshot)
{
    // A snapshot without "contact" is sent as it is, without the edited proxies.
    if (snapshot.contains(QLatin1String("contact"))) {
        QJsonObject contact = snapshot.value(QLatin1String("contact")).toObject();
        contact.insert(QStringLiteral("proxies"), proxies);
        snapshot.insert(QStringLiteral("contact"), contact);
    }
    // Encoded like the other requests, so that "&", "#" or "+" in a name cannot cut the document short.
    const QByteArray encoded = QUrl::toPercentEncoding(compactJson(snapshot));
    RequestLayer::Handlers handlers;
    handlers.onReply = [this](const QJsonObject &reply) { handleChangeReply(reply); };
    requests->sendRequest(
        engineUrl(QStringLiteral("/manualChange")) + QStringLiteral("?config=") + QString::fromLatin1(encoded), nullptr,
        false, QString(), this, handlers);
}

namespace
{
// "index 3 (name, port 20003)" for the list of what changed since the manual page was opened.
QString describePort(const QJsonObject &record)
{
    // Missing fields print as 0 or empty.
    return QStringLiteral("%1 (%2, %3)")
        .arg(record.value(QLatin1String("index")).toInt())
        .arg(record.value(QLatin1String("name")).toString())
        .arg(record.value(QLatin1String("port")).toInt());
}

QMap<int, QJsonObject> byIndex(const QJsonArray &records)
{
    QMap<int, QJsonObject> map;
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        // A record without "index" counts as 0; a later record with the same index replaces the
        // earlier one.
        map.insert(record.value(QLatin1String("index")).toInt(), record);
    }
    return map;
}
} // namespace

void PortConfigurations::handleDocumentCheck(const QJsonObject &reply)
{
    // Replies that arrive after the save was abandoned or sent, or with no save pending, are
    // ignored.
    if (!manualCheckPending)
        return;
    if (reply.value(QLatin1String("code")).toInt() != 1) {
        abandonManualSave(RefusalTexts::forEngineReply(reply));
        return;
    }
    const QJsonObject fresh = reply.value(QLatin1String("data")).toObject();
    // lastDocument is the list of the last requestDocument reply, the one the editor was filled
    // from.
    const QMap<int, QJsonObject> before = byIndex(proxiesOf(lastDocument));
    const QMap<int, QJsonObject> now = byIndex(proxiesOf(fresh));
    QStringList added, changed, removed;
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        if (!before.contains(it.key()))
            added << describePort(it.value());
        else if (before.value(it.key()) != it.value())
            changed << describePort(it.value());
    }
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (!now.contains(it.key()))
            removed << describePort(it.value());
    }
    // Nothing changed since the page was filled: sent at once, on top of the fresh snapshot.
    if (added.isEmpty() && changed.isEmpty() && removed.isEmpty()) {
        manualCheckPending = false;
        const QJsonArray proxies = pendingManualProxies;
        pendingManualProxies = QJsonArray();
        sendManualChange(proxies, fresh);
        return;
    }
    // Held back until the user has seen what the save would overwrite.
    checkedSnapshot = fresh;
    qCDebug(lcPorts) << "manual save held back, the list changed since the page was opened: added" << added << "changed"
                     << changed << "removed" << removed;
    emit saveHeldBack(added, changed, removed);
}

void PortConfigurations::confirmDocumentSave()
{
    // Acts only after a check has held the save back; a call while the check is still running
    // finds no snapshot and does nothing.
    if (!manualCheckPending || checkedSnapshot.isEmpty())
        return;
    manualCheckPending = false;
    const QJsonArray proxies = pendingManualProxies;
    const QJsonObject snapshot = checkedSnapshot;
    pendingManualProxies = QJsonArray();
    checkedSnapshot = QJsonObject();
    sendManualChange(proxies, snapshot);
}

void PortConfigurations::abandonManualSave(const QString &why)
{
    // With nothing pending, as after a send, a late failure stays silent.
    if (!manualCheckPending)
        return;
    manualCheckPending = false;
    pendingManualProxies = QJsonArray();
    checkedSnapshot = QJsonObject();
    emit changeFinished(false, QStringLiteral("Not saved: the engine's current ports could not be read (%1)").arg(why));
}

void PortConfigurations::appendItem(ProxyServerInfo *item)
{
    if (!item)
        return;
    // Reparented, so the item is deleted with this object.
    item->setParent(this);
    portItems.append(item);
}

void PortConfigurations::select(int index)
{
    // Appends without a duplicate check; deselect removes every copy, so one deselect undoes any
    // number of selects.
    selected.append(index);
    qCDebug(lcPorts) << "addNumber:" << selected;
}

void PortConfigurations::deselect(int index)
{
    selected.removeAll(index);
}

void PortConfigurations::clearSelection()
{
    selected.clear();
}

QString PortConfigurations::withCommonPool(QString text) const
{
    // Any other text is returned untouched.
    if (!text.contains(QLatin1String("addProxy")) && !text.contains(QLatin1String("changeProxy")))
        return text;
    // Inserted before the last "}": text ending in {"name":"a"} becomes {"name":"a","proxy_url":
    // "H","proxy_server_region": "H"} with H the common host; text without "}" is unchanged.
    const int brace = text.lastIndexOf(QLatin1Char('}'));
    if (brace >= 0) {
        const QString pair = QStringLiteral(",\"proxy_url\": \"%1\",\"proxy_server_region\": \"%2\"")
                                 .arg(account->poolHosts().common, account->poolHosts().common);
        text.insert(brace, pair);
    }
    qCDebug(lcPorts) << "添加后：" << text;
    return text;
}

void PortConfigurations::openLink(QString url)
{
    if (url.contains(QLatin1String("addProxy")) || url.contains(QLatin1String("changeProxy")))
        url = withCommonPool(url);
    else
        qCDebug(lcPorts) << "无添加：" << url;
    // TolerantMode accepts the hand-built text with its unescaped JSON characters.
    if (QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode)))
        return;
    // Nothing on this system opens links (no desktop, no URL handler): the user can still paste it.
    qCDebug(lcPorts) << "no application opened the link; copied instead:" << url;
    // Without a clipboard, linkNotOpened is still emitted.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(url);
    emit linkNotOpened(url);
}

void PortConfigurations::handleListReply(const QJsonObject &reply)
{
    // Any answer ends the recovery of a refused first refresh.
    listRetriesLeft = -1;
    // A refusal leaves the current items as they are.
    if (reply.value(QLatin1String("code")).toInt() != 1) {
        emit listRefreshed(false, RefusalTexts::forEngineReply(reply));
        return;
    }

    // The scene may still show the previous list until it asks again, so only the one before it goes.
    for (QObject *item : qAsConst(retiredPortItems))
        item->deleteLater();
    // The list being replaced is parked for one more refresh; only the one before it is deleted
    // above.
    retiredPortItems = portItems;
    portItems.clear();

    const QJsonArray proxies = proxiesOf(reply.value(QLatin1String("data")).toObject());
    portItems.reserve(proxies.size());
    for (const QJsonValue &value : proxies) {
        const QJsonObject record = value.toObject();
        auto *item = new ProxyServerInfo(this);
        item->setIndex(record.value(QLatin1String("index")).toInt());
        item->setZone(record.value(QLatin1String("zone")).toString());
        item->setPort(record.value(QLatin1String("port")).toInt());
        item->setProxyName(record.value(QLatin1String("name")).toString());
        item->setPoolHost(record.value(QLatin1String("proxy_server_region")).toString());
        item->setPoolUrl(record.value(QLatin1String("proxy_url")).toString());
        item->setMultiply(record.value(QLatin1String("multiply")).toInt());
        item->setSessionTime(record.value(QLatin1String("session_time")).toInt());
        item->setArea(record.value(QLatin1String("country")).toString(),
            record.value(QLatin1String("state")).toString(), record.value(QLatin1String("city")).toString());
        item->setSessionType(record.value(QLatin1String("ip_type")).toInt());
        portItems.append(item);
    }

    if (!proxies.isEmpty()) {
        // "host:1234" gives "1234"; a proxy_url without a colon leaves the previous gateway in
        // place.
        const QStringList parts
            = proxies.at(0).toObject().value(QLatin1String("proxy_url")).toString().split(QLatin1Char(':'));
        if (parts.size() >= 2) {
            gateway = parts.at(1);
            qCDebug(lcPorts) << "提取的端口号:" << gateway;
        }
    }
    emit listRefreshed(true, QString());
}

void PortConfigurations::handleDocumentReply(const QJsonObject &reply)
{
    if (reply.value(QLatin1String("code")).toInt() != 1) {
        qCDebug(lcPorts) << reply.value(QLatin1String("msg")).toString();
        return;
    }
    // Kept as what the editor shows, for handleDocumentCheck to compare against.
    lastDocument = reply.value(QLatin1String("data")).toObject();
    QJsonObject contact = lastDocument.value(QLatin1String("contact")).toObject();
    QJsonArray proxies = contact.value(QLatin1String("proxies")).toArray();
    // Each record carries its own pool host: its label does not depend on a port item at the same position.
    for (int i = 0; i < proxies.size(); ++i) {
        qCDebug(lcPorts) << "添加region";
        QJsonObject record = proxies.at(i).toObject();
        record.insert(
            QStringLiteral("region"), regionLabel(record.value(QLatin1String("proxy_server_region")).toString()));
        proxies.replace(i, record);
    }
    contact.insert(QStringLiteral("proxies"), proxies);
    // Empty text while no port items are listed, the same case that saveDocument refuses.
    emit documentReady(
        portItems.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(contact).toJson(QJsonDocument::Indented)));
}

namespace
{
// The single-port replies share one envelope: code 1 is success, anything else carries "msg" and a "reason".
bool succeeded(const QJsonObject &reply)
{
    // A missing code reads as 0, a failure.
    return reply.value(QLatin1String("code")).toInt() == 1;
}
// What the user reads: the window's own words for the reason, in the user's language.
QString messageOf(const QJsonObject &reply)
{
    return RefusalTexts::forEngineReply(reply);
}
// What the log keeps: the engine's own text and code.
QString engineTextOf(const QJsonObject &reply)
{
    // E.g. "msg [reason]"; missing parts stay empty.
    return reply.value(QLatin1String("msg")).toString() + QStringLiteral(" [")
        + reply.value(QLatin1String("reason")).toString() + QLatin1Char(']');
}
} // namespace

void PortConfigurations::handleAddReply(const QJsonObject &reply)
{
    if (succeeded(reply)) {
        emit addFinished(true, QString());
        return;
    }
    qCDebug(lcPorts) << engineTextOf(reply);
    emit addFinished(false, messageOf(reply));
}

void PortConfigurations::handleChangeReply(const QJsonObject &reply)
{
    if (succeeded(reply)) {
        emit changeFinished(true, QString());
        return;
    }
    qCDebug(lcPorts) << engineTextOf(reply);
    emit changeFinished(false, messageOf(reply));
}

void PortConfigurations::handleRemoveReply(const QJsonObject &reply)
{
    if (succeeded(reply)) {
        emit removeFinished(true, QString());
        return;
    }
    qCDebug(lcPorts) << engineTextOf(reply);
    emit removeFinished(false, messageOf(reply));
}

void PortConfigurations::handleSwitchReply(const QJsonObject &reply)
{
    if (succeeded(reply)) {
        emit switchFinished(true, QString());
        return;
    }
    qCDebug(lcPorts) << engineTextOf(reply);
    emit switchFinished(false, messageOf(reply));
}

void PortConfigurations::handleExtractReply(const QJsonObject &reply)
{
    qCDebug(lcPorts) << "extract:" << reply.value(QLatin1String("code")).toInt() << engineTextOf(reply);
}

void PortConfigurations::scheduleListRetry(const QString &errorText)
{
    // -1 means no recovery is running; the first failure arms listRetryAttempts retries, so with N
    // attempts, failure N+1 is the one reported.
    if (listRetriesLeft < 0)
        listRetriesLeft = listRetryAttempts;
    if (listRetriesLeft > 0) {
        --listRetriesLeft;
        qCDebug(lcPorts) << "getProxyDetailList retry:" << errorText;
        // Given this object as context, the timer does not fire once it is destroyed.
        QTimer::singleShot(listRetryDelayMs, this, [this] { refreshList(); });
        return;
    }
    // Reset so that the next failed refresh starts with the full number of retries again.
    listRetriesLeft = -1;
    emit listRefreshed(false, QStringLiteral("Network error: ") + errorText);
}

QString PortConfigurations::proxyLines(int index, int form) const
{
    static const char *const prefixes[] = {"", "http://", "socks5h://"};
    if (form < 0 || form > 2)
        return QString();
    const QString prefix = QLatin1String(prefixes[form]);
    QStringList lines;
    for (QObject *object : portItems) {
        const auto *item = qobject_cast<ProxyServerInfo *>(object);
        // A negative index lists every item; items without a port are skipped.
        if (!item || (index >= 0 && item->index() != index) || item->port() <= 0)
            continue;
        // Multiply below 1 counts as one port, and lines stop at 65535: port 65534 with multiply 5
        // gives two lines.
        const int last = item->port() + std::max(1, item->multiply()) - 1;
        for (int port = item->port(); port <= last && port <= 65535; ++port)
            lines.append(prefix + QStringLiteral("127.0.0.1:") + QString::number(port));
    }
    return lines.join(QLatin1Char('\n'));
}
