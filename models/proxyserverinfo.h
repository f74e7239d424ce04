/*
 * Declares a QObject that carries one proxy port configuration for the QML scene. Each Q_PROPERTY
 * pairs a getter, a setter and a change signal, and several property names differ from their C++
 * accessors: qproxytype reads zone, and qregionData reads poolHost. The same class also holds API
 * reference rows (parameters, type, required, explanation) and produces example text through its
 * invokable methods. instance() gives the shared object, while Statto makes further ones as its
 * own children for the port list. The drop flag has no property, and Statto sets it on every item
 * it lists.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QString>

// One proxy port configuration as the scene sees it. The shared instance also serves the API reference
// (parameter descriptions) and the current code example.
class ProxyServerInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int qActions READ actions WRITE setActions NOTIFY actionsChanged)
    Q_PROPERTY(QString qProxyName READ proxyName WRITE setProxyName NOTIFY proxyNameChanged)
    Q_PROPERTY(int qProxyport READ port WRITE setPort NOTIFY ProxyportChanged)
    Q_PROPERTY(QString qregion READ region WRITE setRegion NOTIFY regionChanged)
    Q_PROPERTY(QString qproxytype READ zone WRITE setZone NOTIFY proxytypeChanged)
    Q_PROPERTY(int qsessiontype READ sessionType WRITE setSessionType NOTIFY sessiontypeChanged)
    Q_PROPERTY(QString qgetproxy READ getproxy WRITE setGetproxy NOTIFY getproxyChanged)
    Q_PROPERTY(int qindex READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(QString qregionData READ poolHost WRITE setPoolHost NOTIFY regionDataChanged)
    Q_PROPERTY(QString qregionDataurl READ poolUrl WRITE setPoolUrl NOTIFY regionDataurlChanged)
    Q_PROPERTY(QString qcountry READ country WRITE setCountry NOTIFY countryChanged)
    Q_PROPERTY(QString qstate READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(QString qcity READ city WRITE setCity NOTIFY cityChanged)
    Q_PROPERTY(int qsessionTime READ sessionTime WRITE setSessionTime NOTIFY sessionTimeChanged)
    Q_PROPERTY(int qmultiply READ multiply WRITE setMultiply NOTIFY multiplyChanged)
    Q_PROPERTY(bool qcheckButton READ checkButton WRITE setCheckButton NOTIFY checkButtonChanged)
    Q_PROPERTY(QString qParameters READ parameters WRITE setParameters NOTIFY ParametersNameChanged)
    Q_PROPERTY(QString qType READ type WRITE setType NOTIFY TypeChanged)
    Q_PROPERTY(QString qRequired READ required WRITE setRequired NOTIFY RequiredChanged)
    Q_PROPERTY(QString qExplantion READ explanation WRITE setExplanation NOTIFY ExplantionChanged)

public:
    // Statto::addcreateProxyListv2 makes items through this constructor, with Statto as the
    // parent.
    explicit ProxyServerInfo(QObject *parent = nullptr);
    ~ProxyServerInfo() override;

    // The instance handed to QML as a singleton; made again if the QML engine has deleted it.
    static ProxyServerInfo *instance();

    // Each getter returns by value; QString copies are implicitly shared, so reads stay cheap.
    int actions() const { return m_actions; }
    QString proxyName() const { return m_proxyName; }
    int port() const { return m_port; }
    QString region() const { return m_region; }
    // QML sees this as qproxytype, with proxytypeChanged as its signal.
    QString zone() const { return m_zone; }
    int sessionType() const { return m_sessionType; }
    QString getproxy() const { return m_getproxy; }
    int index() const { return m_index; }
    // QML sees this as qregionData; poolUrl below is qregionDataurl.
    QString poolHost() const { return m_poolHost; }
    QString poolUrl() const { return m_poolUrl; }
    QString country() const { return m_country; }
    QString state() const { return m_state; }
    QString city() const { return m_city; }
    int sessionTime() const { return m_sessionTime; }
    int multiply() const { return m_multiply; }
    bool checkButton() const { return m_checkButton; }
    QString parameters() const { return m_parameters; }
    QString type() const { return m_type; }
    QString required() const { return m_required; }
    QString explanation() const { return m_explanation; }
    // This is not a Q_PROPERTY, so QML cannot bind to it by name.
    bool drop() const { return m_drop; }

    // Setters always emit: the scene relies on a signal even when the value is unchanged.
    void setActions(int value);
    void setProxyName(const QString &value);
    void setPort(int value);
    void setRegion(const QString &value);
    void setZone(const QString &value);
    void setSessionType(int value);
    void setGetproxy(const QString &value);
    void setIndex(int value);
    void setPoolHost(const QString &value);
    void setPoolUrl(const QString &value);
    void setCountry(const QString &value);
    void setState(const QString &value);
    void setCity(const QString &value);
    void setSessionTime(int value);
    void setMultiply(int value);
    void setCheckButton(bool value);
    void setParameters(const QString &value);
    void setType(const QString &value);
    void setRequired(const QString &value);
    void setExplanation(const QString &value);
    // Statto::changeCheckStatus calls this with the same flag on each ProxyServerInfo in its list.
    void setDrop(bool value);

    // Area text for display: the non-empty parts joined with "-", or "Random".
    void setArea(const QString &country, const QString &state, const QString &city);

    // Going by retiredMessages, a call here replaces messageList, so pointers from an earlier
    // getmessageList may belong to the retired list.
    Q_INVOKABLE void addConfig(QString value);
    Q_INVOKABLE QString getApiExample();
    Q_INVOKABLE QString getApiExampleV2(QString value);
    Q_INVOKABLE QString setApiExample(QString select);
    // As setApiExample, with the example's proxy endpoint on this local port (0 keeps the default one).
    Q_INVOKABLE QString setApiExampleForPort(QString select, int port);
    Q_INVOKABLE int getRandomPort();
    // Returns messageList by value: the list is copied, but the objects it points to are shared.
    Q_INVOKABLE QList<QObject *> getmessageList();

signals:
    void actionsChanged();
    void proxyNameChanged();
    // The capitalisation must match the NOTIFY clause of qProxyport; renaming one without the
    // other breaks the property's registration with moc.
    void ProxyportChanged();
    void regionChanged();
    void proxytypeChanged();
    void sessiontypeChanged();
    void getproxyChanged();
    // No Q_PROPERTY names DropChanged or sentenceOver as its NOTIFY signal.
    void DropChanged();
    void sentenceOver();
    void ParametersNameChanged();
    void TypeChanged();
    void RequiredChanged();
    void ExplantionChanged();
    void indexChanged();
    void countryChanged();
    void stateChanged();
    void cityChanged();
    void sessionTimeChanged();
    void multiplyChanged();
    void regionDataChanged();
    void checkButtonChanged();
    void regionDataurlChanged();

private:
    // Numbers start at zero, flags at false and strings empty, so a new item has no port until
    // setPort runs.
    int m_actions = 0;
    QString m_proxyName;
    int m_port = 0;
    QString m_region;
    QString m_zone;
    int m_sessionType = 0;
    QString m_getproxy;
    int m_index = 0;
    QString m_poolHost;
    QString m_poolUrl;
    QString m_country;
    QString m_state;
    QString m_city;
    int m_sessionTime = 0;
    int m_multiply = 0;
    bool m_checkButton = false;
    QString m_parameters;
    QString m_type;
    QString m_required;
    QString m_explanation;
    bool m_drop = false;
    QString apiExample;
    int randomPort = 0;
    // These are the object pointers handed to QML by getmessageList.
    QList<QObject *> messageList;
    // The list before the last addConfig: the scene may still show it until it asks again.
    QList<QObject *> retiredMessages;
};
