#include "imgdisp.h"

#include <QPainter>

#include <climits>
#include <cmath>

namespace {

// Truncation toward zero; a NaN or a position beyond the int range (from an
// absurd zoom) stays far outside every picture instead of being undefined.
int truncated(double v)
{
    if (std::isnan(v))
        return INT_MIN;
    if (v <= double(INT_MIN))
        return INT_MIN;
    if (v >= double(INT_MAX))
        return INT_MAX;
    return int(v);
}

const Qt::KeyboardModifiers viewModifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

} // namespace

ImgDisp::ImgDisp(QWidget* parent)
    : DispAWLayout(parent)
    , mouseC(&dispA->mouseC)
    , chCoord(&dispA->chCoord)
{
    setAttribute(Qt::WA_MouseTracking, true);
    connect(this, &ImgDisp::wheelMoved0, this, &ImgDisp::onWheelMoved);
    connect(this, &ImgDisp::mouseMoved0, this, &ImgDisp::onMouseMoved);
    connect(this, &ImgDisp::mousePressed0, this, &ImgDisp::onMousePressed);
    connect(this, &ImgDisp::mouseReleased0, this, &ImgDisp::onMouseReleased);
    connect(this, SIGNAL(drawImage1( QPainter * )), this, SLOT(draw( QPainter * )));
}

void ImgDisp::setDataRangeFromView()
{
    chCoord->setDataRange(viewRect.x(), viewRect.y() + viewRect.height(), viewRect.x() + viewRect.width(),
                          viewRect.y());
}

bool ImgDisp::pressedPlainWith(Qt::MouseButton button) const
{
    return mouseC->pressButton == button && !(mouseC->pressModifiers & viewModifiers);
}

void ImgDisp::draw(QPainter* p)
{
    // A view that is not finite everywhere (zoomed beyond the range of doubles) maps no
    // pixel onto the picture, and Qt's raster engine crashes on a NaN source rectangle.
    if (!std::isfinite(viewRect.x()) || !std::isfinite(viewRect.y()) || !std::isfinite(viewRect.width())
        || !std::isfinite(viewRect.height()))
        return;
    p->drawImage(QRectF(0, 0, dispA->width(), dispA->height()), image, viewRect, Qt::AutoColor);
}

void ImgDisp::onMouseMoved()
{
    setDataRangeFromView();
    const int ix = truncated(chCoord->pixelToDataX(mouseC->x));
    const int iy = truncated(chCoord->pixelToDataY(mouseC->y));
    emit newPos(ix, iy);
    if (!mouseC->pressed)
        return;
    if (pressedPlainWith(Qt::LeftButton)) {
        viewRect.moveLeft((viewRect.x() - chCoord->pixelToDataX(mouseC->x)) + chCoord->pixelToDataX(mouseC->prevX));
        viewRect.moveTop((viewRect.y() - chCoord->pixelToDataY(mouseC->y)) + chCoord->pixelToDataY(mouseC->prevY));
        emit newS(viewRect);
    }
    update();
}

void ImgDisp::onWheelMoved()
{
    const double w = dispA->width();
    const double h = dispA->height();
    // The zoom keeps the point under the cursor; with no area there is no such point.
    if (w <= 0 || h <= 0)
        return;
    const double f = mouseC->wheelFactor;
    const double px = mouseC->x;
    const double py = mouseC->y;
    const double newW = viewRect.width() * f;
    const double newH = viewRect.height() * f;
    const double newX = chCoord->pixelToDataX(px) - (px / w) * newW;
    const double newY = chCoord->pixelToDataY(py) - (py / h) * newH;
    viewRect = QRectF(QPointF(newX, newY), QPointF(newX + newW, newY + newH));
    setDataRangeFromView();
    emit newS(viewRect);
    update();
}

void ImgDisp::onMousePressed()
{
    setDataRangeFromView();
    update();
}

void ImgDisp::onMouseReleased()
{
    if (pressedPlainWith(Qt::LeftButton) || pressedPlainWith(Qt::RightButton))
        emit selectedAPoint(chCoord->pixelToDataX(mouseC->x), chCoord->pixelToDataY(mouseC->y), mouseC->pressStat());
    update();
}

void ImgDisp::newImage()
{
    if (qint64(image.width()) * image.height() <= 0)
        return;
    if (!viewInitialised) {
        viewRect = QRectF(0, 0, image.width(), image.height());
        setDataRangeFromView();
        viewInitialised = true;
        emit newS(viewRect);
    }
    update();
}

void ImgDisp::resetScale()
{
    viewRect = QRectF(0, 0, image.width(), image.height());
    setDataRangeFromView();
    update();
}

void ImgDisp::saveImage(QString fname)
{
    const QRect part(truncated(viewRect.x()), truncated(viewRect.y()), truncated(viewRect.width()),
                     truncated(viewRect.height()));
    image.copy(part).save(fname, nullptr, -1);
}
