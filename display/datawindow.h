#pragma once

#include "ui_datawindow.h"

#include <QFrame>

class ColorBar;
class ImgData;
class ImgDisp;
class ImgDispWCBar;

// The "Data" window: the exact histogram of the picture on view with the colour bar's
// grey window as two draggable lines, percentile contrast, the marking of saturated
// pixels, and one line of figures. Further panels stack below the histogram.
class DataWindow : public QFrame, private Ui_DataWindow
{
    Q_OBJECT

public:
    // Contrast choices: the data's range, or the window between two percentiles.
    enum Contrast { DataRange, Percent999, Percent99, Percent95 };

    explicit DataWindow(QWidget* parent = nullptr);

    // The image window whose bar the lines follow and whose display marks saturated pixels.
    void attach(ImgDispWCBar* window);
    // The picture on view (null: none). The histogram is counted only when something needs it.
    void setImage(ImgData* img);
    // Before a new picture is rendered: with a percentile chosen and the bar's ends not
    // fixed, the bar gets the same percentile of the new data (no signal; the render follows).
    void prepareFrame(ImgData* img);
    // Adds a panel below the others; the window takes ownership.
    void addPanel(QWidget* panel);

    using Ui_DataWindow::Hist;
    using Ui_DataWindow::LogCounts;
    using Ui_DataWindow::Full;
    using Ui_DataWindow::MinMax;
    using Ui_DataWindow::P999;
    using Ui_DataWindow::P99;
    using Ui_DataWindow::P95;
    using Ui_DataWindow::Sat;
    using Ui_DataWindow::Stats;
    using Ui_DataWindow::Panels;
    using Ui_DataWindow::ContrastGroup;

    // The contrast chosen last; a percentile is given again to each new frame.
    Contrast contrast() const { return chosen; }

public slots:
    void applyContrast(int choice);

private slots:
    void barChanged();
    void lineDragged(bool upper, double value);
    void satToggled(bool on);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    // Checks the button of the contrast chosen and names it in the image window.
    void showContrast();
    void updateOverlay();
    // Sets the bar's ends to the data's range and gives the fractions of the choice.
    bool setContrastOf(ImgData* img, Contrast choice, double* lower, double* upper);

    Contrast chosen = DataRange;
    ImgData* img = nullptr;
    ColorBar* bar = nullptr;
    ImgDisp* disp = nullptr;
};
