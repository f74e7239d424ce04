/*
 * Turns the engine's refusal codes, a port's failure kinds and save failures into sentences for
 * the window. Each table keeps untranslated source texts marked with QT_TRANSLATE_NOOP, and the
 * words are translated only when asked for, so the language in use at that moment applies. Save
 * refusals from the engine and from local files share saveText, which joins what could not be
 * saved with why. Codes and kinds that no table knows fall back to the engine's own text or to a
 * general phrase.
 */
#include "refusaltexts.h"
#include "checkedsave.h"

#include <QCoreApplication>

#include <map>

namespace
{
// Engine reason codes (the engine's refusal.h) and the words the window uses for each. New codes the engine adds
// fall back to its own text until they get words here.
const std::map<QString, const char *> &engineWords()
{
    // The table is built once, on first use. QT_TRANSLATE_NOOP only marks the texts for the
    // translation tools; the lookups in RefusalTexts translate them under the same EngineRefusal
    // context.
    static const std::map<QString, const char *> words{
        {QStringLiteral("bad_request"),
            QT_TRANSLATE_NOOP("EngineRefusal", "The proxy engine did not understand the request.")},
        {QStringLiteral("too_large"),
            QT_TRANSLATE_NOOP(
                "EngineRefusal", "The request is too large for the proxy engine. Change fewer ports at once.")},
        {QStringLiteral("from_web_page"),
            QT_TRANSLATE_NOOP(
                "EngineRefusal", "The proxy engine refused a request that looked as if a web page sent it.")},
        {QStringLiteral("unknown_path"),
            QT_TRANSLATE_NOOP("EngineRefusal",
                "The proxy engine does not know this request. It may be older than this application.")},
        {QStringLiteral("busy"),
            QT_TRANSLATE_NOOP(
                "EngineRefusal", "The proxy engine is busy with an earlier change. Try again in a moment.")},
        {QStringLiteral("internal"),
            QT_TRANSLATE_NOOP("EngineRefusal", "The proxy engine could not carry out the request.")},
        {QStringLiteral("missing_parameter"),
            QT_TRANSLATE_NOOP("EngineRefusal", "The request to the proxy engine was incomplete.")},
        {QStringLiteral("invalid_json"), QT_TRANSLATE_NOOP("EngineRefusal", "The configuration is not valid JSON.")},
        {QStringLiteral("invalid_record"),
            QT_TRANSLATE_NOOP("EngineRefusal", "A value of the configuration has the wrong type.")},
        {QStringLiteral("invalid_zone"),
            QT_TRANSLATE_NOOP("EngineRefusal", "Choose a proxy type: Residential Proxies or ISP Proxies.")},
        {QStringLiteral("invalid_session_type"),
            QT_TRANSLATE_NOOP("EngineRefusal", "Choose a session type: Rotating or Sticky.")},
        {QStringLiteral("invalid_session_time"),
            QT_TRANSLATE_NOOP("EngineRefusal", "The session time must be from 1 to 30 minutes.")},
        {QStringLiteral("invalid_port_count"),
            QT_TRANSLATE_NOOP("EngineRefusal", "The proxy number must be from 1 to 1000.")},
        {QStringLiteral("invalid_region"),
            QT_TRANSLATE_NOOP("EngineRefusal", "Choose a proxy server region from the list.")},
        {QStringLiteral("invalid_index"),
            QT_TRANSLATE_NOOP(
                "EngineRefusal", "The proxy port was not identified correctly. Reload the list and try again.")},
        {QStringLiteral("no_such_configuration"),
            QT_TRANSLATE_NOOP("EngineRefusal", "This proxy port no longer exists. Reload the list.")},
        {QStringLiteral("unusable_configuration"),
            QT_TRANSLATE_NOOP(
                "EngineRefusal", "This proxy port's stored configuration cannot be used. Edit or delete it.")},
        {QStringLiteral("no_free_ports"),
            QT_TRANSLATE_NOOP("EngineRefusal",
                "There are not enough free consecutive ports on this computer. Choose a smaller proxy number.")},
        {QStringLiteral("no_index_left"), QT_TRANSLATE_NOOP("EngineRefusal", "No more proxy ports can be created.")},
        {QStringLiteral("too_few_descriptors"),
            QT_TRANSLATE_NOOP(
                "EngineRefusal", "This computer cannot open that many ports at once. Choose a smaller proxy number.")},
        {QStringLiteral("descriptors_held_by_connections"),
            QT_TRANSLATE_NOOP("EngineRefusal",
                "The open proxy connections leave too few resources for these ports. Close some connections and try "
                "again, or choose a smaller proxy number.")},
        {QStringLiteral("port_not_served"),
            QT_TRANSLATE_NOOP("EngineRefusal", "This port is not served any more. Reload the list.")},
        {QStringLiteral("invalid_port_test"),
            QT_TRANSLATE_NOOP("EngineRefusal", "The port test could not be started.")},
    };
    return words;
}

// The kinds the engine gives a port's latest failure: the port's own ("listen", "descriptors", "accept"), the
// connection's to the pool, and the pool's names of its refusals.
const std::map<QString, const char *> &portFailureWords()
{
    // Keys are the kind strings exactly as the engine sends them; the PortFailure context must
    // match the translate calls in forPortFailureKind.
    static const std::map<QString, const char *> words{
        {QStringLiteral("listen"), QT_TRANSLATE_NOOP("PortFailure", "another program holds it")},
        {QStringLiteral("descriptors"), QT_TRANSLATE_NOOP("PortFailure", "waiting for file descriptors")},
        {QStringLiteral("accept"), QT_TRANSLATE_NOOP("PortFailure", "it could not take a connection")},
        {QStringLiteral("pool-unreachable"), QT_TRANSLATE_NOOP("PortFailure", "the pool could not be reached")},
        {QStringLiteral("local-resources"), QT_TRANSLATE_NOOP("PortFailure", "this computer has no sockets left")},
        {QStringLiteral("account"), QT_TRANSLATE_NOOP("PortFailure", "the sign-in was refused")},
        {QStringLiteral("balance"), QT_TRANSLATE_NOOP("PortFailure", "the traffic balance is used up")},
        {QStringLiteral("targeting"), QT_TRANSLATE_NOOP("PortFailure", "the pool does not know the chosen area")},
        {QStringLiteral("busy"), QT_TRANSLATE_NOOP("PortFailure", "the account has too many connections open")},
        {QStringLiteral("sign-ins-limited"),
            QT_TRANSLATE_NOOP("PortFailure", "too many failed sign-ins, the pool waits a while")},
        {QStringLiteral("target-not-allowed"),
            QT_TRANSLATE_NOOP("PortFailure", "the pool does not connect to this target")},
        {QStringLiteral("target-refused"), QT_TRANSLATE_NOOP("PortFailure", "the target refused the connection")},
        {QStringLiteral("target-unreachable"), QT_TRANSLATE_NOOP("PortFailure", "the target could not be reached")},
        {QStringLiteral("malformed"), QT_TRANSLATE_NOOP("PortFailure", "the pool could not read the request")},
        {QStringLiteral("other"), QT_TRANSLATE_NOOP("PortFailure", "the pool refused the connection")},
    };
    return words;
}

// The text is marked but not translated here; saveText translates it under the SaveRefusal
// context.
const char *const kSaveConfigurations = QT_TRANSLATE_NOOP("SaveRefusal", "Could not save the proxy configurations");

// Why a save failed, in the user's words; null for a cause only the system's text names.
const char *causeWords(SaveFailure failure)
{
    // None and Other have no words of their own, so saveText uses the system's text for them.
    switch (failure) {
    case SaveFailure::NoSpace:
        return QT_TRANSLATE_NOOP("SaveRefusal", "there is no space left on the disk");
    case SaveFailure::FileTooLarge:
        return QT_TRANSLATE_NOOP("SaveRefusal", "the file would be larger than this system allows");
    case SaveFailure::ReadOnly:
        return QT_TRANSLATE_NOOP("SaveRefusal", "the disk is read-only");
    case SaveFailure::NoPermission:
        return QT_TRANSLATE_NOOP("SaveRefusal", "there is no permission to write the file");
    case SaveFailure::IoError:
        return QT_TRANSLATE_NOOP("SaveRefusal", "the disk reported an error");
    case SaveFailure::None:
    case SaveFailure::Other:
        break;
    }
    return nullptr;
}

const std::map<QString, SaveFailure> &engineSaveReasons()
{
    // These reasons are handled apart from engineWords because the engine's text carries a system
    // cause, and they share their words with local saves. save_failed maps to Other, so only the
    // system's words explain it.
    static const std::map<QString, SaveFailure> reasons{{QStringLiteral("save_no_space"), SaveFailure::NoSpace},
        {QStringLiteral("save_file_too_large"), SaveFailure::FileTooLarge},
        {QStringLiteral("save_read_only"), SaveFailure::ReadOnly},
        {QStringLiteral("save_no_permission"), SaveFailure::NoPermission},
        {QStringLiteral("save_io_error"), SaveFailure::IoError}, {QStringLiteral("save_failed"), SaveFailure::Other}};
    return reasons;
}

QString saveText(const char *what, SaveFailure failure, const QString &systemCause)
{
    const char *words = causeWords(failure);
    // Example: NoSpace gives "Could not save the proxy configurations: there is no space left on
    // the disk."; Other gives the same start followed by systemCause.
    const QString cause = words ? QCoreApplication::translate("SaveRefusal", words) : systemCause;
    //: What could not be saved, then why.
    return QCoreApplication::translate("SaveRefusal", "%1: %2.")
        .arg(QCoreApplication::translate("SaveRefusal", what), cause);
}
} // namespace

namespace RefusalTexts
{
QString forEngineReply(const QJsonObject &reply)
{
    // Reads reason and msg from the reply; forEngineReason does the lookup.
    return forEngineReason(
        reply.value(QLatin1String("reason")).toString(), reply.value(QLatin1String("msg")).toString());
}

QString forEngineReason(const QString &reason, const QString &engineText)
{
    // Save reasons are looked up before the general table.
    const auto save = engineSaveReasons().find(reason);
    if (save != engineSaveReasons().end()) {
        // The engine's text ends with the system's words for the cause.
        const int colon = engineText.lastIndexOf(QLatin1String(": "));
        // Example: "could not write: Disk quota exceeded" gives "Disk quota exceeded"; text
        // without ": " is used whole. This cause is used only when causeWords has no words for the
        // failure.
        const QString systemCause = colon >= 0 ? engineText.mid(colon + 2) : engineText;
        return saveText(kSaveConfigurations, save->second, systemCause);
    }
    const auto words = engineWords().find(reason);
    // An unknown code shows the engine's text unchanged, so a code without words here still tells
    // the user something.
    if (words == engineWords().end())
        return engineText;
    return QCoreApplication::translate("EngineRefusal", words->second);
}

QStringList knownEngineReasons()
{
    // Holds the keys of both tables; each table gives its keys in sorted order, as std::map keeps
    // them.
    QStringList reasons;
    for (const auto &entry : engineWords())
        reasons << entry.first;
    for (const auto &entry : engineSaveReasons())
        reasons << entry.first;
    return reasons;
}

QString forPortFailureKind(const QString &kind)
{
    const auto words = portFailureWords().find(kind);
    // Any kind not in the table gets the general phrase.
    if (words == portFailureWords().end())
        return QCoreApplication::translate("PortFailure", "the connection failed");
    return QCoreApplication::translate("PortFailure", words->second);
}

QString forPortFailure(int port, const QString &kind, const QString &engineText)
{
    const QString words = forPortFailureKind(kind);
    // One line per port: a line break inside the engine's text would make two.
    const QString said = engineText.simplified();
    // simplified also trims, so text of only spaces counts as empty and the parenthesis is left
    // out. Example: port 8001, kind "listen" and engine text "bind: in use" give "Port 8001:
    // another program holds it (bind: in use)".
    if (said.isEmpty())
        //: A proxy port's number, then why it failed.
        return QCoreApplication::translate("PortFailure", "Port %1: %2").arg(QString::number(port), words);
    //: A proxy port's number, why it failed, then the proxy engine's own English text.
    return QCoreApplication::translate("PortFailure", "Port %1: %2 (%3)").arg(QString::number(port), words, said);
}

QString forLocalSave(LocalFile file, const SaveResult &result)
{
    // Only Account has its own wording; every other LocalFile value gets the area list text.
    const char *what = file == LocalFile::Account
        ? QT_TRANSLATE_NOOP("SaveRefusal", "Could not save your sign-in on this computer")
        : QT_TRANSLATE_NOOP("SaveRefusal", "Could not save the area list on this computer");
    // The SaveResult's own cause is the fallback when its failure has no words.
    return saveText(what, result.failure, result.cause);
}
} // namespace RefusalTexts
