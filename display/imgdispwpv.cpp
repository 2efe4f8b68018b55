#include "imgdispwpv.h"

#include "fitwidth.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>

#include <cmath>

namespace {

// Screen pixels per picture pixel, three digits: "× 2.61", below 1 as a fraction, "× 1/4.2".
QString scaleText(double z)
{
    if (!(z > 0) || !std::isfinite(z))
        return QString();
    if (z >= 1)
        return QString::number(z, 'g', 3);
    const QString inverse = QString::number(1 / z, 'g', 3);
    return inverse == "1" ? inverse : "1/" + inverse;
}

// The zoom across and down, one number where they agree to the digits shown.
QString zoomText(double across, double down)
{
    const QString x = scaleText(across), y = scaleText(down);
    if (x.isEmpty() || y.isEmpty())
        return QString();
    return QString::fromUtf8("× ") + (x == y ? x : x + ", " + y);
}

} // namespace

ImgDispWPV::ImgDispWPV(QWidget* parent)
    : ImgDispWCBar(parent)
{
    Ui_ImgDispWPV::setupUi(this);
    bottomLayout->addWidget(PVFrame, 0, 0);
    // No digit of a position or a value is ever hidden, and the window opens wide enough for its bottom row.
    fitLineEditTo(PosX, longestIntText);
    fitLineEditTo(PosY, longestIntText);
    fitLineEditTo(Val, longestDoubleText);
    fitButtonToText(ResetScale);
    // Zooms of everyday use, also zoomed out and stretched, change the text, not the row's layout.
    Zoom->setMinimumWidth(Zoom->fontMetrics().horizontalAdvance(QString::fromUtf8("× 1/8.88, 1/8.88")));
    const int side = qMax(width(), minimumSizeHint().width());
    resize(side, side);
    connect(this, &ImgDisp::newPos, this, &ImgDispWPV::noticedNewPos);
    connect(ResetScale, &QPushButton::clicked, this, &ImgDisp::resetScale);
    connect(KeepAspect, &QCheckBox::toggled, this, &ImgDisp::setKeepAspect);
    connect(this, &ImgDisp::newS, this, &ImgDispWPV::showZoom);
    for (QLineEdit* field : {PosX, PosY, Val})
        field->installEventFilter(this);
}

bool ImgDispWPV::eventFilter(QObject* watched, QEvent* event)
{
    // Nothing can be typed into the read-out, so the keys that would move its text cursor move the view instead.
    if ((watched == PosX || watched == PosY || watched == Val) && event->type() == QEvent::ShortcutOverride) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_Plus:
        case Qt::Key_Minus:
        case Qt::Key_Equal:
            return true;
        default:
            break;
        }
    }
    const bool handled = ImgDispWCBar::eventFilter(watched, event);
    // Another area size is another zoom of the same view.
    if (watched == dispA && event->type() == QEvent::Resize)
        showZoom();
    return handled;
}

void ImgDispWPV::showZoom()
{
    const QWidget* area = dispA;
    Zoom->setText(image.isNull() ? QString()
                                 : zoomText(area->width() / viewRect.width(), area->height() / viewRect.height()));
}

void ImgDispWPV::refreshReadOut()
{
    int ix = 0;
    int iy = 0;
    if (pixelUnderCursor(&ix, &iy)) {
        noticedNewPos(ix, iy);
        return;
    }
    PosX->clear();
    PosY->clear();
    Val->clear();
    AxesPos->clear();
}

void ImgDispWPV::noticedNewPos(int ix, int iy)
{
    // Nothing of the picture is drawn there: the position and the value belong to no pixel.
    if (ix < 0 || iy < 0 || ix >= image.width() || iy >= image.height()) {
        PosX->clear();
        PosY->clear();
        Val->clear();
        AxesPos->clear();
        return;
    }
    PosX->setText(QString::number(double(ix), 'g', 6));
    PosY->setText(QString::number(double(iy), 'g', 6));
    showAxesPos(ix, iy);
    emit newPosInvY(double(ix), double(iy));
}

void ImgDispWPV::setVal(double v)
{
    Val->setText(QString::number(v, 'g', 6));
}

void ImgDispWPV::setAxes(const FolderCalibration& calibration)
{
    calibrated = calibration;
    AxesPos->setVisible(calibrated.isSet());
    AxesPos->clear();
    refreshReadOut();
}

void ImgDispWPV::showAxesPos(int ix, int iy)
{
    if (!calibrated.isSet()) {
        AxesPos->clear();
        return;
    }
    auto one = [](const AxisCalibration& axis, int index) {
        return QString::number(axis.value(index), 'g', 6) + u' ' + axis.unit();
    };
    AxesPos->setText(QStringLiteral("x %1, y %2").arg(one(calibrated.columns, ix), one(calibrated.rows, iy)));
}
