/*
 * Plots per-picture statistics as two curves over a row of pixel columns and turns a left click
 * back into a picture number. The session's signals run followFrame, which hands the file and its
 * picture count to series and shows or hides the widget; series reports progress, and draw reads
 * its entries at the next repaint. pictureAt, columnsOf and draw all divide the same plotArea in
 * proportion to the picture count, so a change to one mapping has to be made in the others. A
 * click only emits pictureChosen: the mark moves when setPictureOnView is called.
 */
#include "seriesstrip.h"

#include "imagesession.h"
#include "imgdata.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const int stripHeight = 56;
const int labelHeight = 13;
const int margin = 3;
const QColor meanColour(20, 60, 200);
const QColor saturatedColour(200, 30, 30);

// The lowest and highest of the values of pictures first .. last that are known, false for none.
template <typename Value>
bool rangeOf(const std::vector<SeriesStats::Entry>& entries, int first, int last, Value value, double* lo, double* hi)
{
    bool any = false;
    for (int n = first; n <= last; ++n) {
        const SeriesStats::Entry& e = entries[size_t(n)];
        // The mean has to be finite whichever value is asked for, so both curves leave out the
        // same pictures. Where no picture is left, *lo and *hi keep what they held.
        if (!e.measured || !std::isfinite(e.mean))
            continue;
        const double v = value(e);
        *lo = any ? std::min(*lo, v) : v;
        *hi = any ? std::max(*hi, v) : v;
        any = true;
    }
    return any;
}

} // namespace

SeriesStrip::SeriesStrip(QWidget* parent)
    : DispA(parent)
{
    setObjectName("seriesStrip");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The keys stay with the picture: Page Down and the view keys work after a click on the strip.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tr("Mean value (blue) and pixels at 65535 (red) of every picture; click to show a picture"));
    connect(this, &DispA::drawImage1, this, &SeriesStrip::draw);
    connect(this, &DispA::mousePressed0, this, &SeriesStrip::pressed);
    repaintLater.setSingleShot(true);
    repaintLater.setInterval(100);
    connect(&repaintLater, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // A change starts the timer only when it is idle. Restarting it at each change would push the
    // repaint back for as long as values arrive less than 100 ms apart.
    connect(&series, &SeriesStats::changed, this, [this] {
        if (!repaintLater.isActive())
            repaintLater.start();
    });
    // The last values are painted at once, and the pending delayed repaint is dropped as it would
    // only paint them again.
    connect(&series, &SeriesStats::finished, this, [this] {
        repaintLater.stop();
        update();
    });
    hide();
}

QSize SeriesStrip::sizeHint() const
{
    return QSize(200, stripHeight);
}

QSize SeriesStrip::minimumSizeHint() const
{
    return QSize(40, stripHeight);
}

void SeriesStrip::attach(ImageSession* s)
{
    // Cuts every connection from the old session to this strip, the lambda's included since it has
    // this as its context. Otherwise attaching the same session twice would run each slot twice.
    if (session)
        disconnect(session, nullptr, this, nullptr);
    session = s;
    series.clear();
    hide();
    if (!session)
        return;
    connect(session, &ImageSession::frameChanged, this, &SeriesStrip::followFrame);
    // A watched file grown by whole pictures: the new ones are measured, the earlier ones kept.
    connect(session, &ImageSession::pictureCountChanged, this, &SeriesStrip::followFrame);
    connect(session, &ImageSession::cleared, this, [this] {
        series.clear();
        hide();
    });
}

void SeriesStrip::followFrame()
{
    ImgData* data = session ? session->data() : nullptr;
    const int count = data ? data->pictureCount() : 0;
    // Without a session or data the count is 0, so this also covers a strip that has nothing to
    // follow.
    if (count < 2) {
        series.clear();
        hide();
        return;
    }
    series.follow(session->fileOnView(), count);
    setPictureOnView(data->picture());
    show();
}

void SeriesStrip::setPictureOnView(int n)
{
    if (n == onView)
        return;
    onView = n;
    update();
}

QRect SeriesStrip::plotArea() const
{
    // Both sizes are at least 1 even in a tiny widget, as pictureAt and draw divide by the width.
    return QRect(margin, labelHeight, std::max(1, width() - 2 * margin), std::max(1, height() - labelHeight - margin));
}

int SeriesStrip::pictureAt(int px) const
{
    const int count = series.pictureCount();
    if (count <= 0)
        return -1;
    const QRect area = plotArea();
    // 64 bits keep the product from overflowing with long series. With 4 pictures on 194 columns,
    // the column 49 to the right of the edge gives 196 / 194 = 1, the second picture.
    const qint64 n = qint64(px - area.left()) * count / area.width();
    return int(std::clamp<qint64>(px < area.left() ? 0 : n, 0, count - 1));
}

void SeriesStrip::columnsOf(int n, int* first, int* last) const
{
    // Rounding up finds the first column whose division reaches n. With left 3, width 194 and 4
    // pictures, picture 1 gets 3 + 197 / 4 = 52 up to 3 + 391 / 4 - 1 = 99. With more pictures
    // than columns last could fall before first; it is raised so that the mark stays one column
    // wide.
    const QRect area = plotArea();
    const int count = std::max(1, series.pictureCount());
    // The columns c with floor((c - left) * count / width) == n.
    *first = area.left() + int((qint64(n) * area.width() + count - 1) / count);
    *last = std::max(*first, area.left() + int((qint64(n + 1) * area.width() + count - 1) / count) - 1);
}

void SeriesStrip::pressed()
{
    if (mouseC.pressButton != Qt::LeftButton)
        return;
    const int n = pictureAt(mouseC.pressX);
    if (n >= 0)
        emit pictureChosen(n);
}

void SeriesStrip::draw(QPainter* p)
{
    const std::vector<SeriesStats::Entry>& entries = series.entries();
    const int count = int(entries.size());
    if (count <= 0)
        return;
    const QRect area = plotArea();
    p->fillRect(area, QColor(248, 248, 248));

    // The mark is filled before the curves so that they stay visible on top of it.
    if (onView >= 0 && onView < count) {
        int first = 0, last = 0;
        columnsOf(onView, &first, &last);
        p->fillRect(QRect(first, area.top(), last - first + 1, area.height()), QColor(255, 200, 60));
    }

    const auto meanOf = [](const SeriesStats::Entry& e) { return e.mean; };
    const auto saturatedOf = [](const SeriesStats::Entry& e) { return double(e.saturated); };
    double meanLo = 0, meanHi = 0, satLo = 0, satHi = 0;
    const bool any = rangeOf(entries, 0, count - 1, meanOf, &meanLo, &meanHi);
    rangeOf(entries, 0, count - 1, saturatedOf, &satLo, &satHi);
    // The red curve is measured from zero, not from the lowest count, so its height shows the
    // count itself.
    satLo = 0;

    // One vertical stroke per pixel column, from the lowest to the highest value of the pictures it covers,
    // joined to the next column: a series longer than the strip is wide keeps its spikes.
    const auto curve = [&](auto value, double lo, double hi, const QColor& colour) {
        // A flat curve has no range to scale by. Widening it by 1 each way avoids the division by
        // zero and puts the line at mid-height.
        if (!(hi > lo)) {
            hi = lo + 1;
            lo -= 1;
        }
        const double scale = (area.height() - 1) / (hi - lo);
        QPainterPath path;
        bool drawing = false;
        for (int c = 0; c < area.width(); ++c) {
            // With 1000 pictures on 194 columns, column 0 covers pictures 0 to 4 and column 1
            // pictures 5 to 9. With fewer pictures than columns, neighbouring columns repeat one
            // picture and draw a level step.
            const int first = int(qint64(c) * count / area.width());
            const int last = std::max(first, int(qint64(c + 1) * count / area.width()) - 1);
            double a = 0, b = 0;
            if (!rangeOf(entries, first, std::min(last, count - 1), value, &a, &b)) {
                // A column without a measured picture ends the line, so the next one starts with
                // moveTo and the gap stays open.
                drawing = false;
                continue;
            }
            const double x = area.left() + c + 0.5;
            const double ya = area.bottom() + 0.5 - (a - lo) * scale;
            const double yb = area.bottom() + 0.5 - (b - lo) * scale;
            if (drawing)
                path.lineTo(x, ya);
            else
                path.moveTo(x, ya);
            path.lineTo(x, yb);
            drawing = true;
        }
        p->setPen(QPen(colour, 1));
        p->drawPath(path);
    };
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    // rangeOf skips the same pictures for both values, so the result for the mean answers for the
    // red curve too.
    if (any) {
        curve(saturatedOf, satLo, satHi, saturatedColour);
        curve(meanOf, meanLo, meanHi, meanColour);
    }
    p->restore();

    QFont font = p->font();
    font.setPixelSize(labelHeight - 3);
    p->setFont(font);
    const QRect labels(area.left(), 0, area.width(), labelHeight);
    p->setPen(meanColour);
    const QString done = series.complete() ? QString()
                                           : QString("  (%1 of %2)").arg(series.measuredCount()).arg(count);
    p->drawText(labels, Qt::AlignLeft | Qt::AlignVCenter,
                any ? QString("Mean %1 to %2").arg(meanLo, 0, 'g', 6).arg(meanHi, 0, 'g', 6) + done : "Mean" + done);
    p->setPen(saturatedColour);
    p->drawText(labels, Qt::AlignRight | Qt::AlignVCenter,
                QString("At 65535: up to %1").arg(any ? qint64(satHi) : 0));
}
