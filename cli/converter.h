#pragma once

#include "colormap.h"
#include "colorscale.h"

#include <QString>

class ImgData;
class ColorScale;

// Turns one image file into a picture or table file: the grey picture the viewer shows
// (png8), the file's own 16-bit words (png16, tiff16), its values as text (csv), or a figure of the grey picture
// (figure-png, figure-svg, figure-pdf).
// One converter may be used from several threads at once; every call makes its own objects.
class Converter
{
public:
    enum Format { Png8, Png16, Tiff16, Csv, FigurePng, FigureSvg, FigurePdf };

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
    // The figures' resolution in dots per inch (figure-png's pixels; figure-svg and figure-pdf embed the
    // picture region sampled at it).
    double dpi = 300;
    // The figures' picture region with peaks: where a figure pixel covers several picture pixels, the one of the
    // largest value, as the image window draws with "Peaks" ticked.
    bool peaks = false;
    // Program name and version written into the PNGs.
    QString software;

    static bool parseFormat(const QString& text, Format* format);
    // figure-png, figure-svg, figure-pdf: the figure of the whole picture with axes, colour bar and title.
    bool isFigure() const { return format >= FigurePng; }
    // Whether the format's levels come through a scale (png8 and the figures).
    bool isScaled() const { return format == Png8 || isFigure(); }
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
