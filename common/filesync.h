#pragma once

#include <QString>

// Pushes what was written to the open file descriptor fd down to the disk; false with the system's words in
// error when the disk refuses it (a late I/O error or a full disk found only now).
bool syncFileToDisk(int fd, QString *error);
