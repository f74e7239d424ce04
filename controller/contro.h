#pragma once

#include "countryitem.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

class QNetworkRequest;
class AccountSession;
class AreaCatalogue;
class EngineBridge;
class InterfaceLanguage;
class LocalFiles;
class PortConfigurations;
class RequestLayer;
class PortMonitor;
class PortDraft;

// The one backend object of the scene. It keeps the names the scene calls and forwards them to collaborators,
// each the owner of its concern's state:
//   contro.cpp          construction, instance, version, properties, the forwards
//   requestlayer.cpp    RequestLayer: one network manager, time-outs, each reply to the handler of its request
//   AccountSession      sign-in, sign-out, the account and its pool hosts (accountsession.*)
//   AreaCatalogue       countries, states, cities, flags (areacatalogue.*)
//   PortConfigurations  port items, selection set, the engine's port requests (portconfigurations.*)
//   LocalFiles          config directory, seeding copy, account file (localfiles.*)
//   EngineBridge        engine library, engine thread, engine port and local address (enginebridge.*)
//   InterfaceLanguage   the translator and the system language (interfacelanguage.*)
//   livefigures.cpp     live port figures and port tests (the work is in PortMonitor)

class Contro : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString emptyString READ emptyString NOTIFY languageChanged)
    Q_PROPERTY(QString emptyStringForTimeZone READ emptyStringForTimeZone NOTIFY timeZoneChanged)
    // The live figures of the ports (a PortStatsModel), filled while the list is shown.
    Q_PROPERTY(QObject *portFigures READ portFigures CONSTANT)

public:
    explicit Contro(QObject *parent = nullptr);
    ~Contro() override;

    static Contro *instance();

    QString emptyString() const { return QString(); }
    QString emptyStringForTimeZone() const { return QString(); }

    // ---- The collaborators, for C++ callers and tests (never visible to QML) ----
    RequestLayer *requestLayer() const { return requests; }
    InterfaceLanguage *interfaceLanguage() const { return language; }
    LocalFiles *localFiles() const { return files; }
    AccountSession *accountSession() const { return account; }
    PortConfigurations *portConfigurations() const { return ports; }
    AreaCatalogue *areaCatalogue() const { return areas; }
    EngineBridge *engineBridge() const { return engine; }
    PortMonitor *portMonitor() const { return monitor; }

    QObject *portFigures() const;

signals:
    void loginStatus(bool status, QString message);
    void getAllListProxy(bool status, QString message);
    void proxyClientMessage(QString msg);
    void outloginSign(bool status);
    void getAreaListStatus(bool status, QString message);
    void getCityListStatus(bool status, QString message);
    void requestAreaTimeout(bool status, QString message);
    void delectListStatus(bool status, QString message);
    void changeStatus(bool status, QString message);
    // A "Switch IP" of this configuration succeeded: results of its old session are out of date.
    void sessionSwitched(int index);
    void addtStatus(bool status, QString message);
    void modifyCnfiguration(bool status, QString message);
    void languageChanged();
    void jsonDataReady(QString jsonText);
    void sendDefaultLanguage(int language);
    void timeZoneChanged();
    void localTranStatus(bool status);
    // The outcome of testPort; result as PortMonitor::portTested tells it.
    void portTested(int index, int port, bool status, QVariantMap result);
    // The pool refused a port because the balance is used up (once per sign-in).
    void balanceUsedUp();
    // A manual save found the engine's list changed since the page was opened; nothing was saved. Each entry
    // names a port added, changed or removed since ("index (name, port)"); confirmManualSave() saves anyway.
    void manualSaveStale(QStringList added, QStringList changed, QStringList removed);
    // No application took the link; it has been put on the clipboard instead.
    void linkNotOpened(QString url);

public:
    Q_INVOKABLE void changeLanguage(int languageIndex);
    Q_INVOKABLE QString getUserName();
    Q_INVOKABLE QString getEmail();
    Q_INVOKABLE QString getPassword();
    Q_INVOKABLE QString getPasswordDecode();
    Q_INVOKABLE bool getIsLogin();
    Q_INVOKABLE void setIsLogin(bool value);
    Q_INVOKABLE QString getAllLocalIp();
    Q_INVOKABLE void setAllLocalIp();
    Q_INVOKABLE QString getcommonContinent();
    Q_INVOKABLE void login(QString username, QString passwd);
    Q_INVOKABLE void autoLogin();
    Q_INVOKABLE void outlogin();
    Q_INVOKABLE void getAreaList();
    Q_INVOKABLE void getAreaList(QString country);
    Q_INVOKABLE void jumpUrl(QString url);
    Q_INVOKABLE bool startExternalExe();
    Q_INVOKABLE void saveConfigToFile();
    Q_INVOKABLE bool readConfigFromFile();
    Q_INVOKABLE QString getRechargeUrl();
    Q_INVOKABLE double getFlowBalance();
    Q_INVOKABLE void setFlowBalance(double value);
    Q_INVOKABLE void getLineListForAutoProxy();
    Q_INVOKABLE void getconfigurationProxy();
    Q_INVOKABLE void establishProxy(QString proxynametext, QString timeComboxAutoId, QString countryComboxId,
        QString stateComboxId, QString cityComboxId, int sessiontypetext, int sessiontnumber, QString regiontext,
        int proxynumber);
    Q_INVOKABLE void deleteProxy(int indexNumber, bool batch);
    Q_INVOKABLE void changeSession(int indexNumber);
    Q_INVOKABLE void apiChangeProxyWay(int index, QString proxynametext, QString timeComboxAutoId,
        QString countryComboxId, QString stateComboxId, QString cityComboxId, int sessiontypetext, int sessiontnumber,
        QString regiontext, int multiplyData);
    Q_INVOKABLE void apiExtractWay(int indexNumber);
    Q_INVOKABLE QStringList searchCountryNameList(QString cName);
    Q_INVOKABLE QUrl getCountryImageUrl(QString name);
    Q_INVOKABLE QUrl getCountryImageUrlV2(QString name);
    Q_INVOKABLE QStringList getCountryNameList();
    Q_INVOKABLE QString getShowVersion();
    Q_INVOKABLE QVariantMap getStateCityMap();
    // The loaded country's states, or one state's cities, that match a typed text ("" for all): case and
    // diacritics aside, in the interface language's collation, "Random" first.
    Q_INVOKABLE QStringList searchStateList(QString text);
    Q_INVOKABLE QStringList searchCityList(QString state, QString text);
    // The Chinese Traditional name of a country by its code, "" when none is known.
    Q_INVOKABLE QString chineseCountryName(QString code) const;
    Q_INVOKABLE QList<QObject *> getProxyServerInfo();
    Q_INVOKABLE void attachment(int index);
    Q_INVOKABLE void reducement(int index);
    Q_INVOKABLE void emptyment();
    Q_INVOKABLE int getcement();
    Q_INVOKABLE QString getformattedText();
    Q_INVOKABLE void clearMap();
    Q_INVOKABLE QString getportNumber();
    Q_INVOKABLE void stopS5date();
    Q_INVOKABLE void processJson(QString newJsonString);
    Q_INVOKABLE void getLocalLanguage();
    Q_INVOKABLE QString copyAmend(QString text);
    // The list is on screen (its page shown, the window neither hidden nor minimised): figures are polled.
    Q_INVOKABLE void setPortListShown(bool shown);
    // Fetches the IP echo through one port of a configuration (port 0: its first); result in portTested.
    Q_INVOKABLE void testPort(int index, int port);
    // Proxy lines of every port of a configuration (index -1: of every configuration), one per line, in a form:
    // 0 "127.0.0.1:PORT", 1 "http://127.0.0.1:PORT", 2 "socks5h://127.0.0.1:PORT".
    Q_INVOKABLE QString proxyLines(int index, int form);
    // A draft for a new port, and one holding the values of a listed port (a ProxyServerInfo).
    Q_INVOKABLE PortDraft *newPortDraft() const;
    // The name a duplicate of a port named so is given: "<name> (2)", then 3, ... as the list has them.
    Q_INVOKABLE QString duplicateName(QString name) const;
    Q_INVOKABLE PortDraft *portDraftOf(QObject *item) const;
    // Checks the draft's country, state and city against the area catalogue and writes them back as the
    // catalogue spells them ("" for any). Returns an empty map when they pass, else why not: "problem" (country,
    // state, city, their ...Ambiguous forms when several names match and none is
    // equal, noCountry, statesNotLoaded, noCatalogue), the refused "value" and what it was looked up "within".
    Q_INVOKABLE QVariantMap checkDraftArea(PortDraft *draft) const;
    // Saves the text that the last manualSaveStale held back.
    Q_INVOKABLE void confirmManualSave();

private:
    // The collaborators, children of the controller.
    InterfaceLanguage *language = nullptr;
    PortConfigurations *ports = nullptr;
    RequestLayer *requests = nullptr;
    EngineBridge *engine = nullptr;
    AccountSession *account = nullptr;
    LocalFiles *files = nullptr;
    AreaCatalogue *areas = nullptr;
    QString version;
    PortMonitor *monitor = nullptr;
};
