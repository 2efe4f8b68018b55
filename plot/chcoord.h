/*
 * Keeps, for each axis, the ends of a pixel area, of a plot area inside it and of the data shown,
 * as the state behind the pixel and data conversions. DispA sets the area at every paint, before
 * its layers draw; LinePlot sets the plot area and data range again before it converts anything,
 * so its results follow the current widget size.
 */
#pragma once

#include <QObject>

// Linear mapping between the pixels of a drawing area and the data shown in it.
// Ranges are given by their first and second ends and may run either way.
class ChCoord : public QObject
{
    Q_OBJECT

public:
    ChCoord();

    // DispA passes (0, height, width, 0): the first y is the bottom edge, so larger data values
    // come out higher on screen.
    void setArea(double x0, double y0, double x1, double y1);
    void setPlotArea(double x0, double y0, double x1, double y1);
    void applyMargins();
    void setDataRange(double x0, double y0, double x1, double y1);
    void setDataRangeX(double x0, double x1);
    void setDataRangeY(double y0, double y1);

    double pixelToDataX(double px) const;
    double pixelToDataY(double py) const;
    double dataToPixelX(double x) const;
    double dataToPixelY(double y) const;
    double dataToPixelLengthX(double d) const;
    double dataToPixelLengthY(double d) const;
    double pixelToDataOffsetX(double px) const;
    double pixelToDataOffsetY(double py) const;
    double pixelToDataClampedX(double px) const;
    double pixelToDataClampedY(double py) const;
    double pixelToDataLengthX(double l) const;
    double pixelToDataLengthY(double l) const;
    bool nearPlotEdgeX(double px) const;
    bool nearPlotEdgeY(double py) const;
    bool nearAreaEdgeX(double px) const;
    bool nearAreaEdgeY(double py) const;
    double tickStepX(double step, int minPixels) const;
    double tickStepY(double step, int minPixels) const;
    void tickRange(double a, double b, double* step, double* first, double* last) const;

    // These fields are public and read directly, for instance by LinePlot for its frame and
    // clipping, so renaming or reordering the ends reaches beyond this class.
    double areaX0 = 0.0;
    double areaX1 = 1.0;
    double areaY0 = 0.0;
    double areaY1 = 1.0;
    double plotX0 = 0.0;
    double plotX1 = 1.0;
    double plotY0 = 0.0;
    double plotY1 = 1.0;
    double dataX0 = 0.0;
    double dataX1 = 1.0;
    double dataY0 = 0.0;
    double dataY1 = 1.0;
    double areaEdgeFraction = 0.1;
    double plotEdgeFraction = 0.1;
    double marginLeft = 0.1;
    double marginRight = 0.05;
    double marginTop = 0.05;
    double marginBottom = 0.1;
};
