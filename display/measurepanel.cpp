/*
 * Measures the picture of an image window: cuts through the cross, a line profile, rectangle
 * statistics and band projections, with peak fits, copying and CSV output. Signals of the image
 * window and setImage lead to the update methods, which read the picture and hand the values to a
 * plot. A new curve then goes through curveChanged, which calibrates its positions, marks
 * saturated samples and repeats a fit asked for earlier. Updates are put off while the panel is
 * hidden and made up for in showEvent. Copied tables and CSV come from the same text builders, so
 * their columns agree.
 */
#include "measurepanel.h"
#include "filedialogwatch.h"

#include "histogram.h"
#include "histplot.h"
#include "imgdata.h"
#include "imgdataderived.h"
#include "imgdispwcbar.h"
#include "inputfiles.h"
#include "outputfile.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QShortcut>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Six significant digits, for reading on screen: 1234567 becomes 1.23457e+06. Copied and saved
// numbers go through exactNumber instead.
QString shown(double v)
{
    return QString::number(v, 'g', 6);
}

// A fitted value and its standard error: the error to two significant digits, the value to the same place.
QString withError(const fit::Estimate& e)
{
    return valueWithError(e.value, e.error);
}

QString pixelText(QPoint p)
{
    return QString("(%1, %2)").arg(p.x()).arg(p.y());
}

} // namespace

MeasurePanel::MeasurePanel(QWidget* parent)
    : QFrame(parent)
{
    setupUi(this);
    RowCut->setXLabel("column");
    ColumnCut->setXLabel("row");
    Profile->setXLabel("distance in pixels");
    Profile->setTitle("Profile");
    // The order of the entries is the numbering that csvText, what and saveCsv work with: 0 is the
    // row cut, 3 the histogram, 5 the band rows. A new entry has to be added in all of them.
    CsvChoice->addItems({"Row cut", "Column cut", "Profile", "Histogram", "Band columns", "Band rows"});
    BandColumns->setXLabel("column");
    BandRows->setXLabel("row");
    BandColumns->setTitle("Alt+drag in the picture: band");
    // refit casts the chosen index straight to fit::PeakShape, so the entries must stand in the
    // order of the enum's values.
    FitShape->addItems({fit::shapeName(fit::PeakShape::Gaussian), fit::shapeName(fit::PeakShape::Lorentzian),
                        fit::shapeName(fit::PeakShape::PseudoVoigt)});
    // Only the value axes change with this choice, so no pixel is read again; the mean of a band,
    // below, is another projection and needs the picture.
    connect(AutoRange, &QCheckBox::toggled, this, &MeasurePanel::refreshRanges);
    connect(BandMean, &QCheckBox::toggled, this, &MeasurePanel::updateBand);
    connect(FitButton, &QPushButton::clicked, this, &MeasurePanel::fitRanges);
    // Another shape repeats the fits already asked for; it starts none on a plot that has only a
    // range.
    connect(FitShape, &QComboBox::currentIndexChanged, this, [this] {
        for (LinePlot* plot : plots()) {
            if (fits.count(plot))
                refit(plot);
        }
    });
    // A new range drops the fit of the old one until "Fit" is pressed again.
    for (LinePlot* plot : plots())
        connect(plot, &LinePlot::fitRangeChanged, this, [this, plot] { dropFit(plot); });
    connect(SaveCsv, &QPushButton::clicked, this, &MeasurePanel::saveCsv);

    csvDialog.setAcceptMode(QFileDialog::AcceptSave);
    csvDialog.setFileMode(QFileDialog::AnyFile);
    csvDialog.setNameFilters({"CSV file (*.csv)", "Any file (* *.*)"});
    FileDialogWatch::install(&csvDialog);
    // The table is chosen by CsvChoice at the moment the file is accepted, not when the dialog was
    // opened.
    connect(&csvDialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        QString reason;
        if (!writeCsv(CsvChoice->currentIndex(), path, &reason))
            emit saveFailed(reason);
    });

    // With the window as context the key works wherever the focus is in the window, except in a
    // widget that takes the copy key for itself.
    auto* copyKey = new QShortcut(QKeySequence::Copy, this);
    copyKey->setContext(Qt::WindowShortcut);
    connect(copyKey, &QShortcut::activated, this, &MeasurePanel::copy);
}

// To be called once: each call adds another set of connections and another Escape shortcut, and
// two enabled shortcuts on one key in the same window are ambiguous to Qt, which then activates
// neither.
void MeasurePanel::attach(ImgDispWCBar* w)
{
    imageWindow = w;
    connect(w, &ImgDisp::newPos, this, &MeasurePanel::cursorAt);
    connect(w, &ImgDisp::marksChanged, this, &MeasurePanel::marksChanged);
    connect(w, &ImgDispWCBar::newBar, this, &MeasurePanel::refreshRanges);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, w, &ImgDisp::clearMarks);
}

// Neither cutAt nor the marks are reset, so the same places are measured in the new picture.
void MeasurePanel::setImage(ImgData* data)
{
    img = data;
    // Cuts of the picture before must not stay beside a new one that does not reach the cross: nor their row and
    // column in the titles, nor their fits (kept to be done again when a cut comes back).
    RowCut->clearSeries();
    ColumnCut->clearSeries();
    RowCut->setTitle("");
    ColumnCut->setTitle("");
    // The emptied cuts are passed on at once, also in a hidden panel, where the updates below are
    // only noted for later.
    curveChanged(RowCut);
    curveChanged(ColumnCut);
    updateCuts();
    updateProfile();
    updateStatistics();
    updateBand();
}

// Before attach an empty set of marks stands in, so the callers need no test for a missing window.
// It is static because a reference to it is returned.
const MeasureMarks& MeasurePanel::marks() const
{
    static const MeasureMarks none;
    return imageWindow ? imageWindow->marks() : none;
}

// A pinned cross holds cutAt; the cursor moves the cuts only while none is pinned.
void MeasurePanel::cursorAt(int ix, int iy)
{
    if (marks().crossPinned())
        return;
    cutAt = QPoint(ix, iy);
    updateCuts();
}

// Only what belongs to a changed mark is measured again, so dragging a rectangle reads neither the
// band nor the profile anew.
void MeasurePanel::marksChanged(const MeasureMarks& now, MeasureMarks::Parts changed)
{
    // Unpinned, the cuts stay where the cross was until the cursor moves.
    if (changed & MeasureMarks::Cross) {
        if (now.crossPinned())
            cutAt = now.cross();
        // Needed after unpinning too, although cutAt stays the same: the titles have to lose their
        // "(pinned)".
        updateCuts();
    }
    if (changed & MeasureMarks::Segment)
        updateProfile();
    if (changed & MeasureMarks::Rectangle)
        updateStatistics();
    if (changed & MeasureMarks::Band)
        updateBand();
}

// However many updates were postponed, they are made up for in one pass; a panel shown again with
// nothing postponed reads nothing.
void MeasurePanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (!stale)
        return;
    // Qt has already marked the widget visible when the show event arrives, so the updates below
    // are not postponed a second time.
    stale = false;
    updateCuts();
    updateProfile();
    updateStatistics();
    updateBand();
}

// Each update method asks this first and returns on true. One flag serves them all, which is why
// showEvent has to run all four.
bool MeasurePanel::postponed()
{
    // Nothing is read while nobody looks; showing the panel catches up.
    if (isVisible())
        return false;
    stale = true;
    return true;
}

// Reads the row and the column through cutAt. The range is found before the curve is set because
// setCurve takes both together.
void MeasurePanel::updateCuts()
{
    if (postponed())
        return;
    // Outside the picture the cuts keep what they showed last.
    const QPoint c = cutAt;
    if (!img || c.x() < 0 || c.y() < 0 || c.x() >= img->width || c.y() >= img->height)
        return;
    const QString pin = marks().crossPinned() ? " (pinned)" : "";
    double lo = 0, hi = 1;
    const QVector<double> row = rowCut(img, c.y());
    rangeFor(row, &lo, &hi);
    RowCut->setTitle(QString("Row %1").arg(c.y()) + pin);
    // The last argument is the cross's place along this plot: its column on the row cut, its row
    // on the column cut. The band plots have no cross and pass NaN there.
    RowCut->setCurve(row, lo, hi, c.x());
    curveChanged(RowCut);
    const QVector<double> column = columnCut(img, c.x());
    rangeFor(column, &lo, &hi);
    ColumnCut->setTitle(QString("Column %1").arg(c.x()) + pin);
    ColumnCut->setCurve(column, lo, hi, c.y());
    curveChanged(ColumnCut);
}

void MeasurePanel::updateProfile()
{
    if (postponed())
        return;
    const MeasureMarks& m = marks();
    if (!m.hasSegment()) {
        // Emptied together with the curve, because plotText takes its distances and pixels from
        // here and they must match the plot's values one to one.
        profilePixels.clear();
        Profile->clearSeries();
        curveChanged(Profile);
        ProfileNote->setText("Ctrl+drag in the picture: line profile");
        return;
    }
    // The segment's ends lie at pixel centres; the samples are the pixels that contain the
    // points 0, 1, 2, ... pixels along it.
    const QLineF segment = m.segment();
    // Kept for calibrate, which also runs when only the axes change and needs the exact ends, not
    // the pixels they fall in.
    profileSegment = segment;
    // The leading :: picks the free function; without it the name would mean the member assigned
    // here.
    profilePixels = ::profilePixels(segment.p1(), segment.p2());
    const QVector<double> values = pixelValues(img, profilePixels);
    double lo = 0, hi = 1;
    rangeFor(values, &lo, &hi);
    Profile->setCurve(values, lo, hi);
    curveChanged(Profile);
    // An end at a pixel centre such as 12.5 gives pixel 12. floor also keeps ends left of or above
    // the picture right: -0.5 gives -1, where a plain cast would give 0.
    const QPoint a(int(std::floor(segment.x1())), int(std::floor(segment.y1())));
    const QPoint b(int(std::floor(segment.x2())), int(std::floor(segment.y2())));
    ProfileNote->setText(QString("Profile %1 to %2, length %3 px: %4 samples, one per pixel of length, "
                                 "each the value of the nearest pixel")
                             .arg(pixelText(a), pixelText(b), shown(segment.length()))
                             .arg(profilePixels.size()));
}

void MeasurePanel::updateStatistics()
{
    if (postponed())
        return;
    const QRect rectangle = marks().rectangle();
    // Without a rectangle the figures are reset as well, not just the line of text, so that
    // statisticsText does not copy those of a removed one.
    stats = rectangle.isEmpty() ? RectStats() : rectStats(img, rectangle);
    if (rectangle.isEmpty()) {
        StatsLine->setText("Shift+drag in the picture: rectangle statistics");
        return;
    }
    // Pictures of floats have their extremes and their sum in double fields of their own and a
    // count of the NaN pixels, so they get their own line.
    if (stats.floats) {
        const QRect& r = stats.rect;
        QString centroid = "-";
        // The test of the column stands for both coordinates; a centroid that is not finite is
        // shown as "-".
        if (std::isfinite(stats.centroidX))
            centroid = QString("(%1, %2)").arg(shown(stats.centroidX), shown(stats.centroidY));
        const QString nan = stats.notANumber ? QString(", %1 NaN left out").arg(stats.notANumber) : QString();
        StatsLine->setText(QString("Columns %1–%2, rows %3–%4: %5 %6%7, min %8, max %9, mean %10, sample sd %11, "
                                   "sum %12, centroid %13")
                               .arg(r.left())
                               .arg(r.right())
                               .arg(r.top())
                               .arg(r.bottom())
                               .arg(stats.count)
                               .arg(QString(stats.count == 1 ? "pixel" : "pixels"), nan, shown(stats.minValue),
                                    shown(stats.maxValue), shown(stats.mean), shown(stats.stdDev),
                                    shown(stats.sumValue), centroid));
        return;
    }
    if (stats.count == 0) {
        StatsLine->setText("Rectangle outside the picture");
        return;
    }
    // The text names the rectangle that rectStats reports with its figures, not the mark as it was
    // dragged.
    const QRect& r = stats.rect;
    QString centroid = "-";
    if (std::isfinite(stats.centroidX))
        centroid = QString("(%1, %2)").arg(shown(stats.centroidX), shown(stats.centroidY));
    // Each arg call fills the lowest place markers still left, so the calls follow the numbers and
    // not the reading order: the word "pixels" is printed after %5 but is %12 and therefore comes
    // last.
    StatsLine->setText(QString("Columns %1–%2, rows %3–%4: %5 %12, min %6, max %7, mean %8, sample sd %9, sum %10, "
                               "centroid %11")
                           .arg(r.left())
                           .arg(r.right())
                           .arg(r.top())
                           .arg(r.bottom())
                           .arg(stats.count)
                           .arg(stats.min)
                           .arg(stats.max)
                           .arg(shown(stats.mean), shown(stats.stdDev))
                           .arg(stats.sum)
                           .arg(centroid, stats.count == 1 ? "pixel" : "pixels"));
}

void MeasurePanel::updateBand()
{
    if (postponed())
        return;
    const QRect band = marks().band();
    // Stored in a member because curveChanged, setRange, what and the copied text all read it
    // later; it has to be renewed before any of the curves below are set.
    projection = band.isEmpty() ? BandProjection() : bandProjection(img, band, BandMean->isChecked());
    // This is empty in two cases, with no band marked and with a band that misses the picture; the
    // title tells them apart.
    if (projection.band.isEmpty()) {
        BandColumns->clearSeries();
        BandRows->clearSeries();
        BandColumns->setTitle(band.isEmpty() ? "Alt+drag in the picture: band" : "Band outside the picture");
        BandRows->setTitle("");
        curveChanged(BandColumns);
        curveChanged(BandRows);
        return;
    }
    const QRect& r = projection.band;
    const QString kind = projection.mean ? "mean" : "sum";
    auto saturated = [](int count) {
        return count == 0 ? QString() : QString(", %1 saturated").arg(count);
    };
    double lo = 0, hi = 1;
    // Sums over a band are no grey values: their axis is their own range.
    const bool own = !projection.mean;
    rangeFor(projection.columns, &lo, &hi, own);
    // The plot runs along the columns, so its title names the rows that were summed or averaged
    // for each point.
    BandColumns->setTitle(QString("Rows %1–%2 %3").arg(r.top()).arg(r.bottom()).arg(kind)
                          + saturated(projection.saturatedColumns));
    // NaN stands for no cross, and the curve starts at the band's first column: a band over
    // columns 100 to 149 is plotted from 100, not from 0.
    BandColumns->setCurve(projection.columns, lo, hi, std::numeric_limits<double>::quiet_NaN(), r.left());
    curveChanged(BandColumns);
    rangeFor(projection.rows, &lo, &hi, own);
    BandRows->setTitle(QString("Columns %1–%2 %3").arg(r.left()).arg(r.right()).arg(kind)
                       + saturated(projection.saturatedRows));
    BandRows->setCurve(projection.rows, lo, hi, std::numeric_limits<double>::quiet_NaN(), r.top());
    curveChanged(BandRows);
}

// The plots that can be fitted, calibrated and copied. The constructor connects exactly these, so
// a further plot has to be added here to get any of it.
QVector<LinePlot*> MeasurePanel::plots() const
{
    return {RowCut, ColumnCut, Profile, BandColumns, BandRows};
}

// To be called after each setCurve or clearSeries, for the band plots with projection already
// renewed. The order inside matters: refit reads the calibrated positions and the saturation
// marks, so both must belong to the new curve first.
void MeasurePanel::curveChanged(LinePlot* plot)
{
    calibrate(plot);
    if (plot == BandColumns) {
        plot->setMarked(projection.columnSaturated);
    } else if (plot == BandRows) {
        plot->setMarked(projection.rowSaturated);
    } else {
        // A cut or a profile sample is one pixel: saturated when it is 65535.
        QVector<unsigned char> marked(plot->values().size());
        bool any = false;
        for (qsizetype i = 0; i < marked.size(); ++i) {
            // The comparison is exact, since a double holds 65535 without rounding.
            marked[i] = plot->values()[i] == 65535.0;
            any = any || marked[i];
        }
        // With nothing saturated an empty vector is set instead of one full of zeros; refit takes
        // a missing entry as not saturated.
        plot->setMarked(any ? marked : QVector<unsigned char>());
    }
    // An entry in fits means that a fit was asked for, so it follows the curve; a new curve alone
    // starts none.
    if (fits.count(plot))
        refit(plot);
}

// One press fits each plot that has a range and passes over the others.
void MeasurePanel::fitRanges()
{
    for (LinePlot* plot : plots()) {
        if (plot->hasFitRange())
            refit(plot);
    }
}

// Erasing the entry is what keeps later curves from being fitted; refit's early return for an
// empty plot leaves the entry in place.
void MeasurePanel::dropFit(LinePlot* plot)
{
    fits.erase(plot);
    plot->setFitCurve({});
    plot->setNote("");
}

// Null means that no fit was asked for. A fit that is returned may still not have converged, so
// the callers test that themselves, and the pointer must not be kept beyond dropFit, which erases
// what it points to.
const fit::PeakFit* MeasurePanel::fitOf(const LinePlot* plot) const
{
    const auto f = fits.find(plot);
    return f == fits.end() ? nullptr : &f->second;
}

// Fits the samples inside the plot's range and leaves the result in three places: in fits, in the
// note and in the drawn curve. A fit that fails is stored too, so that the next curve tries again.
void MeasurePanel::refit(LinePlot* plot)
{
    if (!plot->hasFitRange()) {
        dropFit(plot);
        return;
    }
    // A plot without a curve (the band removed) shows no fit, and is fitted again when a curve comes back.
    if (plot->values().isEmpty()) {
        fits[plot] = fit::PeakFit();
        plot->setFitCurve({});
        plot->setNote("");
        return;
    }
    // The samples in the range: positions and values as plain arrays, so other positions can be fed as well.
    const QVector<double>& v = plot->values();
    const QVector<unsigned char>& marked = plot->marked();
    std::vector<double> x, y;
    // Saturated samples are not dropped here but handed over with a flag; the result tells in
    // leftOut how many were left out.
    std::vector<unsigned char> out;
    const QVector<double>& calibrated = calibratedPositions(plot);
    const QString unit = positionUnit(plot);
    const QString inUnit = unit.isEmpty() ? QString() : u' ' + unit;
    // Positions as the plot draws them, kept apart from x, which may be in the calibrated unit;
    // the fitted curve is drawn between these two.
    double firstAt = 0, lastAt = 0;
    for (qsizetype i = 0; i < v.size(); ++i) {
        // The limits of the range are plot positions and both count as inside: with x0 100, dx 1
        // and a range from 102 to 105, samples 2 to 5 are taken.
        const double at = plot->x0() + double(i) * plot->dx();
        if (at < plot->fitRangeLo() || at > plot->fitRangeHi())
            continue;
        if (x.empty())
            firstAt = at;
        lastAt = at;
        // Fitted on the calibrated positions, so the peak's centre and width come in the unit (on an axis
        // that is not linear, the fitted curve is the peak's shape in the unit, not in pixels).
        x.push_back(calibrated.isEmpty() ? at : calibrated[i]);
        y.push_back(v[i]);
        out.push_back(i < marked.size() ? marked[i] : 0);
    }
    // A combo box without a choice has index -1; the clamp keeps the cast within the three shapes.
    const auto shape = fit::PeakShape(std::clamp(FitShape->currentIndex(), 0, 2));
    const fit::PeakFit f = fit::fitPeak(shape, x.data(), y.data(), out.data(), x.size());
    // Stored before the test for convergence, since the entry is what has the fit repeated and
    // fitText reads the failure from it.
    fits[plot] = f;
    // The range as the first and the last sample in it.
    const QString range = x.empty() ? QString("%1–%2").arg(shown(plot->fitRangeLo()), shown(plot->fitRangeHi()))
                                    : QString("%1–%2%3").arg(shown(x.front()), shown(x.back()), inUnit);
    const QString left = f.leftOut == 0 ? QString() : QString(", %1 saturated left out").arg(f.leftOut);
    if (!f.converged) {
        plot->setFitCurve({});
        plot->setNote(QString("%1 fit over %2: did not converge (%3)%4")
                          .arg(fit::shapeName(shape), range, QString::fromStdString(f.failure), left));
        return;
    }
    plot->setNote(QString("%1 over %2: centre %3, FWHM %4, amplitude %5\narea %6, background %7; χ² %8, %9 points%10")
                      .arg(fit::shapeName(shape), range, withError(f.centre) + inUnit, withError(f.fwhm) + inUnit,
                           withError(f.amplitude), withError(f.area), withError(f.background), shown(f.chiSquare))
                      .arg(f.points)
                      .arg(left));
    // Drawn with four points per sample over the samples fitted.
    // The plot's positions are drawn evenly; the model is evaluated at the calibrated position of each.
    QVector<QPointF> curve;
    const double a = firstAt, b = lastAt;
    // 25 samples give 100 steps and so 101 points. At least 2 steps are drawn, and from 1000
    // samples on the number stays at 4000.
    const int steps = int(std::clamp<size_t>(4 * x.size(), 2, 4000));
    curve.reserve(steps + 1);
    for (int k = 0; k <= steps; ++k) {
        // Multiplying by k before dividing keeps the arithmetic in doubles; k / steps on its own
        // would be an integer division and 0 up to the last point.
        const double at = a + (b - a) * k / steps;
        curve << QPointF(at, f.at(calibratedAt(plot, at)));
    }
    plot->setFitCurve(curve);
}

// Gives a header line and a line of values, separated by tabs so that they paste as two rows of
// cells. A fit that did not converge gives its note instead, and a plot without a fit gives
// nothing.
QString MeasurePanel::fitText(const LinePlot* plot) const
{
    const fit::PeakFit* f = fitOf(plot);
    if (!f)
        return {};
    if (!f->converged)
        return plot->note() + u'\n';
    // The numbers in full, as every copied number.
    QStringList header{"shape", "from", "to", "centre", "centre error", "FWHM", "FWHM error", "amplitude",
                       "amplitude error", "area", "area error", "background", "background error",
                       "chi-square", "points", "saturated left out"};
    // The values must keep the order of the header: three fields here, ten from the five estimates
    // with their errors, three at the end. "From" and "to" are the limits of the range itself,
    // where the note names the first and last sample inside it.
    QStringList values{fit::shapeName(f->shape), exactNumber(calibratedAt(plot, plot->fitRangeLo())),
                       exactNumber(calibratedAt(plot, plot->fitRangeHi()))};
    for (const fit::Estimate* e : {&f->centre, &f->fwhm, &f->amplitude, &f->area, &f->background})
        values << exactNumber(e->value) << exactNumber(e->error);
    values << exactNumber(f->chiSquare) << QString::number(f->points) << QString::number(f->leftOut);
    // The positions, centre and width in the unit of a calibrated axis.
    const QString unit = positionUnit(plot);
    if (!unit.isEmpty()) {
        header << "unit";
        values << unit;
    }
    return header.join(u'\t') + u'\n' + values.join(u'\t') + u'\n';
}

// Works on the values the plots already hold, so it need not be postponed in a hidden panel.
void MeasurePanel::refreshRanges()
{
    setRange(RowCut);
    setRange(ColumnCut);
    setRange(Profile);
    setRange(BandColumns);
    setRange(BandRows);
}

void MeasurePanel::setRange(LinePlot* plot)
{
    double lo = 0, hi = 1;
    // Sums over a band are no grey values: their axis is their own range.
    const bool own = (plot == BandColumns || plot == BandRows) && !projection.mean;
    rangeFor(plot->values(), &lo, &hi, own);
    plot->setValueRange(lo, hi);
}

// Finds the range of a value axis: that of the finite values if own, AutoRange or a missing image
// window asks for it, else the part of the grey scale selected on the colour bar. Both outputs are
// written in each case, 0 and 1 if no value is finite.
void MeasurePanel::rangeFor(const QVector<double>& values, double* low, double* high, bool own) const
{
    double lo = 0, hi = 1;
    if (own || AutoRange->isChecked() || !imageWindow) {
        bool any = false;
        for (double v : values) {
            if (!std::isfinite(v))
                continue;
            // The first finite value replaces the starting 0 and 1 instead of being compared with
            // them: 500 and 700 give 500 to 700, not 0 to 700.
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
    } else {
        const ColorScale s = imageWindow->CBar->colorScale();
        // The fractions are places between minV and maxV: with 0 and 1000 as the ends, 0.2 and 0.7
        // give 200 to 700.
        lo = s.minV + s.lowerFrac * (s.maxV - s.minV);
        hi = s.minV + s.upperFrac * (s.maxV - s.minV);
        // The fractions may stand in reverse, 0.7 before 0.2; the axis still runs upwards from 200
        // to 700.
        if (lo > hi)
            std::swap(lo, hi);
    }
    *low = lo;
    *high = hi;
}

// Writes out the figures that updateStatistics left in stats, without reading the picture again.
// The header and the values are separate lists and must keep the same order.
QString MeasurePanel::statisticsText() const
{
    if (stats.count == 0 && !stats.floats)
        return {};
    const QRect& r = stats.rect;
    // Floats get a column for the NaN count and write their extremes and sum as doubles, where the
    // integer table below keeps them as integers.
    if (stats.floats) {
        const QStringList header{"left", "top", "width", "height", "pixels", "NaN", "min", "max", "mean",
                                 "sample sd", "sum", "centroid column", "centroid row"};
        const QStringList values{QString::number(r.x()), QString::number(r.y()), QString::number(r.width()),
                                 QString::number(r.height()), QString::number(stats.count),
                                 QString::number(stats.notANumber), exactNumber(stats.minValue),
                                 exactNumber(stats.maxValue), exactNumber(stats.mean), exactNumber(stats.stdDev),
                                 exactNumber(stats.sumValue), exactNumber(stats.centroidX),
                                 exactNumber(stats.centroidY)};
        return header.join(u'\t') + u'\n' + values.join(u'\t') + u'\n';
    }
    const QStringList header{"left", "top", "width", "height", "pixels", "min", "max", "mean", "sample sd", "sum",
                             "centroid column", "centroid row"};
    // Integers as integers (the sum exact also beyond the 53 bits of a double), the rest with 17 digits.
    const QStringList values{QString::number(r.x()), QString::number(r.y()), QString::number(r.width()),
                             QString::number(r.height()), QString::number(stats.count), QString::number(stats.min),
                             QString::number(stats.max), exactNumber(stats.mean), exactNumber(stats.stdDev),
                             QString::number(stats.sum), exactNumber(stats.centroidX), exactNumber(stats.centroidY)};
    return header.join(u'\t') + u'\n' + values.join(u'\t') + u'\n';
}

// The name of the picture in the headings of copied and saved columns; empty without a picture.
QString MeasurePanel::sourceText() const
{
    if (!img)
        return {};
    // Asked before the number of pictures, so a derived picture goes by its own name even if its
    // file holds several.
    if (const auto* d = dynamic_cast<const ImgDataDerived*>(img))
        return d->derived().name + " (from " + img->fileName + ")";
    // picture() counts from 0 and the text from 1: index 2 of 10 reads "picture 3 of 10".
    if (img->pictureCount() > 1)
        return QString("%1 (picture %2 of %3)").arg(img->fileName).arg(img->picture() + 1).arg(img->pictureCount());
    return img->fileName;
}

// The heading of a value column, numbered as in CsvChoice. The histogram, 3, has its heading in
// histogramText and must not be asked for here: whatever is not 0, 1, 4 or 5 is taken as the
// profile.
QString MeasurePanel::what(int which) const
{
    const QString file = sourceText();
    if (which == 4 || which == 5) {
        const QRect& r = projection.band;
        const QString kind = projection.mean ? "mean" : "sum";
        // The file name goes in last, so that a marker such as %1 inside it is not filled by a
        // later arg.
        return which == 4 ? QString("%1 over rows %2-%3 (band columns %4-%5) of %6")
                                .arg(kind).arg(r.top()).arg(r.bottom()).arg(r.left()).arg(r.right()).arg(file)
                          : QString("%1 over columns %2-%3 (band rows %4-%5) of %6")
                                .arg(kind).arg(r.left()).arg(r.right()).arg(r.top()).arg(r.bottom()).arg(file);
    }
    if (which == 0)
        return QString("value in row %1 of %2").arg(cutAt.y()).arg(file);
    if (which == 1)
        return QString("value in column %1 of %2").arg(cutAt.x()).arg(file);
    const QLineF segment = marks().segment();
    // Rounded down as in updateProfile, so the heading names the same end pixels as the note under
    // the plot.
    const QPoint a(int(std::floor(segment.x1())), int(std::floor(segment.y1())));
    const QPoint b(int(std::floor(segment.x2())), int(std::floor(segment.y2())));
    return QString("value along %1-%2 of %3").arg(pixelText(a), pixelText(b), file);
}

// Builds a table with one header line and one line per sample, with the calibrated positions
// beside the pixel numbers where there are any. csvText counts on this layout when it adds a
// column of fitted values by line number.
QString MeasurePanel::plotText(const LinePlot* plot) const
{
    const QVector<double>& calibrated = calibratedPositions(plot);
    const QString unit = positionUnit(plot);
    if (plot == RowCut || plot == ColumnCut) {
        QVector<double> at(plot->values().size());
        // A cut runs through the whole picture from pixel 0, so the index is the position.
        for (qsizetype i = 0; i < at.size(); ++i)
            at[i] = double(i);
        const QString name = plot == RowCut ? "column" : "row";
        if (!calibrated.isEmpty())
            return tabText({name, QString("%1 (%2)").arg(name, unit), what(plot == RowCut ? 0 : 1)},
                           {at, calibrated, plot->values()});
        return tabText({name, what(plot == RowCut ? 0 : 1)}, {at, plot->values()});
    }
    if (plot == Profile) {
        QVector<double> d, c, r;
        for (qsizetype i = 0; i < profilePixels.size(); ++i) {
            // Samples lie one pixel apart along the segment, so the index is the distance in
            // pixels.
            d << double(i);
            c << profilePixels[i].x();
            r << profilePixels[i].y();
        }
        QStringList header{"distance", "column", "row"};
        QVector<QVector<double>> columns{d, c, r};
        if (!calibrated.isEmpty()) {
            header << QString("distance (%1)").arg(unit);
            columns << calibrated;
        }
        // The calibrated column and row of each sample, for each axis that has a calibration.
        for (const auto& [axis, name, pixels] : {std::tuple{&axes.columns, "column", &c}, std::tuple{&axes.rows, "row", &r}}) {
            // Each axis counts by itself here: with only the columns calibrated their positions
            // are still written, although the distance then has no unit.
            if (!axis->isSet())
                continue;
            QVector<double> v;
            for (double p : *pixels)
                v << axis->value(p);
            header << QString("%1 (%2)").arg(name, axis->unit());
            columns << v;
        }
        // The values are added last, so they stay the final column however many calibrated ones
        // come before.
        header << what(2);
        columns << plot->values();
        return tabText(header, columns);
    }
    if (plot == BandColumns || plot == BandRows) {
        const bool columns = plot == BandColumns;
        QVector<double> at(plot->values().size()), saturated(plot->values().size());
        for (qsizetype i = 0; i < at.size(); ++i) {
            // x0 is the first column or row of the band, so the picture's own pixel numbers are
            // written: 100, 101 and on for a band that starts at 100.
            at[i] = plot->x0() + double(i);
            // The marks may be fewer than the values or none at all; a missing one is written as
            // 0.
            saturated[i] = i < plot->marked().size() ? plot->marked()[i] : 0;
        }
        const QString name = columns ? "column" : "row";
        if (!calibrated.isEmpty())
            return tabText({name, QString("%1 (%2)").arg(name, unit), what(columns ? 4 : 5), "saturated"},
                           {at, calibrated, plot->values(), saturated});
        return tabText({name, what(columns ? 4 : 5), "saturated"}, {at, plot->values(), saturated});
    }
    return {};
}

// What lies under the mouse decides. A plot with a fit gives the fit, one without gives its
// samples, then comes the histogram, and anywhere else the rectangle statistics are copied. A plot
// without values is passed over as if the mouse were elsewhere.
QString MeasurePanel::copyText()
{
    for (LinePlot* plot : plots()) {
        if (plot->hovered() && fitOf(plot) && !plot->values().isEmpty())
            return fitText(plot);
        if (plot->hovered() && !plot->values().isEmpty())
            return plotText(plot);
    }
    // The data window's histogram, when this panel sits in one.
    if (const HistPlot* hist = window()->findChild<HistPlot*>("Hist"); hist && hist->underMouse())
        return histogramText();
    return statisticsText();
}

QString MeasurePanel::histogramText() const
{
    // The empty text tells copy and writeCsv that there is nothing to put out.
    if (!img || img->width <= 0 || img->height <= 0)
        return {};
    const Histogram& h = img->histogram();
    QVector<double> values, counts;
    // Each bin at the value it starts at (for words the word itself).
    for (int v = h.minValue; v <= h.maxValue; ++v) {
        values << h.binValue(v);
        // tabText takes columns of doubles, which hold whole counts exactly up to 2^53. Bins with
        // a count of 0 between the two ends are listed as well.
        counts << double(h.counts[size_t(v)]);
    }
    return tabText({"value", "count in " + sourceText()}, {values, counts});
}

void MeasurePanel::copy()
{
    // With nothing measured the text is empty, and the clipboard keeps what it had.
    const QString text = copyText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// Numbered as in CsvChoice. The histogram has no LinePlot and so never gets a fitted column; an
// unknown number or a plot without values gives an empty text.
QString MeasurePanel::csvText(int which) const
{
    const LinePlot* plot = which == 0   ? RowCut
                           : which == 1 ? ColumnCut
                           : which == 2 ? Profile
                           : which == 4 ? BandColumns
                           : which == 5 ? BandRows
                                        : nullptr;
    if (plot && plot->values().isEmpty())
        return {};
    // The same columns as the copied text, comma-separated and quoted where a field needs it.
    const QStringList lines = (plot ? plotText(plot) : which == 3 ? histogramText() : QString()).split(u'\n');
    // A converged fit adds the fitted values, at the samples of its range (empty fields elsewhere).
    const fit::PeakFit* f = plot ? fitOf(plot) : nullptr;
    // A fit that did not converge counts as none, so no column is added for it.
    if (f && !f->converged)
        f = nullptr;
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // split leaves an empty piece after a final line end, which must not become a line of the
        // CSV.
        if (lines[i].isEmpty())
            continue;
        QStringList fields = lines[i].split(u'\t');
        if (f && i == 0) {
            fields << QString("fitted %1 over %2-%3")
                          .arg(fit::shapeName(f->shape), exactNumber(calibratedAt(plot, plot->fitRangeLo())),
                               exactNumber(calibratedAt(plot, plot->fitRangeHi())));
        } else if (f) {
            const double at = plot->x0() + double(i - 1) * plot->dx();
            const bool inside = at >= plot->fitRangeLo() && at <= plot->fitRangeHi();
            // Samples outside the range get an empty field rather than none, so that all lines
            // have as many fields as the header. The model is evaluated at the calibrated
            // position, as it was fitted there.
            fields << (inside ? exactNumber(f->at(calibratedAt(plot, at))) : QString());
        }
        // This f is one field of the line and hides the fit of the same name inside the loop.
        // Quoting comes after all fields are in place, so the added ones are covered too.
        for (QString& f : fields)
            f = csvField(f);
        out += fields.join(u',') + u'\n';
    }
    return out;
}

// Returns true only when the file has been written; otherwise the cause goes to reason, which may
// be null. The tests come before the writing, so neither an empty table nor the picture's own file
// as the target gets as far as replacing anything.
bool MeasurePanel::writeCsv(int which, const QString& path, QString* reason) const
{
    const QString text = csvText(which);
    QString why;
    if (text.isEmpty())
        why = "Nothing is measured to write to " + path;
    else if (img && outputIsInput(path, img->fileName))
        why = "The output file is the file on view: " + path;
    // The dialog has asked before a file of that name is replaced.
    else if (writeWholeFile(path, text.toUtf8(), Existing::Replace, &why))
        return true;
    // An empty table is told to the user but not logged, since no writing was tried.
    if (!text.isEmpty())
        qDebug() << "Can not write CSV file" << path;
    if (reason)
        *reason = why;
    return false;
}

// Only opens the dialog and returns; the writing is done by the handler of fileSelected set up in
// the constructor.
void MeasurePanel::saveCsv()
{
    if (img) {
        const QFileInfo info(img->fileName);
        csvDialog.setDirectory(info.absolutePath());
        // In the order of CsvChoice, whose index picks the ending of the proposed name.
        const QStringList names{"row", "column", "profile", "histogram", "band-columns", "band-rows"};
        // completeBaseName cuts at the last dot only, so a row cut of scan.01.tif is proposed as
        // scan.01-row.csv, in the folder of the picture.
        csvDialog.selectFile(info.completeBaseName() + "-" + names.value(CsvChoice->currentIndex()) + ".csv");
    }
    csvDialog.show();
    csvDialog.raise();
}

void MeasurePanel::setAxes(const FolderCalibration& calibration)
{
    axes = calibration;
    // The curves and their saturation marks do not depend on the axes, so only the positions are
    // renewed, and then the fits that were made on them.
    for (LinePlot* plot : plots()) {
        calibrate(plot);
        if (fits.count(plot))
            refit(plot);
    }
}

// Either empty or as long as the plot's values, so the callers may index it by sample once they
// have tested for empty. It holds as long as calibrate has run since the curve last changed.
const QVector<double>& MeasurePanel::calibratedPositions(const LinePlot* plot) const
{
    static const QVector<double> none;
    const auto it = calibratedX.find(plot);
    return it == calibratedX.end() ? none : it->second;
}

// An empty unit means that the plot's positions are taken as pixels; calibrate then leaves the
// list of calibrated positions empty.
QString MeasurePanel::positionUnit(const LinePlot* plot) const
{
    if (plot == RowCut || plot == BandColumns)
        return axes.columns.isSet() ? axes.columns.unit() : QString();
    if (plot == ColumnCut || plot == BandRows)
        return axes.rows.isSet() ? axes.rows.unit() : QString();
    // The profile runs across both axes: a distance in a unit only when both have that unit.
    if (plot == Profile && axes.columns.isSet() && axes.rows.isSet() && axes.columns.unit() == axes.rows.unit())
        return axes.columns.unit();
    return {};
}

// Derives the axis label, the ticks and the calibrated positions of the samples from the axes and
// the curve, so it has to run after either changes. The old positions are cleared first, so that
// the early return below leaves none of them behind.
void MeasurePanel::calibrate(LinePlot* plot)
{
    QVector<double>& x = calibratedX[plot];
    x.clear();
    const QString unit = positionUnit(plot);
    const qsizetype n = plot->values().size();
    const QString pixelName = plot == RowCut || plot == BandColumns ? "column"
                              : plot == ColumnCut || plot == BandRows ? "row"
                                                                      : "distance in pixels";
    // A cut or a band projection runs along one axis of the picture: its ticks are at round calibrated values, in
    // the unit. The line profile's distance stays in pixels, as its ticks do: at an angle it runs along no single axis.
    const bool alongAxis = plot != Profile && !unit.isEmpty();
    // With a unit of nm a row cut reads "column in nm" and the profile "distance in pixels (fit in
    // nm)", because only the profile's fit uses the unit.
    plot->setXLabel(unit.isEmpty() ? pixelName
                    : alongAxis    ? QString("%1 in %2").arg(pixelName, unit)
                                   : QString("%1 (fit in %2)").arg(pixelName, unit));
    if (alongAxis && n > 0) {
        const AxisCalibration axis = plot == RowCut || plot == BandColumns ? axes.columns : axes.rows;
        // The positions are the pixel indexes; the inverse looked for over the plot's positions and half a pixel
        // beyond, as far as the plot reaches.
        const double first = plot->x0(), last = plot->x0() + double(n - 1) * plot->dx();
        // 512 samples from position 0 give -0.5 to 511.5. Taking the smaller and the larger end
        // keeps the order right for a negative step too.
        const double lo = std::min(first, last) - 0.5, hi = std::max(first, last) + 0.5;
        // Set anew only when it changes, so that a moving cut keeps the plot's drawn axes.
        const TickScale scale{axis, lo, hi};
        const auto kept = tickScales.find(plot);
        // The plot is asked as well: if it holds no scale, it gets one even when the remembered
        // scale still matches.
        if (kept == tickScales.end() || !(kept->second == scale) || !plot->hasPositionScale()) {
            tickScales[plot] = scale;
            // Both functions carry their own copy of the axis, since the plot keeps them beyond
            // this call and a later setAxes changes the member.
            plot->setPositionScale([axis](double position) { return axis.value(position); },
                                   [axis, lo, hi](double v) {
                                       double index = 0;
                                       // A value that is not found between lo and hi has no
                                       // position on the plot, which NaN tells.
                                       return axis.indexOf(v, lo, hi, &index)
                                           ? index
                                           : std::numeric_limits<double>::quiet_NaN();
                                   });
        }
    } else {
        // The remembered scale is dropped together with the plot's, so the two do not disagree at
        // the next comparison.
        tickScales.erase(plot);
        plot->clearPositionScale();
    }
    if (unit.isEmpty() || n == 0)
        return;
    x.resize(n);
    if (plot == Profile) {
        // The distance along the segment's image on the calibrated axes, from chord to chord between the
        // points the samples are taken at (exact where both axes are linear).
        const QPointF a = profileSegment.p1(), b = profileSegment.p2();
        const double length = profileSegment.length();
        auto pointAt = [&](double d) {
            // A segment of no length would divide by zero; its single point stands for each
            // distance instead.
            const QPointF p = length > 0 ? a + (b - a) * (d / length) : a;
            // Picture coordinates: pixel i covers i to i + 1, so its index is the coordinate less one half.
            return QPointF(axes.columns.value(p.x() - 0.5), axes.rows.value(p.y() - 0.5));
        };
        QPointF before = pointAt(0);
        x[0] = 0;
        for (qsizetype i = 1; i < n; ++i) {
            const QPointF here = pointAt(double(i));
            // The distances add up chord by chord: with both axes linear at 0.5 per pixel, a
            // horizontal profile gives 0, 0.5, 1 and so on.
            x[i] = x[i - 1] + QLineF(before, here).length();
            before = here;
        }
        return;
    }
    const AxisCalibration& axis = plot == RowCut || plot == BandColumns ? axes.columns : axes.rows;
    for (qsizetype i = 0; i < n; ++i)
        x[i] = axis.value(plot->x0() + double(i) * plot->dx());
}

// Turns any plot position into the calibrated one, also between samples, as the drawn fit and the
// limits of a range need it. Without a calibration the position comes back unchanged.
double MeasurePanel::calibratedAt(const LinePlot* plot, double position) const
{
    const QVector<double>& x = calibratedPositions(plot);
    if (x.isEmpty())
        return position;
    // Along a single axis the calibration can be evaluated anywhere; only the profile has nothing
    // but its stored samples to go by.
    if (plot != Profile) {
        const AxisCalibration& axis = plot == RowCut || plot == BandColumns ? axes.columns : axes.rows;
        return axis.value(position);
    }
    // Between the profile's samples, along the chord between them.
    const double i = (position - plot->x0()) / plot->dx();
    // With distances 0, 0.5 and 1 and a step of 1, position 1.25 gives k = 1 and 0.5 + 0.25 * 0.5
    // = 0.625. Positions before the first sample keep k = 0 and continue the first chord
    // backwards.
    const qsizetype k = std::clamp<qsizetype>(qsizetype(std::floor(i)), 0, x.size() - 1);
    // At or beyond the last sample there is no next one, so the last chord is continued: position
    // 2.5 in the same example gives 1 + 0.5 * 0.5 = 1.25. A single sample has no chord and gives
    // its own value.
    if (k + 1 >= x.size())
        return x[k] + (i - double(k)) * (k > 0 ? x[k] - x[k - 1] : 0.0);
    return x[k] + (i - double(k)) * (x[k + 1] - x[k]);
}
