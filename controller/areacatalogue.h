#pragma once

#include "countryitem.h"

#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

class PortDraft;
class QTimer;
class RequestLayer;

// The area catalogue of the web API: the countries, and the states and cities of the country last asked for.
class AreaCatalogue : public QObject
{
    Q_OBJECT

public:
    // configDir holds the dump of the country list.
    AreaCatalogue(RequestLayer *requests, QString configDir, QObject *parent = nullptr);

    // Asks for the country list, again and again until it comes.
    void requestCountries();
    // Asks for the states and cities of one country; only the answer to the last one asked for counts.
    void requestStates(const QString &country);
    void handleCountriesReply(const QJsonObject &reply);
    void handleStatesReply(const QJsonObject &reply);

    // Each country as the list shows it ("Random" first).
    QStringList countryNames() const;
    // Countries whose code, English or Chinese name matches (case and diacritics aside), best matches first.
    QStringList searchCountries(const QString &text) const;
    // States of the loaded country, and cities of one of its states, that match the typed text ("" for all), in
    // the interface language's collation with "Random" first.
    QStringList searchStates(const QString &text) const;
    QStringList searchCities(const QString &state, const QString &text) const;
    // Each state of the loaded country (and "Random") with its cities.
    QVariantMap statesAndCities() const;
    void forgetStates();
    // Checks the draft's country, state and city and writes them back as the catalogue spells them; empty when
    // they pass, else the refusal ("problem", "value", "within").
    QVariantMap checkArea(PortDraft *draft) const;
    // The flag of a country, by its entry as the list shows it ("[XX] Name") or by a text starting with its code.
    static QUrl flagOfDisplayText(QString text);
    static QUrl flagOfCode(QString code);

    // Lists are sorted in the collation of this locale (the interface language's).
    void setCollationLocale(const QLocale &locale) { collationLocale = locale; }

    // ---- Settings and test seams (C++ only) ----
    void setWebApiUrl(const QString &url) { webApiUrl = url; }
    void setRetryDelaysMs(int firstMs, int maxMs)
    {
        areaRetryFirstMs = firstMs;
        areaRetryMaxMs = maxMs;
    }
    int retryDelayMs() const { return areaRetryNextMs; }

signals:
    void countriesLoaded(bool ok, QString message);
    void statesLoaded(bool ok, QString message);
    // ok true: a states request has been sent; false: it failed or timed out, the message says which.
    void statesRequestChanged(bool ok, QString message);
    // The country list could not be kept on disk; the message tells the user why.
    void dumpNotSaved(QString message);

private:
    bool saveCountriesDump(const QJsonObject &reply);
    void scheduleAreaRetry();
    // The states of the loaded country, without the pseudo-state.
    QStringList stateNames() const;
    // The code of the country that typed names, or empty (ambiguous when the search offers several).
    QString countryCodeFor(const QString &typed, bool *ambiguous) const;
    QVariantMap checkStateAndCity(PortDraft *draft) const;

    RequestLayer *requests;
    QString configDir;
    QString webApiUrl;
    QList<CountryItem> countryItemList;
    QMap<QString, QStringList> stateCityMap;
    // The country whose states stateCityMap holds, and the one asked for last: until its reply arrives the map
    // still belongs to the earlier one.
    QString stateCityCountry;
    QString requestedStateCountry;
    QLocale collationLocale{QLocale::English};
    // Recovery of a country list that failed: asked again after a delay that doubles up to the cap.
    int areaRetryFirstMs = 10000;
    int areaRetryMaxMs = 60000;
    int areaRetryNextMs = 0;
    QTimer *areaRetryTimer = nullptr;
};
