#include "lineplot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QPixmap>
#include <QPolygonF>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {

// Room for the tick labels and the title, in widget pixels.
const int leftRoom = 46;
const int rightRoom = 10;
const int topRoom = 16;
const int bottomRoom = 18;
const int minTickPixels = 40;
const int minValueTickPixels = 24;
const double labelPoints = 7.5;

const QColor axisColor(90, 90, 90);
const QColor gridColor(228, 228, 228);
const QColor curveColor(20, 60, 200);
const QColor markerLineColor(255, 150, 0);
const QColor markedColor(230, 0, 0);
const QColor fitColor(220, 0, 0);
const QColor rangeColor(255, 243, 190);
// Each line of the note under the tick labels.
const int noteRoom = 14;
// The least height of a plot, and of the plot area of a plot with a note.
const int plainMinimumHeight = 90;
const int notedPlotHeight = 40;
// A right press that moves less than this (widget pixels) is a click.
const int clickPixels = 3;

// Ticks over lo..hi whose spacing is at least minPixels on an axis of the given length.
QVector<double> ticks(double lo, double hi, double pixels, int minPixels)
{
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi) || pixels <= 0)
        return {};
    ChCoord axis;
    axis.setArea(0, 0, pixels, 1);
    axis.setDataRangeX(lo, hi);
    double step = 0, first = 0, last = 0;
    axis.tickRange(lo, hi, &step, &first, &last);
    step = axis.tickStepX(step, minPixels);
    QVector<double> out;
    if (!(step > 0) || !std::isfinite(step))
        return out;
    for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9 && out.size() < 100; t += step)
        out << (std::fabs(t) < step * 1e-9 ? 0.0 : t);
    return out;
}

} // namespace

LinePlot::LinePlot(QWidget* parent)
    : DispA(parent)
{
    connect(this, &DispA::drawImage1, this, &LinePlot::draw);
    connect(this, &DispA::mousePressed0, this, &LinePlot::rangePressed);
    connect(this, &DispA::mouseMoved0, this, &LinePlot::rangeMoved);
    connect(this, &DispA::mouseReleased0, this, &LinePlot::rangeReleased);
    setMinimumSize(160, plainMinimumHeight);
}

void LinePlot::setSeries(const QVector<double>& v, double first, double step)
{
    samples = v;
    firstX = first;
    stepX = step;
    update();
}

void LinePlot::setCurve(const QVector<double>& v, double lo, double hi, double at, double first)
{
    samples = v;
    marks.clear();
    firstX = first;
    stepX = 1.0;
    rangeLo = lo;
    rangeHi = hi;
    markerX = at;
    update();
}

void LinePlot::setMarked(const QVector<unsigned char>& m)
{
    marks = m;
    update();
}

void LinePlot::setFitRange(double lo, double hi)
{
    rangeFrom = std::min(lo, hi);
    rangeTo = std::max(lo, hi);
    update();
}

void LinePlot::clearFitRange()
{
    rangeFrom = rangeTo = std::numeric_limits<double>::quiet_NaN();
    update();
}

void LinePlot::setFitCurve(const QVector<QPointF>& points)
{
    fitted = points;
    update();
}

void LinePlot::setNote(const QString& text)
{
    if (text == footnote)
        return;
    footnote = text;
    keepRoomForNote();
    update();
}

void LinePlot::keepRoomForNote()
{
    // A layout then gives a noted plot more height instead of squeezing its plot area.
    setMinimumHeight(footnote.isEmpty() ? plainMinimumHeight
                                        : qMax(plainMinimumHeight, topRoom + bottomSpace() + notedPlotHeight));
}

void LinePlot::resizeEvent(QResizeEvent* e)
{
    // The lines the note was last broken into, if that was for the width before.
    const qsizetype before = brokenNote == footnote && brokenWidth == e->oldSize().width() ? brokenLines.size() : -1;
    DispA::resizeEvent(e);
    // Another width may break the note into another number of lines, which needs another height.
    if (!footnote.isEmpty() && noteLines().size() != before)
        keepRoomForNote();
}

void LinePlot::rangePressed()
{
    if (mouseC.pressButton != Qt::RightButton || samples.isEmpty())
        return;
    placePlotArea();
    choosing = true;
    choiceFrom = choiceTo = chCoord.pixelToDataClampedX(mouseC.pressX);
    update();
}

void LinePlot::rangeMoved()
{
    if (!choosing)
        return;
    placePlotArea();
    choiceTo = chCoord.pixelToDataClampedX(mouseC.x);
    update();
}

void LinePlot::rangeReleased()
{
    if (!choosing || mouseC.releaseButton != Qt::RightButton)
        return;
    choosing = false;
    placePlotArea();
    choiceTo = chCoord.pixelToDataClampedX(mouseC.releaseX);
    if (std::abs(mouseC.releaseX - mouseC.pressX) < clickPixels)
        clearFitRange();
    else
        setFitRange(choiceFrom, choiceTo);
    emit fitRangeChanged();
}

void LinePlot::clearSeries()
{
    samples.clear();
    marks.clear();
    markerX = std::numeric_limits<double>::quiet_NaN();
    update();
}

void LinePlot::setValueRange(double lo, double hi)
{
    rangeLo = lo;
    rangeHi = hi;
    update();
}

void LinePlot::setMarker(double x)
{
    markerX = x;
    update();
}

void LinePlot::setTitle(const QString& text)
{
    heading = text;
    update();
}

void LinePlot::setXLabel(const QString& text)
{
    positionName = text;
    update();
}

void LinePlot::enterEvent(QEnterEvent* e)
{
    mouseOver = true;
    DispA::enterEvent(e);
}

void LinePlot::leaveEvent(QEvent* e)
{
    mouseOver = false;
    DispA::leaveEvent(e);
}

int LinePlot::bottomSpace() const
{
    return footnote.isEmpty() ? bottomRoom : bottomRoom + noteRoom * int(noteLines().size());
}

QStringList LinePlot::noteLines() const
{
    if (footnote.isEmpty())
        return {};
    // Asked for at every repaint and mouse move: broken again only for another note or width.
    if (brokenNote == footnote && brokenWidth == width())
        return brokenLines;
    QFont font;
    font.setPointSizeF(labelPoints);
    const QFontMetricsF metrics(font, this);
    const double room = width() - 8;
    auto fits = [&](const QString& s) { return metrics.horizontalAdvance(s) <= room; };
    // Pieces put side by side as long as they fit; a piece that does not fit alone starts a line of its own.
    auto fill = [&](const QStringList& pieces, const QString& joint, QStringList* out) {
        QString line;
        for (const QString& piece : pieces) {
            if (!line.isEmpty() && fits(line + joint + piece)) {
                line += joint + piece;
                continue;
            }
            if (!line.isEmpty())
                out->append(line);
            line = piece;
        }
        if (!line.isEmpty())
            out->append(line);
    };
    static const QRegularExpression betweenItems("(?<=[,;]) ");
    QStringList lines;
    for (const QString& given : footnote.split(u'\n')) {
        if (fits(given)) {
            lines << given;
            continue;
        }
        QStringList items;
        fill(given.split(betweenItems), " ", &items);
        for (const QString& item : items) {
            if (fits(item)) {
                lines << item;
                continue;
            }
            // A value and its error stay together.
            QString glued = item;
            glued.replace(QStringLiteral(" \u00b1 "), QStringLiteral("\u00a0\u00b1\u00a0"));
            QStringList words;
            fill(glued.split(u' '), " ", &words);
            for (QString& w : words)
                lines << w.replace(QChar(0x00a0), u' ');
        }
    }
    brokenNote = footnote;
    brokenWidth = width();
    brokenLines = lines;
    return lines;
}

void LinePlot::placePlotArea()
{
    const double x1 = samples.size() > 1 ? firstX + (samples.size() - 1) * stepX : firstX + 0.5;
    const double xa = samples.size() > 1 ? firstX : firstX - 0.5;
    chCoord.setPlotArea(leftRoom, height() - bottomSpace(), width() - rightRoom, topRoom);
    double lo = rangeLo, hi = rangeHi;
    if (!(hi > lo)) {
        lo -= 0.5;
        hi = lo + 1.0;
    }
    chCoord.setDataRange(std::min(xa, x1), lo, std::max(xa, x1), hi);
}

void LinePlot::setPositionScale(std::function<double(double)> valueAt, std::function<double(double)> positionOf)
{
    if (!scaleValueAt && !valueAt)
        return;
    scaleValueAt = valueAt && positionOf ? std::move(valueAt) : nullptr;
    scalePositionOf = scaleValueAt ? std::move(positionOf) : nullptr;
    ++scaleGeneration;
    update();
}

QVector<QPointF> LinePlot::positionTicks()
{
    QVector<QPointF> out;
    if (samples.isEmpty())
        return out;
    placePlotArea();
    const double lo = chCoord.dataX0, hi = chCoord.dataX1;
    const double pixels = chCoord.plotX1 - chCoord.plotX0;
    if (!scaleValueAt) {
        for (double t : ticks(lo, hi, pixels, minTickPixels))
            out << QPointF(t, t);
        return out;
    }
    const double a = scaleValueAt(lo), b = scaleValueAt(hi);
    // A non-linear axis crowds the round values where it is steep: the step is widened until no two labels are
    // nearer than three quarters of the spacing asked for, anywhere along the axis.
    for (double spacing = minTickPixels; spacing < 100 * pixels; spacing *= 1.5) {
        out.clear();
        for (double v : ticks(std::min(a, b), std::max(a, b), pixels, int(std::ceil(spacing)))) {
            const double x = scalePositionOf(v);
            if (std::isfinite(x) && x >= lo - (hi - lo) * 1e-9 && x <= hi + (hi - lo) * 1e-9)
                out << QPointF(x, v);
        }
        std::sort(out.begin(), out.end(), [](const QPointF& l, const QPointF& r) { return l.x() < r.x(); });
        bool crowded = false;
        for (qsizetype k = 1; k < out.size() && !crowded; ++k)
            crowded = chCoord.dataToPixelX(out[k].x()) - chCoord.dataToPixelX(out[k - 1].x()) < minTickPixels * 0.75;
        if (!crowded)
            break;
    }
    return out;
}

double LinePlot::positionAt(int px)
{
    if (samples.isEmpty())
        return std::numeric_limits<double>::quiet_NaN();
    placePlotArea();
    const double x = chCoord.pixelToDataClampedX(px);
    const double i = std::round((x - firstX) / stepX);
    return firstX + std::clamp(i, 0.0, double(samples.size() - 1)) * stepX;
}

void LinePlot::draw(QPainter* p)
{
    placePlotArea();
    // The grid and the tick labels change only with the size and the ranges; drawing their text
    // is most of a repaint, so they are kept as a picture between the repaints of a moving cut.
    const QList<double> key{double(width()), double(height()), devicePixelRatioF(), double(samples.isEmpty()),
                            chCoord.dataX0,  chCoord.dataX1,   chCoord.dataY0,      chCoord.dataY1,
                            double(bottomSpace()), double(scaleGeneration)};
    if (axes.isNull() || key != axesKey) {
        axes = QPixmap(size() * devicePixelRatioF());
        axes.setDevicePixelRatio(devicePixelRatioF());
        axes.fill(Qt::white);
        QPainter ap(&axes);
        drawAxes(&ap);
        axesKey = key;
    }
    p->drawPixmap(0, 0, axes);
    drawRange(p);
    drawTitle(p);
    drawCurve(p);
    drawNote(p);
}

void LinePlot::drawRange(QPainter* p)
{
    if (samples.isEmpty() || (!choosing && !hasFitRange()))
        return;
    const double a = choosing ? choiceFrom : rangeFrom, b = choosing ? choiceTo : rangeTo;
    const double x0 = chCoord.dataToPixelX(std::min(a, b)), x1 = chCoord.dataToPixelX(std::max(a, b));
    const double top = chCoord.plotY1, bottom = chCoord.plotY0;
    p->fillRect(QRectF(x0, top + 1, std::max(1.0, x1 - x0), bottom - top - 1), rangeColor);
}

void LinePlot::drawNote(QPainter* p)
{
    if (footnote.isEmpty())
        return;
    QFont font;
    font.setPointSizeF(labelPoints);
    p->setPen(axisColor);
    const QStringList lines = noteLines();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QRectF box(4, height() - noteRoom * (lines.size() - i), width() - 8, noteRoom);
        drawText.drawTextInRect(p, box, font, Qt::AlignLeft | Qt::AlignVCenter, 0, lines[i], -1);
    }
}

void LinePlot::drawAxes(QPainter* p)
{
    const double left = chCoord.plotX0, right = chCoord.plotX1;
    const double bottom = chCoord.plotY0, top = chCoord.plotY1;
    p->setPen(axisColor);
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRectF(left, top, right - left, bottom - top));
    // Without samples there is nothing the axes could describe.
    if (samples.isEmpty())
        return;
    QFont font;
    font.setPointSizeF(labelPoints);
    for (double t : ticks(chCoord.dataY0, chCoord.dataY1, bottom - top, minValueTickPixels)) {
        const double y = chCoord.dataToPixelY(t);
        p->setPen(gridColor);
        p->drawLine(QPointF(left, y), QPointF(right, y));
        p->setPen(axisColor);
        QRectF box(0, y - 7, left - 4, 14);
        drawText.drawTextInRect(p, box, font, Qt::AlignRight | Qt::AlignVCenter, 0, QString::number(t, 'g', 6), -1);
    }
    for (const QPointF& t : positionTicks()) {
        const double x = chCoord.dataToPixelX(t.x());
        p->setPen(gridColor);
        p->drawLine(QPointF(x, top), QPointF(x, bottom));
        p->setPen(axisColor);
        QRectF box(x - 30, bottom + 2, 60, bottomRoom - 3);
        drawText.drawTextInRect(p, box, font, Qt::AlignHCenter | Qt::AlignTop, 0, QString::number(t.y(), 'g', 6), -1);
    }
    p->setPen(axisColor);
    p->drawRect(QRectF(left, top, right - left, bottom - top));
}

void LinePlot::drawTitle(QPainter* p)
{
    QFont font;
    font.setPointSizeF(labelPoints);
    QString text = heading;
    if (!positionName.isEmpty())
        text += (text.isEmpty() ? "value against " : ": value against ") + positionName;
    p->setPen(axisColor);
    QRectF titleBox(chCoord.plotX0, 0, chCoord.plotX1 - chCoord.plotX0, topRoom);
    drawText.drawTextInRect(p, titleBox, font, 129, 0, text, -1);
}

void LinePlot::drawCurve(QPainter* p)
{
    const double left = chCoord.plotX0, right = chCoord.plotX1;
    const double bottom = chCoord.plotY0, top = chCoord.plotY1;
    p->save();
    p->setClipRect(QRectF(left, top, right - left, bottom - top).adjusted(0, -1, 1, 1));
    if (std::isfinite(markerX)) {
        const double x = chCoord.dataToPixelX(markerX);
        p->setPen(QPen(markerLineColor, 0, Qt::DashLine));
        p->drawLine(QPointF(x, top), QPointF(x, bottom));
    }
    p->setPen(QPen(curveColor, 0));
    // Positions and values map linearly onto pixels: px = ax + bx * i, py = ay + by * v.
    const double ax = chCoord.dataToPixelX(firstX);
    const double bx = chCoord.dataToPixelX(firstX + stepX) - ax;
    const double ay = chCoord.dataToPixelY(0);
    const double by = chCoord.dataToPixelY(1) - ay;
    const qsizetype n = samples.size();
    const double* v = samples.constData();
    // More samples than pixel columns: one vertical stroke from the least to the largest value
    // of each column, so a long cut draws as fast as a short one and hides no spike.
    const bool envelope = n > right - left;
    QPolygonF line;
    line.reserve(envelope ? qsizetype(2 * (right - left + 2)) : n);
    auto draw = [&]() {
        // A sample with no neighbour to join (a cut of one pixel, a value between gaps) is a dot that shows.
        if (line.size() == 1) {
            p->setBrush(curveColor);
            p->drawEllipse(line.first(), 2.0, 2.0);
            p->setBrush(Qt::NoBrush);
        } else if (line.size() > 1) {
            p->drawPolyline(line);
        }
        line.clear();
    };
    if (!envelope) {
        for (qsizetype i = 0; i < n; ++i) {
            if (std::isfinite(v[i]))
                line << QPointF(ax + bx * double(i), ay + by * v[i]);
            else
                draw();
        }
    } else {
        // Column by column: the samples of pixel column c are those with c <= ax + bx * i < c + 1.
        const double first = std::floor(ax);
        qsizetype i = 0;
        for (double column = first; i < n; column += 1) {
            qsizetype end = qsizetype(std::ceil((column + 1 - ax) / bx));
            end = std::clamp<qsizetype>(end, i + 1, n);
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            for (qsizetype k = i; k < end; ++k) {
                // NaN fails both comparisons and so leaves no trace.
                lo = v[k] < lo ? v[k] : lo;
                hi = v[k] > hi ? v[k] : hi;
            }
            i = end;
            if (lo > hi)
                continue;
            line << QPointF(column, ay + by * lo);
            if (hi != lo)
                line << QPointF(column, ay + by * hi);
        }
    }
    draw();
    if (!marks.isEmpty()) {
        p->setPen(Qt::NoPen);
        p->setBrush(markedColor);
        for (qsizetype k = 0; k < std::min(n, marks.size()); ++k) {
            if (marks[k] && std::isfinite(v[k]))
                p->drawEllipse(QPointF(ax + bx * double(k), ay + by * v[k]), 2.0, 2.0);
        }
        p->setBrush(Qt::NoBrush);
    }
    if (fitted.size() > 1) {
        QPolygonF fitLine;
        fitLine.reserve(fitted.size());
        for (const QPointF& q : fitted)
            fitLine << QPointF(chCoord.dataToPixelX(q.x()), chCoord.dataToPixelY(q.y()));
        p->setPen(QPen(fitColor, 1.5));
        p->drawPolyline(fitLine);
    }
    p->restore();
}
