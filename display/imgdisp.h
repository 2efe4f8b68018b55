#pragma once

#include "dispawlayout.h"

#include <QImage>
#include <QRectF>

// Zoomable, pannable view of a picture: the view rectangle (in picture pixels,
// y downward) fills the whole drawing area.
class ImgDisp : public DispAWLayout
{
    Q_OBJECT

public:
    explicit ImgDisp(QWidget* parent = nullptr);

    MouseC* mouseC;
    ChCoord* chCoord;
    bool viewInitialised = false;
    QRectF viewRect = QRectF(0, 0, 0, 0);
    QImage image;

signals:
    void newPos(int ix, int iy);
    void newS(QRectF s);
    void selectedAPoint(double x, double y, MouseC::MStat s);

public slots:
    void newImage();
    void resetScale();
    void saveImage(QString fname);

private slots:
    void draw(QPainter* p);
    void onWheelMoved();
    void onMouseMoved();
    void onMousePressed();
    void onMouseReleased();

private:
    void setDataRangeFromView();
    bool pressedPlainWith(Qt::MouseButton button) const;
};
