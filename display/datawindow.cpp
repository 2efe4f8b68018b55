/*
 * Shows the histogram and figures of the current picture and turns a contrast choice into the grey
 * window of the image window's colour bar. Choices and dragged histogram lines go to the bar as
 * fractions of its full scale; the bar's newBar signal comes back and moves the histogram's lines,
 * so the bar holds the window in use. The same picture also yields an overlay of marked pixels for
 * the image window. attach must come first for any of this to reach the bar or the overlay; until
 * then those steps are skipped.
 */
#include "datawindow.h"

#include "colorbar.h"
#include "histogram.h"
#include "imgdata.h"
#include "imgdispwcbar.h"

#include <QShortcut>
#include <QShowEvent>

#include <cmath>

namespace {

// The percentile pairs of the choices, in parts of 10000 of the pixels.
struct PercentilePair
{
    qint64 lower;
    qint64 upper;
};

// Indexed by the contrast choice, so the order must follow it. {5, 9995} cuts 0.05 % at each end
// and keeps the middle 99.9 %.
const PercentilePair percentilePairs[] = {{0, 10000}, {5, 9995}, {50, 9950}, {250, 9750}};

const QColor saturatedColor(255, 0, 0);

QString statsLine(const Histogram& h)
{
    auto g = [](double v) { return QString::number(v, 'g', 6); };
    // A computed picture's values are floats: its figures leave out the values that are no numbers.
    if (h.floats)
        return QString("Pixels %1   Min %2   Max %3   Mean %4   SD %5   Median %6   Saturated: %7   NaN: %8")
            .arg(h.pixels)
            .arg(g(h.lowest), g(h.highest), g(h.mean), g(h.standardDeviation), g(h.valueQuantile(1, 2)))
            .arg(h.saturatedCount())
            .arg(h.notANumber);
    return QString("Pixels %1   Min %2   Max %3   Mean %4   SD %5   Median %6   At 65535: %7   At 0: %8")
        .arg(h.pixels)
        .arg(h.minValue)
        .arg(h.maxValue)
        .arg(g(h.mean), g(h.standardDeviation))
        .arg(h.median())
        .arg(h.counts[Histogram::saturated])
        .arg(h.counts[0]);
}

// A one-bit picture of the saturated pixels: red where set, transparent elsewhere.
QImage emptyMask(int width, int height)
{
    // In this format pixel c is bit c % 8 of byte c / 8, which markNan relies on: pixel 10 is bit
    // 2 of byte 1. The image is null when it cannot be allocated, so callers test it before
    // writing.
    QImage mask(width, height, QImage::Format_MonoLSB);
    if (mask.isNull())
        return mask;
    mask.setColorTable({qRgba(0, 0, 0, 0), saturatedColor.rgba()});
    // A new QImage holds uninitialised pixels, and the marking only sets bits.
    mask.fill(0);
    return mask;
}

QImage saturationMask(const Histogram& h, int width, int height)
{
    QImage mask = emptyMask(width, height);
    if (!mask.isNull())
        h.markSaturated(mask.bits(), mask.bytesPerLine(), width);
    return mask;
}

bool hasNan(const float* values, int width, int height)
{
    const qint64 n = qint64(width) * height;
    for (qint64 i = 0; i < n; ++i)
        if (std::isnan(values[i]))
            return true;
    return false;
}

// Sets the mask's bit of every NaN value.
void markNan(QImage* mask, const float* values, int width, int height)
{
    for (int r = 0; r < height; ++r) {
        // Mask lines are padded to whole 32-bit words while the values are packed row after row,
        // so each has its own row start.
        uchar* line = mask->scanLine(r);
        const float* v = values + qint64(r) * width;
        for (int c = 0; c < width; ++c)
            if (std::isnan(v[c]))
                line[c / 8] |= uchar(1u << (c % 8));
    }
}

} // namespace

DataWindow::DataWindow(QWidget* parent)
    : QFrame(parent)
{
    setupUi(this);
    connect(LogCounts, &QCheckBox::toggled, Hist, &HistPlot::setLogCounts);
    connect(Full, &QPushButton::clicked, Hist, &HistPlot::showFullRange);
    connect(MinMax, &QPushButton::clicked, this, [this] { applyContrast(DataRange); });
    connect(P999, &QPushButton::clicked, this, [this] { applyContrast(Percent999); });
    connect(P99, &QPushButton::clicked, this, [this] { applyContrast(Percent99); });
    connect(P95, &QPushButton::clicked, this, [this] { applyContrast(Percent95); });
    connect(Sat, &QCheckBox::toggled, this, &DataWindow::satToggled);
    connect(Hist, &HistPlot::lineDragged, this, &DataWindow::lineDragged);
    // The image window's contrast keys work here too, where its "H" brings the user.
    const Qt::Key keys[] = {Qt::Key_0, Qt::Key_1, Qt::Key_2, Qt::Key_3};
    // The choice serves as index into the keys: 0 picks the full data range, 1 to 3 the percentile
    // pairs.
    for (int choice = DataRange; choice <= Percent95; ++choice)
        connect(new QShortcut(QKeySequence(keys[choice]), this), &QShortcut::activated, this,
                [this, choice] { applyContrast(choice); });
}

void DataWindow::attach(ImgDispWCBar* window)
{
    bar = window->CBar;
    disp = window;
    connect(bar, &ColorBar::newBar, this, &DataWindow::barChanged);
    barChanged();
    // The image window's row keeps its place whichever choice it names.
    int widest = 0;
    for (QAbstractButton* button : ContrastGroup->buttons())
        widest = qMax(widest, bar->CContrastLbl->fontMetrics().horizontalAdvance(button->text()));
    bar->CContrastLbl->setMinimumWidth(widest);
    showContrast();
}

void DataWindow::addPanel(QWidget* panel)
{
    Panels->addWidget(panel);
}

// The overlay is renewed even while this window is hidden, because it is drawn in the image
// window; refresh does nothing then.
void DataWindow::setImage(ImgData* image)
{
    img = image;
    Hist->forgetPicture();
    refresh();
    updateOverlay();
}

// Sets the bar for a picture about to be rendered, without announcing it, so the chosen
// percentiles follow from frame to frame. Fixed ends are left alone.
void DataWindow::prepareFrame(ImgData* image)
{
    if (chosen == DataRange || !bar || bar->endsFixed())
        return;
    double lower = 0, upper = 1;
    if (setContrastOf(image, chosen, &lower, &upper))
        bar->setWindow(lower, upper);
}

void DataWindow::applyContrast(int choice)
{
    if (choice < DataRange || choice > Percent95)
        return;
    // Remembered even with no picture, so that prepareFrame applies it to later ones.
    chosen = Contrast(choice);
    showContrast();
    if (!img || !bar)
        return;
    double lower = 0, upper = 1;
    if (setContrastOf(img, chosen, &lower, &upper))
        bar->setFractions(lower, upper);
}

// Sets the bar's ends to the picture's range and gives the window as fractions of it, leaving the
// caller to move the window loudly or quietly. The bar must be attached. With a range of 100 to
// 1100 and percentiles at 150 and 900, the fractions are 0.05 and 0.8.
bool DataWindow::setContrastOf(ImgData* image, Contrast choice, double* lower, double* upper)
{
    if (!image || !image->loaded)
        return false;
    double lo = 0, hi = 0;
    image->getRange(&lo, &hi);
    bar->setEnds(lo, hi);
    // A range without extent would divide by zero below, so it gets the whole scale.
    if (choice == DataRange || !(hi > lo)) {
        *lower = 0.0;
        *upper = 1.0;
        return true;
    }
    const Histogram& h = image->histogram();
    const PercentilePair pair = percentilePairs[choice];
    double pLo = h.valueQuantile(pair.lower, 10000);
    double pHi = h.valueQuantile(pair.upper, 10000);
    // A window of one value still has to show that value apart from its neighbours.
    if (pHi <= pLo && h.floats) {
        *lower = (pLo - lo) / (hi - lo);
        *upper = std::min(1.0, *lower + 1.0 / 256);
        return true;
    }
    // Whole-number pixels get a window one value wide: in a range of 0 to 1000, both percentiles
    // at 200 give 200 to 201. At the top of the range it grows downward, 999 to 1000, to stay
    // inside.
    if (pHi <= pLo) {
        if (pLo < hi)
            pHi = pLo + 1;
        else
            pLo = pHi - 1;
    }
    *lower = (pLo - lo) / (hi - lo);
    *upper = (pHi - lo) / (hi - lo);
    return true;
}

void DataWindow::showContrast()
{
    QPushButton* const buttons[] = {MinMax, P999, P99, P95};
    // Checking a button from code does not emit clicked, so this cannot start applyContrast again.
    buttons[chosen]->setChecked(true);
    if (bar)
        bar->CContrastLbl->setText(buttons[chosen]->text());
}

void DataWindow::barChanged()
{
    if (!bar)
        return;
    Hist->setLines(bar->lowerValue(), bar->upperValue());
}

void DataWindow::lineDragged(bool upper, double value)
{
    if (!bar)
        return;
    const double span = bar->maxV - bar->minV;
    // Full-scale ends that coincide have no fractions to move.
    if (!(span != 0))
        return;
    // On a scale of 0 to 200, a line dropped at 50 gives 0.25. The other end keeps its fraction.
    const double f = (value - bar->minV) / span;
    if (upper)
        bar->setFractions(bar->lowerFrac, f);
    else
        bar->setFractions(f, bar->upperFrac);
}

void DataWindow::satToggled(bool)
{
    updateOverlay();
}

// Catches up with pictures set while the window was hidden.
void DataWindow::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    refresh();
}

void DataWindow::refresh()
{
    if (!isVisible())
        return;
    // The histogram is asked for only past the visibility test, so a hidden window does not cost
    // that work here. Without a loaded picture the plot and the figures are cleared.
    const Histogram* h = img && img->loaded ? &img->histogram() : nullptr;
    Hist->setHistogram(h);
    Stats->setText(h ? statsLine(*h) : QString());
    barChanged();
}

void DataWindow::updateOverlay()
{
    if (!disp)
        return;
    // A computed picture's values that are no numbers are always marked; saturated pixels with "Sat".
    const bool nan = img && img->loaded && img->rawFloats() && hasNan(img->rawFloats(), img->width, img->height);
    if (!nan && (!Sat->isChecked() || !img || !img->loaded)) {
        disp->setOverlay(QImage());
        return;
    }
    QImage mask;
    if (Sat->isChecked()) {
        const Histogram& h = img->histogram();
        // With nothing saturated and no NaN the mask stays null, which sets the same empty overlay
        // as above.
        if (!h.saturatedRuns.empty() || nan)
            mask = saturationMask(h, img->width, img->height);
    } else {
        // Reached without "Sat" only when there are NaN values, so the mask starts blank and takes
        // just those.
        mask = emptyMask(img->width, img->height);
    }
    // NaN bits are added to the saturated ones in the same mask, so both show in the same red.
    if (nan && !mask.isNull())
        markNan(&mask, img->rawFloats(), img->width, img->height);
    disp->setOverlay(mask);
}
