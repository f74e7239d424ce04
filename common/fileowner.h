#pragma once

class QFileInfo;

// Whether the file belongs to the user this process runs as.
bool ownedByThisUser(const QFileInfo &file);
