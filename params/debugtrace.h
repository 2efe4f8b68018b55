#pragma once

#include <QString>

// A numbered trace in the debug output: a call with a name starts it at 0,
// calls with an empty name count on.
void debugTrace(QString name);

// The value at x on the line through (x0, y0) and (x1, y1); the mean of y0 and
// y1 when x0 equals x1.
double interpolate(double x, double x0, double y0, double x1, double y1);
