#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QtGlobal>

#include <cmath>
#include <vector>

class QPainter;

// Draws the view rectangle (picture pixels) of a grey picture (Format_Grayscale8) stretched over the whole
// of target (Format_RGB32, device pixel ratio 1), pixel for pixel as QPainter::drawImage(target's rectangle,
// picture, view) on it would, but without Qt's conversion of each span: the same samples, taken with the
// arithmetic of Qt's raster engine. Pixels Qt would leave alone stay as they are. Returns false without
// drawing anything where Qt takes another way (a view of one picture pixel, an unscaled view, a degenerate
// geometry, other formats): the caller then lets Qt draw.
//
// With marks (not null), the marks are drawn too, as QPainter::drawImage(target's rectangle, marks, view)
// after the picture would: marks is a one-bit picture (Format_MonoLSB) of the picture's size whose colour 0
// is transparent and colour 1 opaque, and a screen pixel takes colour 1 exactly where the picture pixel it
// shows is set in marks. Other marks draw nothing and return false.
//
// With colours (not null, 256 entries), each grey level is drawn in its colour instead of its grey: the same samples.
bool drawSampledLikeQt(QImage* target, const QImage& picture, const QRectF& view, const QImage& marks = QImage(),
                       const QRgb* colours = nullptr);

// The same for a picture of the given size not rendered yet, whose pixel (x, y) has the grey level
// table[words[y * size.width() + x]] (a picture without padding between rows).
bool drawSampledLikeQt(QImage* target, const QSize& size, const quint16* words, const uchar* table, const QRectF& view,
                       const QImage& marks = QImage(), const QRgb* colours = nullptr);

// Draws marks (a one-bit picture as above) over target (Format_RGB32, device pixel ratio 1) as
// QPainter::drawImage(target's rectangle, marks, view) would where the view is unscaled (as wide and high in
// picture pixels as target is in screen pixels, at any offset, whole or not, reaching beyond the picture or
// not): Qt's copy, which sets a screen pixel to colour 1 exactly where the picture pixel it shows is marked.
// Returns false without drawing anything for any other view or marks: the caller then lets Qt draw.
bool drawMarksUnscaledLikeQt(QImage* target, const QImage& marks, const QRectF& view);

// How a drawing over the rectangle (0, 0, area) of p's logical coordinates reaches p's device:
//  - Screen: as on screen, p's transform scales by the device's pixel ratio (1 on an image) and moves only;
//  - DevicePixels: p's transform scales by other than the ratio (a rendering of a widget onto a scaled painter, a
//    printer) and moves only, and the rectangle lands on whole device pixels: those of device;
//  - Other: any other transform (turned, mirrored, sheared, or scaled onto fractions of device pixels).
enum class DeviceTarget { Screen, DevicePixels, Other };
DeviceTarget deviceTargetOf(const QPainter& p, const QSizeF& area, QRect* device);

// Draws image (Format_RGB32, device pixel ratio 1, of device's size) onto p's device pixels of device, unscaled.
void drawOnDevicePixels(QPainter* p, const QRect& device, const QImage& image);

// The view rectangle of a grey picture stretched over the rectangle (0, 0, area) of p's logical coordinates, its
// samples taken for p's own device pixels, whatever p's transform scales by, as drawSampledLikeQt takes them: pixel for
// pixel QPainter::drawImage(device's rectangle, picture, view) (on white, then the marks) on an image of device's
// size, put onto p unscaled. Where deviceTargetOf is DevicePixels, that image is sampled here, or where
// drawSampledLikeQt leaves the view to Qt, drawn by Qt at that scale; otherwise false, drawing nothing.
bool drawSampledThrough(QPainter* p, const QSizeF& area, const QImage& picture, const QRectF& view,
                        const QImage& marks = QImage(), const QRgb* colours = nullptr);

// Whether every number of r is finite: a view zoomed beyond the range of doubles is not.
inline bool isFiniteRect(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// The rows of a picture of the given size, ascending, that a drawing of view over an area of that many device
// pixels reads: those drawSampledLikeQt samples where it draws, otherwise every row the view reaches into
// (Qt's own drawing), and every row for a view that is not finite.
std::vector<int> pictureRowsDrawn(const QSize& area, const QSize& picture, const QRectF& view);

// The rows of a picture of the given size that Qt's own drawing of view may read, ascending: every row the view
// reaches into and one more each side for its rounding; every row for a view that is not finite.
std::vector<int> pictureRowsReached(const QSize& picture, const QRectF& view);

// Whether drawSampledLikeQt and drawMarksUnscaledLikeQt give the very pixels that this process's Qt draws. Their
// arithmetic is Qt's, taken from one version of it, and the program runs on whatever Qt the system has: so the
// first call of a process draws a small fixed set of views both ways (scaled up and down, at whole and fractional
// offsets, in Qt's fixed-point and floating-point stepping, over and beyond the picture's edges, from the words
// through a table, with marks, and the marks over Qt's unscaled copy) and compares every pixel. Where any pixel
// differs it writes one debug line, "Qt <version> draws pictures another way than this program expects; drawing
// through Qt", and answers false from then on; the display then leaves every drawing to Qt. GUI thread only.
bool samplingLikeQtHolds();

// For tests: a difference from Qt planted in the drawing here (a sample of each span one picture column over, or
// every mark over Qt's unscaled copy one column over), or none; and the check's result forgotten, so that the next
// samplingLikeQtHolds() checks again.
enum class PlantedDifference { None, Sample, UnscaledMark };
void plantDifferenceForTesting(PlantedDifference difference);
void forgetSamplingCheckForTesting();

// The picture pixel that a drawing of view over an area of that many device pixels shows at the device pixel at,
// pixel for pixel QPainter::drawImage(area's rectangle, picture, view) on an RGB32 image: the one
// drawSampledLikeQt samples there, or the one Qt's copy or fill puts there. false where the drawing shows no
// picture pixel (the view reaches beyond the picture there, or nothing of it is in view).
bool pixelDrawnAt(const QSize& area, const QSize& picture, const QRectF& view, QPoint at, QPoint* pixel);
