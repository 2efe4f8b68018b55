/*
 * Draws a picture's value histogram as bars with two draggable vertical lines, and turns mouse
 * input into line moves and zooming. The setters store state and request a repaint; the drawing
 * then works out the bars from the counts, the value range shown and the count scale. The drawing
 * also sets up the coordinate mapping that the mouse handlers use to convert between pixels and
 * values. A press picks a line, moves report its new value by signal, and the wheel changes the
 * value range.
 */
#include "histplot.h"

#include "histogram.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QColor barColor(70, 90, 160);
const QColor lowerLineColor(0, 150, 0);
const QColor upperLineColor(220, 0, 0);
const QColor axisColor(0, 0, 0);
const QColor gridColor(225, 225, 225);
// A press this close to a line, in pixels, takes hold of it.
const double grabDistance = 6;
// Also the width of a value label's box, so neighbouring labels do not overlap.
const int minTickPixels = 60;
const double labelPointSize = 9;
// On the log axis a count of one stands this far above the base line (in decades).
const double logBase = -0.3;

} // namespace

HistPlot::HistPlot(QWidget* parent)
    : DispA(parent)
{
    chCoord.marginLeft = 0.08;
    chCoord.marginRight = 0.03;
    chCoord.marginTop = 0.05;
    chCoord.marginBottom = 0.12;
    connect(this, &DispA::drawImage1, this, &HistPlot::draw);
    connect(this, &DispA::mousePressed0, this, &HistPlot::onMousePressed);
    connect(this, &DispA::mouseMoved0, this, &HistPlot::onMouseMoved);
    connect(this, &DispA::mouseReleased0, this, &HistPlot::onMouseReleased);
    connect(this, &DispA::wheelMoved0, this, &HistPlot::onWheelMoved);
}

// The pointer is kept and read again at later repaints, so the histogram must stay alive until
// another is set or forgetPicture() is called.
void HistPlot::setHistogram(const Histogram* h)
{
    histogram = h;
    if (showWhole)
        showFullRange();
    update();
}

void HistPlot::forgetPicture()
{
    // The plot must not keep the histogram of a picture that is gone.
    histogram = nullptr;
    // After a wheel zoom the flag is left alone, so the next picture appears over the same values
    // and can be compared.
    if (!zoomedIn)
        showWhole = true;
    update();
}

// Emits no lineDragged, so a listener may call this in answer to a drag without starting a loop.
void HistPlot::setLines(double lower, double upper)
{
    lowerAt = lower;
    upperAt = upper;
    update();
}

void HistPlot::setLogCounts(bool on)
{
    logScale = on;
    update();
}

void HistPlot::showFullRange()
{
    zoomedIn = false;
    showWhole = false;
    if (histogram && histogram->pixels) {
        // The bins counted, in values (for words each value is its own bin).
        shownLo = histogram->binValue(histogram->minValue);
        // One past the largest value, so that its bin is shown in full: words from 10 to 20 give
        // the range 10 to 21.
        shownHi = histogram->binValue(histogram->maxValue + 1.0);
    } else {
        // Without counts a range of width one keeps the mapping from values to pixels defined.
        shownLo = 0;
        shownHi = 1;
    }
    update();
}

// Height on the count axis: on the log scale 1000 gives 3 and 1 gives 0, while zero, which has no
// logarithm, goes to the base line.
double HistPlot::countToY(double c) const
{
    if (!logScale)
        return c;
    return c > 0 ? std::log10(c) : logBase;
}

void HistPlot::draw(QPainter* p)
{
    chCoord.applyMargins();
    const int x0 = int(chCoord.plotX0);
    const int x1 = int(chCoord.plotX1);
    const int columns = std::max(0, x1 - x0);
    chCoord.setDataRangeX(shownLo, shownHi);

    // One bar per pixel column: the largest count of the values whose bins start in the
    // column, or of the value under it when a value is wider than a column. The largest
    // keeps the height of a count independent of the zoom.
    std::vector<quint64> column(size_t(columns), 0);
    // Starting at one keeps the logarithm and the axis range valid when there is nothing to count.
    quint64 top = 1;
    if (histogram && histogram->pixels) {
        for (int i = 0; i < columns; ++i) {
            const double d0 = histogram->binPosition(chCoord.pixelToDataX(x0 + i));
            const double d1 = histogram->binPosition(chCoord.pixelToDataX(x0 + i + 1));
            double a = std::ceil(d0);
            double b = std::ceil(d1);
            // Bin positions 10.2 to 12.7 give the values 11 and 12. When zoomed in, 10.2 to 10.6
            // holds no bin start, so the column takes value 10, which lies under it.
            if (b <= a) {
                a = std::floor(d0);
                b = a + 1;
            }
            // Clamped as doubles before the conversion, since a position far outside may not fit
            // an int. A column beyond the bins ends with lo equal to hi and stays empty.
            const int lo = int(std::clamp(a, 0.0, double(Histogram::valueCount)));
            const int hi = int(std::clamp(b, 0.0, double(Histogram::valueCount)));
            quint64 m = 0;
            for (int v = lo; v < hi; ++v)
                m = std::max(m, histogram->counts[v]);
            column[size_t(i)] = m;
            top = std::max(top, m);
        }
    }
    // Room above the tallest bar: a top count of 1000 gives 3.15 on the log axis and 1050 on the
    // linear one.
    const double countTop = logScale ? std::log10(double(top)) + 0.15 : double(top) * 1.05;
    chCoord.setDataRangeY(logScale ? logBase : 0.0, countTop);

    // Drawn before the bars, so that the grid lies behind them; it needs both data ranges set
    // above.
    drawAxes(p, countTop);

    const double yBase = chCoord.dataToPixelY(logScale ? logBase : 0.0);
    for (int i = 0; i < columns; ++i) {
        if (!column[size_t(i)])
            continue;
        const double y = chCoord.dataToPixelY(countToY(double(column[size_t(i)])));
        p->fillRect(QRectF(x0 + i, y, 1, yBase - y), barColor);
    }

    auto line = [&](double v, const QColor& color) {
        const double x = chCoord.dataToPixelX(v);
        // Written as a negation so that a NaN position is skipped too.
        if (!(x >= x0 - 1 && x <= x1 + 1))
            return;
        p->setPen(QPen(color, 2));
        p->drawLine(QPointF(x, chCoord.plotY0), QPointF(x, chCoord.plotY1));
    };
    line(lowerAt, lowerLineColor);
    line(upperAt, upperLineColor);
}

void HistPlot::drawAxes(QPainter* p, double countTop)
{
    const QFont font;
    const double px0 = chCoord.plotX0, px1 = chCoord.plotX1;
    const double py0 = chCoord.plotY0, py1 = chCoord.plotY1;

    double step = 0, first = 0, last = 0;
    chCoord.tickRange(shownLo, shownHi, &step, &first, &last);
    if (std::isfinite(step) && step > 0) {
        // Whole values only for words, and far enough apart for their labels.
        const bool floats = histogram && histogram->floats;
        step = chCoord.tickStepX(floats ? step : std::max(step, 1.0), minTickPixels);
        // The first multiple of the step inside the range: from 130 with a step of 50 the ticks
        // begin at 150.
        first = std::ceil(shownLo / step) * step;
        for (double v = first; v <= shownHi; v += step) {
            const double x = chCoord.dataToPixelX(v);
            p->setPen(gridColor);
            p->drawLine(QPointF(x, py0), QPointF(x, py1));
            p->setPen(axisColor);
            p->drawLine(QPointF(x, py0), QPointF(x, py0 + 4));
            QRectF box(x - minTickPixels / 2.0, py0 + 5, minTickPixels, 16);
            drawText.drawTextInRect(p, box, font, Qt::AlignHCenter | Qt::AlignTop, 1, QString::number(v, 'g', 6),
                                    labelPointSize);
        }
    }

    // Takes the axis position and the printed count apart, because on the log scale the line at 3
    // is labelled 1000.
    auto countLabel = [&](double y, double count) {
        const double py = chCoord.dataToPixelY(y);
        p->setPen(gridColor);
        p->drawLine(QPointF(px0, py), QPointF(px1, py));
        p->setPen(axisColor);
        p->drawLine(QPointF(px0 - 4, py), QPointF(px0, py));
        QRectF box(0, py - 8, px0 - 6, 16);
        drawText.drawTextInRect(p, box, font, Qt::AlignRight | Qt::AlignVCenter, 1, QString::number(count, 'g', 6),
                                labelPointSize);
    };
    if (logScale) {
        for (int k = 0; k <= int(countTop); ++k)
            countLabel(k, std::pow(10.0, k));
    } else {
        chCoord.tickRange(0, countTop, &step, &first, &last);
        if (std::isfinite(step) && step > 0) {
            // Counts are whole, so the step is at least one before it is widened for label
            // spacing.
            step = chCoord.tickStepY(std::max(step, 1.0), 25);
            for (double c = 0; c <= countTop; c += step)
                countLabel(c, c);
        }
    }

    p->setPen(axisColor);
    p->drawLine(QPointF(px0, py0), QPointF(px1, py0));
    p->drawLine(QPointF(px0, py0), QPointF(px0, py1));
}

void HistPlot::onMousePressed()
{
    dragged = 0;
    if (mouseC.pressButton != Qt::LeftButton)
        return;
    // Only the horizontal distance matters, so a line can be taken at any height.
    const double dLow = std::fabs(chCoord.dataToPixelX(lowerAt) - mouseC.x);
    const double dUp = std::fabs(chCoord.dataToPixelX(upperAt) - mouseC.x);
    if (std::min(dLow, dUp) > grabDistance)
        return;
    // At equal distances, as when both lines coincide, the lower one is taken.
    dragged = dUp < dLow ? 2 : 1;
}

void HistPlot::onMouseMoved()
{
    if (!mouseC.pressed || !dragged)
        return;
    // The line goes to the cursor itself, so one grabbed a few pixels off jumps there on the first
    // move.
    const double v = chCoord.pixelToDataX(mouseC.x);
    if (dragged == 1)
        lowerAt = v;
    else
        upperAt = v;
    emit lineDragged(dragged == 2, v);
}

void HistPlot::onMouseReleased()
{
    dragged = 0;
}

void HistPlot::onWheelMoved()
{
    const double f = mouseC.wheelFactor;
    if (!(f > 0))
        return;
    const double at = chCoord.pixelToDataX(mouseC.x);
    // Scales both distances from the cursor's value, which therefore stays in place: 0 to 100 with
    // the cursor at 25 and a factor of 0.5 becomes 12.5 to 62.5.
    const double lo = at - (at - shownLo) * f;
    const double hi = at + (shownHi - at) * f;
    // Down to a few values across the plot, out to a little beyond every word.
    const double bins = histogram ? (hi - lo) / histogram->binWidth : hi - lo;
    // A step past either limit is dropped whole, leaving the range and the zoom flag as they were.
    if (bins < 4 || bins > 2.0 * Histogram::valueCount)
        return;
    shownLo = lo;
    shownHi = hi;
    zoomedIn = true;
    update();
}
