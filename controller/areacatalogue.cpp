/*
 * Loads the service's country list and one country's states and cities, offers ranked searches
 * over them, and checks a port draft's area against them. requestCountries keeps retrying until an
 * accepted reply fills countryItemList behind a leading "Random" entry and writes that reply to
 * areaList.json. requestStates acts only on the reply for the country asked for last, and tags
 * stateCityMap with that country. checkArea rewrites the draft in place: the country becomes a
 * code, then state and city become listed names or empty. Its state and city check needs that same
 * country's states loaded first, or it refuses with statesNotLoaded.
 */
#include "areacatalogue.h"

#include "areasearch.h"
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

// Codes are compared in upper case, so "cx" is dropped like "CX"; handleCountriesReply skips these
// countries when it builds the list.
bool isExcludedCountry(const QString &code)
{
    static const QStringList excluded{
        QStringLiteral("CX"), QStringLiteral("AS"), QStringLiteral("TM"), QStringLiteral("IM"), QStringLiteral("MP")};
    return excluded.contains(code.toUpper());
}

// What a country is found by: its code, its names in both languages, and its entry as the list shows it.
QStringList searchNames(const CountryItem &item)
{
    // The entry without a code is the leading "Random" entry; it is found by that word or its
    // Chinese word.
    if (item.code.isEmpty())
        return {item.name, QStringLiteral("隨機")};
    return {item.code, item.name, item.en_name, AreaSearch::chineseCountryName(item.code), item.displayText()};
}

// Flags lie beside the executable, named by the lower-case code (file systems here are case-sensitive).
QUrl flagUrl(const QString &code)
{
    // For code "DE" this gives the application folder plus "/country_image/de.png".
    return QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/country_image/")
        + code.toLower() + QStringLiteral(".png"));
}

// An empty area, "Random" or its Chinese word: no choice.
bool isAnyArea(const QString &text)
{
    // Trimmed first, so a text of spaces alone also counts as no choice.
    const QString value = text.trimmed();
    return value.isEmpty() || value == QLatin1String("Random") || value == QStringLiteral("隨機");
}

// A refused area: what is wrong, the value refused, and the country or state it was looked for within.
QVariantMap areaRefusal(const char *problem, const QString &value = QString(), const QString &within = QString())
{
    // Every refusal carries all three keys, with unused ones empty; an empty map from checkArea
    // means the area was accepted.
    return QVariantMap{{QStringLiteral("problem"), QString::fromLatin1(problem)}, {QStringLiteral("value"), value},
        {QStringLiteral("within"), within}};
}

} // namespace

AreaCatalogue::AreaCatalogue(RequestLayer *requests, QString configDir, QObject *parent)
    : QObject(parent)
    , requests(requests)
    , configDir(std::move(configDir))
    , webApiUrl(QStringLiteral(ORU_WEB_API_URL))
{
}

// A failure waits on the backoff timer, while a timeout asks again at once.
void AreaCatalogue::requestCountries()
{
    RequestLayer::Handlers handlers;
    handlers.onReply = [this](const QJsonObject &reply) { handleCountriesReply(reply); };
    // Nothing can be configured without the countries: they are asked for again until they come.
    handlers.onFailure = [this](const QString &) { scheduleAreaRetry(); };
    handlers.onTimeout = [this] { requestCountries(); };
    requests->sendRequest(webApiUrl + QStringLiteral("/get_all_area_all"),
        new QHttpMultiPart(QHttpMultiPart::FormDataType), true, QStringLiteral("area"), this, handlers);
}

void AreaCatalogue::requestStates(const QString &country)
{
    // Recorded before sending, so each newer call turns the replies to earlier ones stale.
    requestedStateCountry = country;
    qCDebug(lcAreas) << "State-name:" << country;
    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    RequestLayer::addFormField(body, QStringLiteral("cache_key"), country.toUtf8());
    // Only the answer to the country asked for last counts: an earlier one that arrives late would fill the map
    // with another country's states.
    const auto current = [this, country] { return country == requestedStateCountry; };
    RequestLayer::Handlers handlers;
    handlers.onReply = [this, current](const QJsonObject &reply) {
        if (current())
            handleStatesReply(reply);
        else
            qCDebug(lcAreas) << "stale states reply dropped";
    };
    handlers.onFailure = [this, current](const QString &error) {
        if (current())
            emit statesRequestChanged(false, QStringLiteral("Network error: ") + error);
    };
    handlers.onTimeout = [this, current] {
        if (current())
            emit statesRequestChanged(false, QStringLiteral("Request Timeout"));
    };
    requests->sendRequest(
        webApiUrl + QStringLiteral("/get_all_area_all"), body, true, QStringLiteral("state"), this, handlers);
    // True means a request is now in flight; a failure or timeout of this same request later
    // reports false with a reason.
    emit statesRequestChanged(true, QString());
}

void AreaCatalogue::handleCountriesReply(const QJsonObject &reply)
{
    // The old list goes even when the reply refuses, so a refused reply leaves the list empty and
    // checkArea then refuses with noCatalogue.
    countryItemList.clear();
    if (reply.value(QLatin1String("code")).toInt() != 1) {
        emit countriesLoaded(false, QString());
    } else {
        // The service answers again: later failures start over with the shortest delay.
        areaRetryNextMs = 0;
        if (areaRetryTimer)
            areaRetryTimer->stop();
        // The dump is written before the list is built; a failed save only emits dumpNotSaved, and
        // the list still loads.
        saveCountriesDump(reply);
        // The first entry is always this code-less "Random" one; countryCodeFor's use of first()
        // and checkArea's size check rely on it.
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
        emit countriesLoaded(true, QString());
    }
    qCDebug(lcAreas) << "countryItemList size:" << countryItemList.size();
}

bool AreaCatalogue::saveCountriesDump(const QJsonObject &reply)
{
    // The whole reply is saved as compact JSON, and it replaces the previous file only when every
    // step of the save succeeds.
    const SaveResult saved = saveFileAtomically(
        configDir + QStringLiteral("/areaList.json"), QJsonDocument(reply).toJson(QJsonDocument::Compact));
    if (saved.ok()) {
        qCDebug(lcAreas) << "saveAreaList success";
        return true;
    }
    qCWarning(lcAreas) << "文件保存失败" << saved.cause;
    emit dumpNotSaved(RefusalTexts::forLocalSave(RefusalTexts::LocalFile::AreaList, saved));
    return false;
}

void AreaCatalogue::handleStatesReply(const QJsonObject &reply)
{
    // Cleared first, so a refused reply leaves no states and no country tag, and checkStateAndCity
    // refuses with statesNotLoaded.
    stateCityMap.clear();
    stateCityCountry.clear();
    if (reply.value(QLatin1String("code")).toInt() != 1) {
        emit statesLoaded(false, QString());
        return;
    }
    // The tag that checkStateAndCity compares, without regard to case, with the code in the draft.
    stateCityCountry = requestedStateCountry;
    const QJsonObject states = reply.value(QLatin1String("ret_data")).toObject();
    // QJsonObject iterates its keys in ascending order.
    for (auto it = states.constBegin(); it != states.constEnd(); ++it) {
        // Each state's city list starts with "Random" as its first choice.
        QStringList cities{QStringLiteral("Random")};
        const QJsonArray names = it.value().toArray();
        for (const QJsonValue &name : names)
            cities.append(name.toString());
        stateCityMap.insert(it.key(), cities);
        // The "Random" key is rewritten on each pass, so it holds the cities of the last state in
        // ascending key order.
        stateCityMap.insert(QStringLiteral("Random"), cities);
    }
    for (auto it = stateCityMap.constBegin(); it != stateCityMap.constEnd(); ++it)
        qCDebug(lcAreas) << "State:" << it.key() << "Cities:" << it.value();
    emit statesLoaded(true, QString());
}

// One entry per country item, with "Random" first and then the countries in the order the service
// sent them.
QStringList AreaCatalogue::countryNames() const
{
    QStringList names;
    names.reserve(countryItemList.size());
    for (const CountryItem &item : qAsConst(countryItemList))
        names.append(item.displayText());
    return names;
}

QStringList AreaCatalogue::searchCountries(const QString &text) const
{
    // An empty query rates every item Exact, so the whole list comes back sorted with Random
    // first.
    const QString query = AreaSearch::fold(text);
    // One list per match quality, indexed by the quality value; a lower value ranks higher, since
    // the loop below keeps the lowest.
    QStringList groups[3];
    for (const CountryItem &item : qAsConst(countryItemList)) {
        int best = AreaSearch::None;
        for (const QString &name : searchNames(item)) {
            if (name.isEmpty())
                continue;
            const int quality = query.isEmpty() ? int(AreaSearch::Exact) : AreaSearch::match(name, query);
            // Each country is placed once, under the best (lowest) quality that any of its names
            // reached.
            if (quality != AreaSearch::None && (best == AreaSearch::None || quality < best))
                best = quality;
        }
        if (best != AreaSearch::None)
            groups[best].append(item.displayText());
    }
    QStringList result;
    for (QStringList &group : groups) {
        // Sorting happens only within each group, so better matches stay ahead of worse ones
        // whatever their spelling.
        std::sort(group.begin(), group.end());
        result += group;
    }
    // Any country is the first choice wherever it matched.
    const QString anyCountry = CountryItem{QString(), QStringLiteral("Random"), QString()}.displayText();
    if (result.removeOne(anyCountry))
        result.prepend(anyCountry);
    return result;
}

QStringList AreaCatalogue::stateNames() const
{
    // Keys come from the map in ascending order; the "Random" key is taken out.
    QStringList states = stateCityMap.keys();
    states.removeAll(QStringLiteral("Random"));
    return states;
}

QStringList AreaCatalogue::searchStates(const QString &text) const
{
    QStringList names = stateNames();
    // "Random" is offered only once some states are loaded.
    if (!stateCityMap.isEmpty())
        names.prepend(QStringLiteral("Random"));
    return AreaSearch::filter(names, text, collationLocale);
}

QStringList AreaCatalogue::searchCities(const QString &state, const QString &text) const
{
    // A state that is not in the map yields an empty list, so nothing is offered for it.
    return AreaSearch::filter(stateCityMap.value(state), text, collationLocale);
}

QVariantMap AreaCatalogue::statesAndCities() const
{
    // The "Random" key is included alongside the states, each with its list of cities.
    QVariantMap map;
    for (auto it = stateCityMap.constBegin(); it != stateCityMap.constEnd(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Drops the country tag too, so a later check with a state or city refuses with statesNotLoaded
// until requestStates is answered again.
void AreaCatalogue::forgetStates()
{
    stateCityMap.clear();
    stateCityCountry.clear();
}

// On a refusal, the draft fields checked so far stay rewritten; for example, the country is
// already a code when a state is refused.
QVariantMap AreaCatalogue::checkArea(PortDraft *draft) const
{
    if (!draft)
        return areaRefusal("noDraft");
    if (isAnyArea(draft->country)) {
        // A state or city without a country is refused, since they can be checked only against one
        // country's own list.
        if (!isAnyArea(draft->state) || !isAnyArea(draft->city))
            return areaRefusal("noCountry");
        // Texts that mean any area, such as " Random ", are stored as empty strings.
        draft->country.clear();
        draft->state.clear();
        draft->city.clear();
        return {};
    }
    // A list holding only the Random entry, or nothing at all, means no countries have loaded.
    if (countryItemList.size() <= 1)
        return areaRefusal("noCatalogue");
    const QString typedCountry = draft->country.trimmed();
    bool ambiguous = false;
    const QString code = countryCodeFor(typedCountry, &ambiguous);
    if (code.isEmpty())
        return areaRefusal(ambiguous ? "countryAmbiguous" : "country", typedCountry);
    // Replaced before state and city are checked, and it stays replaced even when that check
    // refuses.
    draft->country = code;
    return checkStateAndCity(draft);
}

// What the country search offers is what passes: a name equal to the typed text (code, English or Chinese name,
// case and diacritics aside), else the only country the search offers for it.
QString AreaCatalogue::countryCodeFor(const QString &typed, bool *ambiguous) const
{
    // The offers are exactly what searchCountries shows for the text, without the Random entry.
    QStringList offered = searchCountries(typed);
    offered.removeAll(countryItemList.first().displayText());
    const QString folded = AreaSearch::fold(typed);
    // First pass: a name that equals the text once folded wins even when several countries are
    // offered, for example a code typed in lower case.
    for (const CountryItem &item : qAsConst(countryItemList)) {
        if (item.code.isEmpty() || !offered.contains(item.displayText()))
            continue;
        for (const QString &name : searchNames(item)) {
            if (!name.isEmpty() && AreaSearch::fold(name) == folded)
                return item.code;
        }
    }
    *ambiguous = offered.size() > 1;
    if (offered.size() != 1)
        return QString();
    // Maps the single offered display text back to its code.
    for (const CountryItem &item : qAsConst(countryItemList)) {
        if (item.displayText() == offered.first())
            return item.code;
    }
    return QString();
}

// The state and city of a draft whose country holds a code; they can be checked only against that country's own
// list.
QVariantMap AreaCatalogue::checkStateAndCity(PortDraft *draft) const
{
    const QString code = draft->country;
    const QString typedState = draft->state.trimmed();
    const QString typedCity = draft->city.trimmed();
    // When both state and city are empty or Random, the draft is accepted even with no states
    // loaded.
    if (isAnyArea(typedState) && isAnyArea(typedCity)) {
        draft->state.clear();
        draft->city.clear();
        return {};
    }
    if (stateCityCountry.compare(code, Qt::CaseInsensitive) != 0 || stateCityMap.isEmpty())
        return areaRefusal("statesNotLoaded", QString(), code);
    bool ambiguous = false;
    if (isAnyArea(typedState)) {
        // A city alone: it must be a city of some state of the country.
        QStringList cities;
        // Cities of all states are pooled without Random and without duplicates, so a city name
        // shared by two states resolves to that name while the state stays empty.
        for (const QString &state : stateNames())
            cities += stateCityMap.value(state);
        cities.removeAll(QStringLiteral("Random"));
        cities.removeDuplicates();
        const QString city = AreaSearch::resolve(cities, typedCity, &ambiguous);
        if (city.isEmpty())
            return areaRefusal(ambiguous ? "cityAmbiguous" : "city", typedCity, code);
        draft->state.clear();
        draft->city = city;
        return {};
    }
    // Resolved among the loaded state names, with "Random" left out.
    const QString state = AreaSearch::resolve(stateNames(), typedState, &ambiguous);
    if (state.isEmpty())
        return areaRefusal(ambiguous ? "stateAmbiguous" : "state", typedState, code);
    draft->state = state;
    if (isAnyArea(typedCity)) {
        draft->city.clear();
        return {};
    }
    // The city is looked for only in the resolved state's own list, and a refusal names that state
    // as the area it was looked for within.
    QStringList cities = stateCityMap.value(state);
    cities.removeAll(QStringLiteral("Random"));
    const QString city = AreaSearch::resolve(cities, typedCity, &ambiguous);
    if (city.isEmpty())
        return areaRefusal(ambiguous ? "cityAmbiguous" : "city", typedCity, state);
    draft->city = city;
    return {};
}

// For "[DE] Germany" this takes "DE" and gives the flag de.png; a text shorter than three
// characters is used whole as the code.
QUrl AreaCatalogue::flagOfDisplayText(QString text)
{
    // A display text "[XX] Name" carries the code right after the bracket.
    if (text.size() >= 3)
        text = text.mid(1, 2);
    return flagUrl(text);
}

QUrl AreaCatalogue::flagOfCode(QString code)
{
    // An empty code, as the Random entry has, maps to the flag file "ra.png".
    if (code.isEmpty())
        code = QStringLiteral("Ra");
    return flagUrl(code.left(2));
}

// The delay doubles from areaRetryFirstMs up to the cap: with a first delay of 1000 ms and a cap
// of 8000 ms, the waits are 1000, 2000, 4000, 8000 and then 8000 again. An accepted countries
// reply resets this to the first delay.
void AreaCatalogue::scheduleAreaRetry()
{
    if (!areaRetryTimer) {
        // Created on first use with this object as parent, so it is deleted along with the
        // catalogue.
        areaRetryTimer = new QTimer(this);
        areaRetryTimer->setSingleShot(true);
        connect(areaRetryTimer, &QTimer::timeout, this, [this] { requestCountries(); });
    }
    // One pending retry is enough; a second failure report must not shorten or double it.
    if (areaRetryTimer->isActive())
        return;
    // The cap is never below the first delay, so a smaller configured maximum still lets the first
    // delay through unchanged.
    const int cap = qMax(areaRetryFirstMs, areaRetryMaxMs);
    areaRetryNextMs = areaRetryNextMs <= 0 ? areaRetryFirstMs : qMin(areaRetryNextMs * 2, cap);
    qCDebug(lcAreas) << "get_all_area_all retry in ms:" << areaRetryNextMs;
    areaRetryTimer->start(areaRetryNextMs);
}
