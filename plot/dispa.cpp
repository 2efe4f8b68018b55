#include "dispa.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

DispA::DispA(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_MouseTracking, true);
    // Every paint starts by filling the whole area, so nothing behind it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void DispA::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (whiteUnderLayers)
        painter.fillRect(rect(), Qt::white);
    chCoord.setArea(0, height(), width(), 0);
    emit drawImage0(&painter);
    emit drawImage1(&painter);
    emit drawImage2(&painter);
}

void DispA::mouseMoveEvent(QMouseEvent* e)
{
    // Alt held: the move is ignored altogether, unless a button is held (an Alt+drag draws a band).
    if ((e->modifiers() & Qt::AltModifier) && e->buttons() == Qt::NoButton)
        return;
    mouseC.recordMove(e);
    emit mouseMoved0();
    update();
}

void DispA::mousePressEvent(QMouseEvent* e)
{
    mouseC.recordPress(e);
    emit mousePressed0();
}

void DispA::mouseReleaseEvent(QMouseEvent* e)
{
    mouseC.recordRelease(e);
    emit mouseReleased0();
}

void DispA::mouseDoubleClickEvent(QMouseEvent* e)
{
    mouseC.recordDoubleClick(e);
    emit mouseDoubleClicked0();
}

void DispA::wheelEvent(QWheelEvent* e)
{
    // Eighths of a degree to notches of 15 degrees; every event is one zoom step.
    mouseC.wheelModifiers = e->modifiers();
    mouseC.wheelSteps = double(e->angleDelta().y()) * 0.125 / 15;
    mouseC.wheelFactor = mouseC.wheelSteps < 0 ? 1.1 : 1 / 1.1;
    emit wheelMoved0();
}
