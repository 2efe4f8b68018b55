#pragma once

#include "dispa.h"
#include "drawtext.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QVector>

#include <limits>

// A line plot of one series of values against evenly spaced positions, with tick-labelled
// axes from the coordinate mapping, a title and an optional marker line at one position.
class LinePlot : public DispA
{
    Q_OBJECT

public:
    explicit LinePlot(QWidget* parent = nullptr);

    // Sample i lies at position x0 + i * dx.
    void setSeries(const QVector<double>& values, double x0 = 0.0, double dx = 1.0);
    // One curve at the positions 0, 1, 2, ... with its value axis from lo to hi and the marker line at
    // position marker (NaN: none), drawn together.
    void setCurve(const QVector<double>& values, double lo, double hi,
                  double marker = std::numeric_limits<double>::quiet_NaN());
    void clearSeries();
    void setValueRange(double lo, double hi);
    void setMarker(double x);
    void setTitle(const QString& text);
    // The name of the positions, written after the title.
    void setXLabel(const QString& text);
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
    // The mouse is over the plot (between its enter and leave events).
    bool hovered() const { return mouseOver; }

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private slots:
    void draw(QPainter* p);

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
    QPixmap axes;
    QList<double> axesKey;

    void placePlotArea();
    void drawAxes(QPainter* p);
    void drawTitle(QPainter* p);
    void drawCurve(QPainter* p);
};
