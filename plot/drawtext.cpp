/*
 * Sizes text by measuring it at a known point size and scaling by how that compares with the
 * target box, then draws it with the caller's painter. Single strings are fitted through
 * setFittedFont, while columns can ask fitPointSize about each string and share the smallest
 * answer. Rectangles taken by non-const reference are normalised in place, so the caller sees the
 * change.
 */
#include "drawtext.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const double measureSize = 10.0;

// A zero divisor counts as a ratio of 1, so a rectangle without width or height causes no division
// by zero.
double ratioOr1(double a, double b)
{
    return b == 0 ? 1.0 : a / b;
}

} // namespace

DrawText::DrawText(QObject* parent)
    : QObject(parent)
{
}

// Turns negative sizes into positive ones over the same region: x 10 with width -4 becomes x 6
// with width 4.
void DrawText::normalizeRect(QRectF& rect)
{
    const double x0 = std::min(rect.x(), rect.x() + rect.width());
    const double x1 = std::max(rect.x(), rect.x() + rect.width());
    const double y0 = std::min(rect.y(), rect.y() + rect.height());
    const double y1 = std::max(rect.y(), rect.y() + rect.height());
    rect = QRectF(x0, y0, x1 - x0, y1 - y0);
}

// Sets on the painter a copy of font sized so that text fits w × h; returns the
// 10-point measurement it was sized from.
QRectF DrawText::setFittedFont(QPainter* painter, const QFont& font, int flags, const QString& text, double w,
                               double h, double largestPointSize)
{
    QFont fitted(font);
    fitted.setPointSizeF(measureSize);
    painter->setFont(fitted);
    const QRectF measured = painter->boundingRect(QRectF(0, 0, 5000, 5000), flags, text);
    const double rx = measured.width() == 0 ? 1.0 : w / measured.width();
    const double ry = measured.height() == 0 ? 1.0 : h / measured.height();
    // The tighter direction decides: text measuring 40 × 16 in an 80 × 24 box gives ratios 2 and
    // 1.5, hence 15 points.
    double size = measureSize * std::min(rx, ry);
    // Zero or a negative limit means no limit; drawCheckItem passes -1.
    if (largestPointSize > 0)
        size = std::min(largestPointSize, size);
    // A font needs a positive size; an empty box draws nothing visible at any size.
    if (size > 0)
        fitted.setPointSizeF(size);
    painter->setFont(fitted);
    return measured;
}

// The rectangle's x and y give the point on which the text is centred, not a corner of it; only
// its width and height describe the box. With fit 1 the result is the size at 10 points, not the
// size drawn; otherwise it is an empty rectangle.
QRectF DrawText::drawRotatedText(QPainter* painter, double angle, QRectF& rect, const QFont& font, int flags, int fit,
                                 const QString& text, double largestPointSize, bool fill, const QColor& fillColor)
{
    QRectF result(0, 0, 0, 0);
    normalizeRect(rect);
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // The painter turns its axes by angle, so the centre is turned by the opposite angle to stay
    // at the same place. At 90 degrees, (100, 50) becomes about (50, -100) in the turned axes.
    const double a = (angle / 180) * (-3.141592653);
    const double cx = x * std::cos(a) - y * std::sin(a);
    const double cy = x * std::sin(a) + y * std::cos(a);
    const QRectF box(cx - 0.5 * w, cy - 0.5 * h, w, h);
    painter->rotate(angle);
    if (fit == 1)
        result = setFittedFont(painter, font, flags, text, w, h, largestPointSize);
    else
        painter->setFont(font);
    if (fill)
        painter->fillRect(box, fillColor);
    painter->drawText(box, flags, text);
    painter->setFont(font);
    // Undoes the turn, so that later drawing with this painter uses the caller's axes again.
    painter->rotate(-angle);
    return result;
}

QRectF DrawText::drawTextInRect(QPainter* painter, QRectF& rect, const QFont& font, int flags, int fit,
                                const QString& text, double largestPointSize)
{
    QRectF result(0, 0, 0, 0);
    normalizeRect(rect);
    if (fit == 1)
        result = setFittedFont(painter, font, flags, text, rect.width(), rect.height(), largestPointSize);
    else
        painter->setFont(font);
    painter->drawText(rect, flags, text);
    // Leaves the painter on the unfitted font given here, not on the one it held before the call.
    painter->setFont(font);
    return result;
}

// Divides 10 points by the larger of the two ratios of text to rectangle. Text of 60 × 15 for a 30
// × 15 rectangle gives ratios 2 and 1, hence 5 points. Nothing is drawn, and a measurement of zero
// in both directions yields 10.
double DrawText::fitPointSize(QPainter* painter, QRectF& rect, const QFont& font, int flags, const QString& text)
{
    normalizeRect(rect);
    QFont probe;
    probe.setPointSizeF(measureSize);
    const double p10 = probe.pointSizeF();
    painter->setFont(probe);
    const QRectF b = painter->boundingRect(QRectF(rect.x(), rect.y() + rect.height(), 1000, 1000), flags, text);
    painter->setFont(font);
    const double rx = ratioOr1(b.width(), rect.width());
    const double ry = ratioOr1(b.height(), rect.height());
    const double m = (rx == 0 && ry == 0) ? 1.0 : std::max(rx, ry);
    return p10 / m;
}

void DrawText::drawTextList(QPainter* painter, QRectF& rect, double dx, double dy, QFont& font, int flags, int fit,
                            const QStringList& texts, double largestPointSize)
{
    normalizeRect(rect);
    // Here fit 0 means one common size for the whole column, written into the caller's font. With
    // fit 1 drawTextInRect sizes each string on its own instead.
    if (fit == 0) {
        double m = 100000;
        for (const QString& s : texts) {
            QRectF r(rect);
            m = std::min(m, fitPointSize(painter, r, QFont(font), 129, s));
        }
        // Leaves a tenth spare and truncates to whole points: if the strings allow 12 and 8, all
        // are drawn at 7.
        const int size = int(0.9 * m);
        if (size > 0)
            font.setPointSize(size);
    }
    for (const QString& s : texts) {
        QRectF r(rect);
        drawTextInRect(painter, r, QFont(font), flags, fit, s, largestPointSize);
        // The caller's rectangle moves too and ends one step past the last string, ready for more
        // rows.
        rect.translate(dx, dy);
    }
}

void DrawText::drawLabelValueList(QPainter* painter, QRectF& rect, double dx, double dy, QFont& font,
                                  const QStringList& labels, const QStringList& values, double largestPointSize)
{
    normalizeRect(rect);
    double m = 100000;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QRectF r(rect);
        // Label and value are measured as one string, since they share a row from opposite ends
        // and would otherwise run into each other. QList::value gives an empty string where values
        // is shorter than labels.
        m = std::min(m, fitPointSize(painter, r, QFont(font), 129, labels.at(i) + values.value(i)));
    }
    const int size = int(0.9 * m);
    if (size > 0)
        font.setPointSize(size);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QRectF r(rect);
        drawTextInRect(painter, r, QFont(font), 129, 0, labels.at(i), largestPointSize);
        r = rect;
        // As Qt alignment flags, 129 is left and 130 is right, both vertically centred.
        drawTextInRect(painter, r, QFont(font), 130, 0, values.value(i), largestPointSize);
        rect.translate(dx, dy);
    }
}

QRectF DrawText::textBoundingRect(QPainter* painter, QRectF& rect, QFont& font, int flags, int fit, const QString& text)
{
    normalizeRect(rect);
    const double p0 = font.pointSizeF();
    const QRectF b = painter->boundingRect(QRectF(rect.x(), rect.y() + rect.height(), 1000, 1000), flags, text);
    if (fit == 1) {
        const double rx = ratioOr1(b.width(), rect.width());
        const double ry = ratioOr1(b.height(), rect.height());
        const double m = (rx == 0 && ry == 0) ? 1.0 : std::max(rx, ry);
        // Truncated to whole points: 12 points with a ratio of 1.5 gives 8, and 11 with a ratio of
        // 2 gives 5.
        const int size = int(p0 / m);
        if (size > 0)
            font.setPointSize(size);
    }
    painter->setFont(font);
    const QRectF result = painter->boundingRect(rect, flags, text);
    // A font sized in pixels reports -1 points, so there is no point size to put back.
    if (p0 > 0)
        font.setPointSizeF(p0);
    painter->setFont(font);
    return result;
}

// The width covers box and caption together. With x 100, width 200, bottom 50 and size 20, the box
// spans 100 to 120 across and 30 to 50 down, and the caption gets 176 × 18 from (124, 31).
void DrawText::drawCheckItem(QPainter* painter, bool on, const QString& caption, int x, int width, int bottom, int size)
{
    const QRect box(x, bottom - size, size, size);
    painter->fillRect(box, on ? boxOnColor : boxOffColor);
    painter->setPen(boxPenColor);
    painter->drawRects(&box, 1);
    painter->setPen(labelColor);
    QRectF captionBox(x + 1.2 * size, bottom - 0.95 * size, width - 1.2 * size, 0.9 * size);
    drawTextInRect(painter, captionBox, QFont(), 129, 1, caption, -1.0);
}

// Takes the same x, bottom and size as drawCheckItem and tests the box only, not the caption. The
// edges do not count: for x 100 and size 20, 101 to 119 hit.
bool DrawText::hitCheckBox(QMouseEvent* event, int x, int bottom, int size)
{
    const int ex = qRound(event->position().x());
    const int ey = qRound(event->position().y());
    return x < ex && ex < x + size && bottom - size < ey && ey < bottom;
}

// Only tests; a caller that goes on to draw its label records it with addDrawn. Rectangles that
// merely share an edge do not intersect in Qt.
bool DrawText::overlapsDrawn(QRectF& rect)
{
    normalizeRect(rect);
    for (const QRectF& r : drawnRects)
        if (r.intersects(rect))
            return true;
    return false;
}

void DrawText::addDrawn(const QRectF& rect)
{
    drawnRects.append(rect);
}
