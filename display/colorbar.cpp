#include "colorbar.h"

#include "fitwidth.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor markerColor(0, 192, 255);
const QColor labelPenColor(0, 255, 192);
const double labelLength = 95;

// Cuts a pixel position toward zero, keeping positions of absurd windows inside int.
int pixelRow(double v)
{
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return int(v);
}

} // namespace

ColorBar::ColorBar(QWidget* parent)
    : DispA(parent)
    , holder(new QFrame(nullptr))
{
    setupUi(holder.get());
    fitLineEditTo(CMinLE, longestDoubleText);
    fitLineEditTo(CMaxLE, longestDoubleText);
    dragging = false;
    activeFrac = &lowerFrac;
    lowerFrac = 0.0;
    upperFrac = 1.0;
    setMinV(0);
    setMaxV(1);
    connect(CMinLE, SIGNAL(editingFinished()), this, SLOT(minVEdited()));
    connect(CMaxLE, SIGNAL(editingFinished()), this, SLOT(maxVEdited()));
    connect(this, SIGNAL(drawImage1( QPainter * )), this, SLOT(draw1( QPainter * )));
    connect(this, SIGNAL(mouseMoved0()), this, SLOT(onMouseMoved()));
    connect(this, SIGNAL(mousePressed0()), this, SLOT(onMousePressed()));
    connect(this, SIGNAL(mouseReleased0()), this, SLOT(onMouseReleased()));
    update();
}

ColorBar::~ColorBar() = default;

int ColorBar::valueToIndex(double x) const
{
    return colorScale().valueToIndex(x);
}

int ColorBar::fractionToIndex(double f) const
{
    return colorScale().fractionToIndex(f);
}

ColorScale ColorBar::colorScale() const
{
    ColorScale scale;
    scale.minV = minV;
    scale.maxV = maxV;
    scale.lowerFrac = lowerFrac;
    scale.upperFrac = upperFrac;
    return scale;
}

bool ColorBar::endsFixed() const
{
    return CFix->isChecked();
}

void ColorBar::setEnds(double min, double max)
{
    setMinV(min);
    setMaxV(max);
}

QColor ColorBar::rowColor(int row) const
{
    const int k = fractionToIndex(double(row) / double(height()));
    return QColor(k, k, k);
}

void ColorBar::setMinV(double x)
{
    minV = x;
    CMinLE->setText(QString::number(x, 'g', 6));
    // The bar's labels show its ends.
    update();
}

void ColorBar::setMaxV(double x)
{
    maxV = x;
    CMaxLE->setText(QString::number(x, 'g', 6));
    update();
}

void ColorBar::setFractions(double lower, double upper)
{
    lowerFrac = lower;
    upperFrac = upper;
    update();
    emit newBar();
}

void ColorBar::setFixColorScale(bool f)
{
    CFix->setChecked(f);
}

double ColorBar::fractionAt(int y) const
{
    const double h = height();
    return (h - y) / h;
}

void ColorBar::draw1(QPainter* p)
{
    const int w = width();
    const int h = height();
    const ColorScale scale = colorScale();
    QByteArray levels(qMax(h, 0), Qt::Uninitialized);
    for (int i = 0; i < h; ++i)
        levels[i] = char(scale.fractionToIndex(double(i) / double(h)));
    // A line per row through the painter costs a millisecond; on a plain device the rows are kept as a
    // picture of the same pixels. Elsewhere (a scaled or transformed painter) the lines are drawn.
    const bool plain = p->device() && p->device()->devicePixelRatioF() == 1.0 && p->transform().isIdentity()
        && w > 0 && h > 0;
    if (plain) {
        if (gradient.size() != QSize(w, h) || levels != gradientLevels) {
            if (gradient.size() != QSize(w, h))
                gradient = QImage(w, h, QImage::Format_RGB32);
            for (int i = 0; i < h; ++i) {
                const uint k = uchar(levels[i]);
                auto* row = reinterpret_cast<QRgb*>(gradient.scanLine(h - 1 - i));
                std::fill(row, row + w, 0xFF000000u | (k * 0x010101u));
            }
            gradientLevels = levels;
        }
        p->drawImage(QPoint(0, 0), gradient);
    } else {
        for (int i = 0; i < h; ++i) {
            const int k = uchar(levels[i]);
            p->setPen(QColor(k, k, k));
            p->drawLine(0, h - 1 - i, w, h - 1 - i);
        }
    }

    p->setPen(markerColor);
    const int yU = pixelRow((1 - upperFrac) * h);
    p->drawLine(0, yU, w, yU);
    const int yL = pixelRow((1 - lowerFrac) * h);
    p->drawLine(0, yL, w, yL);

    p->setPen(labelPenColor);
    const QFont font;
    const double cx = double(w / 2);
    auto label = [&](const QString& text, double cy, int flags) {
        QRectF box(cx, cy, labelLength, w);
        drawText.drawRotatedText(p, 90, box, QFont(font), flags, 1, text, 10.0, false, Qt::white);
    };
    label(QString::number(maxV, 'g', 6), 50, Qt::AlignLeft | Qt::AlignVCenter);
    label(QString::number(minV, 'g', 6), h - 50, Qt::AlignRight | Qt::AlignVCenter);
    if (dragging)
        label(QString::number((maxV - minV) * (*activeFrac) + minV, 'g', 6), double(h / 2),
              Qt::AlignRight | Qt::AlignVCenter);
}

void ColorBar::onMousePressed()
{
    const double f = fractionAt(mouseC.y);
    const double dLow = std::fabs(lowerFrac - f);
    const double dUp = std::fabs(upperFrac - f);
    if (dLow > dUp) {
        activeFrac = &upperFrac;
        dragging = true;
    } else if (dUp > dLow) {
        activeFrac = &lowerFrac;
        dragging = true;
    }
}

void ColorBar::onMouseMoved()
{
    if (!mouseC.pressed)
        return;
    if (dragging)
        *activeFrac = fractionAt(mouseC.y);
    update();
    emit newBar();
}

void ColorBar::onMouseReleased()
{
    dragging = false;
}

void ColorBar::minVEdited()
{
    minV = CMinLE->text().toDouble();
    update();
    emit newBar();
}

void ColorBar::maxVEdited()
{
    maxV = CMaxLE->text().toDouble();
    update();
    emit newBar();
}
