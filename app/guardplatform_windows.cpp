#include "guardplatform.h"

#include <QDir>

#include <windows.h>

namespace
{
using SessionIdOf = BOOL(WINAPI *)(DWORD, DWORD *);

// Resolved once per process: older systems lack the function, and the names then carry no session part.
SessionIdOf sessionIdFunction()
{
    static const SessionIdOf function = [] {
        const HMODULE kernel = GetModuleHandleW(L"kernel32");
        return kernel ? reinterpret_cast<SessionIdOf>(
                   reinterpret_cast<void (*)()>(GetProcAddress(kernel, "ProcessIdToSessionId")))
                      : nullptr;
    }();
    return function;
}
} // namespace

namespace GuardPlatform
{

QString sessionSuffix()
{
    const SessionIdOf sessionIdOf = sessionIdFunction();
    DWORD session = 0;
    if (!sessionIdOf || !sessionIdOf(GetCurrentProcessId(), &session))
        return QString();
    return QLatin1Char('-') + QString::number(quint32(session), 16);
}

QString privateFolder(QString *)
{
    // The user's own temporary folder, inside the profile that other users cannot enter.
    return QDir(QDir::tempPath()).absolutePath();
}

QString serverAddress(const QString &, const QString &socketName)
{
    // A named pipe, which lives in the log-on session's own namespace rather than in a folder.
    return socketName;
}

} // namespace GuardPlatform
