#pragma once

#include <QImage>
#include <QRectF>
#include <QRgb>
#include <QtGlobal>

#include <vector>

// The peaks of a grey picture at every power-of-two reduction: level k holds, for each block of 2^k × 2^k
// picture pixels, the largest (or, for a reversed ramp, the smallest) of their grey levels; level 0 is the
// picture itself and is not copied. Together the levels above it take at most a third of the picture's bytes.
// Zoomed out, a drawing from it shows at each screen pixel the peak of the picture pixels it covers, so a single
// hot pixel or a line one pixel wide stays visible.
class PeakPyramid
{
public:
    // Builds the levels of picture (Format_Grayscale8 or Format_Indexed8, kept by reference: its bytes must
    // stay as they are while the pyramid is used). largest: the peak is the highest level, else the lowest.
    void build(const QImage& picture, bool largest);
    void clear();
    bool isEmpty() const { return width == 0; }
    qint64 cacheKey() const { return key; }
    bool takesLargest() const { return largest; }
    int levelCount() const { return int(levels.size()) + 1; }
    // The bytes the levels above the picture take.
    qint64 bytes() const;
    // Level k's size and its entry (x, y) (k = 0: the picture's pixel).
    QSize levelSize(int k) const;
    uchar at(int k, int x, int y) const;
    const uchar* levelBits(int k, qsizetype* stride) const;

    // Draws the view rectangle (picture pixels) stretched over the whole of target (Format_RGB32): each screen
    // pixel whose covered part of the view lies in the picture shows, in colours[level], the peak of the blocks of
    // the finest level not finer than a screen pixel's cover that meet the picture pixels it covers. Screen pixels
    // covering no picture pixel are left as they are. false without drawing where the view is not finite or covers
    // at most one picture pixel per screen pixel in both directions (the plain drawing is then the right one).
    bool draw(QImage* target, const QRectF& view, const QRgb* colours) const;

private:
    struct Level {
        int width = 0, height = 0;
        std::vector<uchar> bytes;
    };
    const uchar* bits = nullptr;
    qsizetype stride = 0;
    int width = 0, height = 0;
    bool largest = true;
    qint64 key = 0;
    std::vector<Level> levels;
};
