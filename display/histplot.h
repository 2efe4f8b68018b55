#pragma once

#include "dispa.h"
#include "drawtext.h"

class Histogram;

// The histogram of the data window: counts over the values as bars, a linear or
// logarithmic count axis, and the two ends of the colour bar's grey window as
// vertical lines that the mouse drags. The wheel zooms the value axis about the cursor.
class HistPlot : public DispA
{
    Q_OBJECT

public:
    explicit HistPlot(QWidget* parent = nullptr);

    void setHistogram(const Histogram* h);
    void setLines(double lower, double upper);
    void setLogCounts(bool on);

    // Value range shown, in data values: [viewLo, viewHi); a value v covers v to v + 1.
    double viewLo = 0.0;
    double viewHi = 1.0;
    double lowerLine = 0.0;
    double upperLine = 1.0;
    bool logCounts = true;
    // The wheel changed the value range; a new picture then keeps it until "Full".
    bool zoomed = false;
    // The line being dragged: 0 none, 1 lower, 2 upper.
    int dragged = 0;
    DrawText drawText;

signals:
    void lineDragged(bool upper, double value);

public slots:
    void showFullRange();

private slots:
    void draw(QPainter* p);
    void onMousePressed();
    void onMouseMoved();
    void onMouseReleased();
    void onWheelMoved();

private:
    void drawAxes(QPainter* p, double countTop);
    double countToY(double c) const;

    const Histogram* histogram = nullptr;
};
