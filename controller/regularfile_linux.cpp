/*
 * Opens the file by descriptor and checks that same descriptor, so the type and size tested belong
 * to the very file handed to the QFile.
 */
#include "regularfile.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool openRegularFileForReading(QFile *file, const QString &path, qint64 maxBytes, QString *why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = QStringLiteral("not a regular file");
    } else if (info.st_size > maxBytes) {
        *why = QStringLiteral("%1 bytes is too large").arg(info.st_size);
    } else if (file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        return true;
    } else {
        *why = file->errorString();
    }
    ::close(fd);
    return false;
}
