#pragma once

class QFile;
class QString;

// Opens path read-only into file, but only when it is a regular file (symlinks
// followed). A FIFO, a terminal, a socket or a device is refused before any open,
// and the open itself never waits, so a path swapped for a FIFO after the check
// is refused as well. False when the file cannot be had; nothing is written.
// With unbuffered, every read reaches the file (QIODevice::Unbuffered).
bool openRegularFile(QFile* file, const QString& path, bool unbuffered = false);

// True when path leads nowhere because a name on its way is not valid UTF-8: Qt reads such a
// name with U+FFFD in place of the bytes it cannot decode, and a QString can name that file
// only where the bytes come back from it (QFile::encodeName of QFile::decodeName). True only
// when the folder holds an entry of such bytes that reads as the missing name.
bool nameNotValidUtf8(const QString& path);
