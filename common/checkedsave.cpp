#include "checkedsave.h"
#include "filesync.h"

#include <QSaveFile>

#include <cerrno>

namespace
{
QString lowerFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

// systemError: errno right after the failed call. Qt words a short write without the error that ended it
// ("Unknown error"); the number still names it.
SaveResult failed(QString errorString, int systemError = 0)
{
    SaveResult result;
    result.failure = saveFailureOf(errorString);
    if (result.failure == SaveFailure::Other && systemError != 0
        && saveFailureOf(qt_error_string(systemError)) != SaveFailure::Other) {
        errorString = qt_error_string(systemError);
        result.failure = saveFailureOf(errorString);
    }
    result.cause = lowerFirst(errorString.isEmpty() ? QStringLiteral("Unknown error") : errorString);
    return result;
}
} // namespace

SaveFailure saveFailureOf(const QString &errorString)
{
    static const struct {
        int code;
        SaveFailure failure;
    } known[] = {
        {ENOSPC, SaveFailure::NoSpace},
#ifdef EDQUOT
        {EDQUOT, SaveFailure::NoSpace}, // a quota is a full disk to the user
#endif
        {EFBIG, SaveFailure::FileTooLarge},
        {EROFS, SaveFailure::ReadOnly},
        {EACCES, SaveFailure::NoPermission},
        {EPERM, SaveFailure::NoPermission},
        {EIO, SaveFailure::IoError},
    };
    // Qt words file errors with the system's text for the error number, so the text tells the number apart.
    for (const auto &entry : known) {
        if (errorString.compare(qt_error_string(entry.code), Qt::CaseInsensitive) == 0)
            return entry.failure;
    }
    return SaveFailure::Other;
}

SaveResult saveFileAtomically(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    if (permissions)
        file.setPermissions(permissions);
    // A small write only fills Qt's buffer; the flush is where a full disk shows. QSaveFile::commit would rename
    // over the old file even when its own flush failed, so nothing reaches commit unflushed.
    QString error;
    int systemError = 0;
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        systemError = errno;
        error = file.errorString();
    } else if (!syncFileToDisk(file.handle(), &error)) {
        // error holds the system's words
    } else if (!file.commit()) {
        return failed(file.errorString());
    } else {
        return SaveResult();
    }
    file.cancelWriting();
    return failed(error, systemError);
}
