#pragma once

#include <QString>

#include <chrono>

// A save through QSaveFile writes "<name>.XXXXXX" (six letters) beside the file and renames it over the file. A
// process killed between the two leaves that temporary behind, where the kernel has no unnamed temporary files
// (O_TMPFILE) or in the instant between naming and renaming. This removes such leftovers of one file: regular
// files (not links) of exactly that pattern, last written longer ago than any save takes, so that a save another
// process has in progress is never touched. Returns how many it removed.
int removeStaleSaveTemps(const QString &path, std::chrono::seconds olderThan = std::chrono::seconds(60));
