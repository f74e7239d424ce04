/*
 * Checks the opened handle's type and size, then turns the handle into a C runtime descriptor so
 * that a QFile can take it over and close it.
 */
#include "regularfile.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

bool openRegularFileForReading(QFile *file, const QString &path, qint64 maxBytes, QString *why)
{
    // Without backup semantics a folder cannot be opened; the type check refuses pipes and devices.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
        GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *why = qt_error_string(int(GetLastError()));
        return false;
    }
    LARGE_INTEGER size;
    // Only a disk file passes; pipes and character devices report other types and are refused, as
    // is a handle whose size cannot be read.
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
        *why = QStringLiteral("not a regular file");
    } else if (size.QuadPart > maxBytes) {
        *why = QStringLiteral("%1 bytes is too large").arg(size.QuadPart);
    } else {
        // From here the descriptor owns the handle: once it exists the handle is closed through
        // it, never with CloseHandle as well.
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
        if (fd >= 0) {
            if (file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                return true;
            *why = file->errorString();
            _close(fd); // closes the handle too
            return false;
        }
        *why = QStringLiteral("cannot open: no file descriptor left");
    }
    CloseHandle(handle);
    return false;
}
