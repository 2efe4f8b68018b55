#include "colorscale.h"

#include <algorithm>

namespace {

// As a word grows the index never turns back (every step of the formula is monotonic, and a
// NaN, which gives 0, only arises where the neighbours give 0 on one side), so two equal ends
// mean an equal run between them.
void fillRuns(const ColorScale& scale, int a, int b, uchar ia, uchar ib, uchar* table)
{
    while (true) {
        if (ia == ib) {
            for (int k = a; k <= b; ++k)
                table[k] = ia;
            return;
        }
        table[a] = ia;
        table[b] = ib;
        if (b - a <= 1)
            return;
        const int m = a + (b - a) / 2;
        const uchar im = uchar(scale.valueToIndex(double(m)));
        fillRuns(scale, a, m, ia, im, table);
        a = m;
        ia = im;
    }
}

void fillSpan(const ColorScale& scale, int a, int b, uchar* table)
{
    if (a > b)
        return;
    fillRuns(scale, a, b, uchar(scale.valueToIndex(double(a))), uchar(scale.valueToIndex(double(b))), table);
}

} // namespace

void ColorScale::fillTable(int lo, int hi, uchar* table) const
{
    if (fillsByRuns()) {
        fillSpan(*this, lo, hi, table);
        return;
    }
    for (int k = lo; k <= hi; ++k)
        table[k] = uchar(valueToIndex(double(k)));
}

void ColorScale::fillWholeTable(int lo, int hi, uchar* table) const
{
    lo = qBound(0, lo, 65536);
    hi = qBound(lo - 1, hi, 65535);
    fillTable(lo, hi, table);
    fillOutside(lo, hi, table);
}

void ColorScale::fillOutside(int lo, int hi, uchar* table) const
{
    lo = qBound(0, lo, 65536);
    hi = qBound(lo - 1, hi, 65535);
    fillSpan(*this, 0, lo - 1, table);
    fillSpan(*this, hi + 1, 65535, table);
}

double roundStep(double raw)
{
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {2.0, 5.0, 10.0})
        if (raw >= m * power)
            step = m * power;
    return step;
}

QList<ColorScale::Tick> ColorScale::windowTicks() const
{
    QList<Tick> out;
    const double a = minV + lowerFrac * (maxV - minV), b = minV + upperFrac * (maxV - minV);
    const double lo = std::min(a, b), hi = std::max(a, b);
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi))
        return out;
    // About five round steps over the window; more near the bright end of a stretch would crowd, so the steps
    // are the data's.
    const double step = roundStep((hi - lo) / 5);
    for (double v = std::ceil(lo / step) * step; v <= hi && out.size() < 50; v += step) {
        const double f = (v - minV) / (maxV - minV);
        const double u = std::clamp((f - lowerFrac) / (upperFrac - lowerFrac), 0.0, 1.0);
        out.append({std::abs(v) < step * 1e-9 ? 0.0 : v, stretched(u)});
    }
    return out;
}

QStringList ColorScale::stretchNames()
{
    return {"linear", "sqrt", "log", "asinh", "gamma"};
}

bool ColorScale::parseStretch(const QString& text, Stretch* stretch, double* gamma)
{
    const int colon = int(text.indexOf(QLatin1Char(':')));
    const QString name = colon < 0 ? text : text.left(colon);
    const int k = int(stretchNames().indexOf(name));
    if (k < 0)
        return false;
    double g = 1.0;
    if (colon >= 0) {
        if (k != Gamma)
            return false;
        bool ok = false;
        g = text.mid(colon + 1).toDouble(&ok);
        if (!ok || !std::isfinite(g) || !(g > 0))
            return false;
    }
    *stretch = Stretch(k);
    *gamma = g;
    return true;
}
