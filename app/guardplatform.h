#pragma once

#include <QString>

// What the single-instance guard takes from the system: the part of its names that tells log-on sessions apart,
// the folder of its lock file, and the address its local server listens on.
namespace GuardPlatform
{
// "-" and the session in lower-case hexadecimal (the Windows log-on session, the user id on Linux), or empty when
// the system cannot tell.
QString sessionSuffix();
// A folder for the lock file that other users cannot enter or replace; empty with error set when there is none.
QString privateFolder(QString *error);
// Where the local server of the guard named socketName listens, given the folder of its lock file.
QString serverAddress(const QString &folder, const QString &socketName);
} // namespace GuardPlatform
