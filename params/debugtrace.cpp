/*
 * Keeps one process-wide trace name and counter for debug output, and interpolates linearly
 * between two points.
 */
#include "debugtrace.h"

#include <QDebug>

namespace {
QString traceName;
int traceCount = 0;
} // namespace

void debugTrace(QString name)
{
    if (!name.isEmpty()) {
        traceName = name;
        traceCount = 0;
    } else {
        ++traceCount;
    }
    qDebug() << traceName << traceCount;
}

double interpolate(double x, double x0, double y0, double x1, double y1)
{
    if (x1 == x0)
        return (y0 + y1) * 0.5;
    // Outside x0..x1 the line is extended, not clamped.
    return (x - x0) * ((y1 - y0) / (x1 - x0)) + y0;
}
