#pragma once

#include <QByteArray>
#include <QString>

class QFile;
struct DerivedPicture;

// The description of one file for itexinfo: the lines the main window writes for it, or one
// JSON object, with the pixel statistics on request. A PNG is described by its text chunks.
class InfoWriter
{
public:
    bool json = false;
    bool stats = false;

    // The text for path, ending in a line break; false with *reason when the file is refused.
    bool describe(const QString& path, QByteArray* text, QString* reason) const;
    // The JSON line for a refused file: its path and the reason as "error".
    static QByteArray refusal(const QString& path, const QString& reason);
    // Whether path starts as a PNG or a TIFF, which are read through Qt's image readers (Qt Gui) or
    // libtiff: itexinfo is built without them (ITEX_IMAGE_READERS 0, ITEX files only) and hands such
    // files to itexinfo-full.
    static bool needsImageReaders(const QString& path);

private:
    bool describePng(QFile* file, const QString& path, QByteArray* text, QString* reason) const;
    bool describeFloatTiff(const DerivedPicture& picture, const QString& path, QByteArray* text) const;
};
