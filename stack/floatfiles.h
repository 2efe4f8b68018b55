#pragma once

#include "derivedpicture.h"
#include "outputfile.h"

#include <QByteArray>
#include <QString>

// The files a derived picture is kept in: a 32-bit float TIFF of one channel (the provenance as compact JSON
// in its ImageDescription), a NumPy .npy array (float32, little-endian, C order, shape (height, width)),
// and CSV (one line a row, values with 9 significant digits, so each float reads back as itself; NaN as
// "nan"). The encoders give the whole file's bytes (empty, with *reason, on failure); the writers put them
// on disk through writeWholeFile.

QByteArray encodeFloatTiff(const DerivedPicture& picture, QString* reason);
QByteArray encodeNpy(const DerivedPicture& picture);
QByteArray encodeCsv(const DerivedPicture& picture);

// The kind of file a name asks for, by its suffix: ".tif"/".tiff", ".npy" or ".csv" (any case).
enum class DerivedFileKind { None, FloatTiff, Npy, Csv };
DerivedFileKind derivedFileKind(const QString& path);

// Writes the picture in the kind its name's suffix says; refused for another suffix.
bool writeDerivedPicture(const QString& path, const DerivedPicture& picture, Existing existing, QString* reason);

// Whether the bytes are a TIFF whose first page is 32-bit floating point of one channel.
bool isFloatTiff(const QByteArray& bytes);
bool isFloatTiffFile(const QString& path);
// The first page of a float TIFF as a picture: its values, its provenance (when the ImageDescription holds
// a JSON object) and its name (the provenance's "name", else the file's name). No saturation marks.
// false, with *reason, for anything else.
bool decodeFloatTiff(const QByteArray& bytes, DerivedPicture* picture, QString* reason);
bool readFloatTiff(const QString& path, DerivedPicture* picture, QString* reason);
