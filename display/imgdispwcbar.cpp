#include "imgdispwcbar.h"

#include <QGridLayout>

ImgDispWCBar::ImgDispWCBar(QWidget* parent)
    : ImgDisp(parent)
{
    Ui_ImgDispWCBar::setupUi(this);
    auto* grid = static_cast<QGridLayout*>(layout());
    grid->addWidget(CBar, 0, 1);
    connect(CBar, &ColorBar::newBar, this, &ImgDispWCBar::newBar);
    bottomLayout = new QGridLayout;
    grid->addLayout(bottomLayout, 1, 0, 1, 2);
    bottomLayout->addWidget(CBar->CBarUIBase, 0, 1);
}
