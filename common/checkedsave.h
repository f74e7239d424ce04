#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Why a save failed, told apart so that the user hears it in words of their own language.
enum class SaveFailure { None, NoSpace, FileTooLarge, ReadOnly, NoPermission, IoError, Other };

struct SaveResult {
    SaveFailure failure = SaveFailure::None;
    // The system's words for the cause, starting in lower case ("no space left on device"); empty on success.
    QString cause;

    bool ok() const { return failure == SaveFailure::None; }
};

// Replaces the file at path with bytes through a temporary file renamed over it. The written size, the flush, the
// sync and the rename are each checked: a full disk, a size limit, a read-only file system or an I/O error fail
// the save and leave the previous file whole. permissions, when given, apply to the new file.
SaveResult saveFileAtomically(
    const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = QFileDevice::Permissions());

// The failure that an error text of a file operation names.
SaveFailure saveFailureOf(const QString &errorString);
