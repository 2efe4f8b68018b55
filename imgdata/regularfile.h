#pragma once

class QFile;
class QString;

// Opens path read-only into file, but only when it is a regular file (symlinks
// followed). A FIFO, a terminal, a socket or a device is refused before any open,
// and the open itself never waits, so a path swapped for a FIFO after the check
// is refused as well. False when the file cannot be had; nothing is written.
bool openRegularFile(QFile* file, const QString& path);
