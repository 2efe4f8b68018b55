/*
 * Keeps the measuring marks in one plain form, so that comparing two sets field by field tells
 * which of the marks differ.
 */
#include "measuremarks.h"

void MeasureMarks::pinCross(QPoint pixel)
{
    pinned = true;
    crossAt = pixel;
}

void MeasureMarks::setSegment(const QLineF& s)
{
    segmentSet = true;
    line = s;
}

void MeasureMarks::setRectangle(const QRect& r)
{
    // Whatever corner an empty rectangle has, it is stored as QRect(), so two removed ones compare
    // equal.
    box = r.isEmpty() ? QRect() : r;
}

void MeasureMarks::setBand(const QRect& r)
{
    bandBox = r.isEmpty() ? QRect() : r;
}

void MeasureMarks::clear()
{
    *this = MeasureMarks();
}

MeasureMarks::Parts MeasureMarks::differences(const MeasureMarks& other) const
{
    Parts parts;
    if (pinned != other.pinned || crossAt != other.crossAt)
        parts |= Cross;
    if (segmentSet != other.segmentSet || line != other.line)
        parts |= Segment;
    if (box != other.box)
        parts |= Rectangle;
    if (bandBox != other.bandBox)
        parts |= Band;
    return parts;
}
