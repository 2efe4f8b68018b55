#pragma once

#include "axiscalibration.h"
#include "colormap.h"
#include "colorscale.h"
#include "exportinfo.h"
#include "outputfile.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>

// A figure for a paper or a talk of a view of a grey picture: the picture region in its colours, axes with
// ticks in pixels or in the folder's calibrated units, the colour bar of the grey window with ticks at round
// data values (placed through the stretch) and its label, a title above, and optionally a scale bar. The same
// layout is written as PNG (at a chosen resolution), SVG and PDF; each carries the provenance of the picture.
// Widget-free: the converter draws its figures with it.
struct Figure
{
    // The grey levels (Format_Grayscale8 or Format_Indexed8, every row rendered).
    QImage picture;
    // The part of the picture shown, in picture pixels (cut to the picture when drawn).
    QRectF view;
    // The colours of the 256 grey levels (the map's levelColours()).
    QList<QRgb> colours;
    ColorMap map;
    // The scale the levels were rendered through: the bar's window, stretch and out-of-range levels.
    ColorScale scale;
    // The columns' and rows' calibration; axes not set are in pixels.
    FolderCalibration axes;
    // "run001.img, picture 3 of 120".
    QString title;
    QString barLabel = "counts";
    bool scaleBar = false;
    // Zoomed out, each pixel of the picture region shows the peak of the picture pixels it covers (PeakPyramid,
    // as the image window with "Peaks" draws), so a hot pixel or a line one pixel wide stays in the figure.
    bool peaks = false;
    // How the picture was made: written as the PNG's text chunks, the SVG's description, the PDF's metadata.
    ExportInfo info;
    // The width of the whole figure in inches (its height follows from the view's proportions).
    double widthInches = 6.0;

    enum Format { Png, Svg, Pdf };
    // The format of a file name's suffix (".png", ".svg", ".pdf", any case); false for another.
    static bool formatOfName(const QString& path, Format* format);
    static QString suffix(Format format);

    // The view cut to the picture; empty when nothing of the picture is in view.
    QRectF shownPart() const;
    // What the files of the figure say of how it was made: info with the part of the picture shown.
    ExportInfo provenance() const;
    // The provenance as "key: value" lines, the PNG's text chunks in the same words.
    QString provenanceText() const;
};

// The title of a figure: the file's name, the picture's number of a file of several ("picture 3 of 120"), and
// for a computed picture what made it.
QString figureTitle(const QString& fileName, int picture, int pictures, const QString& derivedName = QString());

// Where the parts of a figure lie at a resolution, in device pixels (dpi of them per inch). The sizes are
// whole pixels; the figure's width and height are whole points (1/72 inch) too, so that a PDF page holds it
// exactly and a rendering of that page at the same resolution puts each pixel where the PNG has it.
struct FigureLayout
{
    double dpi = 300;
    QSize size;
    QRect pictureRect;
    QRect barRect;
};
FigureLayout layoutFigure(const Figure& figure, double dpi);

// The picture region of a figure: the shown part of the picture sampled for each of size's pixels as
// QPainter::drawImage(size's rectangle, picture, shown part) draws it on an RGB32 image, in the figure's
// colours (never a drawing made at another size and scaled). With peaks, where a pixel of size covers more than
// one picture pixel, the peak of those it covers instead (PeakPyramid::draw, the largest value's level, the lowest
// level for a reversed ramp); where each covers at most one, the same sampled drawing.
QImage figurePictureRegion(const Figure& figure, const QSize& size);

// The whole figure drawn at dpi (RGB32, its density set to dpi); null when there is no memory for it or
// nothing of the picture is in view.
QImage drawFigure(const Figure& figure, double dpi);

// The figure as the bytes of a file: PNG at dpi (with the provenance in text chunks), SVG (the picture region
// embedded as sampled at dpi, everything else vector, with a title and a description), PDF (the same, its page
// the figure's size, title, creator and the provenance in its document information). Empty with *reason when
// it can not be made.
QByteArray figureBytes(const Figure& figure, Figure::Format format, double dpi, QString* reason);

// figureBytes written through writeWholeFile: the whole file or nothing.
bool writeFigure(const QString& path, const Figure& figure, Figure::Format format, double dpi, Existing existing,
                 QString* reason);

// The resolutions a figure is drawn at: whole dots per inch from 36 to 1200.
bool figureDpiValid(double dpi);
