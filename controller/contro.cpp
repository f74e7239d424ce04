/*
 * Builds the collaborators, wires their signals to the controller's own signals that the scene
 * listens to, and forwards every scene call to the collaborator that owns the state. Construction
 * order matters: the header stamp reads the language and account, and the port and engine setup
 * read the configuration directory of LocalFiles. On quit and on destruction, the controller
 * blocks until an engine stop that is under way has finished.
 */
#include "contro.h"

#include "accountsession.h"
#include "areacatalogue.h"
#include "areasearch.h"
#include "buildsettings.h"
#include "enginebridge.h"
#include "interfacelanguage.h"
#include "localfiles.h"
#include "logging.h"
#include "portconfigurations.h"
#include "portmonitor.h"
#include "requestlayer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QNetworkRequest>
#include <QWindow>

namespace
{
// Set lazily by instance(). The destructor clears it only when the shared object itself goes, so a
// Contro built directly leaves it alone.
Contro *sharedInstance = nullptr;

// Qt drops a raw header whose value is a null byte array; an empty account still sends the header.
QByteArray headerValue(const QByteArray &value)
{
    // A null array would make Qt drop the header, so it is replaced by an empty, non-null one and
    // the header goes out with an empty value.
    return value.isNull() ? QByteArray("") : value;
}

// The common headers of every request.
void stampCommonHeaders(
    QNetworkRequest &request, const AccountSession &account, const InterfaceLanguage &language, const QString &version)
{
    // Runs each time a request is prepared, so session-id, username, language and timestamp
    // (seconds since the epoch) reflect the state at that moment. The version is UTF-8; the
    // account and language values use the local 8-bit encoding.
    request.setRawHeader("session-id", headerValue(account.sessionId().toLocal8Bit()));
    request.setRawHeader("platform", "pc");
    request.setRawHeader("oem", "davovedi");
    request.setRawHeader("language", headerValue(language.languageCode().toLocal8Bit()));
    request.setRawHeader("channel", "normal");
    request.setRawHeader("union-id", "507913862241");
    request.setRawHeader("version", headerValue(version.toUtf8()));
    request.setRawHeader("timestamp", QByteArray::number(QDateTime::currentSecsSinceEpoch()));
    request.setRawHeader("username", headerValue(account.userName().toLocal8Bit()));
}
} // namespace

Contro::Contro(QObject *parent)
    : QObject(parent)
{
    // Created first: changeLanguage and the header stamp both read it.
    language = new InterfaceLanguage(this);
    connect(language, &InterfaceLanguage::languageChanged, this, &Contro::languageChanged);
    connect(language, &InterfaceLanguage::systemLanguageFound, this, &Contro::sendDefaultLanguage);

    // Shown by getShowVersion and sent in the version header of each request.
    version = QStringLiteral("1.0.0");

    engine = new EngineBridge(this);

    // The lambda captures the controller and reads account, language and version at stamping time,
    // not when it is built.
    requests = new RequestLayer(
        [this](QNetworkRequest &request) { stampCommonHeaders(request, *account, *language, version); }, this);

    account = new AccountSession(requests, this);
    connect(account, &AccountSession::signInFinished, this, &Contro::loginStatus);
    connect(account, &AccountSession::signedOut, this, &Contro::outloginSign);
    // A sign-in starts the engine with the account's user name and plain password; accountToKeep
    // writes the account file.
    connect(account, &AccountSession::signedIn, this, &Contro::startExternalExe);
    connect(account, &AccountSession::accountToKeep, this, &Contro::saveConfigToFile);
    // When the session ends here, the kept account is forgotten. The engine is stopped only if it
    // was started.
    connect(account, &AccountSession::endedHere, this, [this] {
        files->forgetAccount();
        if (engine->isStarted())
            stopS5date();
    });

    // The URL builder asks the engine on every call, so port requests follow its current local
    // address and port.
    ports = new PortConfigurations(
        requests, account, [this](const QString &path) { return engine->apiUrl(path); }, this);
    connect(ports, &PortConfigurations::listRefreshed, this, &Contro::getAllListProxy);
    connect(ports, &PortConfigurations::removeFinished, this, &Contro::delectListStatus);
    connect(ports, &PortConfigurations::switchFinished, this, &Contro::changeStatus);
    connect(ports, &PortConfigurations::sessionSwitched, this, &Contro::sessionSwitched);
    connect(ports, &PortConfigurations::addFinished, this, &Contro::addtStatus);
    connect(ports, &PortConfigurations::changeFinished, this, &Contro::modifyCnfiguration);
    connect(ports, &PortConfigurations::documentReady, this, &Contro::jsonDataReady);
    connect(ports, &PortConfigurations::saveHeldBack, this, &Contro::manualSaveStale);
    connect(ports, &PortConfigurations::linkNotOpened, this, &Contro::linkNotOpened);

    monitor = new PortMonitor([this](const QString &path) { return engine->apiUrl(path); }, this);
    monitor->setEchoUrl(QStringLiteral(ORU_IP_ECHO_URL));
    // The monitor shares the request layer's network manager. runningChanged tells it whether the
    // engine runs: true on start, false on each stop.
    monitor->setNetworkManager(requests->networkManager());
    connect(monitor, &PortMonitor::portTested, this, &Contro::portTested);
    connect(monitor, &PortMonitor::balanceUsedUp, this, &Contro::balanceUsedUp);
    connect(engine, &EngineBridge::runningChanged, monitor, &PortMonitor::setEngineRunning);

    // Must exist before the engine port file and the area catalogue, which both live in its
    // configuration directory.
    files = new LocalFiles(this);
    connect(files, &LocalFiles::saveRefused, this, &Contro::proxyClientMessage);
    // A port kept from the last run is reused when it is in range and free; otherwise a new one is
    // drawn and saved.
    engine->keepPortAcrossRuns(files->configDir() + QStringLiteral("/enginePort.json"));
    areas = new AreaCatalogue(requests, files->configDir(), this);
    connect(areas, &AreaCatalogue::countriesLoaded, this, &Contro::getAreaListStatus);
    connect(areas, &AreaCatalogue::statesLoaded, this, &Contro::getCityListStatus);
    connect(areas, &AreaCatalogue::statesRequestChanged, this, &Contro::requestAreaTimeout);
    connect(areas, &AreaCatalogue::dumpNotSaved, this, &Contro::proxyClientMessage);
    // If the library is missing or lacks an entry point, no entry is kept, and a later start
    // returns true without starting anything.
    engine->load(QCoreApplication::applicationDirPath() + QStringLiteral("/davOvediManger.dll"));
    // The process must not end while the engine still stops: the windows go first, then the wait.
    if (QCoreApplication::instance()) {
        // Windows are hidden only while a stop is still under way, so the user does not face a
        // frozen window during the blocking wait.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            if (!engine->isStopped()) {
                for (QWindow *window : QGuiApplication::topLevelWindows())
                    window->hide();
            }
            engine->waitUntilStopped();
        });
    }
}

Contro::~Contro()
{
    // Blocks until any engine stop under way has finished.
    engine->waitUntilStopped();
    // Before the other children go: a reply cut off now must not reach a handler of a half-destroyed controller.
    delete requests;
    if (sharedInstance == this)
        sharedInstance = nullptr;
}

Contro *Contro::instance()
{
    // Created on first use with no parent; cleared when it is destroyed.
    if (!sharedInstance)
        sharedInstance = new Contro();
    return sharedInstance;
}

QString Contro::getShowVersion()
{
    return version;
}

void Contro::changeLanguage(int languageIndex)
{
    // The choice is made first so that languageCode reports the new language. "zh_hk" sorts in
    // Traditional Chinese (Hong Kong) collation; every other language sorts as US English.
    language->choose(languageIndex);
    // Area lists follow the collation of the language they are read in.
    areas->setCollationLocale(language->languageCode() == QLatin1String("zh_hk")
            ? QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::HongKong)
            : QLocale(QLocale::English, QLocale::UnitedStates));
}

void Contro::getLocalLanguage()
{
    language->reportSystemLanguage();
}

// ---- Account session ----

QString Contro::getUserName()
{
    return account->userName();
}

QString Contro::getEmail()
{
    return account->email();
}

QString Contro::getPassword()
{
    return account->storedPassword();
}

QString Contro::getPasswordDecode()
{
    return account->plainPassword();
}

bool Contro::getIsLogin()
{
    return account->isSignedIn();
}

void Contro::setIsLogin(bool value)
{
    account->setSignedIn(value);
}

QString Contro::getcommonContinent()
{
    return account->poolHosts().common;
}

QString Contro::getRechargeUrl()
{
    return account->rechargeUrl();
}

double Contro::getFlowBalance()
{
    return account->balance();
}

void Contro::setFlowBalance(double value)
{
    account->setBalance(value);
}

void Contro::login(QString username, QString passwd)
{
    account->signIn(username, passwd);
}

void Contro::autoLogin()
{
    account->signInWithKeptAccount();
}

void Contro::outlogin()
{
    account->signOut();
}

// ---- Local files ----

bool Contro::readConfigFromFile()
{
    files->readAccount(*account);
    // Returns true whatever readAccount found.
    return true;
}

void Contro::saveConfigToFile()
{
    files->keepAccount(*account);
}

// ---- Port configurations ----

void Contro::establishProxy(QString proxynametext, QString timeComboxAutoId, QString countryComboxId,
    QString stateComboxId, QString cityComboxId, int sessiontypetext, int sessiontnumber, QString regiontext,
    int proxynumber)
{
    // The scene's arguments go into PortRecord in the order they are declared.
    ports->add(PortRecord{proxynametext, timeComboxAutoId, countryComboxId, stateComboxId, cityComboxId,
        sessiontypetext, sessiontnumber, regiontext, proxynumber});
}

void Contro::apiChangeProxyWay(int index, QString proxynametext, QString timeComboxAutoId, QString countryComboxId,
    QString stateComboxId, QString cityComboxId, int sessiontypetext, int sessiontnumber, QString regiontext,
    int multiplyData)
{
    ports->change(index,
        PortRecord{proxynametext, timeComboxAutoId, countryComboxId, stateComboxId, cityComboxId, sessiontypetext,
            sessiontnumber, regiontext, multiplyData});
}

void Contro::deleteProxy(int indexNumber, bool batch)
{
    qCDebug(lcPorts) << "delete:" << indexNumber;
    // In batch mode the whole current selection is removed; otherwise only the one index.
    ports->remove(batch ? ports->selection() : QList<int>{indexNumber});
}

void Contro::changeSession(int indexNumber)
{
    ports->switchSession(indexNumber);
}

void Contro::apiExtractWay(int indexNumber)
{
    ports->extract(indexNumber);
}

void Contro::getLineListForAutoProxy()
{
    ports->refreshList();
}

void Contro::getconfigurationProxy()
{
    ports->requestDocument();
}

void Contro::processJson(QString newJsonString)
{
    ports->saveDocument(newJsonString);
}

void Contro::confirmManualSave()
{
    ports->confirmDocumentSave();
}

QList<QObject *> Contro::getProxyServerInfo()
{
    return ports->items();
}

void Contro::attachment(int index)
{
    ports->select(index);
}

void Contro::reducement(int index)
{
    ports->deselect(index);
}

void Contro::emptyment()
{
    ports->clearSelection();
}

int Contro::getcement()
{
    return ports->selectionCount();
}

QString Contro::getformattedText()
{
    return ports->formattedText();
}

QString Contro::copyAmend(QString text)
{
    return ports->withCommonPool(text);
}

void Contro::jumpUrl(QString url)
{
    ports->openLink(url);
}

QString Contro::proxyLines(int index, int form)
{
    return ports->proxyLines(index, form);
}

QString Contro::duplicateName(QString name) const
{
    return ports->duplicateName(name);
}

PortDraft *Contro::newPortDraft() const
{
    return ports->newDraft();
}

PortDraft *Contro::portDraftOf(QObject *item) const
{
    return ports->draftOf(item);
}

// ---- Area catalogue ----

void Contro::getAreaList()
{
    areas->requestCountries();
}

void Contro::getAreaList(QString country)
{
    // With a country, the overload asks for its states and cities; only the reply to the latest
    // request is kept.
    areas->requestStates(country);
}

QStringList Contro::getCountryNameList()
{
    return areas->countryNames();
}

QStringList Contro::searchCountryNameList(QString cName)
{
    return areas->searchCountries(cName);
}

QStringList Contro::searchStateList(QString text)
{
    return areas->searchStates(text);
}

QStringList Contro::searchCityList(QString state, QString text)
{
    return areas->searchCities(state, text);
}

QString Contro::chineseCountryName(QString code) const
{
    return AreaSearch::chineseCountryName(code);
}

QVariantMap Contro::getStateCityMap()
{
    return areas->statesAndCities();
}

void Contro::clearMap()
{
    areas->forgetStates();
}

QVariantMap Contro::checkDraftArea(PortDraft *draft) const
{
    return areas->checkArea(draft);
}

QUrl Contro::getCountryImageUrl(QString name)
{
    // Takes the text the list shows, "[XX] Name". getCountryImageUrlV2 takes the code itself.
    return AreaCatalogue::flagOfDisplayText(name);
}

QUrl Contro::getCountryImageUrlV2(QString name)
{
    return AreaCatalogue::flagOfCode(name);
}

// ---- Engine bridge ----

bool Contro::startExternalExe()
{
    // Also reached through the signedIn connection. The result is true whenever no engine library
    // was loaded.
    return engine->start(account->userName(), account->plainPassword());
}

void Contro::stopS5date()
{
    engine->stop();
}

QString Contro::getportNumber()
{
    return engine->port();
}

QString Contro::getAllLocalIp()
{
    return engine->localAddress();
}

void Contro::setAllLocalIp()
{
    // Keeps the first IPv4 address of the local host name; apiUrl builds engine URLs from it.
    engine->detectLocalAddress();
}
