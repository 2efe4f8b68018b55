#include "imgdispwpv.h"

#include "fitwidth.h"

#include <QCheckBox>
#include <QGridLayout>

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
    const int side = qMax(width(), minimumSizeHint().width());
    resize(side, side);
    connect(this, &ImgDisp::newPos, this, &ImgDispWPV::noticedNewPos);
    connect(ResetScale, &QPushButton::clicked, this, &ImgDisp::resetScale);
    connect(KeepAspect, &QCheckBox::toggled, this, &ImgDisp::setKeepAspect);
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
}

void ImgDispWPV::noticedNewPos(int ix, int iy)
{
    PosX->setText(QString::number(double(ix), 'g', 6));
    PosY->setText(QString::number(double(iy), 'g', 6));
    emit newPosInvY(double(ix), double(iy));
}

void ImgDispWPV::setVal(double v)
{
    Val->setText(QString::number(v, 'g', 6));
}
