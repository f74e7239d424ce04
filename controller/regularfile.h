#pragma once

#include <QtGlobal>

class QFile;
class QString;

// Opens path for reading only if it is a regular file of at most maxBytes. Opening never blocks, so a FIFO or a
// device in the file's place cannot hang the caller. On failure why says what was wrong.
bool openRegularFileForReading(QFile *file, const QString &path, qint64 maxBytes, QString *why);
