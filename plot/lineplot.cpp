#include "lineplot.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <climits>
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
    setMinimumSize(160, 90);
}

void LinePlot::setSeries(const QVector<double>& v, double first, double step)
{
    values = v;
    x0 = first;
    dx = step;
    update();
}

void LinePlot::clearSeries()
{
    values.clear();
    marker = std::numeric_limits<double>::quiet_NaN();
    update();
}

void LinePlot::setValueRange(double lo, double hi)
{
    valueLo = lo;
    valueHi = hi;
    update();
}

void LinePlot::setMarker(double x)
{
    marker = x;
    update();
}

void LinePlot::setTitle(const QString& text)
{
    title = text;
    update();
}

void LinePlot::enterEvent(QEnterEvent* e)
{
    hovered = true;
    DispA::enterEvent(e);
}

void LinePlot::leaveEvent(QEvent* e)
{
    hovered = false;
    DispA::leaveEvent(e);
}

void LinePlot::placePlotArea()
{
    const double x1 = values.size() > 1 ? x0 + (values.size() - 1) * dx : x0 + 0.5;
    const double xa = values.size() > 1 ? x0 : x0 - 0.5;
    chCoord.setPlotArea(leftRoom, height() - bottomRoom, width() - rightRoom, topRoom);
    double lo = valueLo, hi = valueHi;
    if (!(hi > lo)) {
        lo -= 0.5;
        hi = lo + 1.0;
    }
    chCoord.setDataRange(std::min(xa, x1), lo, std::max(xa, x1), hi);
}

double LinePlot::positionAt(int px)
{
    if (values.isEmpty())
        return std::numeric_limits<double>::quiet_NaN();
    placePlotArea();
    const double x = chCoord.pixelToDataClampedX(px);
    const double i = std::round((x - x0) / dx);
    return x0 + std::clamp(i, 0.0, double(values.size() - 1)) * dx;
}

void LinePlot::draw(QPainter* p)
{
    placePlotArea();
    drawAxes(p);
    drawCurve(p);
}

void LinePlot::drawAxes(QPainter* p)
{
    const double left = chCoord.plotX0, right = chCoord.plotX1;
    const double bottom = chCoord.plotY0, top = chCoord.plotY1;
    QFont font;
    font.setPointSizeF(labelPoints);
    const int below = 129; // left and vertically centred
    for (double t : ticks(chCoord.dataY0, chCoord.dataY1, bottom - top, minValueTickPixels)) {
        const double y = chCoord.dataToPixelY(t);
        p->setPen(gridColor);
        p->drawLine(QPointF(left, y), QPointF(right, y));
        p->setPen(axisColor);
        QRectF box(0, y - 7, left - 4, 14);
        drawText.drawTextInRect(p, box, font, Qt::AlignRight | Qt::AlignVCenter, 0, QString::number(t, 'g', 6), -1);
    }
    for (double t : ticks(chCoord.dataX0, chCoord.dataX1, right - left, minTickPixels)) {
        const double x = chCoord.dataToPixelX(t);
        p->setPen(gridColor);
        p->drawLine(QPointF(x, top), QPointF(x, bottom));
        p->setPen(axisColor);
        QRectF box(x - 30, bottom + 2, 60, bottomRoom - 3);
        drawText.drawTextInRect(p, box, font, Qt::AlignHCenter | Qt::AlignTop, 0, QString::number(t, 'g', 6), -1);
    }
    p->setPen(axisColor);
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRectF(left, top, right - left, bottom - top));
    QString heading = title;
    if (!xLabel.isEmpty())
        heading += (heading.isEmpty() ? "value against " : ": value against ") + xLabel;
    QRectF titleBox(left, 0, right - left, topRoom);
    drawText.drawTextInRect(p, titleBox, font, below, 0, heading, -1);
}

void LinePlot::drawCurve(QPainter* p)
{
    const double left = chCoord.plotX0, right = chCoord.plotX1;
    const double bottom = chCoord.plotY0, top = chCoord.plotY1;
    p->save();
    p->setClipRect(QRectF(left, top, right - left, bottom - top).adjusted(0, -1, 1, 1));
    if (std::isfinite(marker)) {
        const double x = chCoord.dataToPixelX(marker);
        p->setPen(QPen(markerLineColor, 0, Qt::DashLine));
        p->drawLine(QPointF(x, top), QPointF(x, bottom));
    }
    p->setPen(QPen(curveColor, 0));
    // More samples than pixel columns: one vertical stroke from the least to the largest value
    // of each column, so a long cut draws as fast as a short one and hides no spike.
    QPolygonF line;
    line.reserve(std::min<qsizetype>(values.size(), qsizetype(4 * (right - left + 2))));
    int column = INT_MIN;
    double lo = 0, hi = 0;
    auto flush = [&]() {
        if (column == INT_MIN)
            return;
        line << QPointF(column, chCoord.dataToPixelY(lo));
        if (hi != lo)
            line << QPointF(column, chCoord.dataToPixelY(hi));
    };
    for (qsizetype i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) {
            flush();
            column = INT_MIN;
            if (line.size() > 1)
                p->drawPolyline(line);
            line.clear();
            continue;
        }
        const double px = chCoord.dataToPixelX(x0 + i * dx);
        const int c = int(std::floor(px));
        if (values.size() <= right - left) {
            line << QPointF(px, chCoord.dataToPixelY(v));
            continue;
        }
        if (c != column) {
            flush();
            column = c;
            lo = hi = v;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    flush();
    if (line.size() == 1)
        p->drawPoint(line.first());
    else if (line.size() > 1)
        p->drawPolyline(line);
    p->restore();
}
