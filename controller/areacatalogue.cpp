#include "areacatalogue.h"

#include "buildsettings.h"
#include "checkedsave.h"
#include "logging.h"
#include "portdraft.h"
#include "refusaltexts.h"
#include "requestlayer.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>

namespace
{

bool isExcludedCountry(const QString &code)
{
    static const QStringList excluded{
        QStringLiteral("CX"), QStringLiteral("AS"), QStringLiteral("TM"), QStringLiteral("IM"), QStringLiteral("MP")};
    return excluded.contains(code.toUpper());
}

// Flags lie beside the executable, named by the lower-case code (file systems here are case-sensitive).
QUrl flagUrl(const QString &code)
{
    return QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/country_image/")
        + code.toLower() + QStringLiteral(".png"));
}

} // namespace

AreaCatalogue::AreaCatalogue(RequestLayer *requests, QString configDir, QObject *parent)
    : QObject(parent)
    , requests(requests)
    , configDir(std::move(configDir))
    , webApiUrl(QStringLiteral(ORU_WEB_API_URL))
{
}

void AreaCatalogue::getAreaList()
{
    areaRequestKind = QStringLiteral("area");
    RequestLayer::Handlers handlers;
    handlers.onReply = [this](const QJsonObject &reply) { dealCountryList(reply); };
    // Nothing can be configured without the countries: they are asked for again until they come.
    handlers.onFailure = [this](const QString &) { scheduleAreaRetry(); };
    handlers.onTimeout = [this] { getAreaList(); };
    requests->sendApiRequest(webApiUrl + QStringLiteral("/get_all_area_all"),
        new QHttpMultiPart(QHttpMultiPart::FormDataType), true, QStringLiteral("area"), this, handlers);
}

void AreaCatalogue::getAreaList(const QString &country)
{
    areaRequestKind = QStringLiteral("state");
    stateCityCountry = country;
    qCDebug(lcAreas) << "State-name:" << country;
    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    RequestLayer::addFormField(body, QStringLiteral("cache_key"), country.toUtf8());
    RequestLayer::Handlers handlers;
    handlers.onReply = [this](const QJsonObject &reply) { dealStateCityList(reply); };
    handlers.onFailure
        = [this](const QString &error) { emit requestAreaTimeout(false, QStringLiteral("Network error: ") + error); };
    handlers.onTimeout = [this] { emit requestAreaTimeout(false, QStringLiteral("Request Timeout")); };
    requests->sendApiRequest(
        webApiUrl + QStringLiteral("/get_all_area_all"), body, true, QStringLiteral("state"), this, handlers);
    emit requestAreaTimeout(true, QString());
}

void AreaCatalogue::dealCountryList(const QJsonObject &reply)
{
    countryItemList.clear();
    if (reply.value(QLatin1String("code")).toInt() != 1) {
        emit getAreaListStatus(false, QString());
    } else {
        // The service answers again: later failures start over with the shortest delay.
        areaRetryNextMs = 0;
        if (areaRetryTimer)
            areaRetryTimer->stop();
        saveAreaList(reply);
        countryItemList.append(CountryItem{QString(), QStringLiteral("Random"), QString()});
        const QJsonArray countries = reply.value(QLatin1String("ret_data")).toArray();
        for (const QJsonValue &value : countries) {
            const QJsonObject country = value.toObject();
            const QString code = country.value(QLatin1String("code")).toString();
            if (isExcludedCountry(code))
                continue;
            countryItemList.append(CountryItem{code, country.value(QLatin1String("name")).toString(),
                country.value(QLatin1String("en_name")).toString()});
        }
        emit getAreaListStatus(true, QString());
    }
    qCDebug(lcAreas) << "countryItemList size:" << countryItemList.size();
}

bool AreaCatalogue::saveAreaList(const QJsonObject &reply)
{
    const SaveResult saved = saveFileAtomically(
        configDir + QStringLiteral("/areaList.json"), QJsonDocument(reply).toJson(QJsonDocument::Compact));
    if (saved.ok()) {
        qCDebug(lcAreas) << "saveAreaList success";
        return true;
    }
    qCWarning(lcAreas) << "文件保存失败" << saved.cause;
    emit proxyClientMessage(RefusalTexts::forLocalSave(RefusalTexts::LocalFile::AreaList, saved));
    return false;
}

void AreaCatalogue::dealStateCityList(const QJsonObject &reply)
{
    stateCityMap.clear();
    if (reply.value(QLatin1String("code")).toInt() != 1) {
        emit getCityListStatus(false, QString());
        return;
    }
    const QJsonObject states = reply.value(QLatin1String("ret_data")).toObject();
    // QJsonObject iterates its keys in ascending order.
    for (auto it = states.constBegin(); it != states.constEnd(); ++it) {
        QStringList cities{QStringLiteral("Random")};
        const QJsonArray names = it.value().toArray();
        for (const QJsonValue &name : names)
            cities.append(name.toString());
        stateCityMap.insert(it.key(), cities);
        stateCityMap.insert(QStringLiteral("Random"), cities);
    }
    for (auto it = stateCityMap.constBegin(); it != stateCityMap.constEnd(); ++it)
        qCDebug(lcAreas) << "State:" << it.key() << "Cities:" << it.value();
    emit getCityListStatus(true, QString());
}

QStringList AreaCatalogue::getCountryNameList() const
{
    QStringList names;
    names.reserve(countryItemList.size());
    for (const CountryItem &item : qAsConst(countryItemList))
        names.append(item.displayText());
    return names;
}

QStringList AreaCatalogue::searchCountryNameList(const QString &cName) const
{
    QStringList names;
    for (const CountryItem &item : qAsConst(countryItemList)) {
        if (item.name.contains(cName, Qt::CaseInsensitive))
            names.append(item.displayText());
    }
    std::sort(names.begin(), names.end());
    return names;
}

QVariantMap AreaCatalogue::getStateCityMap() const
{
    QVariantMap map;
    for (auto it = stateCityMap.constBegin(); it != stateCityMap.constEnd(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

void AreaCatalogue::clearMap()
{
    stateCityMap.clear();
    stateCityCountry.clear();
}

QVariantMap AreaCatalogue::checkDraftArea(PortDraft *draft) const
{
    const auto refusal = [](const char *problem, const QString &value = QString(), const QString &within = QString()) {
        return QVariantMap{{QStringLiteral("problem"), QString::fromLatin1(problem)}, {QStringLiteral("value"), value},
            {QStringLiteral("within"), within}};
    };
    if (!draft)
        return refusal("noDraft");
    const auto anyArea = [](const QString &text) {
        const QString value = text.trimmed();
        return value.isEmpty() || value == QLatin1String("Random") || value == QStringLiteral("隨機");
    };
    if (anyArea(draft->country)) {
        if (!anyArea(draft->state) || !anyArea(draft->city))
            return refusal("noCountry");
        draft->country.clear();
        draft->state.clear();
        draft->city.clear();
        return {};
    }

    // A code or an English name, in any case, stands for its country; the draft then holds the code.
    const QString typedCountry = draft->country.trimmed();
    QString code;
    for (const CountryItem &item : countryItemList) {
        if (item.code.isEmpty())
            continue;
        if (item.code.compare(typedCountry, Qt::CaseInsensitive) == 0
            || item.en_name.compare(typedCountry, Qt::CaseInsensitive) == 0) {
            code = item.code;
            break;
        }
    }
    if (code.isEmpty()) {
        if (countryItemList.size() <= 1)
            return refusal("noCatalogue");
        return refusal("country", typedCountry);
    }
    draft->country = code;
    if (anyArea(draft->state) && anyArea(draft->city)) {
        draft->state.clear();
        draft->city.clear();
        return {};
    }

    // States and cities can be checked only against the chosen country's own list.
    if (stateCityCountry.compare(code, Qt::CaseInsensitive) != 0 || stateCityMap.isEmpty())
        return refusal("statesNotLoaded", QString(), code);
    const auto findIn = [](const QStringList &names, const QString &typed) -> QString {
        for (const QString &name : names) {
            if (name.compare(typed, Qt::CaseInsensitive) == 0)
                return name;
        }
        return QString();
    };
    const QString typedState = draft->state.trimmed();
    const QString typedCity = draft->city.trimmed();
    if (anyArea(typedState)) {
        // A city alone: it must be a city of some state of the country.
        for (auto it = stateCityMap.constBegin(); it != stateCityMap.constEnd(); ++it) {
            if (it.key() == QLatin1String("Random"))
                continue;
            const QString city = findIn(it.value(), typedCity);
            if (!city.isEmpty()) {
                draft->state.clear();
                draft->city = city;
                return {};
            }
        }
        return refusal("city", typedCity, code);
    }
    QStringList states = stateCityMap.keys();
    states.removeAll(QStringLiteral("Random"));
    const QString state = findIn(states, typedState);
    if (state.isEmpty())
        return refusal("state", typedState, code);
    draft->state = state;
    if (anyArea(typedCity)) {
        draft->city.clear();
        return {};
    }
    const QString city = findIn(stateCityMap.value(state), typedCity);
    if (city.isEmpty())
        return refusal("city", typedCity, state);
    draft->city = city;
    return {};
}

QUrl AreaCatalogue::getCountryImageUrl(QString name)
{
    // A display text "[XX] Name" carries the code right after the bracket.
    if (name.size() >= 3)
        name = name.mid(1, 2);
    return flagUrl(name);
}

QUrl AreaCatalogue::getCountryImageUrlV2(QString name)
{
    if (name.isEmpty())
        name = QStringLiteral("Ra");
    return flagUrl(name.left(2));
}

void AreaCatalogue::scheduleAreaRetry()
{
    if (!areaRetryTimer) {
        areaRetryTimer = new QTimer(this);
        areaRetryTimer->setSingleShot(true);
        connect(areaRetryTimer, &QTimer::timeout, this, [this] { getAreaList(); });
    }
    // One pending retry is enough; a second failure report must not shorten or double it.
    if (areaRetryTimer->isActive())
        return;
    const int cap = qMax(areaRetryFirstMs, areaRetryMaxMs);
    areaRetryNextMs = areaRetryNextMs <= 0 ? areaRetryFirstMs : qMin(areaRetryNextMs * 2, cap);
    qCDebug(lcAreas) << "get_all_area_all retry in ms:" << areaRetryNextMs;
    areaRetryTimer->start(areaRetryNextMs);
}
