#pragma once

#include "chcoord.h"
#include "mousec.h"

#include <QFrame>

#include <QPainter>

// The drawing area of every plot: paints white, maps its size into chCoord and
// hands one painter to three paint layers; records mouse events in mouseC and
// announces them.
class DispA : public QFrame
{
    Q_OBJECT

public:
    explicit DispA(QWidget* parent = nullptr);

    ChCoord chCoord;
    MouseC mouseC;
    // The area is painted white before the layers; an owner whose layers cover every pixel opaquely
    // turns that off and spares a fill of the whole area per paint.
    bool whiteUnderLayers = true;

signals:
    void drawImage0(QPainter* p);
    void drawImage1(QPainter* p);
    void drawImage2(QPainter* p);
    void mouseMoved0();
    void mousePressed0();
    void mouseReleased0();
    void mouseDoubleClicked0();
    void wheelMoved0();

private slots:
    void paintEvent(QPaintEvent* p) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
};
