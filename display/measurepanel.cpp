#include "measurepanel.h"

#include "histogram.h"
#include "histplot.h"
#include "imgdata.h"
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

namespace {

QString shown(double v)
{
    return QString::number(v, 'g', 6);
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
    CsvChoice->addItems({"Row cut", "Column cut", "Profile", "Histogram"});
    connect(AutoRange, &QCheckBox::toggled, this, &MeasurePanel::refreshRanges);
    connect(SaveCsv, &QPushButton::clicked, this, &MeasurePanel::saveCsv);

    csvDialog.setAcceptMode(QFileDialog::AcceptSave);
    csvDialog.setFileMode(QFileDialog::AnyFile);
    csvDialog.setNameFilters({"CSV file (*.csv)", "Any file (* *.*)"});
    connect(&csvDialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        QString reason;
        if (!writeCsv(CsvChoice->currentIndex(), path, &reason))
            emit saveFailed(reason);
    });

    auto* copyKey = new QShortcut(QKeySequence::Copy, this);
    copyKey->setContext(Qt::WindowShortcut);
    connect(copyKey, &QShortcut::activated, this, &MeasurePanel::copy);
}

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

void MeasurePanel::setImage(ImgData* data)
{
    img = data;
    // Cuts of the picture before must not stay beside a new one that does not reach the cross.
    RowCut->clearSeries();
    ColumnCut->clearSeries();
    updateCuts();
    updateProfile();
    updateStatistics();
}

const MeasureMarks& MeasurePanel::marks() const
{
    static const MeasureMarks none;
    return imageWindow ? imageWindow->marks() : none;
}

void MeasurePanel::cursorAt(int ix, int iy)
{
    if (marks().crossPinned())
        return;
    cutAt = QPoint(ix, iy);
    updateCuts();
}

void MeasurePanel::marksChanged(const MeasureMarks& now, MeasureMarks::Parts changed)
{
    // Unpinned, the cuts stay where the cross was until the cursor moves.
    if (changed & MeasureMarks::Cross) {
        if (now.crossPinned())
            cutAt = now.cross();
        updateCuts();
    }
    if (changed & MeasureMarks::Segment)
        updateProfile();
    if (changed & MeasureMarks::Rectangle)
        updateStatistics();
}

void MeasurePanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (!stale)
        return;
    stale = false;
    updateCuts();
    updateProfile();
    updateStatistics();
}

bool MeasurePanel::postponed()
{
    // Nothing is read while nobody looks; showing the panel catches up.
    if (isVisible())
        return false;
    stale = true;
    return true;
}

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
    RowCut->setCurve(row, lo, hi, c.x());
    const QVector<double> column = columnCut(img, c.x());
    rangeFor(column, &lo, &hi);
    ColumnCut->setTitle(QString("Column %1").arg(c.x()) + pin);
    ColumnCut->setCurve(column, lo, hi, c.y());
}

void MeasurePanel::updateProfile()
{
    if (postponed())
        return;
    const MeasureMarks& m = marks();
    if (!m.hasSegment()) {
        profilePixels.clear();
        Profile->clearSeries();
        ProfileNote->setText("Ctrl+drag in the picture: line profile");
        return;
    }
    // The segment's ends lie at pixel centres; the samples are the pixels that contain the
    // points 0, 1, 2, ... pixels along it.
    const QLineF segment = m.segment();
    profilePixels = ::profilePixels(segment.p1(), segment.p2());
    const QVector<double> values = pixelValues(img, profilePixels);
    double lo = 0, hi = 1;
    rangeFor(values, &lo, &hi);
    Profile->setCurve(values, lo, hi);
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
    stats = rectangle.isEmpty() ? RectStats() : rectStats(img, rectangle);
    if (rectangle.isEmpty()) {
        StatsLine->setText("Shift+drag in the picture: rectangle statistics");
        return;
    }
    if (stats.count == 0) {
        StatsLine->setText("Rectangle outside the picture");
        return;
    }
    const QRect& r = stats.rect;
    QString centroid = "-";
    if (std::isfinite(stats.centroidX))
        centroid = QString("(%1, %2)").arg(shown(stats.centroidX), shown(stats.centroidY));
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

void MeasurePanel::refreshRanges()
{
    setRange(RowCut);
    setRange(ColumnCut);
    setRange(Profile);
}

void MeasurePanel::setRange(LinePlot* plot)
{
    double lo = 0, hi = 1;
    rangeFor(plot->values(), &lo, &hi);
    plot->setValueRange(lo, hi);
}

void MeasurePanel::rangeFor(const QVector<double>& values, double* low, double* high) const
{
    double lo = 0, hi = 1;
    if (AutoRange->isChecked() || !imageWindow) {
        bool any = false;
        for (double v : values) {
            if (!std::isfinite(v))
                continue;
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
    } else {
        const ColorScale s = imageWindow->CBar->colorScale();
        lo = s.minV + s.lowerFrac * (s.maxV - s.minV);
        hi = s.minV + s.upperFrac * (s.maxV - s.minV);
        if (lo > hi)
            std::swap(lo, hi);
    }
    *low = lo;
    *high = hi;
}

QString MeasurePanel::statisticsText() const
{
    if (stats.count == 0)
        return {};
    const QRect& r = stats.rect;
    const QStringList header{"left", "top", "width", "height", "pixels", "min", "max", "mean", "sample sd", "sum",
                             "centroid column", "centroid row"};
    // Integers as integers (the sum exact also beyond the 53 bits of a double), the rest with 17 digits.
    const QStringList values{QString::number(r.x()), QString::number(r.y()), QString::number(r.width()),
                             QString::number(r.height()), QString::number(stats.count), QString::number(stats.min),
                             QString::number(stats.max), exactNumber(stats.mean), exactNumber(stats.stdDev),
                             QString::number(stats.sum), exactNumber(stats.centroidX), exactNumber(stats.centroidY)};
    return header.join(u'\t') + u'\n' + values.join(u'\t') + u'\n';
}

QString MeasurePanel::what(int which) const
{
    const QString file = img ? img->fileName : QString();
    if (which == 0)
        return QString("value in row %1 of %2").arg(cutAt.y()).arg(file);
    if (which == 1)
        return QString("value in column %1 of %2").arg(cutAt.x()).arg(file);
    const QLineF segment = marks().segment();
    const QPoint a(int(std::floor(segment.x1())), int(std::floor(segment.y1())));
    const QPoint b(int(std::floor(segment.x2())), int(std::floor(segment.y2())));
    return QString("value along %1-%2 of %3").arg(pixelText(a), pixelText(b), file);
}

QString MeasurePanel::plotText(const LinePlot* plot) const
{
    if (plot == RowCut || plot == ColumnCut) {
        QVector<double> at(plot->values().size());
        for (qsizetype i = 0; i < at.size(); ++i)
            at[i] = double(i);
        return tabText({plot == RowCut ? "column" : "row", what(plot == RowCut ? 0 : 1)}, {at, plot->values()});
    }
    if (plot == Profile) {
        QVector<double> d, c, r;
        for (qsizetype i = 0; i < profilePixels.size(); ++i) {
            d << double(i);
            c << profilePixels[i].x();
            r << profilePixels[i].y();
        }
        return tabText({"distance", "column", "row", what(2)}, {d, c, r, plot->values()});
    }
    return {};
}

QString MeasurePanel::copyText()
{
    for (LinePlot* plot : {RowCut, ColumnCut, Profile}) {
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
    if (!img || img->width <= 0 || img->height <= 0)
        return {};
    const Histogram& h = img->histogram();
    QVector<double> values, counts;
    for (int v = h.minValue; v <= h.maxValue; ++v) {
        values << v;
        counts << double(h.counts[size_t(v)]);
    }
    return tabText({"value", "count in " + img->fileName}, {values, counts});
}

void MeasurePanel::copy()
{
    const QString text = copyText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

QString MeasurePanel::csvText(int which) const
{
    const LinePlot* plot = which == 0 ? RowCut : which == 1 ? ColumnCut : which == 2 ? Profile : nullptr;
    if (plot && plot->values().isEmpty())
        return {};
    // The same columns as the copied text, comma-separated and quoted where a field needs it.
    const QStringList lines = (plot ? plotText(plot) : which == 3 ? histogramText() : QString()).split(u'\n');
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        QStringList fields = lines[i].split(u'\t');
        for (QString& f : fields)
            f = csvField(f);
        out += fields.join(u',') + u'\n';
    }
    return out;
}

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
    if (!text.isEmpty())
        qDebug() << "Can not write CSV file" << path;
    if (reason)
        *reason = why;
    return false;
}

void MeasurePanel::saveCsv()
{
    if (img) {
        const QFileInfo info(img->fileName);
        csvDialog.setDirectory(info.absolutePath());
        const QStringList names{"row", "column", "profile", "histogram"};
        csvDialog.selectFile(info.completeBaseName() + "-" + names.value(CsvChoice->currentIndex()) + ".csv");
    }
    csvDialog.show();
    csvDialog.raise();
}
