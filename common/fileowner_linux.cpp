/*
 * Compares the file's owner id with the effective user id of this process.
 */
#include "fileowner.h"

#include <QFileInfo>

#include <unistd.h>

bool ownedByThisUser(const QFileInfo &file)
{
    return file.ownerId() == ::geteuid();
}
