#pragma once

#include "colorscale.h"

#include <QRect>
#include <QString>

class QImage;

// What a written picture says about how it was made, kept in its PNG text chunks:
// the source file, the colour scale its grey levels come from (or that it holds the
// file's own words), the part of the picture written and the program that wrote it.
class ExportInfo
{
public:
    QString sourcePath;
    qint64 sourceSize = 0;
    ColorScale scale;
    // The colour map the levels are drawn in, when the file is written in one (empty: grey).
    QString mapName;
    // The pixels are the file's 16-bit words rather than grey indices through the scale.
    bool rawWords = false;
    // The part of the rendered picture that was written, in picture pixels; null for all of it.
    QRect view;
    QString software;
    // The picture of the source file (0 is the first) and how many it holds; named only for a file of
    // more than one.
    int picture = 0;
    int pictures = 1;
    // For a picture computed from frames, what made it ("mean of run001–run100") and how, the inputs and
    // corrections as compact JSON; the source is then the file it was made from, not its words. Empty for a
    // picture of a file.
    QString computed;
    QString computation;

    // The data values at the lower and upper end of the grey window.
    double windowLow() const;
    double windowHigh() const;

    void writeTo(QImage* image) const;
    // The scale's stretch and "Out of range" and the map come back as they were written. False when image
    // carries no source or no scale of ours (a stretch chunk that names no stretch included).
    bool readFrom(const QImage& image);
};
