#include "colorbar.h"

#include "fitwidth.h"
#include "numbervalidator.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor markerColor(0, 192, 255);
const QColor labelPenColor(0, 255, 192);
const double labelLength = 95;

// Only the field itself: its tool tip would take the frame as well.
const QString markedStyle("QLineEdit { %1 border: 2px solid rgb(255, 0, 0); }");

// Whether a key's text is typed into a number field, or left to the window's keys (H, PageDown, ...).
bool typesIntoNumber(const QKeyEvent* key)
{
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return true;
    for (QChar c : text)
        if (!c.isDigit() && !QStringLiteral("+-.eE").contains(c))
            return false;
    return true;
}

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
    fitLineEditTo(CLowLE, longestDoubleText);
    fitLineEditTo(CHighLE, longestDoubleText);
    for (QLineEdit* end : {CMinLE, CMaxLE}) {
        end->setValidator(new NumberValidator(end));
        end->setProperty("plainStyle", end->styleSheet());
        end->installEventFilter(this);
    }
    // A click or a drag on the bar takes the keys from the fields.
    setFocusPolicy(Qt::ClickFocus);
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
    scale.stretch = stretch;
    scale.gamma = gamma;
    scale.outOfRange = outOfRange;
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

void ColorBar::setStretch(ColorScale::Stretch s, double g)
{
    if (s == stretch && g == gamma)
        return;
    stretch = s;
    gamma = g;
    update();
    if (applying)
        emit newBar();
}

void ColorBar::setOutOfRange(bool on)
{
    if (on == outOfRange)
        return;
    outOfRange = on;
    update();
    if (applying)
        emit newBar();
}

void ColorBar::setColorMap(const ColorMap& map)
{
    colourMap = map;
    colours = map.levelColours();
    gradientLevels.clear();
    update();
}

QList<ColorBar::Tick> ColorBar::ticks() const
{
    QList<Tick> out;
    const double h = height();
    if (h <= 0)
        return out;
    for (const ColorScale::Tick& t : colorScale().windowTicks())
        out.append({t.value, (1 - fractionOfLevelPlace(t.place)) * h});
    return out;
}

void ColorBar::setMinV(double x)
{
    minV = x;
    CMinLE->setText(QString::number(x, 'g', 6));
    unmarkField(CMinLE);
    showWindowValues();
    // The bar's labels show its ends.
    update();
}

void ColorBar::setMaxV(double x)
{
    maxV = x;
    CMaxLE->setText(QString::number(x, 'g', 6));
    unmarkField(CMaxLE);
    showWindowValues();
    update();
}

void ColorBar::setFractions(double lower, double upper)
{
    setWindow(lower, upper);
    if (applying)
        emit newBar();
}

void ColorBar::setWindow(double lower, double upper)
{
    lowerFrac = lower;
    upperFrac = upper;
    showWindowValues();
    update();
}

void ColorBar::showWindowValues()
{
    CLowLE->setText(QString::number(lowerValue(), 'g', 6));
    CHighLE->setText(QString::number(upperValue(), 'g', 6));
}

void ColorBar::stopApplying()
{
    applying = false;
    dragging = false;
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
    // Between the window's ends the levels are drawn evenly, whatever the stretch (its ticks show the values).
    ColorScale scale = colorScale();
    scale.stretch = ColorScale::Linear;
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
                std::fill(row, row + w, colours[k]);
            }
            gradientLevels = levels;
        }
        p->drawImage(QPoint(0, 0), gradient);
    } else {
        for (int i = 0; i < h; ++i) {
            const int k = uchar(levels[i]);
            p->setPen(QColor(colours[k]));
            p->drawLine(0, h - 1 - i, w, h - 1 - i);
        }
    }

    if (outOfRange) {
        // End caps: the colours of the values below and above the window.
        const int cap = std::min(8, h / 4);
        p->fillRect(0, 0, w, cap, QColor(colours[255]));
        p->fillRect(0, h - cap, w, cap, QColor(colours[0]));
    }
    if (stretch != ColorScale::Linear || !colourMap.isGrey()) {
        p->save();
        QFont small;
        small.setPointSizeF(7);
        p->setFont(small);
        // Every tick gets its marks; a label only where it keeps clear of the one below it.
        double lastLabel = 1e9;
        const double labelRoom = QFontMetricsF(small).horizontalAdvance(QStringLiteral("000000")) + 4;
        for (const Tick& t : ticks()) {
            const int y = pixelRow(t.y);
            p->setPen(Qt::black);
            p->drawLine(0, y, w / 4, y);
            p->setPen(Qt::white);
            p->drawLine(w - w / 4, y, w, y);
            if (lastLabel - t.y < labelRoom)
                continue;
            lastLabel = t.y;
            QRectF box(double(w / 2), t.y, labelRoom, w);
            drawText.drawRotatedText(p, 90, box, small, Qt::AlignLeft | Qt::AlignVCenter, 1,
                                     QString::number(t.value, 'g', 6), 7.0, false, Qt::white);
        }
        p->restore();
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
    if (!applying)
        return;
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
    if (!mouseC.pressed || !applying)
        return;
    if (dragging) {
        *activeFrac = fractionAt(mouseC.y);
        showWindowValues();
    }
    update();
    emit newBar();
}

void ColorBar::onMouseReleased()
{
    dragging = false;
}

void ColorBar::minVEdited()
{
    applyField(CMinLE, &minV);
}

void ColorBar::maxVEdited()
{
    applyField(CMaxLE, &maxV);
}

void ColorBar::applyField(QLineEdit* field, double* end)
{
    if (!applying)
        return;
    const QString inUse = QString::number(*end, 'g', 6);
    const QString text = field->text();
    // A field left as it shows the end keeps the end with all its digits.
    if (text == inUse)
        return;
    double v = 0;
    if (!NumberValidator::read(text, &v)) {
        field->setText(inUse);
        markField(field, NumberValidator::refusal(text, inUse));
        return;
    }
    *end = v;
    field->setText(QString::number(v, 'g', 6));
    unmarkField(field);
    showWindowValues();
    update();
    emit newBar();
}

void ColorBar::markField(QLineEdit* field, const QString& reason)
{
    field->setStyleSheet(markedStyle.arg(field->property("plainStyle").toString()));
    field->setToolTip(reason);
}

void ColorBar::unmarkField(QLineEdit* field)
{
    if (field->toolTip().isEmpty())
        return;
    field->setStyleSheet(field->property("plainStyle").toString());
    field->setToolTip(QString());
}

void ColorBar::leaveField()
{
    // The picture takes the keys; the bar where the window has no picture area.
    QWidget* w = window();
    QWidget* picture = w->findChild<QWidget*>("dispA");
    (picture ? picture : this)->setFocus(Qt::OtherFocusReason);
}

bool ColorBar::eventFilter(QObject* watched, QEvent* event)
{
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field || (field != CMinLE && field != CMaxLE))
        return DispA::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Escape belongs to the field while it has the keys; letters that are no part of a number
        // go to the window's keys, as they do elsewhere in the window.
        if (key->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        if (!typesIntoNumber(key))
            return true;
        break;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            applyField(field, field == CMinLE ? &minV : &maxV);
            leaveField();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            // What was typed is dropped: the field shows the end in use again.
            field->setText(QString::number(field == CMinLE ? minV : maxV, 'g', 6));
            unmarkField(field);
            leaveField();
            return true;
        }
        break;
    }
    case QEvent::FocusOut:
        // A text that is not a number, left with the focus, is refused here, for the field does not
        // announce it.
        if (applying && !field->hasAcceptableInput())
            applyField(field, field == CMinLE ? &minV : &maxV);
        break;
    default:
        break;
    }
    return DispA::eventFilter(watched, event);
}
