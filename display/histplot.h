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

    // The counts drawn (null: none). After forgetPicture() the first one set is shown over its whole range.
    void setHistogram(const Histogram* h);
    // A new picture is coming: its histogram is not known yet, and unless the wheel zoomed the value axis,
    // the next histogram set is shown whole.
    void forgetPicture();
    void setLines(double lower, double upper);
    void setLogCounts(bool on);

    // Value range shown, in data values: [viewLo, viewHi); a value v covers v to v + 1.
    double viewLo() const { return shownLo; }
    double viewHi() const { return shownHi; }
    // The ends of the grey window, in data values.
    double lowerLine() const { return lowerAt; }
    double upperLine() const { return upperAt; }
    bool logCounts() const { return logScale; }
    // The wheel changed the value range; a new picture then keeps it until "Full".
    bool zoomed() const { return zoomedIn; }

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
    double shownLo = 0.0;
    double shownHi = 1.0;
    // The next histogram set is shown over its whole range.
    bool showWhole = false;
    double lowerAt = 0.0;
    double upperAt = 1.0;
    bool logScale = true;
    bool zoomedIn = false;
    // The line being dragged: 0 none, 1 lower, 2 upper.
    int dragged = 0;
    DrawText drawText;
};
