#pragma once

#include "dispa.h"
#include "drawtext.h"

#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QVector>

#include <cmath>
#include <functional>
#include <limits>

// A line plot of one series of values against evenly spaced positions, with tick-labelled
// axes from the coordinate mapping, a title and an optional marker line at one position. Samples can be
// marked (saturated ones, drawn as red dots). A drag with the right button along the positions chooses a
// range (a right click without a drag removes it); a fitted curve can be drawn over the samples, and a
// note (the fit's line) is written under the plot.
class LinePlot : public DispA
{
    Q_OBJECT

public:
    explicit LinePlot(QWidget* parent = nullptr);

    // Sample i lies at position x0 + i * dx.
    void setSeries(const QVector<double>& values, double x0 = 0.0, double dx = 1.0);
    // One curve at the positions 0, 1, 2, ... with its value axis from lo to hi and the marker line at
    // position marker (NaN: none), drawn together.
    // The marked samples are dropped; with first, the positions are first, first + 1, ...
    void setCurve(const QVector<double>& values, double lo, double hi,
                  double marker = std::numeric_limits<double>::quiet_NaN(), double first = 0.0);
    // Marks the samples i with marked[i] set (the curve's size, or empty for none).
    void setMarked(const QVector<unsigned char>& marked);
    // The range chosen along the positions, lo <= hi.
    void setFitRange(double lo, double hi);
    void clearFitRange();
    bool hasFitRange() const { return std::isfinite(rangeFrom); }
    double fitRangeLo() const { return rangeFrom; }
    double fitRangeHi() const { return rangeTo; }
    // A curve drawn over the samples (positions and values); empty for none.
    void setFitCurve(const QVector<QPointF>& points);
    // The text under the plot, one line or more (separated by line breaks); empty for none.
    void setNote(const QString& text);
    void clearSeries();
    void setValueRange(double lo, double hi);
    void setMarker(double x);
    void setTitle(const QString& text);
    // The name of the positions, written after the title.
    void setXLabel(const QString& text);
    // Tick labels along the positions in a unit: valueAt(position) is the value at a position, positionOf(value) the
    // position where a value lies (NaN where none does within the plot's positions). The ticks are then at round
    // values between those at the plot's ends, each drawn where positionOf puts it. Null functions: the positions.
    void setPositionScale(std::function<double(double)> valueAt, std::function<double(double)> positionOf);
    void clearPositionScale() { setPositionScale({}, {}); }
    bool hasPositionScale() const { return bool(scaleValueAt); }
    // The ticks along the positions at the plot's present size: x the position each is drawn at, y its label's value
    // (the position itself without a position scale), left to right.
    QVector<QPointF> positionTicks();
    // Position of the sample nearest the widget's pixel column px, or NaN without samples.
    double positionAt(int px);

    const QVector<double>& values() const { return samples; }
    double x0() const { return firstX; }
    double dx() const { return stepX; }
    double valueLo() const { return rangeLo; }
    double valueHi() const { return rangeHi; }
    double marker() const { return markerX; }
    const QString& title() const { return heading; }
    const QString& xLabel() const { return positionName; }
    const QVector<unsigned char>& marked() const { return marks; }
    const QVector<QPointF>& fitCurve() const { return fitted; }
    const QString& note() const { return footnote; }
    // The note's lines as drawn at the plot's width: a line too wide is broken between its items (after ", " or
    // "; "), an item wider still between words, never inside "value ± error".
    QStringList noteLines() const;
    // The mouse is over the plot (between its enter and leave events).
    bool hovered() const { return mouseOver; }

signals:
    // A right-button drag chose a range, or a right click removed it.
    void fitRangeChanged();

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private slots:
    void draw(QPainter* p);
    void rangePressed();
    void rangeMoved();
    void rangeReleased();

private:
    DrawText drawText;
    QVector<double> samples;
    double firstX = 0.0;
    double stepX = 1.0;
    double rangeLo = 0.0;
    double rangeHi = 1.0;
    double markerX = std::numeric_limits<double>::quiet_NaN();
    QString heading;
    QString positionName;
    bool mouseOver = false;
    QVector<unsigned char> marks;
    double rangeFrom = std::numeric_limits<double>::quiet_NaN();
    double rangeTo = std::numeric_limits<double>::quiet_NaN();
    // A right-button drag under way: its start and where it is, in positions.
    bool choosing = false;
    double choiceFrom = 0.0, choiceTo = 0.0;
    QVector<QPointF> fitted;
    QString footnote;
    // The note as last broken into lines, and the width it was broken for.
    mutable QString brokenNote;
    mutable int brokenWidth = -1;
    mutable QStringList brokenLines;
    QPixmap axes;
    QList<double> axesKey;
    std::function<double(double)> scaleValueAt;
    std::function<double(double)> scalePositionOf;
    // Counts the position scales set, so that the kept axes are drawn anew for a new one.
    int scaleGeneration = 0;

    void placePlotArea();
    int bottomSpace() const;
    // With a note, the least height holds the title, the tick labels and every line of the note beside a plot
    // area that still shows its curve and a value tick.
    void keepRoomForNote();
    void drawRange(QPainter* p);
    void drawNote(QPainter* p);
    void drawAxes(QPainter* p);
    void drawTitle(QPainter* p);
    void drawCurve(QPainter* p);
};
