/*
 * Measures a derived picture in two passes over its values, the first for counts, extremes and
 * sum, the second for the spread about the mean.
 */
#include "derivedstats.h"

#include <algorithm>
#include <cmath>
#include <limits>

DerivedStats derivedStats(const DerivedPicture& picture)
{
    DerivedStats s;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    double sum = 0;
    for (float v : picture.values) {
        if (!std::isfinite(v)) {
            ++s.notFinite;
            continue;
        }
        ++s.finite;
        lo = std::min(lo, double(v));
        hi = std::max(hi, double(v));
        sum += v;
    }
    // Without a finite value lo and hi are still infinite and the mean would divide by zero, so
    // the zeros stand.
    if (s.finite == 0)
        return s;
    s.min = lo;
    s.max = hi;
    s.mean = sum / double(s.finite);
    // The second pass about the mean keeps the deviation exact where the values are large and close.
    double sq = 0;
    for (float v : picture.values)
        if (std::isfinite(v))
            sq += (double(v) - s.mean) * (double(v) - s.mean);
    s.stdDev = std::sqrt(sq / double(s.finite));
    for (std::uint8_t m : picture.saturated)
        s.saturated += m;
    return s;
}
