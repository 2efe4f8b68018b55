#pragma once

#include "colormap.h"
#include "colorscale.h"

#include <QString>

class ImgData;
class ColorScale;

// Turns one image file into a picture or table file: the grey picture the viewer shows
// (png8), the file's own 16-bit words (png16, tiff16) or its values as text (csv).
// One converter may be used from several threads at once; every call makes its own objects.
class Converter
{
public:
    enum Format { Png8, Png16, Tiff16, Csv };

    Format format = Png8;
    // Empty: each output beside its input.
    QString outDir;
    enum Ends { DataRange, Limits, Percentiles };
    Ends ends = DataRange;
    // The scale ends for Limits, the percentages for Percentiles.
    double low = 0;
    double high = 0;
    bool overwrite = false;
    // csv: the calibrated values of the columns as a first row and of the rows as a first column, from the
    // calibration of each input's folder (pixel numbers where it has none).
    bool axes = false;
    // png8's levels through this stretch, drawn in this map (grey: the levels themselves, as before).
    ColorScale::Stretch stretch = ColorScale::Linear;
    double gamma = 1.0;
    ColorMap map;
    // Program name and version written into the PNGs.
    QString software;

    static bool parseFormat(const QString& text, Format* format);
    QString suffix() const;
    // The output of input; for a file of more than one picture that of picture (0 is the first), numbered
    // from 1 and zero-padded to the width of the count: run_0001.png.
    QString outputPath(const QString& input, int picture = 0, int pictures = 1) const;
    // How many pictures the file at input holds, from its headers alone; 1 when it is refused (its
    // conversion then says why).
    static int pictureCount(const QString& input);

    // Writes the output of picture (0 is the first) of input to output; false with *reason when the file
    // is refused.
    bool convert(const QString& input, const QString& output, QString* reason, int picture = 0) const;

private:
    ColorScale scaleFor(ImgData* img) const;
};
