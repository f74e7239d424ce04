#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class AccountSession;
class PortDraft;
class ProxyServerInfo;
class RequestLayer;

// The proxy port configurations that the local engine serves: the port items the list shows, the selection
// set, and the requests that add, change, delete, extract, renew and manually rewrite them.
class PortConfigurations : public QObject
{
    Q_OBJECT

public:
    // engineUrl builds the local engine API address of a path; account gives the pool hosts of the sign-in.
    PortConfigurations(RequestLayer *requests, const AccountSession *account,
        std::function<QString(const QString &)> engineUrl, QObject *parent = nullptr);

    void establishProxy(const QString &proxynametext, const QString &timeComboxAutoId, const QString &countryComboxId,
        const QString &stateComboxId, const QString &cityComboxId, int sessiontypetext, int sessiontnumber,
        const QString &regiontext, int proxynumber);
    void apiChangeProxyWay(int index, const QString &proxynametext, const QString &timeComboxAutoId,
        const QString &countryComboxId, const QString &stateComboxId, const QString &cityComboxId, int sessiontypetext,
        int sessiontnumber, const QString &regiontext, int multiplyData);
    void deleteProxy(int indexNumber, bool batch);
    void changeSession(int indexNumber);
    void apiExtractWay(int indexNumber);
    void getLineListForAutoProxy();
    void getconfigurationProxy();
    void processJson(const QString &newJsonString);
    void confirmManualSave();

    QList<QObject *> getProxyServerInfo() const { return portItems; }
    // Appends an item to the port items; kept until a later refresh retires it.
    void appendPortItem(ProxyServerInfo *item);
    void attachment(int index);
    void reducement(int index);
    void emptyment();
    int getcement() const { return selection.size(); }
    QString getformattedText() const { return formattedText; }
    QString copyAmend(QString text) const;
    void jumpUrl(QString url);
    QString proxyLines(int index, int form) const;
    QString regionLabel(const QString &poolHost) const;
    PortDraft *newPortDraft() const;
    // The name of a copy: "<name> (2)", or the first higher number that no listed port carries; a copy of a copy
    // counts on from its original's name.
    QString duplicateName(const QString &name) const;
    PortDraft *portDraftOf(QObject *item) const;

    // Reply handlers, each connected to the request that asks for it.
    void dealProxyDetailList(const QJsonObject &reply);
    void dealProxyConfigList(const QJsonObject &reply);
    void dealProxyConfigCheck(const QJsonObject &reply);
    void dealAddProxy(const QJsonObject &reply);
    void dealChangeProxy(const QJsonObject &reply);
    void dealDeleteProxy(const QJsonObject &reply);
    void dealChangeSession(const QJsonObject &reply);
    void dealExtract(const QJsonObject &reply);

    // ---- Settings and test seams (C++ only) ----
    void setDetailListRetry(int attempts, int delayMs)
    {
        detailListRetryAttempts = attempts;
        detailListRetryDelayMs = delayMs;
    }
    QString gatewayPort() const { return gateway; }
    QList<int> selectionSet() const { return selection; }
    QJsonObject configurationSnapshot() const { return configSnapshot; }

signals:
    void getAllListProxy(bool status, QString message);
    void delectListStatus(bool status, QString message);
    void changeStatus(bool status, QString message);
    // The engine switched the exit of this configuration (its sessions start anew).
    void sessionSwitched(int index);
    void addtStatus(bool status, QString message);
    void modifyCnfiguration(bool status, QString message);
    void jsonDataReady(QString jsonText);
    void manualSaveStale(QStringList added, QStringList changed, QStringList removed);
    void linkNotOpened(QString url);

private:
    // Shared by establishProxy and apiChangeProxyWay: the "Random" and region rules.
    struct AreaChoice {
        QString country, state, city, region;
        int sessionMinutes = 0;
    };
    AreaChoice applyAreaRules(
        QString country, QString state, QString city, QString region, int sessionType, int sessionMinutes) const;
    QJsonObject proxyRecord(
        const QString &name, const QString &zone, const AreaChoice &area, int ipType, int multiply) const;
    void sendProxyRecord(
        const QString &path, const QJsonObject &record, void (PortConfigurations::*handler)(const QJsonObject &));
    void sendManualChange(QJsonArray proxies, QJsonObject snapshot);
    void abandonManualSave(const QString &why);
    void scheduleDetailListRetry(const QString &errorText);

    RequestLayer *requests;
    const AccountSession *account;
    std::function<QString(const QString &)> engineUrl;
    QList<QObject *> portItems;
    // Port items of the previous refresh: the scene may still show them until it asks again.
    QList<QObject *> retiredPortItems;
    QList<int> selection;
    QString formattedText;
    // The engine's last configuration document.
    QJsonObject configSnapshot;
    // A manual save waiting for the engine's current list: the edited records.
    QJsonArray pendingManualProxies;
    bool manualCheckPending = false;
    // The list read by that check, which a confirmed save goes on from.
    QJsonObject checkedSnapshot;
    QString gateway;
    // Recovery of a refused first refresh, which the scene waits on.
    int detailListRetryAttempts = 5;
    int detailListRetryDelayMs = 1000;
    int detailListRetriesLeft = -1;
};
