#pragma once

#include "portrecord.h"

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

    void add(const PortRecord &port);
    void change(int index, const PortRecord &port);
    // Removes the configurations of these indexes; none is refused at once.
    void remove(const QList<int> &indexes);
    void switchSession(int index);
    void extract(int index);
    // Asks the engine for its port list: the items, then listRefreshed.
    void refreshList();
    // Asks the engine for its configuration document, for the manual page: documentReady.
    void requestDocument();
    // Replaces the engine's list with an edited document, once the list is found unchanged since it was read.
    void saveDocument(const QString &text);
    // Saves the document that the last saveHeldBack held back.
    void confirmDocumentSave();

    QList<QObject *> items() const { return portItems; }
    // Appends an item to the port items; kept until a later refresh retires it.
    void appendItem(ProxyServerInfo *item);
    void select(int index);
    void deselect(int index);
    void clearSelection();
    int selectionCount() const { return selected.size(); }
    QString formattedText() const { return formatted; }
    // An add or change link with the common pool host put into its record; any other text as it is.
    QString withCommonPool(QString text) const;
    void openLink(QString url);
    QString proxyLines(int index, int form) const;
    QString regionLabel(const QString &poolHost) const;
    PortDraft *newDraft() const;
    // The name of a copy: "<name> (2)", or the first higher number that no listed port carries; a copy of a copy
    // counts on from its original's name.
    QString duplicateName(const QString &name) const;
    PortDraft *draftOf(QObject *item) const;

    // Reply handlers, each connected to the request that asks for it.
    void handleListReply(const QJsonObject &reply);
    void handleDocumentReply(const QJsonObject &reply);
    void handleAddReply(const QJsonObject &reply);
    void handleChangeReply(const QJsonObject &reply);
    void handleRemoveReply(const QJsonObject &reply);
    void handleSwitchReply(const QJsonObject &reply);

    // ---- Settings and test seams (C++ only) ----
    void setListRetry(int attempts, int delayMs)
    {
        listRetryAttempts = attempts;
        listRetryDelayMs = delayMs;
    }
    QString gatewayPort() const { return gateway; }
    QList<int> selection() const { return selected; }
    // The engine's last configuration document.
    QJsonObject document() const { return lastDocument; }

signals:
    void listRefreshed(bool status, QString message);
    void removeFinished(bool status, QString message);
    void switchFinished(bool status, QString message);
    // The engine switched the exit of this configuration (its sessions start anew).
    void sessionSwitched(int index);
    void addFinished(bool status, QString message);
    void changeFinished(bool status, QString message);
    void documentReady(QString jsonText);
    void saveHeldBack(QStringList added, QStringList changed, QStringList removed);
    void linkNotOpened(QString url);

private:
    // Shared by add and change: the "Random" and region rules.
    struct AreaChoice {
        QString country, state, city, region;
        int sessionMinutes = 0;
    };
    AreaChoice applyAreaRules(const PortRecord &port) const;
    QJsonObject proxyRecord(const PortRecord &port, const QString &zone, const AreaChoice &area) const;
    void sendProxyRecord(
        const QString &path, const QJsonObject &record, void (PortConfigurations::*handler)(const QJsonObject &));
    void sendManualChange(QJsonArray proxies, QJsonObject snapshot);
    void abandonManualSave(const QString &why);
    void scheduleListRetry(const QString &errorText);
    void handleDocumentCheck(const QJsonObject &reply);
    void handleExtractReply(const QJsonObject &reply);

    RequestLayer *requests;
    const AccountSession *account;
    std::function<QString(const QString &)> engineUrl;
    QList<QObject *> portItems;
    // Port items of the previous refresh: the scene may still show them until it asks again.
    QList<QObject *> retiredPortItems;
    QList<int> selected;
    QString formatted;
    // The engine's last configuration document.
    QJsonObject lastDocument;
    // A manual save waiting for the engine's current list: the edited records.
    QJsonArray pendingManualProxies;
    bool manualCheckPending = false;
    // The list read by that check, which a confirmed save goes on from.
    QJsonObject checkedSnapshot;
    QString gateway;
    // Recovery of a refused first refresh, which the scene waits on.
    int listRetryAttempts = 5;
    int listRetryDelayMs = 1000;
    int listRetriesLeft = -1;
};
