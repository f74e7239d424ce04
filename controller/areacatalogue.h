#pragma once

#include "countryitem.h"

#include <QJsonObject>
#include <QList>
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
    QStringList searchCountryNameList(const QString &cName) const;
    QVariantMap getStateCityMap() const;
    void clearMap();
    QVariantMap checkDraftArea(PortDraft *draft) const;
    static QUrl getCountryImageUrl(QString name);
    static QUrl getCountryImageUrlV2(QString name);

    // ---- Settings and test seams (C++ only) ----
    void setWebApiUrl(const QString &url) { webApiUrl = url; }
    QString getWebApiUrl() const { return webApiUrl; }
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

    RequestLayer *requests;
    QString configDir;
    QString webApiUrl;
    QList<CountryItem> countryItemList;
    QMap<QString, QStringList> stateCityMap;
    // The country whose states stateCityMap holds (the last one asked for).
    QString stateCityCountry;
    // "area" while the country list is asked for, "state" while a country's states are.
    QString areaRequestKind;
    // Recovery of a country list that failed: asked again after a delay that doubles up to the cap.
    int areaRetryFirstMs = 10000;
    int areaRetryMaxMs = 60000;
    int areaRetryNextMs = 0;
    QTimer *areaRetryTimer = nullptr;
};
