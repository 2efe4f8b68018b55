#include "imgdispwcbar.h"

#include <QGridLayout>

ImgDispWCBar::ImgDispWCBar(QWidget* parent)
    : ImgDisp(parent)
{
    Ui_ImgDispWCBar::setupUi(this);
    auto* grid = static_cast<QGridLayout*>(layout());
    grid->addWidget(CBar, 0, 1);
    connect(CBar, &ColorBar::newBar, this, &ImgDispWCBar::newBar);
    // The row below the picture is a widget of its own that is never narrower than its contents need:
    // where the window system makes the window narrower than its minimum (as it does without a window
    // manager), the row is cut off at the window's edge instead of its fields being drawn over each other.
    auto* bottomRow = new QWidget(this);
    bottomRow->setObjectName("bottomRow");
    bottomRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    bottomLayout = new QGridLayout(bottomRow);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setHorizontalSpacing(grid->horizontalSpacing());
    bottomLayout->setVerticalSpacing(grid->verticalSpacing());
    bottomLayout->setSizeConstraint(QLayout::SetMinimumSize);
    grid->addWidget(bottomRow, 1, 0, 1, 2);
    bottomLayout->addWidget(CBar->CBarUIBase, 0, 1);
}
