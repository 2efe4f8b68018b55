#pragma once

#include <QtGlobal>

// The mapping of data values to grey indices, 0 black to 255 white: the data values at the
// two ends of the full scale and a window inside it, given as fractions of the full scale.
// Neither pair has to be in order; a reversed pair reverses the grey ramp.
class ColorScale
{
public:
    double minV = 0.0;
    double maxV = 1.0;
    double lowerFrac = 0.0;
    double upperFrac = 1.0;

    // The window is cut into 256 equal bins; everything above the last bin is white,
    // everything below the first and every NaN black.
    int valueToIndex(double x) const
    {
        const double t = (x - minV) / (maxV - minV);
        return fractionToIndex(t);
    }

    int fractionToIndex(double f) const
    {
        const double v = ((f - lowerFrac) * 256) / (upperFrac - lowerFrac);
        if (!(v >= 0))
            return 0;
        if (v > 255)
            return 255;
        return int(v);
    }

    // table[k] = valueToIndex(k) for the words k = lo..hi (0 <= lo, hi <= 65535); other entries untouched.
    void fillTable(int lo, int hi, uchar* table) const;
    // table[k] = valueToIndex(k) for every word k: lo..hi one by one, the words outside
    // (which only a stale range lets a picture reach) through the runs of equal indices.
    void fillWholeTable(int lo, int hi, uchar* table) const;
    // The words outside lo..hi alone, as fillWholeTable fills them.
    void fillOutside(int lo, int hi, uchar* table) const;
};
