#include "contro.h"
#include "logging.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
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

void Contro::getAreaList()
{
    areaRequestKind = QStringLiteral("area");
    // The tag travels with the request, so its reply is routed by what was asked, not by what was asked last.
    sendApiRequest(
        webApiUrl + pathAreaAll, new QHttpMultiPart(QHttpMultiPart::FormDataType), true, QStringLiteral("area"));
}

void Contro::getAreaList(QString country)
{
    areaRequestKind = QStringLiteral("state");
    qCDebug(lcAreas) << "State-name:" << country;
    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(body, QStringLiteral("cache_key"), country.toUtf8());
    sendApiRequest(webApiUrl + pathStateAll, body, true, QStringLiteral("state"));
    emit requestAreaTimeout(true, QString());
}

void Contro::dealCountryList(const QJsonObject &reply)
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

bool Contro::saveAreaList(const QJsonObject &reply)
{
    QSaveFile file(configDir + QStringLiteral("/areaList.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QJsonDocument(reply).toJson(QJsonDocument::Compact));
        if (file.commit()) {
            qCDebug(lcAreas) << "saveAreaList success";
            return true;
        }
    }
    qCDebug(lcAreas) << "文件保存失败";
    emit proxyClientMessage(QStringLiteral("saveAreaList failed:") + file.errorString());
    return false;
}

void Contro::dealStateCityList(const QJsonObject &reply)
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

QStringList Contro::getCountryNameList()
{
    QStringList names;
    names.reserve(countryItemList.size());
    for (const CountryItem &item : qAsConst(countryItemList))
        names.append(item.displayText());
    return names;
}

QStringList Contro::searchCountryNameList(QString cName)
{
    QStringList names;
    for (const CountryItem &item : qAsConst(countryItemList)) {
        if (item.name.contains(cName, Qt::CaseInsensitive))
            names.append(item.displayText());
    }
    std::sort(names.begin(), names.end());
    return names;
}

QVariantMap Contro::getStateCityMap()
{
    QVariantMap map;
    for (auto it = stateCityMap.constBegin(); it != stateCityMap.constEnd(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

void Contro::clearMap()
{
    stateCityMap.clear();
}

QUrl Contro::getCountryImageUrl(QString name)
{
    // A display text "[XX] Name" carries the code right after the bracket.
    if (name.size() >= 3)
        name = name.mid(1, 2);
    return flagUrl(name);
}

QUrl Contro::getCountryImageUrlV2(QString name)
{
    if (name.isEmpty())
        name = QStringLiteral("Ra");
    return flagUrl(name.left(2));
}

void Contro::scheduleAreaRetry()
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
