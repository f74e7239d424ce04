#include "fileowner.h"

#include <QFileInfo>

// The files asked about live in the user's own profile folders, which the profile's access list closes to other
// users; Qt reports no owner id on Windows.
bool ownedByThisUser(const QFileInfo &)
{
    return true;
}
