/*
 * Holds one proxy port's settings as QML properties; each setter stores its value and emits its
 * notify signal even when the value is unchanged. A shared instance comes from instance(). The
 * same class also serves as the items of the API panel, which addConfig() builds from a fixed
 * table of parameter descriptions and keeps in messageList. apiExample holds the rich-text
 * integration example that the page shows, and setApiExample() or setApiExampleForPort() build it
 * again.
 */
#include "proxyserverinfo.h"

#include "integrationexamples.h"
#include "logging.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>

namespace
{

struct ParameterRow {
    QString parameters;
    QString type;
    QString required;
    QString explanation;
};

// Descriptions of the local engine API's parameters, one per operation tab of the API panel. The sample
// records are written with single quotes and turned into JSON when used.
const QHash<QString, ParameterRow> &parameterTable()
{
    // Built once on first use and only read afterwards. The "Get" row is all empty, so its item
    // shows no parameters.
    static const QHash<QString, ParameterRow> table{
        {QStringLiteral("Add"),
            {QStringLiteral("config"), QStringLiteral("String"), QStringLiteral("true"),
                QStringLiteral("{'name': 'snd','zone': 'oru','country': 'us','state': '','city': '','asn': '',"
                               "'session_time': 5,'ip_type': 1,'multiply': 1}")}},
        {QStringLiteral("Get"), {QString(), QString(), QString(), QString()}},
        {QStringLiteral("Delete"),
            {QStringLiteral("index"), QStringLiteral("List"), QStringLiteral("true"),
                QStringLiteral("Configuration Item Number")}},
        {QStringLiteral("Switch"),
            {QStringLiteral("index"), QStringLiteral("int"), QStringLiteral("true"),
                QStringLiteral("Configuration Item Number")}},
        {QStringLiteral("Change"),
            {QStringLiteral("config"), QStringLiteral("String"), QStringLiteral("true"),
                QStringLiteral("{'asn': '','city': '','country': '','index': 1,'ip_type': 1,'multiply': 1,'name': '',"
                               "'port': 10000,'session_time': 0,'state': '','zone': 'oru'}")}},
        {QStringLiteral("Extract"),
            {QStringLiteral("index"), QStringLiteral("int"), QStringLiteral("true"),
                QStringLiteral("Configuration Item Number")}},
    };
    return table;
}

} // namespace

ProxyServerInfo::ProxyServerInfo(QObject *parent)
    : QObject(parent)
{
    // Fills apiExample before the page first reads it, with the Shell tab chosen.
    setApiExample(QStringLiteral("Shell"));
}

ProxyServerInfo::~ProxyServerInfo() = default;

ProxyServerInfo *ProxyServerInfo::instance()
{
    // The QML engine deletes the instance it was handed; a later caller gets a fresh one, not a dangling one.
    static QPointer<ProxyServerInfo> shared;
    if (!shared)
        shared = new ProxyServerInfo();
    return shared;
}

void ProxyServerInfo::setActions(int value)
{
    m_actions = value;
    emit actionsChanged();
}

void ProxyServerInfo::setProxyName(const QString &value)
{
    m_proxyName = value;
    emit proxyNameChanged();
}

void ProxyServerInfo::setPort(int value)
{
    m_port = value;
    emit ProxyportChanged();
}

void ProxyServerInfo::setRegion(const QString &value)
{
    m_region = value;
    emit regionChanged();
}

void ProxyServerInfo::setZone(const QString &value)
{
    m_zone = value;
    emit proxytypeChanged();
}

void ProxyServerInfo::setSessionType(int value)
{
    m_sessionType = value;
    emit sessiontypeChanged();
}

void ProxyServerInfo::setGetproxy(const QString &value)
{
    m_getproxy = value;
    emit getproxyChanged();
}

void ProxyServerInfo::setIndex(int value)
{
    m_index = value;
    emit indexChanged();
}

void ProxyServerInfo::setPoolHost(const QString &value)
{
    m_poolHost = value;
    emit regionDataChanged();
}

void ProxyServerInfo::setPoolUrl(const QString &value)
{
    m_poolUrl = value;
    emit regionDataurlChanged();
}

void ProxyServerInfo::setCountry(const QString &value)
{
    m_country = value;
    emit countryChanged();
}

void ProxyServerInfo::setState(const QString &value)
{
    m_state = value;
    emit stateChanged();
}

void ProxyServerInfo::setCity(const QString &value)
{
    m_city = value;
    emit cityChanged();
}

void ProxyServerInfo::setSessionTime(int value)
{
    m_sessionTime = value;
    emit sessionTimeChanged();
}

void ProxyServerInfo::setMultiply(int value)
{
    m_multiply = value;
    emit multiplyChanged();
}

void ProxyServerInfo::setCheckButton(bool value)
{
    m_checkButton = value;
    emit checkButtonChanged();
}

void ProxyServerInfo::setParameters(const QString &value)
{
    m_parameters = value;
    emit ParametersNameChanged();
}

void ProxyServerInfo::setType(const QString &value)
{
    m_type = value;
    emit TypeChanged();
}

void ProxyServerInfo::setRequired(const QString &value)
{
    m_required = value;
    emit RequiredChanged();
}

void ProxyServerInfo::setExplanation(const QString &value)
{
    m_explanation = value;
    emit ExplantionChanged();
}

void ProxyServerInfo::setDrop(bool value)
{
    m_drop = value;
    emit DropChanged();
}

void ProxyServerInfo::setArea(const QString &country, const QString &state, const QString &city)
{
    // Joins the non-empty parts with dashes: ("us", "", "boston") gives "us-boston", and three
    // empty parts give "Random".
    QStringList parts;
    for (const QString &part : {country, state, city}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    setRegion(parts.isEmpty() ? QStringLiteral("Random") : parts.join(QLatin1Char('-')));
    setCountry(country);
    setState(state);
    setCity(city);
}

void ProxyServerInfo::addConfig(QString value)
{
    // Items of the list before last are no longer shown anywhere; the last list may still be, until the
    // scene asks for the new one.
    for (QObject *item : qAsConst(retiredMessages))
        item->deleteLater();
    // Each item thus lives through one later call: it is created in one call, retired in the next,
    // and handed to deleteLater in the one after.
    retiredMessages = messageList;
    messageList.clear();

    // Parented to this object, so any item still alive is deleted along with it.
    auto *item = new ProxyServerInfo(this);
    const auto it = parameterTable().constFind(value);
    // An unknown key still appends an item, with every field empty.
    if (it != parameterTable().constEnd()) {
        QString explanation = it->explanation;
        // Turns the single-quoted sample records into JSON; explanations without quotes pass
        // unchanged.
        explanation.replace(QLatin1Char('\''), QLatin1Char('"'));
        item->setParameters(it->parameters);
        item->setType(it->type);
        item->setRequired(it->required);
        item->setExplanation(explanation);
    }
    messageList.append(item);
}

QString ProxyServerInfo::getApiExample()
{
    return apiExample;
}

QString ProxyServerInfo::getApiExampleV2(QString value)
{
    static const QRegularExpression codePattern(
        QStringLiteral("<code.*?>(.*?)</code>"), QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = codePattern.match(value);
    if (match.hasMatch())
        qCDebug(lcPorts) << "Extracted code:" << match.captured(1).trimmed();
    else
        qCDebug(lcPorts) << "No match found!";
    // The argument only feeds the debug log; the stored example is returned as it is.
    return apiExample;
}

QString ProxyServerInfo::setApiExample(QString select)
{
    // The stored text is what getApiExample() returns afterwards; the return value saves the
    // caller a second call.
    apiExample = IntegrationExamples::wrapped(select);
    return apiExample;
}

QString ProxyServerInfo::setApiExampleForPort(QString select, int port)
{
    apiExample = IntegrationExamples::wrapped(select, port);
    return apiExample;
}

int ProxyServerInfo::getRandomPort()
{
    return randomPort;
}

QList<QObject *> ProxyServerInfo::getmessageList()
{
    // Hands out the current items only. Callers must read the list again after addConfig(),
    // because two calls later these items are deleted.
    return messageList;
}
