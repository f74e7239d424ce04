#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

struct SaveResult;

// The window's own words, in the user's language, for what the engine or the disk refused.
namespace RefusalTexts
{
// The message of a failed engine reply: the translated text for its "reason", or the engine's "msg" for a reason
// this application does not know (or a reply without one).
QString forEngineReply(const QJsonObject &reply);
QString forEngineReason(const QString &reason, const QString &engineText);
// The reason codes that have words of their own.
QStringList knownEngineReasons();

// Why a proxy port failed, in a few words, from the kind the engine gives its latest failure ("listen",
// "descriptors", "balance", ...); a kind without words of its own gets general ones.
QString forPortFailureKind(const QString &kind);
// One port's failure: "Port 20001: another program holds it (<the engine's text>)". The engine's text stays, in
// its own words, for whoever has to find the cause.
QString forPortFailure(int port, const QString &kind, const QString &engineText);

// What could not be saved on this computer, and why.
enum class LocalFile { Account, AreaList };
QString forLocalSave(LocalFile file, const SaveResult &result);
} // namespace RefusalTexts
