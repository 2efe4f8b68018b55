#pragma once

#include "axiscalibration.h"
#include "bandprojection.h"
#include "measure.h"
#include "measuremarks.h"
#include "ui_measurepanel.h"

#include <QFileDialog>
#include <QFrame>
#include <QLineF>

#include <map>

#include "peakfit.h"

class ImgData;
class ImgDispWCBar;

// The measurements of the data window: the row and the column through the cross (the
// pixel under the cursor, or the pinned one), the profile along the segment and the
// statistics of the rectangle and the two projections of the band drawn in an image window; a peak
// fitted over a range of any of the plots; copied as tab-separated text with Ctrl+C and saved as CSV.
class MeasurePanel : public QFrame, private Ui_MeasurePanel
{
    Q_OBJECT

public:
    explicit MeasurePanel(QWidget* parent = nullptr);

    // Follows the marks of this window and the grey window of its colour bar.
    void attach(ImgDispWCBar* window);
    // The picture measured, after every load; null when none is held. Not owned.
    void setImage(ImgData* data);
    // The calibrated axes of the frame's folder: the cuts, band projections and fits then have calibrated
    // positions (the profile's distance too when both axes have one unit), fits are given in the unit, and
    // copies and CSV files carry a calibrated column beside the pixel one.
    void setAxes(const FolderCalibration& calibration);
    // The calibrated position of each sample of the plot; empty where its positions are pixels.
    const QVector<double>& calibratedPositions(const LinePlot* plot) const;
    // The unit of the plot's calibrated positions; empty for pixels.
    QString positionUnit(const LinePlot* plot) const;

    // What Ctrl+C copies: the fit line of the fitted plot under the cursor, or the values of the plot under it,
    // else the statistics line.
    QString copyText();
    QString statisticsText() const;
    QString plotText(const LinePlot* plot) const;
    // The values from the least to the largest of the picture with their pixel counts.
    QString histogramText() const;
    // The CSV text of the row cut (0), the column cut (1), the profile (2), the histogram (3), the band's
    // column projection (4) or its row projection (5); empty when there is nothing to write. A fitted
    // curve has the fitted values as one more column.
    QString csvText(int which) const;
    // Writes csvText(which) as the whole file at path, or nothing; false with *reason when nothing was
    // written. The file measured is never written over.
    bool writeCsv(int which, const QString& path, QString* reason = nullptr) const;

    // The plot's fit as two tab-separated lines (names, values); its note when it did not converge; empty
    // without a fit.
    QString fitText(const LinePlot* plot) const;
    // The last fit of the plot, while it is fitted (null otherwise).
    const fit::PeakFit* fitOf(const LinePlot* plot) const;
    // Fits the peak on every plot with a range, and again after each new curve of it.
    void fitRanges();

    using Ui_MeasurePanel::AutoRange;
    using Ui_MeasurePanel::BandColumns;
    using Ui_MeasurePanel::BandMean;
    using Ui_MeasurePanel::BandRows;
    using Ui_MeasurePanel::FitButton;
    using Ui_MeasurePanel::FitShape;
    using Ui_MeasurePanel::ColumnCut;
    using Ui_MeasurePanel::CsvChoice;
    using Ui_MeasurePanel::Profile;
    using Ui_MeasurePanel::ProfileNote;
    using Ui_MeasurePanel::RowCut;
    using Ui_MeasurePanel::SaveCsv;
    using Ui_MeasurePanel::StatsLine;

    // The picture measured (null: none).
    const ImgData* image() const { return img; }
    // The statistics of the rectangle as last measured.
    const RectStats& statistics() const { return stats; }
    // The band's projections as last measured.
    const BandProjection& band() const { return projection; }
    // The pixel the cuts run through: the cursor's, or the pinned cross.
    QPoint cutPixel() const { return cutAt; }

    // The dialog of "Save CSV".
    QFileDialog csvDialog;

signals:
    // A save chosen in the dialog wrote nothing, for this reason.
    void saveFailed(QString reason);

public slots:
    void cursorAt(int ix, int iy);
    // Measures the marks that changed again.
    void marksChanged(const MeasureMarks& marks, MeasureMarks::Parts changed);
    void refreshRanges();
    void copy();
    void saveCsv();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool postponed();
    void updateCuts();
    void updateProfile();
    void updateStatistics();
    void updateBand();
    // A plot's curve is new: its saturated samples are marked and its fit done again.
    void curveChanged(LinePlot* plot);
    void refit(LinePlot* plot);
    void dropFit(LinePlot* plot);
    QVector<LinePlot*> plots() const;
    // The value axis for these values: their own range with "auto" or own, else the bar's grey window.
    void rangeFor(const QVector<double>& values, double* lo, double* hi, bool own = false) const;
    void setRange(LinePlot* plot);
    QString what(int which) const;
    // Where the values come from, as the headers name it: the file, with the picture of a file of several, or
    // what computed the picture and the file it was made from.
    QString sourceText() const;
    // The plot's calibrated positions anew, from its samples and the axes.
    void calibrate(LinePlot* plot);
    // The calibrated position at a plot position (fractions allowed), between the samples' own.
    double calibratedAt(const LinePlot* plot, double position) const;
    // The marks of the window followed (none before attach()).
    const MeasureMarks& marks() const;

    ImgData* img = nullptr;
    ImgDispWCBar* imageWindow = nullptr;
    QPoint cutAt = QPoint(-1, -1);
    // The segment of the profile, in picture coordinates.
    QLineF profileSegment;
    // The pixels the profile's samples are taken from.
    QVector<QPoint> profilePixels;
    RectStats stats;
    BandProjection projection;
    // The plots fitted, with their last fit.
    std::map<const LinePlot*, fit::PeakFit> fits;
    FolderCalibration axes;
    // Per plot, the calibrated position of each sample (empty: pixels).
    std::map<const LinePlot*, QVector<double>> calibratedX;
    // Per plot, the axis and the span of positions its tick labels were last set for.
    struct TickScale {
        AxisCalibration axis;
        double lo = 0, hi = 0;
        bool operator==(const TickScale& o) const { return axis == o.axis && lo == o.lo && hi == o.hi; }
    };
    std::map<const LinePlot*, TickScale> tickScales;
    // Marks or the picture changed while the panel was hidden.
    bool stale = false;
};
