#include "imgdispwpv.h"

#include <QGridLayout>

ImgDispWPV::ImgDispWPV(QWidget* parent)
    : ImgDispWCBar(parent)
{
    Ui_ImgDispWPV::setupUi(this);
    bottomLayout->addWidget(PVFrame, 0, 0);
    resize(width(), width());
    connect(this, &ImgDisp::newPos, this, &ImgDispWPV::noticedNewPos);
    connect(ResetScale, &QPushButton::clicked, this, &ImgDisp::resetScale);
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
