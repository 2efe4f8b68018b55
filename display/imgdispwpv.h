#pragma once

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

public slots:
    void setVal(double v);
};
