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
    void clearSeries();
    void setValueRange(double lo, double hi);
    void setMarker(double x);
    void setTitle(const QString& text);
    // Position of the sample nearest the widget's pixel column px, or NaN without samples.
    double positionAt(int px);

    DrawText drawText;
    QVector<double> values;
    double x0 = 0.0;
    double dx = 1.0;
    double valueLo = 0.0;
    double valueHi = 1.0;
    double marker = std::numeric_limits<double>::quiet_NaN();
    QString title;
    QString xLabel;
    // The mouse is over the plot (between its enter and leave events).
    bool hovered = false;

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private slots:
    void draw(QPainter* p);

private:
    QPixmap axes;
    QList<double> axesKey;

    void placePlotArea();
    void drawAxes(QPainter* p);
    void drawTitle(QPainter* p);
    void drawCurve(QPainter* p);
};
