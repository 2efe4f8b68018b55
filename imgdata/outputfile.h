#pragma once

#include <QString>

class QByteArray;
class QImage;

// What a write does when something already has the output's name.
enum class Existing { Refuse, Replace };

// The entry a write at path replaces: its folder with every link resolved, its own name as given.
// A link at that name is the entry itself, never what it points to.
QString outputKey(const QString& path);

// Whether anything has path's name: a file, a folder, a link (also one that leads nowhere).
bool outputExists(const QString& path);

// The one way every output of the programs reaches the disk: bytes become the whole file at path,
// or nothing does. They go to a temporary file beside it; every write, the flush and the sync to
// disk are checked before the temporary takes the name, and on any failure it is removed, whatever
// had the name stays as it was and *reason says why. A link at path is replaced by the file, never
// written through; a folder, FIFO, device or socket there is refused.
bool writeWholeFile(const QString& path, const QByteArray& bytes, Existing existing, QString* reason);

// image encoded as format (QImageWriter's format name and quality), then written by writeWholeFile.
bool writeImageFile(const QString& path, const QImage& image, const QByteArray& format, int quality,
                    Existing existing, QString* reason);
