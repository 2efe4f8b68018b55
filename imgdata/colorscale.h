#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cmath>

// A round step, 1, 2 or 5 times a power of ten, of at most raw (above 0 and finite): for ticks.
double roundStep(double raw);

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

    // How the place inside the grey window, u from 0 at its lower end to 1 at its upper, becomes a level:
    // linear (u itself), sqrt(u), log10(1 + 1000 u) / 3, asinh(10 u) / asinh(10), or u to the power gamma.
    enum Stretch { Linear, Sqrt, Log, Asinh, Gamma };
    Stretch stretch = Linear;
    double gamma = 1.0;
    // Keeps levels 0 and 255 for the values below and above the window; the window itself is cut into
    // the 254 levels 1..254.
    bool outOfRange = false;
    // Whether the levels rise with the value (the window's ends and the full scale's in the same order), so
    // that the highest value in a place has the highest level there; else the ramp is reversed.
    bool levelsRise() const { return (maxV - minV) * (upperFrac - lowerFrac) >= 0; }

    // The window is cut into 256 equal bins; everything above the last bin is white,
    // everything below the first and every NaN black.
    int valueToIndex(double x) const
    {
        const double t = (x - minV) / (maxV - minV);
        return fractionToIndex(t);
    }

    int fractionToIndex(double f) const
    {
        if (stretch == Linear && !outOfRange) {
            const double v = ((f - lowerFrac) * 256) / (upperFrac - lowerFrac);
            if (!(v >= 0))
                return 0;
            if (v > 255)
                return 255;
            return int(v);
        }
        const double u = (f - lowerFrac) / (upperFrac - lowerFrac);
        if (!(u >= 0))
            return 0;
        if (u > 1)
            return 255;
        const double s = stretched(u);
        if (outOfRange)
            return 1 + (s >= 1 ? 253 : int(s * 254));
        return s >= 1 ? 255 : int(s * 256);
    }

    // The stretch of u (0 <= u <= 1), from 0 to 1, and its inverse.
    double stretched(double u) const
    {
        switch (stretch) {
        case Sqrt:
            return std::sqrt(u);
        case Log:
            return std::log10(1 + 1000 * u) / 3;
        case Asinh:
            return std::asinh(10 * u) / std::asinh(10.0);
        case Gamma:
            return std::pow(u, gamma);
        case Linear:
            break;
        }
        return u;
    }
    double unstretched(double s) const
    {
        switch (stretch) {
        case Sqrt:
            return s * s;
        case Log:
            return (std::pow(10.0, 3 * s) - 1) / 1000;
        case Asinh:
            return std::sinh(s * std::asinh(10.0)) / 10;
        case Gamma:
            return std::pow(s, 1 / gamma);
        case Linear:
            break;
        }
        return s;
    }
    // The data value shown at the place s (0..1) of the levels of the window, through the inverse stretch.
    double valueAtLevelFraction(double s) const
    {
        const double f = lowerFrac + unstretched(s) * (upperFrac - lowerFrac);
        return minV + f * (maxV - minV);
    }

    // The ticks of a bar of the window's levels: round data values inside the grey window (about five steps
    // of roundStep's), each with its place (0 at the window's lower end to 1 at its upper) among the levels,
    // drawn evenly, through the stretch. Empty for an empty or not finite window.
    struct Tick {
        double value;
        double place;
    };
    QList<Tick> windowTicks() const;

    // "linear", "sqrt", "log", "asinh", "gamma" in the order of Stretch.
    static QStringList stretchNames();
    // A name of stretchNames(); gamma takes its exponent after a colon ("gamma:0.5", a finite number above 0,
    // 1 without one). false for anything else.
    static bool parseStretch(const QString& text, Stretch* stretch, double* gamma);

    // table[k] = valueToIndex(k) for the words k = lo..hi (0 <= lo, hi <= 65535); other entries untouched.
    // Where fillsByRuns(), through the runs of equal indices (a few hundred evaluations for any span),
    // otherwise word by word.
    void fillTable(int lo, int hi, uchar* table) const;
    // Whether the index is made of correctly rounded steps only (the linear and the square-root
    // stretch), so that it never turns back as the word grows and a run of words with equal
    // indices at both ends has that index throughout.
    bool fillsByRuns() const { return stretch == Linear || stretch == Sqrt; }
    // table[k] = valueToIndex(k) for every word k: lo..hi, the words outside
    // (which only a stale range lets a picture reach) through the runs of equal indices.
    void fillWholeTable(int lo, int hi, uchar* table) const;
    // The words outside lo..hi alone, as fillWholeTable fills them.
    void fillOutside(int lo, int hi, uchar* table) const;
};
