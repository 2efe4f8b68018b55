#pragma once

#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>

// How the 256 grey levels of a rendered picture are shown: in grey (the levels themselves) or through one
// of the published colour maps, either way round. The picture's bytes stay the grey levels; a map only
// gives the colour each level is drawn in, so changing it needs no render.
struct ColorMap
{
    enum Kind { Grey, Viridis, Magma, Inferno, Cividis, Turbo };
    Kind kind = Grey;
    bool inverted = false;
    // With values outside the grey window drawn apart: level 0 (below) and 255 (above) take the two
    // colours of outOfRangeColours(), levels 1..254 the whole map.
    bool outOfRange = false;

    bool isGrey() const { return kind == Grey && !inverted && !outOfRange; }
    bool operator==(const ColorMap& o) const
    {
        return kind == o.kind && inverted == o.inverted && outOfRange == o.outOfRange;
    }
    bool operator!=(const ColorMap& o) const { return !(*this == o); }

    // "grey", "viridis", "magma", "inferno", "cividis", "turbo", in the order of Kind.
    static QStringList names();
    // A name of names(), or one with "-inverted" after it; false for anything else.
    static bool parse(const QString& text, ColorMap* map);

    // The map's own 256 colours, level 0 first (reversed when inverted), opaque.
    QList<QRgb> mapColours() const;
    // The colour each of the 256 grey levels of a picture is drawn in.
    QList<QRgb> levelColours() const;
    // The colours of values below and above the grey window: two of a few plain colours, those farthest from
    // every colour of the map (and from each other).
    QRgb belowColour() const;
    QRgb aboveColour() const;
    // n colours that stand out on the map (the measuring marks'), farthest first; the grey map keeps the given
    // ones.
    QList<QRgb> standingOut(const QList<QRgb>& onGrey) const;
};
