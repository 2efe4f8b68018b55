/*
 * Lays out a picture with axes, colour bar, title and optional scale bar, and renders it as PNG,
 * SVG or PDF. For a resolution, partsOf collects the ticks and the widths of their labels,
 * layoutOf turns these into rectangles in device pixels, figurePictureRegion renders the picture
 * at exactly the region's size, and paintFigure puts it all on a painter. The three formats share
 * these steps, so they have the same geometry at the same dpi. The parts, the layout and the paint
 * device must be made for one and the same dpi, or the text no longer fits the room kept for it.
 */
#include "figure.h"

#include "peakpyramid.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The parts' sizes in points (1/72 inch).
const double padPt = 6;
// These lengths become device pixels when multiplied by Parts::k: at 300 dpi k is 300 / 72, so a
// tick is about 14.6 pixels long. layoutOf reserves room with the same constants that paintFigure
// draws with.
const double tickPt = 3.5;
const double gapPt = 2.5;
const double barGapPt = 12;
const double barWidthPt = 11;
const double titleGapPt = 6;
const double framePt = 0.75;

QFont figureFont(double points, bool bold = false)
{
    QFont font("DejaVu Sans");
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont tickFont() { return figureFont(8); }
QFont labelFont() { return figureFont(9); }
QFont titleFont() { return figureFont(10, true); }

// A paint device that only answers the resolution, for the fonts' metrics at dpi.
QImage metricsDevice(double dpi)
{
    QImage image(1, 1, QImage::Format_RGB32);
    // Qt keeps an image's resolution in whole dots per metre, and an inch is 0.0254 m: 300 dpi
    // becomes 11811. drawFigure rounds the same way, so text measured here has the size it is
    // painted with.
    const int dpm = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    return image;
}

QString tickText(double v)
{
    return QString::number(v, 'g', 6);
}

struct AxisTick {
    // From 0 at the region's left (top) edge to 1 at its right (bottom) edge.
    double place;
    QString text;
};

// The ticks of an axis over the view from first (a picture pixel's edge) over length pixels: round values of the
// calibration (whole pixel numbers in pixels), each at the centre of the pixel index whose value it is.
QList<AxisTick> axisTicks(const AxisCalibration& axis, double first, double length)
{
    QList<AxisTick> out;
    // A pixel's index stands for its centre, half a pixel after its edge. A view from edge 0 over
    // 100 pixels thus runs from index -0.5 to 99.5, and index 0 lies at place 0.005.
    const double i0 = first - 0.5, i1 = first + length - 0.5;
    const double v0 = axis.value(i0), v1 = axis.value(i1);
    // A calibration may fall along the axis, so the end values are put in order before stepping.
    // An axis with no range or an end that is not finite gets no ticks.
    const double lo = std::min(v0, v1), hi = std::max(v0, v1);
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi))
        return out;
    // Aims at about five steps over the view. Without a calibration the step is at least one
    // pixel, so a view three pixels wide is not divided into parts of a pixel.
    double step = roundStep((hi - lo) / 5);
    if (!axis.isSet())
        step = std::max(step, 1.0);
    // The loop starts at the first multiple of step inside the view and ends after 50 ticks at the
    // latest.
    for (double v = std::ceil(lo / step) * step; v <= hi && out.size() < 50; v += step) {
        double index = v;
        // A calibrated value is turned back into an index within the view, and the tick is left
        // out where that fails. Without a calibration the value is the index itself.
        if (axis.isSet() && !axis.indexOf(v, std::min(i0, i1), std::max(i0, i1), &index))
            continue;
        // Repeated adding can leave a tiny remainder where zero is meant, which would be printed
        // as something like 1e-17.
        const double value = std::abs(v) < step * 1e-9 ? 0.0 : v;
        out.append({(index - i0) / (i1 - i0), tickText(value)});
    }
    return out;
}

QString axisLabel(const char* name, const AxisCalibration& axis)
{
    return QString("%1 (%2)").arg(name, axis.unit());
}

// Everything a drawing needs besides the layout's rectangles.
struct Parts {
    QRectF shown;
    QList<AxisTick> xTicks, yTicks;
    QList<ColorScale::Tick> barTicks;
    double k = 1; // device pixels per point
    double yLabelWidth = 0, barLabelWidth = 0;
};

Parts partsOf(const Figure& figure, double dpi)
{
    Parts parts;
    parts.shown = figure.shownPart();
    parts.k = dpi / 72;
    parts.xTicks = axisTicks(figure.axes.columns, parts.shown.x(), parts.shown.width());
    parts.yTicks = axisTicks(figure.axes.rows, parts.shown.y(), parts.shown.height());
    parts.barTicks = figure.scale.windowTicks();
    const QImage device = metricsDevice(dpi);
    // The widest labels are measured here because layoutOf needs them for the margins and
    // paintFigure for placing the axis titles beyond them.
    const QFontMetricsF metrics(tickFont(), &device);
    for (const AxisTick& t : parts.yTicks)
        parts.yLabelWidth = std::max(parts.yLabelWidth, metrics.horizontalAdvance(t.text));
    for (const ColorScale::Tick& t : parts.barTicks)
        parts.barLabelWidth = std::max(parts.barLabelWidth, metrics.horizontalAdvance(tickText(t.value)));
    return parts;
}

FigureLayout layoutOf(const Figure& figure, double dpi, const Parts& parts)
{
    FigureLayout layout;
    layout.dpi = dpi;
    const double k = parts.k;
    const QImage device = metricsDevice(dpi);
    const double tickH = QFontMetricsF(tickFont(), &device).height();
    const double labelH = QFontMetricsF(labelFont(), &device).height();
    const double titleH = QFontMetricsF(titleFont(), &device).height();

    // The margins add up what paintFigure puts beside the region, from the outside in: padding,
    // rotated label, gap, tick labels, gap and tick. The frame's line is not counted and comes off
    // the padding. A change in paintFigure's spacing needs the same change here.
    const double left = (padPt + gapPt + tickPt) * k + labelH + parts.yLabelWidth + gapPt * k;
    const double top = padPt * k + titleH + titleGapPt * k;
    const double bottom = (tickPt + gapPt + padPt) * k + tickH + labelH;
    const double right = (barGapPt + barWidthPt + tickPt + 2 * gapPt + padPt) * k + parts.barLabelWidth + labelH;
    const double width = figure.widthInches * dpi;
    // Wide labels or a small widthInches could leave nothing for the picture, so the region starts
    // from at least 16 pixels.
    double regionW = std::max(width - left - right, 16.0);
    // Square picture pixels, unless the view is more than four times as wide as high or the other way round.
    const double aspect = parts.shown.isEmpty() ? 1.0 : std::clamp(parts.shown.height() / parts.shown.width(), 0.25, 4.0);
    double regionH = regionW * aspect;
    // A tall view keeps the figure no higher than 1.25 times its region's width.
    if (aspect > 1.25) {
        // With a region 800 pixels wide and a view four times as high as wide, the height becomes
        // 1000 instead of 3200 and the width 1000 / 4 = 250. The figure then ends up narrower than
        // widthInches, since its size is taken from the rectangles below.
        regionH = regionW * 1.25;
        regionW = regionH / aspect;
    }
    // Rounding up to whole pixels keeps the margins at least as large as their contents, and lets
    // the region be drawn without scaling.
    const int x0 = int(std::ceil(left)), y0 = int(std::ceil(top));
    layout.pictureRect = QRect(x0, y0, std::max(1, int(std::lround(regionW))), std::max(1, int(std::lround(regionH))));
    layout.barRect = QRect(layout.pictureRect.right() + 1 + int(std::lround(barGapPt * k)), y0,
                           std::max(1, int(std::lround(barWidthPt * k))), layout.pictureRect.height());
    int w = int(std::ceil(layout.pictureRect.right() + 1 + right));
    int h = int(std::ceil(layout.pictureRect.bottom() + 1 + bottom));
    // Whole points: a multiple of the pixels of the least whole number of points that is whole pixels too.
    const int d = int(std::lround(dpi));
    // At 300 dpi the greatest common divisor with 72 is 12, so the unit is 25 pixels, which are 6
    // points. A width of 1003 pixels grows to 1025, which is 246 points, and the PDF's page then
    // has whole points.
    const int unit = d / std::gcd(d, 72);
    w = (w + unit - 1) / unit * unit;
    h = (h + unit - 1) / unit * unit;
    layout.size = QSize(w, h);
    return layout;
}

// A line of width lw (device pixels) along the outside of r's edges: the region's own pixels stay as drawn.
void drawFrameOutside(QPainter* p, const QRect& r, int lw)
{
    // The top and bottom strips reach lw beyond both sides and so fill the corners; the side
    // strips span only the height of r.
    p->fillRect(QRect(r.left() - lw, r.top() - lw, r.width() + 2 * lw, lw), Qt::black);
    p->fillRect(QRect(r.left() - lw, r.bottom() + 1, r.width() + 2 * lw, lw), Qt::black);
    p->fillRect(QRect(r.left() - lw, r.top(), lw, r.height()), Qt::black);
    p->fillRect(QRect(r.right() + 1, r.top(), lw, r.height()), Qt::black);
}

void drawRotatedLabel(QPainter* p, const QPointF& centre, const QString& text)
{
    p->save();
    p->translate(centre);
    p->rotate(-90);
    const QFontMetricsF m(p->font(), p->device());
    // The box is twice as wide as the text and centred on the origin, so rounding in the metrics
    // can not clip the label. After the turn by -90 degrees it reads from bottom to top.
    p->drawText(QRectF(-m.horizontalAdvance(text), -m.height() / 2, 2 * m.horizontalAdvance(text), m.height()),
                Qt::AlignCenter, text);
    p->restore();
}

// The scale bar: a round length of about a quarter of the shown width, in the columns' unit, at the picture
// region's lower left.
void drawScaleBar(QPainter* p, const Figure& figure, const FigureLayout& layout, const Parts& parts)
{
    const AxisCalibration& axis = figure.axes.columns;
    const double centre = parts.shown.center().x() - 0.5;
    // The length of a pixel is taken across the middle of the view, since the step between pixels
    // need not be the same everywhere. The sign is dropped for a falling axis, and a step of zero
    // or one that is not finite gives no bar.
    const double perPixel = std::abs(axis.value(centre + 0.5) - axis.value(centre - 0.5));
    if (!(perPixel > 0) || !std::isfinite(perPixel))
        return;
    const double length = roundStep(parts.shown.width() * perPixel / 4);
    // For 400 shown pixels of 0.5 units, a length of 50 units is 100 picture pixels, a quarter of
    // the view, and so 200 pixels of a region 800 wide.
    const double px = length / perPixel / parts.shown.width() * layout.pictureRect.width();
    const double k = parts.k;
    const QString text = tickText(length) + " " + axis.unit();
    p->setFont(labelFont());
    const QFontMetricsF m(p->font(), p->device());
    const double boxW = std::max(px, m.horizontalAdvance(text)) + 2 * gapPt * k;
    // From top to bottom the box holds a gap, the text, a gap, the bar of 2 points and a gap. Its
    // width follows the longer of bar and text.
    const double boxH = m.height() + (gapPt * 3 + 2) * k;
    const QRectF box(layout.pictureRect.left() + padPt * k, layout.pictureRect.bottom() + 1 - padPt * k - boxH, boxW, boxH);
    p->fillRect(box, QColor(0, 0, 0, 160));
    p->fillRect(QRectF(box.left() + gapPt * k, box.bottom() - gapPt * k - 2 * k, px, 2 * k), Qt::white);
    p->setPen(Qt::white);
    p->drawText(QRectF(box.left(), box.top() + gapPt * k, box.width(), m.height()), Qt::AlignCenter, text);
}

void paintFigure(QPainter* p, const Figure& figure, const FigureLayout& layout, const Parts& parts,
                 const QImage& region)
{
    const double k = parts.k;
    const QRect& pic = layout.pictureRect;
    p->fillRect(QRect(QPoint(0, 0), layout.size), Qt::white);
    // One picture pixel for one device pixel: nothing is scaled here, and a PDF keeps the pixels (no JPEG).
    p->setRenderHint(QPainter::LosslessImageRendering);
    p->drawImage(pic.topLeft(), region);
    // At low resolutions the line would round to nothing: at 36 dpi it is 0.375 pixels, so one
    // pixel is the least.
    const int lw = std::max(1, int(std::lround(framePt * k)));
    drawFrameOutside(p, pic, lw);

    p->setRenderHint(QPainter::Antialiasing, false);
    p->setRenderHint(QPainter::TextAntialiasing, true);
    const double tick = tickPt * k;
    p->setFont(tickFont());
    const QFontMetricsF tm(p->font(), p->device());
    p->setPen(Qt::black);
    // The x axis below the region; a label only where it keeps clear of the one before it.
    double lastRight = -1e9;
    for (const AxisTick& t : parts.xTicks) {
        const double x = pic.left() + t.place * pic.width();
        // The tick mark is drawn even where its label is left out below for lack of room.
        p->fillRect(QRectF(x - lw / 2.0, pic.bottom() + 1 + lw, lw, tick), Qt::black);
        const double w = tm.horizontalAdvance(t.text);
        if (x - w / 2 < lastRight + gapPt * k)
            continue;
        lastRight = x + w / 2;
        p->drawText(QRectF(x - w, pic.bottom() + 1 + lw + tick + gapPt * k, 2 * w, tm.height()), Qt::AlignCenter, t.text);
    }
    double lastBottom = -1e9;
    for (const AxisTick& t : parts.yTicks) {
        const double y = pic.top() + t.place * pic.height();
        p->fillRect(QRectF(pic.left() - lw - tick, y - lw / 2.0, tick, lw), Qt::black);
        if (y - tm.height() / 2 < lastBottom)
            continue;
        lastBottom = y + tm.height() / 2;
        const double right = pic.left() - lw - tick - gapPt * k;
        p->drawText(QRectF(right - parts.yLabelWidth - 1, y - tm.height() / 2, parts.yLabelWidth + 1, tm.height()),
                    Qt::AlignRight | Qt::AlignVCenter, t.text);
    }
    p->setFont(labelFont());
    const QFontMetricsF lm(p->font(), p->device());
    p->drawText(QRectF(pic.left(), pic.bottom() + 1 + lw + tick + gapPt * k + tm.height(), pic.width(), lm.height()),
                Qt::AlignCenter, axisLabel("x", figure.axes.columns));
    const double yLabelX = pic.left() - lw - tick - 2 * gapPt * k - parts.yLabelWidth - lm.height() / 2;
    drawRotatedLabel(p, QPointF(yLabelX, pic.center().y()), axisLabel("y", figure.axes.rows));

    // The bar: the window's levels bottom to top, with end caps for values outside it.
    const QRect& bar = layout.barRect;
    // A QRectF's right and bottom are the true edges, while a QRect's are the last pixel. That is
    // why levels.right() is used as it is below and bar.bottom() needs + 1.
    QRectF levels(bar);
    if (figure.scale.outOfRange) {
        const double cap = bar.width();
        // Each end gives up a square as wide as the bar, plus a gap, for its cap.
        levels.adjust(0, cap + gapPt * k, 0, -cap - gapPt * k);
        p->fillRect(QRectF(bar.left(), bar.top(), bar.width(), cap), QColor::fromRgb(figure.map.aboveColour()));
        p->fillRect(QRectF(bar.left(), bar.bottom() + 1 - cap, bar.width(), cap), QColor::fromRgb(figure.map.belowColour()));
        for (const QRectF& r : {QRectF(bar.left(), bar.top(), bar.width(), cap), QRectF(bar.left(), bar.bottom() + 1 - cap, bar.width(), cap)}) {
            p->setPen(QPen(Qt::black, lw, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p->setBrush(Qt::NoBrush);
            p->drawRect(r);
        }
    }
    // With caps, levels 0 and 255 are left out of the strip. Row 0 of the strip is its top, so the
    // highest level is written there; a level missing from colours falls back to its grey.
    const int first = figure.scale.outOfRange ? 1 : 0;
    const int last = figure.scale.outOfRange ? 254 : 255;
    const int n = last - first + 1;
    // The levels as one picture of a column, drawn unsmoothed over the bar: a stack of rectangles would leave
    // seams where a PDF or SVG viewer smooths their edges.
    QImage strip(1, n, QImage::Format_RGB32);
    for (int level = first; level <= last; ++level)
        strip.setPixel(0, last - level, figure.colours.value(level, qRgb(level, level, level)));
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    p->drawImage(levels, strip);
    p->restore();
    p->setPen(QPen(Qt::black, lw, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p->setBrush(Qt::NoBrush);
    p->drawRect(levels);
    p->setFont(tickFont());
    lastBottom = -1e9;
    QList<ColorScale::Tick> barTicks = parts.barTicks;
    // The highest place comes first because it lies at the top. The labels then run downwards,
    // which the comparison with lastBottom depends on.
    std::sort(barTicks.begin(), barTicks.end(), [](const ColorScale::Tick& a, const ColorScale::Tick& b) { return a.place > b.place; });
    for (const ColorScale::Tick& t : barTicks) {
        const double y = levels.bottom() - t.place * levels.height();
        p->fillRect(QRectF(levels.right(), y - lw / 2.0, tick, lw), Qt::black);
        if (y - tm.height() / 2 < lastBottom)
            continue;
        lastBottom = y + tm.height() / 2;
        p->setPen(Qt::black);
        p->drawText(QRectF(levels.right() + tick + gapPt * k, y - tm.height() / 2, parts.barLabelWidth + 1, tm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, tickText(t.value));
    }
    p->setFont(labelFont());
    p->setPen(Qt::black);
    // The label is centred on the whole bar, caps included, and stands beyond the widest tick
    // label.
    drawRotatedLabel(p, QPointF(levels.right() + tick + 2 * gapPt * k + parts.barLabelWidth + lm.height() / 2, bar.center().y()),
                     figure.barLabel);

    p->setFont(titleFont());
    const QFontMetricsF ttm(p->font(), p->device());
    const QRectF titleBox(padPt * k, padPt * k, layout.size.width() - 2 * padPt * k, ttm.height());
    // A title too long for the figure loses its middle, so both its beginning and a picture number
    // at its end stay readable.
    p->drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop, ttm.elidedText(figure.title, Qt::ElideMiddle, titleBox.width()));

    if (figure.scaleBar)
        drawScaleBar(p, figure, layout, parts);
}

QString xmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// The PDF's metadata: its title, the program that made it and the provenance as its description.
QByteArray xmpPacket(const Figure& figure)
{
    const QString software = xmlEscaped(figure.info.software);
    // All three texts are filled in by one call of arg. In chained calls a title holding "%2"
    // would itself be taken for a place to fill.
    return QString("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                   "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
                   "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
                   "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
                   "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>\n"
                   "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>\n"
                   "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>%2</rdf:li></rdf:Alt></dc:description>\n"
                   "<xmp:CreatorTool>%3</xmp:CreatorTool>\n"
                   "<pdf:Producer>%3</pdf:Producer>\n"
                   "</rdf:Description>\n"
                   "</rdf:RDF>\n"
                   "</x:xmpmeta>\n"
                   "<?xpacket end='w'?>\n")
        .arg(xmlEscaped(figure.title), xmlEscaped(figure.provenanceText()), software)
        .toUtf8();
}

} // namespace

bool Figure::formatOfName(const QString& path, Format* format)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QStringList names{"png", "svg", "pdf"};
    // The position in the list is used as the Format value, here and in suffix, so both lists must
    // keep the order of the enum. The case of the name does not matter, and *format is left alone
    // for an unknown suffix.
    const int k = int(names.indexOf(suffix));
    if (k < 0)
        return false;
    *format = Format(k);
    return true;
}

QString Figure::suffix(Format format)
{
    return QStringList{"png", "svg", "pdf"}.at(format);
}

QRectF Figure::shownPart() const
{
    // A view beside the picture, or a picture without pixels, gives an empty rectangle, which the
    // callers test for before they draw.
    const QRectF r = view.intersected(QRectF(QPointF(0, 0), QSizeF(picture.size())));
    return r.width() > 0 && r.height() > 0 ? r : QRectF();
}

ExportInfo Figure::provenance() const
{
    ExportInfo out = info;
    // Every picture pixel the figure shows a part of.
    const QRectF shown = shownPart();
    // QRect's second corner is its last pixel, hence the - 1. A view from 10.3 to 20.0 gives
    // columns 10 to 19, and one up to 20.2 includes column 20. With nothing in view the rectangle
    // already in info stays.
    if (!shown.isEmpty())
        out.view = QRect(QPoint(int(std::floor(shown.left())), int(std::floor(shown.top()))),
                         QPoint(int(std::ceil(shown.right())) - 1, int(std::ceil(shown.bottom())) - 1));
    return out;
}

QString Figure::provenanceText() const
{
    // The one-pixel image only carries the text that writeTo attaches, so the SVG and PDF list the
    // same keys and values as the PNG has.
    QImage carrier(1, 1, QImage::Format_RGB32);
    provenance().writeTo(&carrier);
    QStringList lines;
    for (const QString& key : carrier.textKeys())
        lines.append(key + ": " + carrier.text(key));
    return lines.join('\n');
}

QString figureTitle(const QString& fileName, int picture, int pictures, const QString& derivedName)
{
    // picture counts from 0 and is shown from 1, so 2 of 10 reads ", picture 3 of 10". The number
    // is added only for files of several pictures.
    QString title = derivedName.isEmpty() ? fileName : derivedName + " (from " + fileName + ")";
    if (pictures > 1)
        title += QString(", picture %1 of %2").arg(picture + 1).arg(pictures);
    return title;
}

bool figureDpiValid(double dpi)
{
    // The resolution must be whole because the SVG and PDF writers take an int and layoutOf rounds
    // to whole points with it. The comparison also turns down values that are not a number.
    return std::isfinite(dpi) && dpi == std::floor(dpi) && dpi >= 36 && dpi <= 1200;
}

FigureLayout layoutFigure(const Figure& figure, double dpi)
{
    // Goes through the same two steps as the drawing, so the rectangles returned are those
    // drawFigure uses at this dpi.
    return layoutOf(figure, dpi, partsOf(figure, dpi));
}

QImage figurePictureRegion(const Figure& figure, const QSize& size)
{
    QImage region(size, QImage::Format_RGB32);
    if (region.isNull())
        return region;
    region.fill(Qt::white);
    const QRectF shown = figure.shownPart();
    if (shown.isEmpty() || figure.picture.isNull())
        return region;
    // The grey levels seen through the figure's colours: the picture's bytes as the indices of a palette.
    const QImage& grey = figure.picture;
    // This wraps the picture's bytes without copying them, so the picture has to outlive indexed
    // and must have one byte per pixel. The row length is passed on because rows may be padded.
    QImage indexed(grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine(), QImage::Format_Indexed8);
    QList<QRgb> table = figure.colours;
    // A table that does not have an entry for each of the 256 levels is replaced as a whole by
    // plain greys.
    if (table.size() != 256) {
        table.clear();
        for (int level = 0; level < 256; ++level)
            table.append(qRgb(level, level, level));
    }
    indexed.setColorTable(table);
    // The pyramid is tried only where the view has more picture pixels than the region in at least
    // one direction. If it declines, Qt draws the view below.
    if (figure.peaks && (shown.width() > size.width() || shown.height() > size.height())) {
        PeakPyramid pyramid;
        pyramid.build(indexed, figure.scale.levelsRise());
        if (pyramid.draw(&region, shown, table.constData()))
            return region;
    }
    QPainter p(&region);
    // Smooth scaling is off by default, so an enlarged picture pixel keeps hard edges and its
    // exact colour.
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), indexed, shown);
    return region;
}

QImage drawFigure(const Figure& figure, double dpi)
{
    if (figure.shownPart().isEmpty() || !figureDpiValid(dpi))
        return QImage();
    const Parts parts = partsOf(figure, dpi);
    const FigureLayout layout = layoutOf(figure, dpi, parts);
    QImage image(layout.size, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    const int dpm = int(std::lround(dpi / 0.0254));
    // Set before painting starts, because the fonts are sized in points and turn into pixels by
    // the image's resolution.
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    const QImage region = figurePictureRegion(figure, layout.pictureRect.size());
    if (region.isNull())
        return QImage();
    QPainter p(&image);
    paintFigure(&p, figure, layout, parts, region);
    return image;
}

QByteArray figureBytes(const Figure& figure, Figure::Format format, double dpi, QString* reason)
{
    // Both checks come before drawing, so that a null image from drawFigure further down can only
    // mean that memory ran out. reason must not be null, as each failure writes to it.
    if (figure.shownPart().isEmpty()) {
        *reason = "Nothing of the picture is in view";
        return QByteArray();
    }
    if (!figureDpiValid(dpi)) {
        *reason = QString("The resolution %1 dpi is not a whole number from 36 to 1200").arg(dpi);
        return QByteArray();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == Figure::Png) {
        QImage image = drawFigure(figure, dpi);
        if (image.isNull()) {
            *reason = "Not enough memory for the figure";
            return QByteArray();
        }
        // The text is attached to the finished image, and the writer stores it in the PNG along
        // with the pixels.
        figure.provenance().writeTo(&image);
        image.setText("Title", figure.title);
        QImageWriter writer(&buffer, "png");
        // zlib's middle level, as the program's other PNGs.
        writer.setQuality(50);
        if (!writer.write(image)) {
            *reason = "Can not make the PNG: " + writer.errorString();
            return QByteArray();
        }
        return bytes;
    }
    const Parts parts = partsOf(figure, dpi);
    const FigureLayout layout = layoutOf(figure, dpi, parts);
    const QImage region = figurePictureRegion(figure, layout.pictureRect.size());
    if (region.isNull()) {
        *reason = "Not enough memory for the figure";
        return QByteArray();
    }
    if (format == Figure::Svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(layout.size);
        // The view box equals the size, so one SVG unit is one device pixel of the layout; the
        // resolution set next gives those pixels their physical size.
        svg.setViewBox(QRect(QPoint(0, 0), layout.size));
        svg.setResolution(int(std::lround(dpi)));
        svg.setTitle(figure.title);
        svg.setDescription(figure.provenanceText());
        QPainter p;
        if (!p.begin(&svg)) {
            *reason = "Can not draw the SVG";
            return QByteArray();
        }
        paintFigure(&p, figure, layout, parts, region);
        // Ending the painter completes the document in the buffer. It has to happen before bytes
        // is returned, not when the painter goes out of scope.
        p.end();
        return bytes;
    }
    QPdfWriter pdf(&buffer);
    pdf.setResolution(int(std::lround(dpi)));
    // Turns the size back into points, 1025 pixels at 300 dpi into 246. ExactMatch keeps a page
    // close to a standard size from becoming that size, and without margins the painter's origin
    // is the corner of the page.
    const QSizeF points(layout.size.width() * 72.0 / dpi, layout.size.height() * 72.0 / dpi);
    pdf.setPageLayout(QPageLayout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                  QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    pdf.setTitle(figure.title);
    pdf.setCreator(figure.info.software);
    // Qt uses this packet as given and does not merge the title and creator set above into it, so
    // xmpPacket repeats them from the same fields.
    pdf.setDocumentXmpMetadata(xmpPacket(figure));
    QPainter p;
    if (!p.begin(&pdf)) {
        *reason = "Can not draw the PDF";
        return QByteArray();
    }
    paintFigure(&p, figure, layout, parts, region);
    p.end();
    return bytes;
}

bool writeFigure(const QString& path, const Figure& figure, Figure::Format format, double dpi, Existing existing,
                 QString* reason)
{
    // The figure is complete in memory before the file is touched, so a failure in drawing leaves
    // a file already at path as it was. Empty bytes mean failure, and the reason already given is
    // kept behind the path.
    const QByteArray bytes = figureBytes(figure, format, dpi, reason);
    if (bytes.isEmpty()) {
        *reason = "Can not write " + path + ": " + *reason;
        return false;
    }
    return writeWholeFile(path, bytes, existing, reason);
}
