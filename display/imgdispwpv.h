#pragma once

#include "axiscalibration.h"
#include "imgdispwcbar.h"
#include "ui_imgdispwpv.h"

// The program's image window: the picture with its colour bar, a read-out of the
// column, row and value under the cursor, and "Scale Reset".
class ImgDispWPV : public ImgDispWCBar, protected Ui_ImgDispWPV
{
    Q_OBJECT

public:
    explicit ImgDispWPV(QWidget* parent = nullptr);

    using Ui_ImgDispWPV::PosX;
    using Ui_ImgDispWPV::PosY;
    using Ui_ImgDispWPV::Val;
    using Ui_ImgDispWPV::ResetScale;
    using Ui_ImgDispWPV::PVFrame;
    using Ui_ImgDispWPV::KeepAspect;
    using Ui_ImgDispWPV::Zoom;
    using Ui_ImgDispWPV::AxesPos;

    // The calibrated axes of the frame's folder: with one set, the read-out shows the calibrated column
    // and row beside the pixel numbers.
    void setAxes(const FolderCalibration& calibration);
    const FolderCalibration& axes() const { return calibrated; }

    // Shows the pixel under the mouse cursor and asks for its value, or clears the read-out when the
    // cursor is not over the picture; for a picture that changed under a cursor that did not move.
    void refreshReadOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void newPosInvY(double x, double y);

private slots:
    void noticedNewPos(int ix, int iy);

private:
    // Shows the zoom of the view on screen in Zoom.
    void showZoom();
    // The calibrated position of the pixel in AxesPos, or nothing outside the picture.
    void showAxesPos(int ix, int iy);

    FolderCalibration calibrated;

public slots:
    void setVal(double v);
};
