#pragma once

#include "colorbar.h"
#include "imgdisp.h"
#include "seriesstrip.h"
#include "playback.h"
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
    using Ui_ImgDispWCBar::PictureFrame;
    using Ui_ImgDispWCBar::PictureSlider;
    using Ui_ImgDispWCBar::PictureNumber;
    using Ui_ImgDispWCBar::PlayButton;
    using Ui_ImgDispWCBar::RateField;
    using Ui_ImgDispWCBar::EveryFrame;
    using Ui_ImgDispWCBar::Loop;
    QGridLayout* bottomLayout = nullptr;
    // The means and saturated counts of the file's pictures, below the picture; shown for files of several.
    SeriesStrip* seriesStrip = nullptr;

    // The slider, the number field and playback show and choose the pictures of the session's file; they
    // are shown only for a file of more than one picture.
    void followPictures(ImageSession* session);
    // Plays the session's pictures; Space plays and pauses.
    Playback playback;

signals:
    void newBar();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPictureCount(int count);
    void showPictureOnView();
    // The user chose picture number (from 1) with the slider or the field.
    void choosePicture(int number);

    ImageSession* pictures = nullptr;

    // The parts of the row below the picture side by side where the window is wide enough for them,
    // else one above the other; the window can be made as narrow as the widest part needs.
    void arrangeBottomRow();
    // The colour map, stretch, out-of-range and peaks choices of the row below the picture.
    void setUpLook();
};
