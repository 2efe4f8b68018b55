/*
 * Builds the 256 colours a picture's grey levels are drawn in, from a colour table or a computed
 * grey ramp, and picks further colours that contrast with them. mapColours() makes the base list;
 * levelColours() returns it as it is or squeezes it into levels 1..254 so that the two end levels
 * are free. The colours for those ends and for the marks come from one greedy search, farthest(),
 * over a short fixed list. Nothing is cached: the search runs again at each call that needs it.
 */
#include "colormap.h"

#include "colormaptables.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Null stands for the grey ramp, which mapColours() then computes instead of looking up.
const float (*tableOf(ColorMap::Kind kind))[3]
{
    switch (kind) {
    case ColorMap::Viridis:
        return viridisTable;
    case ColorMap::Magma:
        return magmaTable;
    case ColorMap::Inferno:
        return infernoTable;
    case ColorMap::Cividis:
        return cividisTable;
    case ColorMap::Turbo:
        return turboTable;
    case ColorMap::Grey:
        break;
    }
    return nullptr;
}

uint byteOf(float v)
{
    // Clamped first, so the byte stays within 0..255; 0.5 gives 127.5, which lround takes to 128.
    return uint(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Plain colours to choose the out-of-range and mark colours from.
const QRgb candidates[] = {qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(0, 0, 255),     qRgb(255, 0, 255),
                           qRgb(0, 255, 255), qRgb(255, 255, 0), qRgb(255, 255, 255), qRgb(0, 0, 0),
                           qRgb(255, 128, 0), qRgb(128, 0, 255), qRgb(0, 128, 255),   qRgb(255, 0, 128)};

double distance(QRgb a, QRgb b)
{
    const double dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// Greedily the candidates farthest from every colour of the map and from those chosen before.
QList<QRgb> farthest(const QList<QRgb>& map, int n)
{
    QList<QRgb> chosen;
    // Once all twelve candidates are chosen, each further round appends candidates[0] again, so
    // the list still reaches n entries.
    while (chosen.size() < n) {
        QRgb best = candidates[0];
        double bestDistance = -1;
        for (QRgb c : candidates) {
            if (chosen.contains(c))
                continue;
            double d = std::numeric_limits<double>::max();
            for (QRgb m : map)
                d = std::min(d, distance(c, m));
            for (QRgb m : chosen)
                d = std::min(d, distance(c, m));
            // The strict comparison lets the earlier candidate win a tie, so the order of
            // candidates affects the result. Starting at -1 lets even a candidate that is itself
            // in the map (distance 0) be taken.
            if (d > bestDistance) {
                bestDistance = d;
                best = c;
            }
        }
        chosen.append(best);
    }
    return chosen;
}

} // namespace

QStringList ColorMap::names()
{
    return {"grey", "viridis", "magma", "inferno", "cividis", "turbo"};
}

bool ColorMap::parse(const QString& text, ColorMap* map)
{
    QString name = text;
    ColorMap m;
    if (name.endsWith(QLatin1String("-inverted"))) {
        m.inverted = true;
        // 9 is the length of "-inverted".
        name.chop(9);
    }
    const int k = int(names().indexOf(name));
    if (k < 0)
        return false;
    // The position in names() is used as the enum value, so both must keep the same order.
    // outOfRange is no part of the name and comes out false.
    m.kind = Kind(k);
    *map = m;
    return true;
}

QList<QRgb> ColorMap::mapColours() const
{
    QList<QRgb> colours(256);
    const auto* table = tableOf(kind);
    for (int i = 0; i < 256; ++i) {
        const int k = inverted ? 255 - i : i;
        // Multiplying by 0x010101 copies k into red, green and blue: 128 becomes 0x808080, made
        // opaque by the top byte.
        colours[i] = table ? qRgb(int(byteOf(table[k][0])), int(byteOf(table[k][1])), int(byteOf(table[k][2])))
                           : 0xFF000000u | (uint(k) * 0x010101u);
    }
    return colours;
}

QList<QRgb> ColorMap::levelColours() const
{
    const QList<QRgb> map = mapColours();
    if (!outOfRange)
        return map;
    // Levels 1..254 spread over the whole map, its ends included.
    QList<QRgb> colours(256);
    // Adding 126, half of 253, rounds to the nearest entry: level 1 gives 126 / 253 = 0, level 128
    // gives 32511 / 253 = 128 and level 254 gives 64641 / 253 = 255.
    for (int level = 1; level <= 254; ++level)
        colours[level] = map[((level - 1) * 255 + 126) / 253];
    colours[0] = belowColour();
    colours[255] = aboveColour();
    return colours;
}

QRgb ColorMap::belowColour() const
{
    // Inverting a map only reorders its colours, so both directions get the same pair.
    return farthest(mapColours(), 2)[0];
}

QRgb ColorMap::aboveColour() const
{
    return farthest(mapColours(), 2)[1];
}

QList<QRgb> ColorMap::standingOut(const QList<QRgb>& onGrey) const
{
    // Only the kind counts here, so an inverted grey map keeps the given colours too.
    if (kind == Grey)
        return onGrey;
    return farthest(mapColours(), int(onGrey.size()));
}
