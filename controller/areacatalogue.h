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

    void getAreaList();
    void getAreaList(const QString &country);
    void dealCountryList(const QJsonObject &reply);
    void dealStateCityList(const QJsonObject &reply);
    bool saveAreaList(const QJsonObject &reply);

    QStringList getCountryNameList() const;
    // Countries whose code, English or Chinese name matches (case and diacritics aside), best matches first.
    QStringList searchCountryNameList(const QString &cName) const;
    // States of the loaded country, and cities of one of its states, that match the typed text ("" for all), in
    // the interface language's collation with "Random" first.
    QStringList searchStateList(const QString &text) const;
    QStringList searchCityList(const QString &state, const QString &text) const;
    QVariantMap getStateCityMap() const;
    void clearMap();
    QVariantMap checkDraftArea(PortDraft *draft) const;
    static QUrl getCountryImageUrl(QString name);
    static QUrl getCountryImageUrlV2(QString name);

    // Lists are sorted in the collation of this locale (the interface language's).
    void setCollationLocale(const QLocale &locale) { collationLocale = locale; }

    // ---- Settings and test seams (C++ only) ----
    void setWebApiUrl(const QString &url) { webApiUrl = url; }
    void setAreaRetryDelaysMs(int firstMs, int maxMs)
    {
        areaRetryFirstMs = firstMs;
        areaRetryMaxMs = maxMs;
    }
    int areaRetryDelayMs() const { return areaRetryNextMs; }

signals:
    void getAreaListStatus(bool status, QString message);
    void getCityListStatus(bool status, QString message);
    void requestAreaTimeout(bool status, QString message);
    void proxyClientMessage(QString msg);

private:
    void scheduleAreaRetry();
    // The states of the loaded country, without the pseudo-state.
    QStringList stateNames() const;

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
    // "area" while the country list is asked for, "state" while a country's states are.
    QString areaRequestKind;
    // Recovery of a country list that failed: asked again after a delay that doubles up to the cap.
    int areaRetryFirstMs = 10000;
    int areaRetryMaxMs = 60000;
    int areaRetryNextMs = 0;
    QTimer *areaRetryTimer = nullptr;
};
