/*
 * Maps pixels to data values and back, linearly and separately per axis, so that the edges of the
 * plot rectangle meet the ends of the data range. The plot rectangle is set directly or cut out of
 * an outer area by margins; setting the area resets it, so either must come afterwards. Each
 * conversion works from the current rectangle and range, with nothing cached. The tick functions
 * choose round steps or widen a given one.
 */
#include "chcoord.h"

#include <algorithm>
#include <cmath>

namespace {

// Margins are whole pixels, cut toward zero.
double truncated(double v)
{
    return std::trunc(v);
}

// p0 maps to d0 and p1 to d1; points outside are extrapolated. The caller must keep p0 and p1
// apart, as their difference is the divisor.
double toData(double p, double p0, double p1, double d0, double d1)
{
    return ((d1 - d0) / (p1 - p0)) * (p - p0) + d0;
}

double toPixel(double d, double p0, double p1, double d0, double d1)
{
    return ((p1 - p0) / (d1 - d0)) * (d - d0) + p0;
}

double clampedToData(double p, double p0, double p1, double d0, double d1)
{
    const double v = (p - p0) * ((d1 - d0) / (p1 - p0)) + d0;
    // The ends are sorted because std::clamp needs low <= high, and an axis may run backwards.
    return std::clamp(v, std::min(d0, d1), std::max(d0, d1));
}

bool nearEdge(double v, double e0, double e1, double fraction)
{
    const double band = std::fabs(e1 - e0) * fraction;
    // Positions beyond an edge count as near too. With edges 0 and 200 and fraction 0.1, that is
    // below 20 or above 180.
    return v < std::min(e0, e1) + band || v > std::max(e0, e1) - band;
}

// Tries step times 1, 2, 5, 10, 20 and so on until it covers more than minPixels. Step 0.1 at 30
// pixels per unit with minPixels 20 gives 3, 6, 15, then 30 pixels, so 1.0 is returned.
double enlargedStep(double step, int minPixels, double pixelsPerUnit)
{
    const double limit = double(minPixels);
    double decade = 1.0;
    for (int k = 0; k < 8; ++k, decade *= 10.0) {
        for (double m : {1.0, 2.0, 5.0}) {
            const double c = step * (m * decade);
            if (c * pixelsPerUnit > limit)
                return c;
        }
    }
    return step * 1e8;
}

} // namespace

ChCoord::ChCoord() = default;

void ChCoord::setArea(double x0, double y0, double x1, double y1)
{
    areaX0 = plotX0 = x0;
    areaY0 = plotY0 = y0;
    areaX1 = plotX1 = x1;
    areaY1 = plotY1 = y1;
}

void ChCoord::setPlotArea(double x0, double y0, double x1, double y1)
{
    plotX0 = x0;
    plotY0 = y0;
    plotX1 = x1;
    plotY1 = y1;
}

// Starts from the area, not from the current plot rectangle, so repeated calls don't shrink it
// further. Margins are fractions of the area's size.
void ChCoord::applyMargins()
{
    const double dx = areaX1 - areaX0;
    plotX0 = areaX0 + truncated(dx * marginLeft);
    plotX1 = areaX1 - truncated(dx * marginRight);
    const double dy = areaY1 - areaY0;
    plotY0 = areaY0 + truncated(dy * marginBottom);
    plotY1 = areaY1 - truncated(dy * marginTop);
}

void ChCoord::setDataRange(double x0, double y0, double x1, double y1)
{
    dataX0 = x0;
    dataY0 = y0;
    dataX1 = x1;
    dataY1 = y1;
}

void ChCoord::setDataRangeX(double x0, double x1)
{
    dataX0 = x0;
    dataX1 = x1;
}

void ChCoord::setDataRangeY(double y0, double y1)
{
    dataY0 = y0;
    dataY1 = y1;
}

double ChCoord::pixelToDataX(double px) const { return toData(px, plotX0, plotX1, dataX0, dataX1); }
double ChCoord::pixelToDataY(double py) const { return toData(py, plotY0, plotY1, dataY0, dataY1); }
double ChCoord::dataToPixelX(double x) const { return toPixel(x, plotX0, plotX1, dataX0, dataX1); }
double ChCoord::dataToPixelY(double y) const { return toPixel(y, plotY0, plotY1, dataY0, dataY1); }
double ChCoord::dataToPixelLengthX(double d) const { return ((plotX1 - plotX0) / (dataX1 - dataX0)) * d; }
double ChCoord::dataToPixelLengthY(double d) const { return ((plotY1 - plotY0) / (dataY1 - dataY0)) * d; }
// Distance from the plot's first edge in data units, without dataX0 added.
double ChCoord::pixelToDataOffsetX(double px) const { return ((dataX1 - dataX0) / (plotX1 - plotX0)) * (px - plotX0); }
double ChCoord::pixelToDataOffsetY(double py) const { return ((dataY1 - dataY0) / (plotY1 - plotY0)) * (py - plotY0); }
double ChCoord::pixelToDataClampedX(double px) const { return clampedToData(px, plotX0, plotX1, dataX0, dataX1); }
double ChCoord::pixelToDataClampedY(double py) const { return clampedToData(py, plotY0, plotY1, dataY0, dataY1); }
double ChCoord::pixelToDataLengthX(double l) const { return ((dataX1 - dataX0) / (plotX1 - plotX0)) * l; }
double ChCoord::pixelToDataLengthY(double l) const { return ((dataY1 - dataY0) / (plotY1 - plotY0)) * l; }
bool ChCoord::nearPlotEdgeX(double px) const { return nearEdge(px, plotX0, plotX1, plotEdgeFraction); }
bool ChCoord::nearPlotEdgeY(double py) const { return nearEdge(py, plotY0, plotY1, plotEdgeFraction); }
bool ChCoord::nearAreaEdgeX(double px) const { return nearEdge(px, areaX0, areaX1, areaEdgeFraction); }
bool ChCoord::nearAreaEdgeY(double py) const { return nearEdge(py, areaY0, areaY1, areaEdgeFraction); }

double ChCoord::tickStepX(double step, int minPixels) const
{
    return enlargedStep(step, minPixels, (plotX1 - plotX0) / (dataX1 - dataX0));
}

double ChCoord::tickStepY(double step, int minPixels) const
{
    return enlargedStep(step, minPixels, (plotY1 - plotY0) / (dataY1 - dataY0));
}

void ChCoord::tickRange(double a, double b, double* step, double* first, double* last) const
{
    static const double factors[] = {0.5, 0.5, 1.0, 1.0, 1.0, 2.0, 2.0};
    const double span = b - a;
    // Negated so that a NaN span also ends here; callers can recognise it by the NaN step.
    if (!(span > 0) || !std::isfinite(span)) {
        // No ticks for an empty, reversed or unbounded range.
        *step = *first = *last = std::nan("");
        return;
    }
    const double unit = std::pow(10.0, double(int(std::log10(span))));
    // For spans from 1 up this is the leading digit less 3; digits 1 and 2 fall below the table
    // and take 0.2. From 3 to 47, span 44 gives unit 10, index 1 and step 5, with ticks from 5 to
    // 45.
    const int index = int(span / unit) - 3;
    const double factor = index >= 0 && index <= 6 ? factors[index] : 0.2;
    *step = unit * factor;
    *first = std::ceil(a / *step) * *step;
    *last = std::floor(b / *step) * *step;
}
