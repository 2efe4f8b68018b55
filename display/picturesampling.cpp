#include "picturesampling.h"

#include "workerpool.h"

#include <QDebug>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QTransform>
#include <QtMath>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// Drawing a scaled grey picture, Qt's raster engine converts and samples it span by span: one paint of the
// area costs 2.5 to 3 ms in its fixed-point path and 6 to 12 ms in its floating-point one (zoomed in 256 ×
// and more). drawSampledLikeQt takes the very same samples itself, with the arithmetic of each step of Qt's own
// drawing of QPainter::drawImage(area, picture, view) on an RGB32 image without transform or clip:
//  - the painter cuts the view to the picture and shrinks the target rectangle with it;
//  - the engine builds the transform from the two rectangles and samples through its inverse, displaced
//    by 1/65536 of a pixel, at area pixel centres, in spans of at most 2048 pixels, each begun afresh:
//    in 16.16 fixed point where the inverse scale lies between 1/256 and 100, the offset below 10^4 and
//    the span's coordinates within int, otherwise in doubles stepped pixel by pixel; the sample is kept
//    inside the part of the picture the view touches;
//  - the rows and columns it fills are those of its rasteriser's aliased rectangle.
// Where the engine takes another path (one picture pixel in view: a fill; an unscaled view: a copy) or the
// geometry is degenerate, it draws nothing and returns false, and Qt draws.
//
// The arithmetic here, of the painter's cut, the raster engine's sampling and spans, its rasteriser's rectangle and
// its unscaled copy, was taken from Qt 6.4.2 (Debian's libqt6gui6 6.4.2+dfsg-10). Another Qt may draw another way:
// samplingLikeQtHolds() finds that out at the first drawing of a process.
namespace {

const int spanLength = 2048; // the raster engine's buffer
const double fixedScale = 65536;

std::atomic<PlantedDifference> planted{PlantedDifference::None};

// The pixels the raster engine fills for the target rectangle r on a device of w × h pixels without clip
// or antialiasing: columns left..right, rows top..bottom. It hands the rectangle to its rasteriser as a
// horizontal line through the middle of r, as thick as r is high relative to its length; the rasteriser
// turns it into a vertical line of the same area and fills the pixels whose centres it covers. The
// arithmetic below is the rasteriser's, step by step, for a line within the device's width (the painter's
// cut of the view to the picture keeps r inside the area; a line reaching beyond would first be cut).
// false where its result is uncertain or empty: Qt then draws.
bool filledPixels(const QRectF& r, int w, int h, int* left, int* right, int* top, int* bottom)
{
    const QRectF rect = r.normalized();
    const QPointF a = (rect.topLeft() + rect.bottomLeft()) * 0.5f;
    const QPointF b = (rect.topRight() + rect.bottomRight()) * 0.5f;
    qreal thickness = rect.height() / rect.width();
    if (a == b || !(thickness > 0.0) || a.y() != b.y() || !(a.x() < b.x()) || a.x() < 0 || b.x() > w
        || a.y() < 0 || a.y() > h)
        return false;
    const qreal x1 = a.x(), x2 = b.x();
    const qreal x = (x1 + x2) * 0.5f;
    const qreal halfLength = qAbs(x2 - x1) * 0.5f;
    const qreal dy = thickness * halfLength;
    qreal y1 = a.y() - dy, y2 = a.y() + dy;
    thickness = 1 / thickness;
    if (y1 > y2)
        return false;
    const qreal halfWidth = 0.5f * thickness * (y2 - y1);
    const qreal l = qBound(qreal(0), x - halfWidth, qreal(w));
    const qreal rr = qBound(qreal(0), x + halfWidth, qreal(w));
    y1 = qBound(qreal(0), y1, qreal(h));
    y2 = qBound(qreal(0), y2, qreal(h));
    // Near the rasteriser's own test for an empty line (closer than 1/64 pixel): let it decide.
    if (std::abs(rr - l) * 64 < 2 || std::abs(y2 - y1) * 64 < 2)
        return false;
    *top = int(y1 + 0.5f);
    *bottom = y2 < 0.5f ? -1 : int(y2 - 0.5f);
    *left = int(l + 0.5f);
    *right = rr < 0.5f ? -1 : int(rr - 0.5f);
    return *left <= *right && *top <= *bottom && *left >= 0 && *right < w && *top >= 0 && *bottom < h;
}

// Whether any of the columns first..last (inclusive) of a row of a Format_MonoLSB picture is set.
bool anySet(const uchar* row, int first, int last)
{
    const int b0 = first >> 3, b1 = last >> 3;
    const uchar head = uchar(0xFFu << (first & 7)), tail = uchar(0xFFu >> (7 - (last & 7)));
    if (b0 == b1)
        return row[b0] & head & tail;
    if ((row[b0] & head) || (row[b1] & tail))
        return true;
    int b = b0 + 1;
    for (; b + 8 <= b1; b += 8) {
        quint64 word;
        std::memcpy(&word, row + b, sizeof word);
        if (word)
            return true;
    }
    for (; b < b1; ++b)
        if (row[b])
            return true;
    return false;
}

int flooredToInt(double v)
{
    const double f = std::floor(v);
    // As the processor converts: anything beyond int is INT_MIN.
    return f >= -2147483648.0 && f < 2147483648.0 ? int(f) : INT_MIN;
}

// QPainter::drawImage's cut of the view (source rectangle) to the picture, with the target rectangle
// (the whole area) shrunk with it: r and sr as the raster engine receives them. false where nothing is drawn.
bool cutToPicture(const QRectF& view, const QSizeF& area, const QSize& picture, QRectF* r, QRectF* sr)
{
    qreal x = 0, y = 0, tw = area.width(), th = area.height();
    qreal sx = view.x(), sy = view.y(), sw = view.width(), sh = view.height();
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(sw) || !std::isfinite(sh) || sw <= 0 || sh <= 0)
        return false;
    if (sx < 0) {
        const qreal ratio = sx * tw / sw;
        x -= ratio;
        tw += ratio;
        sw += sx;
        sx = 0;
    }
    if (sy < 0) {
        const qreal ratio = sy * th / sh;
        y -= ratio;
        th += ratio;
        sh += sy;
        sy = 0;
    }
    if (sw + sx > picture.width()) {
        const qreal delta = sw - (picture.width() - sx);
        const qreal ratio = delta * tw / sw;
        sw -= delta;
        tw -= ratio;
    }
    if (sh + sy > picture.height()) {
        const qreal delta = sh - (picture.height() - sy);
        const qreal ratio = delta * th / sh;
        sh -= delta;
        th -= ratio;
    }
    if (tw == 0 || th == 0 || sw <= 0 || sh <= 0)
        return false;
    *r = QRectF(x, y, tw, th);
    *sr = QRectF(sx, sy, sw, sh);
    return !r->isEmpty();
}

// Whether marks is a one-bit picture of the given size, colour 0 transparent and colour 1 opaque.
bool usableMarks(const QImage& marks, const QSize& size)
{
    return marks.format() == QImage::Format_MonoLSB && marks.size() == size && marks.colorCount() == 2
        && qAlpha(marks.color(0)) == 0 && qAlpha(marks.color(1)) == 255;
}

// Each span of a row, begun at its first pixel; its column of every pixel in the two ways of stepping.
struct Span {
    int x0, length;
    std::vector<int> fixedColumns, floatColumns;
};

// How the raster engine samples a view of a picture over a target of w × h pixels: the inverse transform, the
// part of the picture samples are kept in, the target pixels it fills and its spans.
struct Sampling {
    int x1, y1, x2, y2;
    double m11, m12, m21, m22, dx, dy;
    bool fastMatrix;
    int left, right, top, bottom;
    std::vector<Span> spans;

    // Whether the engine steps this span of row cy in fixed point (its own test of the span's ends).
    bool fixedPoint(const Span& s, double cy) const
    {
        if (!fastMatrix)
            return false;
        const double cx = s.x0 + 0.5;
        double fx = (m21 * cy + m11 * cx + dx) * fixedScale;
        double fy = (m22 * cy + m12 * cx + dy) * fixedScale;
        double minc = std::min(fx, fy), maxc = std::max(fx, fy);
        fx += std::trunc(m11 * fixedScale) * double(s.length);
        fy += std::trunc(m12 * fixedScale) * double(s.length);
        minc = std::min(minc, std::min(fx, fy));
        maxc = std::max(maxc, std::max(fx, fy));
        return minc >= double(std::numeric_limits<int>::min()) && maxc <= double(std::numeric_limits<int>::max());
    }

    // The picture row span k of target row row samples, as s >= 0 when stepped in fixed point, as -1 - s otherwise.
    int sampledRow(int row, size_t k) const
    {
        const double cy = row + 0.5;
        const bool fixed = fixedPoint(spans[k], cy);
        const double cx = spans[k].x0 + 0.5;
        const int py = fixed ? int((m22 * cy + m12 * cx + dy) * fixedScale) >> 16 : flooredToInt(m22 * cy + m12 * cx + dy);
        return fixed ? qBound(y1, py, y2 - 1) : -1 - qBound(y1, py, y2 - 1);
    }

    // The picture column the pixel i of span k samples, stepped as drawSampled steps it: in fixed point from the
    // span's first pixel, or in doubles, one addition per pixel.
    int sampledColumn(size_t k, int i, bool fixed) const
    {
        const double cx = spans[k].x0 + 0.5;
        if (fixed) {
            const qint64 fdx = qint64(int(m11 * fixedScale));
            const qint64 fx = qint64(int((m11 * cx + dx) * fixedScale)) + fdx * i;
            return qBound(x1, int(fx >> 16), x2 - 1);
        }
        double fx = m11 * cx + dx;
        for (int n = 0; n < i; ++n)
            fx += m11;
        return qBound(x1, flooredToInt(fx), x2 - 1);
    }
};

// The sampling of view over a target of w × h pixels; false where Qt takes another way (one picture pixel in
// view: a fill; an unscaled view: a copy) or the geometry is degenerate. Only to find what Qt's scaled drawing
// shows (lenient), also a view nearly unscaled, and where the rasteriser's edges are uncertain, the target pixels
// whose centres the target rectangle holds.
bool sampling(int w, int h, const QSize& picture, const QRectF& view, Sampling* g, bool lenient = false)
{
    // QPainter::drawImage's cut of the source rectangle to the picture.
    QRectF r, sr;
    if (!cutToPicture(view, QSizeF(w, h), picture, &r, &sr))
        return false;

    // The raster engine: one source pixel is a fill, an unscaled view a copy.
    if (qFloor(sr.left()) == qCeil(sr.right()) - 1 && qFloor(sr.top()) == qCeil(sr.bottom()) - 1)
        return false;
    if (r.width() == sr.width() && r.height() == sr.height())
        return false;
    // Nearly unscaled, where the cut's rounding alone scales (a view over an edge at 1:1), the target's edges
    // can lie within the rasteriser's fixed-point step of a pixel centre, which the arithmetic below does not
    // follow: Qt draws.
    const bool nearlyUnscaled = std::abs(r.width() - sr.width()) <= 1e-6 * sr.width()
        && std::abs(r.height() - sr.height()) <= 1e-6 * sr.height();
    if (!lenient && nearlyUnscaled)
        return false;
    QTransform forward;
    forward.translate(r.x(), r.y());
    forward.scale(r.width() / sr.width(), r.height() / sr.height());
    forward.translate(-sr.x(), -sr.y());
    // The part of the picture samples are kept in (its aligned source rectangle).
    auto ceilPositive = [](qreal v) {
        const int iv = int(v);
        return v - iv == 0 ? iv : iv + 1;
    };
    g->x1 = int(sr.x());
    g->y1 = int(sr.y());
    g->x2 = std::min(g->x1 + (ceilPositive(sr.right()) - g->x1), picture.width());
    g->y2 = std::min(g->y1 + (ceilPositive(sr.bottom()) - g->y1), picture.height());
    if (g->x2 <= g->x1 || g->y2 <= g->y1)
        return false;
    QTransform delta;
    delta.translate(1.0 / 65536, 1.0 / 65536);
    bool invertible = false;
    const QTransform inv = (delta * forward).inverted(&invertible);
    if (!invertible || !inv.isAffine() || inv.m12() != 0 || inv.m21() != 0)
        return false;
    g->m11 = inv.m11();
    g->m22 = inv.m22();
    g->m12 = inv.m12();
    g->m21 = inv.m21();
    g->dx = inv.dx();
    g->dy = inv.dy();
    const double f1 = g->m11 * g->m11 + g->m21 * g->m21;
    const double f2 = g->m12 * g->m12 + g->m22 * g->m22;
    g->fastMatrix = f1 < 1e4 && f2 < 1e4 && f1 > (1.0 / 65536) && f2 > (1.0 / 65536) && std::abs(g->dx) < 1e4
        && std::abs(g->dy) < 1e4;
    if (!filledPixels(r, w, h, &g->left, &g->right, &g->top, &g->bottom)) {
        if (!lenient)
            return false;
        // The rasteriser's rule for an aliased rectangle.
        auto bounded = [](double e, int n) { return std::clamp(e, 0.0, double(n)); };
        g->left = int(std::floor(bounded(r.left(), w) + 0.5));
        g->right = int(std::floor(bounded(r.right(), w) - 0.5));
        g->top = int(std::floor(bounded(r.top(), h) + 0.5));
        g->bottom = int(std::floor(bounded(r.bottom(), h) - 0.5));
        if (g->left > g->right || g->top > g->bottom)
            return false;
    }
    g->spans.clear();
    for (int x0 = g->left; x0 <= g->right; x0 += spanLength)
        g->spans.push_back({x0, std::min(spanLength, g->right + 1 - x0), {}, {}});
    return true;
}

// A rendered grey picture.
struct GreySource {
    const uchar* bits;
    qsizetype stride;
    const uchar* row(int r) const { return bits + r * stride; }
    uchar level(const uchar* row, int column) const { return row[column]; }
};

// Words not rendered yet, with the table of the render.
struct WordSource {
    const quint16* words;
    int width;
    const uchar* table;
    const quint16* row(int r) const { return words + qint64(r) * width; }
    uchar level(const quint16* row, int column) const { return table[row[column]]; }
};

// The drawing for either kind of source: Source::row(r) gives row r, Source::level(row, column) a pixel's grey level.
template <class Source>
bool drawSampled(QImage* target, const QSize& pictureSize, const Source& picture, const QRectF& view, const QImage& marks,
                 const QRgb* colours)
{
    // The colour of each level: the grey of Qt's conversion, or the map's.
    QRgb lut[256];
    for (uint k = 0; k < 256; ++k)
        lut[k] = colours ? colours[k] : 0xFF000000u | (k * 0x010101u);
    const int w = target->width(), h = target->height();
    if (target->format() != QImage::Format_RGB32 || target->devicePixelRatio() != 1.0 || w <= 0 || h <= 0
        || pictureSize.isEmpty())
        return false;
    // Qt draws the marks over the picture with the same view rectangle, so through the same cut, transform,
    // spans and stepping: each screen pixel samples the same column and row of both.
    if (!marks.isNull() && !usableMarks(marks, pictureSize))
        return false;
    const QRgb markColour = marks.isNull() ? 0 : marks.color(1);

    Sampling g;
    if (!sampling(w, h, pictureSize, view, &g))
        return false;
    const int x1 = g.x1, x2 = g.x2;
    const double m11 = g.m11, dx = g.dx;
    const int left = g.left, right = g.right, top = g.top, bottom = g.bottom;
    std::vector<Span>& spans = g.spans;
    const bool fastMatrix = g.fastMatrix;

    // The columns of a span do not depend on the row (the transform has no shear).
    for (Span& s : spans) {
        const double cx = s.x0 + 0.5;
        const double fixedStart = (m11 * cx + dx) * fixedScale;
        const double fixedEnd = fixedStart + std::trunc(m11 * fixedScale) * double(s.length);
        if (fastMatrix && std::min(fixedStart, fixedEnd) >= double(std::numeric_limits<int>::min())
            && std::max(fixedStart, fixedEnd) <= double(std::numeric_limits<int>::max())) {
            s.fixedColumns.resize(size_t(s.length));
            const qint64 fdx = qint64(int(m11 * fixedScale));
            qint64 fx = int((m11 * cx + dx) * fixedScale);
            for (int i = 0; i < s.length; ++i, fx += fdx)
                s.fixedColumns[size_t(i)] = qBound(x1, int(fx >> 16), x2 - 1);
        }
        s.floatColumns.resize(size_t(s.length));
        double fx = m11 * cx + dx;
        for (int i = 0; i < s.length; ++i, fx += m11)
            s.floatColumns[size_t(i)] = qBound(x1, flooredToInt(fx), x2 - 1);
        if (planted.load(std::memory_order_relaxed) == PlantedDifference::Sample)
            for (std::vector<int>* columns : {&s.fixedColumns, &s.floatColumns})
                if (!columns->empty())
                    (*columns)[0] = (*columns)[0] < x2 - 1 ? (*columns)[0] + 1 : std::max(x1, (*columns)[0] - 1);
    }
    uchar* const bits = target->bits(); // detached once, here, not in every thread
    const qsizetype stride = target->bytesPerLine();
    const auto rows = [&](int, qint64 begin, qint64 end) {
        // A row sampled like the one above it (zoomed in: the same picture row, the same stepping) is a copy.
        std::vector<int> sampledRows(spans.size()), above;
        const QRgb* lineAbove = nullptr;
        for (int row = top + int(begin); row < top + int(end); ++row) {
            // The sign tells the stepping.
            for (size_t k = 0; k < spans.size(); ++k)
                sampledRows[k] = g.sampledRow(row, k);
            auto* line = reinterpret_cast<QRgb*>(bits + row * stride);
            if (lineAbove && sampledRows == above) {
                std::memcpy(line + left, lineAbove + left, size_t(right + 1 - left) * sizeof(QRgb));
            } else {
                for (size_t k = 0; k < spans.size(); ++k) {
                    const Span& s = spans[k];
                    const bool fixed = sampledRows[k] >= 0;
                    const int sourceRow = fixed ? sampledRows[k] : -1 - sampledRows[k];
                    const auto* source = picture.row(sourceRow);
                    const int* c = (fixed ? s.fixedColumns : s.floatColumns).data();
                    QRgb* out = line + s.x0;
                    // The columns of a span rise from its first pixel to its last.
                    const uchar* marked = marks.isNull() ? nullptr : marks.constScanLine(sourceRow);
                    if (marked && anySet(marked, c[0], c[s.length - 1])) {
                        for (int i = 0; i < s.length; ++i) {
                            const int col = c[i];
                            const QRgb grey = lut[picture.level(source, col)];
                            out[i] = (marked[col >> 3] >> (col & 7)) & 1 ? markColour : grey;
                        }
                    } else {
                        for (int i = 0; i < s.length; ++i)
                            out[i] = lut[picture.level(source, c[i])];
                    }
                }
                above = sampledRows;
            }
            lineAbove = line;
        }
    };
    // Each area pixel reads one picture pixel: split over the cores for a big area.
    const qint64 pixels = qint64(right + 1 - left) * (bottom + 1 - top);
    WorkerPool::run(bottom + 1 - top, 16, rows, 2 * pixels);
    return true;
}

} // namespace

bool drawSampledLikeQt(QImage* target, const QImage& picture, const QRectF& view, const QImage& marks,
                       const QRgb* colours)
{
    if (picture.format() != QImage::Format_Grayscale8 || picture.isNull())
        return false;
    return drawSampled(target, picture.size(), GreySource{picture.constBits(), picture.bytesPerLine()}, view, marks,
                       colours);
}

bool drawSampledLikeQt(QImage* target, const QSize& size, const quint16* words, const uchar* table, const QRectF& view,
                       const QImage& marks, const QRgb* colours)
{
    if (!words || !table)
        return false;
    return drawSampled(target, size, WordSource{words, size.width(), table}, view, marks, colours);
}

DeviceTarget deviceTargetOf(const QPainter& p, const QSizeF& area, QRect* device)
{
    const QTransform t = p.deviceTransform();
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    if (t.type() > QTransform::TxScale)
        return DeviceTarget::Other;
    if (t.m11() == ratio && t.m22() == ratio)
        return DeviceTarget::Screen;
    if (!(t.m11() > 0) || !(t.m22() > 0))
        return DeviceTarget::Other;
    const QRectF r = t.mapRect(QRectF(QPointF(0, 0), area));
    // Whole device pixels, to the rounding of the transform's own arithmetic.
    const double edges[4] = {r.left(), r.top(), r.right(), r.bottom()};
    for (double e : edges)
        if (!(std::abs(e - std::round(e)) <= 1e-9 * std::max(1.0, std::abs(e))) || std::abs(e) > 1 << 24)
            return DeviceTarget::Other;
    const QRect whole(QPoint(int(std::round(r.left())), int(std::round(r.top()))),
                      QSize(int(std::round(r.right()) - std::round(r.left())),
                            int(std::round(r.bottom()) - std::round(r.top()))));
    if (whole.isEmpty())
        return DeviceTarget::Other;
    *device = whole;
    return DeviceTarget::DevicePixels;
}

void drawOnDevicePixels(QPainter* p, const QRect& device, const QImage& image)
{
    // The world transform whose product with the painter's view and pixel ratio moves by device's corner alone.
    const QTransform t = p->deviceTransform();
    bool invertible = false;
    const QTransform toLogical = t.inverted(&invertible);
    if (!invertible)
        return;
    p->save();
    p->setWorldTransform(QTransform::fromTranslate(device.x(), device.y()) * toLogical * p->worldTransform());
    p->drawImage(QPointF(0, 0), image);
    p->restore();
}

bool drawSampledThrough(QPainter* p, const QSizeF& area, const QImage& picture, const QRectF& view, const QImage& marks,
                        const QRgb* colours)
{
    QRect device;
    if (picture.isNull() || !isFiniteRect(view) || deviceTargetOf(*p, area, &device) != DeviceTarget::DevicePixels)
        return false;
    QImage drawn(device.size(), QImage::Format_RGB32);
    drawn.fill(Qt::white);
    if (!drawSampledLikeQt(&drawn, picture, view, marks, colours)) {
        QPainter q(&drawn);
        const QRectF target(QPointF(0, 0), QSizeF(device.size()));
        if (colours && picture.format() == QImage::Format_Grayscale8) {
            QImage indexed(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(),
                           QImage::Format_Indexed8);
            indexed.setColorTable(QList<QRgb>(colours, colours + 256));
            q.drawImage(target, indexed, view, Qt::AutoColor);
        } else {
            q.drawImage(target, picture, view, Qt::AutoColor);
        }
        if (!marks.isNull())
            q.drawImage(target, marks, view, Qt::AutoColor);
    }
    drawOnDevicePixels(p, device, drawn);
    return true;
}

// Unscaled, the raster engine copies: it fills the screen pixels of the target rectangle with its corners
// rounded to whole pixels (columns qRound(left) to qRound(right) - 1, rows likewise), and each shows the
// picture pixel at the screen pixel's own position displaced by the offset from the target to the source
// rectangle, rounded as -qRound(-offset); screen pixels displaced beyond the picture stay as they
// are. (Qt 6's qRound rounds halves away from zero, so the offset's halves round up where it is positive and
// down where it is negative.) A mark's transparent colour 0 leaves the screen pixel alone, its opaque colour 1
// replaces it.
bool drawMarksUnscaledLikeQt(QImage* target, const QImage& marks, const QRectF& view)
{
    const int w = target->width(), h = target->height();
    if (target->format() != QImage::Format_RGB32 || target->devicePixelRatio() != 1.0 || w <= 0 || h <= 0
        || marks.isNull() || !usableMarks(marks, marks.size()))
        return false;
    QRectF r, sr;
    if (!cutToPicture(view, QSizeF(w, h), marks.size(), &r, &sr))
        return false;
    // Scaled views and a single picture pixel in view (a fill) take other ways.
    if (r.width() != sr.width() || r.height() != sr.height())
        return false;
    if (qFloor(sr.left()) == qCeil(sr.right()) - 1 && qFloor(sr.top()) == qCeil(sr.bottom()) - 1)
        return false;
    if (!(std::abs(r.left()) < 1e9 && std::abs(r.right()) < 1e9 && std::abs(r.top()) < 1e9
          && std::abs(r.bottom()) < 1e9 && std::abs(sr.x()) < 1e9 && std::abs(sr.y()) < 1e9))
        return false;
    const int shift = planted.load(std::memory_order_relaxed) == PlantedDifference::UnscaledMark ? 1 : 0;
    const int xOff = -qRound(-(sr.x() - r.x())) + shift, yOff = -qRound(-(sr.y() - r.y()));
    const int left = std::max(qRound(r.left()), 0), right = std::min(qRound(r.right()), w);
    const int top = std::max(qRound(r.top()), 0), bottom = std::min(qRound(r.bottom()), h);
    // Screen columns whose picture column lies inside the picture.
    const int first = std::max(left, -xOff), last = std::min(right, marks.width() - xOff) - 1;
    if (first > last || top >= bottom)
        return true;
    const QRgb colour = marks.color(1);
    uchar* const bits = target->bits();
    const qsizetype stride = target->bytesPerLine();
    for (int y = top; y < bottom; ++y) {
        const int row = y + yOff;
        if (row < 0 || row >= marks.height())
            continue;
        const uchar* marked = marks.constScanLine(row);
        const int c0 = first + xOff, c1 = last + xOff;
        if (!anySet(marked, c0, c1))
            continue;
        auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
        // Byte by byte, skipping the empty ones.
        for (int c = c0; c <= c1;) {
            if ((c & 7) == 0 && c + 7 <= c1 && marked[c >> 3] == 0) {
                c += 8;
                continue;
            }
            if ((marked[c >> 3] >> (c & 7)) & 1)
                line[c - xOff] = colour;
            ++c;
        }
    }
    return true;
}

std::vector<int> pictureRowsDrawn(const QSize& area, const QSize& picture, const QRectF& view)
{
    std::vector<int> rows;
    if (picture.isEmpty() || area.isEmpty())
        return rows;
    const bool finite = isFiniteRect(view);
    Sampling g;
    if (finite && sampling(area.width(), area.height(), picture, view, &g)) {
        std::vector<uchar> read(size_t(picture.height()), 0);
        for (int row = g.top; row <= g.bottom; ++row)
            for (size_t k = 0; k < g.spans.size(); ++k) {
                const int s = g.sampledRow(row, k);
                read[size_t(s >= 0 ? s : -1 - s)] = 1;
            }
        for (int r = 0; r < picture.height(); ++r)
            if (read[size_t(r)])
                rows.push_back(r);
        return rows;
    }
    return pictureRowsReached(picture, view);
}

std::vector<int> pictureRowsReached(const QSize& picture, const QRectF& view)
{
    std::vector<int> rows;
    if (picture.isEmpty())
        return rows;
    int first = 0, last = picture.height() - 1;
    if (isFiniteRect(view)) {
        const QRectF n = view.normalized();
        const double top = std::max(0.0, std::floor(n.top()) - 1);
        const double bottom = std::min(double(picture.height() - 1), std::ceil(n.top() + n.height()) + 1);
        if (!(top <= bottom))
            return rows;
        first = int(top);
        last = int(bottom);
    }
    for (int r = first; r <= last; ++r)
        rows.push_back(r);
    return rows;
}

bool pixelDrawnAt(const QSize& area, const QSize& picture, const QRectF& view, QPoint at, QPoint* pixel)
{
    const int w = area.width(), h = area.height();
    if (picture.isEmpty() || w <= 0 || h <= 0 || at.x() < 0 || at.y() < 0 || at.x() >= w || at.y() >= h)
        return false;
    QRectF r, sr;
    if (!cutToPicture(view, QSizeF(w, h), picture, &r, &sr))
        return false;
    auto inside = [&](QPoint p) {
        if (p.x() < 0 || p.y() < 0 || p.x() >= picture.width() || p.y() >= picture.height())
            return false;
        *pixel = p;
        return true;
    };
    const bool bounded = std::abs(r.left()) < 1e9 && std::abs(r.right()) < 1e9 && std::abs(r.top()) < 1e9
        && std::abs(r.bottom()) < 1e9 && std::abs(sr.x()) < 1e9 && std::abs(sr.y()) < 1e9;
    // One picture pixel in view: Qt fills the target rectangle, its corners rounded to whole pixels, with it.
    if (qFloor(sr.left()) == qCeil(sr.right()) - 1 && qFloor(sr.top()) == qCeil(sr.bottom()) - 1) {
        if (!bounded || at.x() < qRound(r.left()) || at.x() >= qRound(r.right()) || at.y() < qRound(r.top())
            || at.y() >= qRound(r.bottom()))
            return false;
        return inside(QPoint(qFloor(sr.left()), qFloor(sr.top())));
    }
    // Unscaled: Qt's copy, as drawMarksUnscaledLikeQt sets the marks over it.
    if (r.width() == sr.width() && r.height() == sr.height()) {
        if (!bounded || at.x() < qRound(r.left()) || at.x() >= qRound(r.right()) || at.y() < qRound(r.top())
            || at.y() >= qRound(r.bottom()))
            return false;
        return inside(QPoint(at.x() - qRound(-(sr.x() - r.x())), at.y() - qRound(-(sr.y() - r.y()))));
    }
    Sampling g;
    if (!sampling(w, h, picture, view, &g, true))
        return false;
    if (at.x() < g.left || at.x() > g.right || at.y() < g.top || at.y() > g.bottom)
        return false;
    const size_t k = size_t((at.x() - g.left) / spanLength);
    const int row = g.sampledRow(at.y(), k);
    const bool fixed = row >= 0;
    return inside(QPoint(g.sampledColumn(k, at.x() - g.spans[k].x0, fixed), fixed ? row : -1 - row));
}

namespace {

// A grey picture whose neighbouring pixels all differ, so that a sample one column or row off shows.
QImage checkPicture(QSize size)
{
    QImage picture(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            row[x] = uchar((x * 37 + y * 101) % 253 + 1);
    }
    return picture;
}

// Marks of the picture's size (colour 0 transparent, colour 1 opaque), their neighbours mostly unmarked, one row
// marked over a long run.
QImage checkMarks(QSize size)
{
    QImage marks(size, QImage::Format_MonoLSB);
    marks.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 0, 0)});
    marks.fill(0);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if ((x * 3 + y * 7) % 5 == 0 || (y == 9 && x % 7 != 3))
                marks.setPixel(x, y, 1);
    return marks;
}

// White, then Qt's drawing of view of the picture over the whole area, then of the marks (when not null).
QImage drawnByQt(QSize area, const QImage& picture, const QRectF& view, const QImage& marks)
{
    QImage out(area, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(area)), picture, view, Qt::AutoColor);
    if (!marks.isNull())
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(area)), marks, view, Qt::AutoColor);
    return out;
}

// Every view of the check drawn here and by Qt; false at the first view whose pixels differ. A view this drawing
// leaves to Qt is Qt's anyway.
bool drawsLikeQt()
{
    const QSize area(53, 37);
    const QImage picture = checkPicture(QSize(61, 47));
    const QImage marks = checkMarks(picture.size());
    // The same picture as words not rendered yet, with the table that gives its grey levels.
    std::vector<quint16> words(size_t(picture.width()) * size_t(picture.height()));
    std::vector<uchar> table(65536);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const quint16 word = quint16(y * picture.width() + x);
            words[size_t(word)] = word;
            table[word] = picture.constScanLine(y)[x];
        }
    enum Form { Grey, Words, GreyAndMarks };
    const struct {
        QRectF view;
        Form form;
    } scaled[] = {
        {QRectF(0, 0, 61, 47), GreyAndMarks},                      // the whole picture, a little scaled down
        {QRectF(-20.25, -10.5, 176.7, 123.3), Words},              // scaled down, beyond every edge
        {QRectF(40.7, 30.3, 33.3, 21.9), GreyAndMarks},            // beyond the right and bottom edges, at a fraction
        {QRectF(10.37, 7.81, 53 / 4.3, 37 / 4.3), GreyAndMarks},   // scaled up at fractional offsets
        {QRectF(30.6, 5.2, 53 / 20.0, 37 / 3.0), Words},           // across and down alike not
        {QRectF(13 - 53 / 40.0, 20.5, 53 / 20.0, 37 / 20.0), Grey}, // on a pixel border
        {QRectF(20.3, 11.9, 53 / 255.0, 37 / 255.0), Grey},        // the last zoom of the fixed-point stepping
        {QRectF(20.3, 11.9, 53 / 257.0, 37 / 257.0), Words},       // the first of the floating-point one
        {QRectF(40.9, 20.95, 53 / 300.0, 37 / 300.0), GreyAndMarks}, // over a corner of four pixels
        {QRectF(17 - 53 / 2000.0, 33.1, 53 / 1000.0, 37 / 1000.0), Grey},
        {QRectF(5.5, 40.2, 53 / 3.0, 37 / 600.0), Words},          // floating point down only
        {QRectF(-3.5, 2.25, 53 / 0.4, 37 / 1.5), GreyAndMarks},    // scaled down across, up down
    };
    QImage own(area, QImage::Format_RGB32);
    for (const auto& v : scaled) {
        const QImage m = v.form == GreyAndMarks ? marks : QImage();
        own.fill(Qt::white);
        const bool drawn = v.form == Words
            ? drawSampledLikeQt(&own, picture.size(), words.data(), table.data(), v.view)
            : drawSampledLikeQt(&own, picture, v.view, m);
        if (drawn && own != drawnByQt(area, picture, v.view, m))
            return false;
    }
    // Spans begun afresh within a row (an area wider than the raster engine's buffer), and offsets of 10^4 and more,
    // which the engine steps in floating point at every zoom.
    const QImage wide = checkPicture(QSize(10050, 3));
    const struct {
        QSize area;
        const QImage* picture;
        QRectF view;
    } others[] = {
        {QSize(2100, 2), &picture, QRectF(0.7, 3.3, 40.3, 0.9)},
        // Long spans, along which the two ways of stepping part most, on either side of the zoom where they meet.
        {QSize(2047, 2), &picture, QRectF(10.1, 5.6, 2047 / 255.0, 2 / 255.0)},
        {QSize(2047, 2), &picture, QRectF(10.1, 5.6, 2047 / 257.0, 2 / 257.0)},
        {QSize(2047, 2), &picture, QRectF(3.3, 20.7, 2047 / 300.0, 2 / 300.0)},
        {QSize(2047, 2), &wide, QRectF(10003.3, 0.2, 2047 / 2.37, 1.3)},
        {QSize(2100, 2), &wide, QRectF(3.1, 0.4, 4011.7, 1.3)},
        {QSize(31, 3), &wide, QRectF(10003.3, 0.2, 31 / 2.5, 2.3)},
        {QSize(31, 3), &wide, QRectF(10017.8, 1.1, 31 * 3.7, 1.7)},
        {QSize(31, 3), &wide, QRectF(2.7, 0.3, 31 * 150.0, 2.1)}, // scaled down beyond the fixed-point stepping
    };
    for (const auto& v : others) {
        QImage target(v.area, QImage::Format_RGB32);
        target.fill(Qt::white);
        if (drawSampledLikeQt(&target, *v.picture, v.view) && target != drawnByQt(v.area, *v.picture, v.view, QImage()))
            return false;
    }
    // The marks over Qt's unscaled copy, at whole offsets and at halves, which Qt rounds away from zero.
    for (const QPointF at : {QPointF(4, 3), QPointF(5.5, 3.5), QPointF(-2.5, -1.5), QPointF(20.25, 13.75)}) {
        const QRectF view(at, QSizeF(area));
        QImage mine = drawnByQt(area, picture, view, QImage());
        if (drawMarksUnscaledLikeQt(&mine, marks, view) && mine != drawnByQt(area, picture, view, marks))
            return false;
    }
    return true;
}

enum class Check { NotYet, Holds, Differs };
Check checked = Check::NotYet;

} // namespace

bool samplingLikeQtHolds()
{
    if (checked == Check::NotYet) {
        checked = drawsLikeQt() ? Check::Holds : Check::Differs;
        if (checked == Check::Differs)
            qDebug() << "Qt" << qVersion()
                     << "draws pictures another way than this program expects; drawing through Qt";
    }
    return checked == Check::Holds;
}

void plantDifferenceForTesting(PlantedDifference difference)
{
    planted.store(difference, std::memory_order_relaxed);
}

void forgetSamplingCheckForTesting()
{
    checked = Check::NotYet;
}
