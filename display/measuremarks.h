#pragma once

#include <QFlags>
#include <QLineF>
#include <QPoint>
#include <QRect>

// The measuring marks of an image window, in picture pixels: the pinned cross, the segment (its ends
// at pixel centres), the rectangle and the band (whole pixels; each empty when there is none). A mark that is not set
// holds no position, so two sets of marks are equal when they show the same.
class MeasureMarks
{
public:
    enum Part { Cross = 1, Segment = 2, Rectangle = 4, Band = 8 };
    Q_DECLARE_FLAGS(Parts, Part)

    bool crossPinned() const { return pinned; }
    // The pinned pixel; (0, 0) while no cross is pinned.
    QPoint cross() const { return crossAt; }
    bool hasSegment() const { return segmentSet; }
    // The segment; a null line while there is none.
    QLineF segment() const { return line; }
    QRect rectangle() const { return box; }
    // The rows and columns whose projections the measuring panel plots.
    QRect band() const { return bandBox; }
    bool isEmpty() const { return !pinned && !segmentSet && box.isEmpty() && bandBox.isEmpty(); }

    void pinCross(QPoint pixel);
    void setSegment(const QLineF& s);
    // An empty rectangle removes it.
    void setRectangle(const QRect& r);
    // An empty band removes it.
    void setBand(const QRect& r);
    void clear();

    // The marks that differ between the two.
    Parts differences(const MeasureMarks& other) const;
    bool operator==(const MeasureMarks& other) const { return differences(other) == Parts(); }
    bool operator!=(const MeasureMarks& other) const { return !(*this == other); }

private:
    bool pinned = false;
    QPoint crossAt;
    bool segmentSet = false;
    QLineF line;
    QRect box;
    QRect bandBox;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MeasureMarks::Parts)
