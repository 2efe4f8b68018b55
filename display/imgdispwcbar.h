#pragma once

#include "colorbar.h"
#include "imgdisp.h"
#include "seriesstrip.h"
#include "ui_imgdispwcbar.h"

class QGridLayout;

// The image display with its colour bar to the right and a control row below.
class ImgDispWCBar : public ImgDisp, protected Ui_ImgDispWCBar
{
    Q_OBJECT

public:
    explicit ImgDispWCBar(QWidget* parent = nullptr);

    using Ui_ImgDispWCBar::CBar;
    using Ui_ImgDispWCBar::MapBox;
    using Ui_ImgDispWCBar::InvertedCB;
    using Ui_ImgDispWCBar::StretchBox;
    using Ui_ImgDispWCBar::GammaSB;
    using Ui_ImgDispWCBar::OutOfRangeCB;
    using Ui_ImgDispWCBar::PeaksCB;
    QGridLayout* bottomLayout = nullptr;
    // The means and saturated counts of the file's pictures, below the picture; shown for files of several.
    SeriesStrip* seriesStrip = nullptr;

signals:
    void newBar();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The parts of the row below the picture side by side where the window is wide enough for them,
    // else one above the other; the window can be made as narrow as the widest part needs.
    void arrangeBottomRow();
    // The colour map, stretch, out-of-range and peaks choices of the row below the picture.
    void setUpLook();
};
