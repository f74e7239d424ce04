#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

// One logging category per subsystem, so that one part's chatter can be turned on without the rest:
//   QT_LOGGING_RULES="oru.*.debug=false;oru.request.debug=true"
// The stand-in engine and service log under their own names.
Q_DECLARE_LOGGING_CATEGORY(lcRequest) // oru.request: requests, replies and time-outs (whole replies too)
Q_DECLARE_LOGGING_CATEGORY(lcAccount) // oru.account: sign-in and sign-out
Q_DECLARE_LOGGING_CATEGORY(lcAreas) // oru.areas: the country, state and city catalogue
Q_DECLARE_LOGGING_CATEGORY(lcPorts) // oru.ports: the proxy port configurations
Q_DECLARE_LOGGING_CATEGORY(lcEngineBridge) // oru.enginebridge: loading, starting and stopping the engine library
Q_DECLARE_LOGGING_CATEGORY(lcFiles) // oru.files: the config directory, account file and area dump
Q_DECLARE_LOGGING_CATEGORY(lcLanguage) // oru.language: language choice and catalogues
Q_DECLARE_LOGGING_CATEGORY(lcGuard) // oru.guard: the single-instance lock and socket
Q_DECLARE_LOGGING_CATEGORY(lcTray) // oru.tray: the tray icon and its menus
Q_DECLARE_LOGGING_CATEGORY(lcStartup) // oru.startup: choices made while the window starts (its renderer)

namespace Logging
{
// Stands in for a secret (password, session id, encoded password) in the log: the first 8 hex digits of its
// SHA-256, so that two lines about the same value can be matched without the value itself. Empty stays
// "<empty>", so a missing value is still visible.
QString fingerprint(const QString &secret);
QString fingerprint(const QByteArray &secret);
} // namespace Logging
