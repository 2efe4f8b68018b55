#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

class ImgData;

// Measurements on the pixel words of a picture: rectangle statistics, cuts along a
// row or a column, a line profile, and the text forms (CSV, tab-separated) they leave in.

// Statistics of the pixels of a rectangle. Sums are exact; mean, standard deviation and
// centroid are formed from the exact sums in long double and rounded once to double.
struct RectStats
{
    QRect rect;             // the rectangle measured, clipped to the picture; empty when nothing was left
    qint64 count = 0;       // pixels
    quint16 min = 0;
    quint16 max = 0;
    quint64 sum = 0;        // sum of the words
    double mean = 0.0;
    double stdDev = 0.0;    // sample standard deviation (divides by count - 1); 0 for one pixel
    double populationStdDev = 0.0; // the standard deviation of the whole population (divides by count)
    double centroidX = 0.0; // intensity-weighted mean column, in column numbers; NaN when the sum is 0
    double centroidY = 0.0; // the same for the row
    // A computed picture's rectangle: its values are floats, so min, max and sum are these (the words'
    // fields stay 0), and the values that are no numbers (NaN, infinite) are counted here, not in count.
    bool floats = false;
    double minValue = 0.0;
    double maxValue = 0.0;
    double sumValue = 0.0;
    qint64 notANumber = 0;
};

// Statistics of the floats of rect (inside a picture of rows width floats apart), in double; the values
// that are no numbers are left out and counted.
RectStats floatStats(const float* values, int width, const QRect& rect);

// Statistics of the words in a width x height block whose first word is words[0], whose rows
// lie stride words apart and whose top-left pixel is column x0, row y0 of the picture. One pass.
RectStats wordStats(const quint16* words, qint64 stride, int width, int height, int x0, int y0);

// The word loop of wordStats uses the widest vectors the processor offers (AVX2) unless this is
// turned off, which leaves the SSE2 loop every x86-64 processor has; for tests and benchmarks.
void setWideStatsVectors(bool on);

// Statistics of rect (whole pixels) clipped to the picture, from the raw words when the
// picture keeps them in memory, otherwise from its rows.
RectStats rectStats(ImgData* img, const QRect& rect);

// The rectangle of whole pixels spanned by two corner pixels (both included), clipped to a
// picture of the given size; empty when it misses the picture.
QRect pixelRect(QPoint a, QPoint b, QSize picture);

// The values of one row or one column; empty outside the picture.
QVector<double> rowCut(ImgData* img, int row);
QVector<double> columnCut(ImgData* img, int column);

// The pixels of a line profile from a to b (picture coordinates, x to the right, y downward):
// one sample per picture pixel of length, at distances 0, 1, 2, ... up to the length, each the
// pixel that contains the sample point (nearest pixel, no interpolation).
QVector<QPoint> profilePixels(QPointF a, QPointF b);
// The values at those pixels; a pixel outside the picture gives NaN.
QVector<double> pixelValues(ImgData* img, const QVector<QPoint>& pixels);

// Numbers as text without loss: integers as integers, everything else with 17 significant digits.
QString exactNumber(double v);

// A value and its standard error as "value ± error": the error to two significant digits (also where it
// rounds up to the next power of ten: 0.0996 gives 0.10), the value to the same decimal place; without a
// positive finite error both with six significant digits.
QString valueWithError(double value, double error);

// Comma-separated text: the header fields (quoted where needed), then one line per row of the
// columns, which all have the length of the first.
QString csvText(const QStringList& header, const QVector<QVector<double>>& columns);
// Tab-separated text, the same layout.
QString tabText(const QStringList& header, const QVector<QVector<double>>& columns);
// One CSV field, quoted when it holds a comma, a quote or a line break.
QString csvField(const QString& s);
