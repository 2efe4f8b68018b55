#include "imgdisp.h"

#include "exportinfo.h"
#include "inputfiles.h"
#include "outputfile.h"
#include "picturesampling.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QTransform>
#include <QtMath>
#include <QRegion>
#include <QShortcut>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Truncation toward zero; a NaN or a position beyond the int range (from an
// absurd zoom) stays far outside every picture instead of being undefined.
int truncated(double v)
{
    if (std::isnan(v))
        return INT_MIN;
    if (v <= double(INT_MIN))
        return INT_MIN;
    if (v >= double(INT_MAX))
        return INT_MAX;
    return int(v);
}

// A whole number (or an infinity) into 64 bits; far beyond any picture it is clamped.
qint64 clamped64(double v)
{
    const double limit = 4503599627370496.0; // 2^52
    if (v >= limit)
        return qint64(limit);
    if (v <= -limit)
        return -qint64(limit);
    return qint64(v);
}

// QRectF's own comparison is fuzzy; a pan by a tiny step at a huge zoom must still show.
bool sameRect(const QRectF& a, const QRectF& b)
{
    const double pa[4] = {a.x(), a.y(), a.width(), a.height()};
    const double pb[4] = {b.x(), b.y(), b.width(), b.height()};
    return std::memcmp(pa, pb, sizeof pa) == 0;
}

const Qt::KeyboardModifiers viewModifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// A Ctrl press that moves less than this (widget pixels, in x plus y) is a click that pins the cross.
const int segmentThreshold = 3;

// On the grey map; other maps take colours that stand out on them (ColorMap::standingOut).
const QRgb crossOnGrey = qRgb(255, 200, 0);
const QRgb segmentOnGrey = qRgb(0, 210, 255);
const QRgb rectangleOnGrey = qRgb(0, 230, 0);
const QRgb saturatedOnGrey = qRgb(255, 0, 0);
const QRgb bandOnGrey = qRgb(255, 60, 200);

} // namespace

ImgDisp::ImgDisp(QWidget* parent)
    : DispAWLayout(parent)
    , mouseC(&dispA->mouseC)
    , chCoord(&dispA->chCoord)
{
    setAttribute(Qt::WA_MouseTracking, true);
    connect(this, &ImgDisp::wheelMoved0, this, &ImgDisp::onWheelMoved);
    connect(this, &ImgDisp::mouseMoved0, this, &ImgDisp::onMouseMoved);
    connect(this, &ImgDisp::mousePressed0, this, &ImgDisp::onMousePressed);
    connect(this, &ImgDisp::mouseReleased0, this, &ImgDisp::onMouseReleased);
    connect(this, SIGNAL(drawImage1( QPainter * )), this, SLOT(draw( QPainter * )));
    // The marks lie above the picture, in a layer of their own, so that whatever keeps the
    // picture's layer need not know about them.
    connect(this, &ImgDisp::drawImage2, this, &ImgDisp::drawMarks);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &ImgDisp::clearMarks);
    // Zoom and pan by keyboard, wherever the focus is in the window. "+" comes with Shift on some keyboards and
    // without it on others; the keypad's keys match these too.
    addViewKey({QKeySequence(Qt::Key_Plus), QKeySequence(Qt::SHIFT | Qt::Key_Plus)}, [this] { zoomAboutCentre(0.5); });
    addViewKey({QKeySequence(Qt::Key_Minus)}, [this] { zoomAboutCentre(2); });
    addViewKey({QKeySequence(Qt::Key_Equal)}, [this] { showUnscaled(); });
    addViewKey({QKeySequence(Qt::Key_Home)}, [this] { resetScale(); });
    const struct {
        Qt::Key key;
        double across, down;
    } arrows[] = {{Qt::Key_Left, -1, 0}, {Qt::Key_Right, 1, 0}, {Qt::Key_Up, 0, -1}, {Qt::Key_Down, 0, 1}};
    for (const auto& a : arrows) {
        addViewKey({QKeySequence(a.key)}, [this, a] { panByViews(a.across, a.down, 10); });
        addViewKey({QKeySequence(Qt::SHIFT | a.key)}, [this, a] { panByViews(a.across, a.down, 1); });
    }
    dispA->installEventFilter(this);
    markColours = colourMap.standingOut({crossOnGrey, segmentOnGrey, rectangleOnGrey, saturatedOnGrey, bandOnGrey});
    // The kept drawing holds the white where the view reaches beyond the picture, and covers the area.
    dispA->whiteUnderLayers = false;
    // Longer than the steps of a drag or of a held key apart: the rows off screen wait until those pause.
    finishLater.setSingleShot(true);
    connect(&finishLater, &QTimer::timeout, this, &ImgDisp::finishSome);
}

ImgDisp::~ImgDisp()
{
    // A session that outlives the display keeps its picture on its own from now on.
    attach(nullptr);
}

const QImage& ImgDisp::picture()
{
    finishPicture();
    return image;
}

void ImgDisp::attach(ImageSession* s)
{
    if (session) {
        disconnect(session, nullptr, this, nullptr);
        session->keepPictureIn(nullptr);
    }
    session = s;
    if (!session)
        return;
    session->keepPictureIn(&image);
    connect(session, &ImageSession::pictureChanged, this, &ImgDisp::newImage);
    connect(session, &ImageSession::rowsFinished, this, [this](qint64 before, qint64 after) {
        // The rows a kept drawing shows are rendered already (or it was sampled from the words); the rest does
        // not change it.
        if (drawnKey == before)
            drawnKey = after;
    });
}

bool ImgDisp::rowsPending() const
{
    return session && session->rowsPending();
}

// The pause a render waits before the rows it left are rendered.
int finishPause = 100;

void ImgDisp::setRowsLeftPauseForTesting(int ms)
{
    finishPause = ms;
}

void ImgDisp::finishSome()
{
    // About a millisecond of the table pass on a few cores, a few on one.
    if (session && session->finishSome(qint64(1) << 22))
        finishLater.start(0);
}

void ImgDisp::finishPicture()
{
    finishLater.stop();
    if (session)
        session->finishPicture();
}

void ImgDisp::repaintView()
{
    // The drawing area paints opaquely, so the frame's own repaint does not reach it. The frame's
    // request covers only the area's place: the fields and buttons around it repaint when they change.
    update(QRect(dispA->mapTo(this, QPoint(0, 0)), dispA->size()));
    dispA->update();
}

void ImgDisp::addViewKey(const QList<QKeySequence>& keys, const std::function<void()>& action)
{
    auto* shortcut = new QShortcut(this);
    shortcut->setKeys(keys);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(true);
    connect(shortcut, &QShortcut::activated, this, [this, action] {
        action();
        reportCursor();
    });
}

void ImgDisp::reportCursor()
{
    // The picture moved under a cursor that did not: what lies under it now is reported as a move would.
    const QPoint global = QCursor::pos();
    if (QApplication::widgetAt(global) != dispA)
        return;
    const QPoint local = dispA->mapFromGlobal(global);
    bool shown = false;
    const QPoint pixel = pixelShownAt(local.x(), local.y(), &shown);
    emit newPos(pixel.x(), pixel.y());
}

void ImgDisp::setViewByDisplay(const QRectF& view, const QRectF& asked)
{
    askedView = asked;
    viewRect = view;
    keptView = viewRect;
    setDataRangeFromView();
    emit newS(viewRect);
    repaintView();
}

void ImgDisp::zoomAboutCentre(double f)
{
    if (image.isNull())
        return;
    const QPointF c = viewRect.center();
    auto scaled = [&](const QRectF& r) {
        return QRectF(QPointF(c.x() + (r.x() - c.x()) * f, c.y() + (r.y() - c.y()) * f),
                      QSizeF(r.width() * f, r.height() * f));
    };
    setViewByDisplay(scaled(viewRect), scaled(askedView));
}

void ImgDisp::panByViews(double across, double down, double parts)
{
    if (image.isNull())
        return;
    const QPointF step(viewRect.width() * across / parts, viewRect.height() * down / parts);
    setViewByDisplay(viewRect.translated(step), askedView.translated(step));
}

void ImgDisp::showUnscaled()
{
    if (image.isNull() || dispA->width() <= 0 || dispA->height() <= 0)
        return;
    // One picture pixel per screen pixel has the area's proportions, which a kept view has already.
    const QSizeF size(dispA->width(), dispA->height());
    const QPointF c = viewRect.center();
    const QRectF view(QPointF(c.x() - size.width() / 2, c.y() - size.height() / 2), size);
    setViewByDisplay(view, view);
}

void ImgDisp::setKeepAspect(bool on)
{
    if (on == keepAspect)
        return;
    keepAspect = on;
    if (!on)
        return;
    setView(viewRect);
    emit newS(viewRect);
    repaintView();
}

QRectF ImgDisp::grownToArea(const QRectF& r) const
{
    const double w = dispA->width();
    const double h = dispA->height();
    if (w <= 0 || h <= 0 || !(r.width() > 0) || !(r.height() > 0))
        return r;
    const double areaAspect = w / h;
    if (r.width() / r.height() < areaAspect) {
        const double newW = r.height() * areaAspect;
        return QRectF(r.x() - (newW - r.width()) / 2, r.y(), newW, r.height());
    }
    const double newH = r.width() / areaAspect;
    return QRectF(r.x(), r.y() - (newH - r.height()) / 2, r.width(), newH);
}

void ImgDisp::setView(const QRectF& asked)
{
    askedView = asked;
    viewRect = keepAspect ? grownToArea(asked) : asked;
    keptView = viewRect;
    setDataRangeFromView();
}

bool ImgDisp::eventFilter(QObject* watched, QEvent* event)
{
    // A new area size changes its proportions; the kept view follows from the rectangle asked for,
    // unless someone has set the view since.
    if (watched == dispA && event->type() == QEvent::Resize && keepAspect) {
        const QRectF before = viewRect;
        setView(viewRect == keptView ? askedView : viewRect);
        if (viewRect != before)
            emit newS(viewRect);
    }
    return DispAWLayout::eventFilter(watched, event);
}

bool ImgDisp::pixelUnderCursor(int* ix, int* iy) const
{
    const QPoint global = QCursor::pos();
    if (QApplication::widgetAt(global) != dispA)
        return false;
    // From the view alone: the mapping the next wheel step or release uses stays as the last event left it.
    const QPoint local = dispA->mapFromGlobal(global);
    bool shown = false;
    const QPoint pixel = pixelShownAt(local.x(), local.y(), &shown);
    if (!shown)
        return false;
    *ix = pixel.x();
    *iy = pixel.y();
    return true;
}

QPoint ImgDisp::pixelShownAt(int px, int py, bool* shown) const
{
    // The device pixel that holds the centre of the area's pixel (px, py): at a pixel ratio of 1, that pixel.
    const qreal ratio = dispA->devicePixelRatioF();
    const QSize device = (QSizeF(dispA->size()) * ratio).toSize();
    const QPoint at(truncated(std::floor((px + 0.5) * ratio)), truncated(std::floor((py + 0.5) * ratio)));
    QPoint pixel;
    *shown = isFiniteRect(viewRect) && pixelDrawnAt(device, image.size(), viewRect, at, &pixel);
    if (*shown)
        return pixel;
    // Where no picture pixel is drawn: the place of the pixel's centre in picture pixels, which lies outside the
    // picture but where the rasteriser's edge and the exact mapping part; there, the column or row just outside.
    const double x = viewRect.x() + (px + 0.5) * (viewRect.width() / dispA->width());
    const double y = viewRect.y() + (py + 0.5) * (viewRect.height() / dispA->height());
    pixel = QPoint(truncated(std::floor(x)), truncated(std::floor(y)));
    const int w = image.width(), h = image.height();
    if (pixel.x() >= 0 && pixel.x() < w && pixel.y() >= 0 && pixel.y() < h) {
        const int toEdge[4] = {pixel.x(), w - 1 - pixel.x(), pixel.y(), h - 1 - pixel.y()};
        const int nearest = int(std::min_element(toEdge, toEdge + 4) - toEdge);
        const QPoint outside[4] = {{-1, pixel.y()}, {w, pixel.y()}, {pixel.x(), -1}, {pixel.x(), h}};
        pixel = outside[nearest];
    }
    return pixel;
}

void ImgDisp::setDataRangeFromView()
{
    chCoord->setDataRange(viewRect.x(), viewRect.y() + viewRect.height(), viewRect.x() + viewRect.width(),
                          viewRect.y());
}

bool ImgDisp::pressedPlainWith(Qt::MouseButton button) const
{
    return mouseC->pressButton == button && !(mouseC->pressModifiers & viewModifiers);
}

void ImgDisp::drawPicture(QPainter* p, const QSizeF& area) const
{
    // A view that is not finite everywhere (zoomed beyond the range of doubles) maps no
    // pixel onto the picture, and Qt's raster engine crashes on a NaN source rectangle.
    if (!isFiniteRect(viewRect))
        return;
    const QRectF target(QPointF(0, 0), area);
    if (!colourMap.isGrey() && image.format() == QImage::Format_Grayscale8) {
        // The same bytes as indices into the map's colours: Qt samples them as it samples the grey picture.
        QImage indexed(image.constBits(), image.width(), image.height(), image.bytesPerLine(), QImage::Format_Indexed8);
        indexed.setColorTable(colours);
        p->drawImage(target, indexed, viewRect, Qt::AutoColor);
        return;
    }
    p->drawImage(target, image, viewRect, Qt::AutoColor);
}

void ImgDisp::drawOverlay(QPainter* p, const QSizeF& area) const
{
    // Qt's scaled drawing of a one-bit picture costs as much as the picture's own, over every
    // screen pixel of the view, although the marks are few. So it is clipped to the screen
    // pixels near the marks: those of the marked picture pixels and of their neighbours, one
    // screen pixel wider, which holds every screen pixel Qt's fixed-point stepping can give a
    // mark (it differs from the exact mapping by far less than a picture pixel). The drawing
    // itself stays Qt's, so the marks sit on the very screen pixels of the picture's pixels.
    if (overlay.format() != QImage::Format_MonoLSB)
        return;
    const double aw = area.width(), ah = area.height();
    const double sx = aw / viewRect.width(), sy = ah / viewRect.height();
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy))
        return;
    const int w = overlay.width(), h = overlay.height();
    // Exact mapping: picture column c covers the screen columns x with c <= viewX + (x + 0.5) / sx < c + 1.
    auto firstX = [&](double e) { return int(std::ceil(std::clamp((e - viewRect.x()) * sx - 0.5, -2.0, aw + 2))); };
    auto rowAt = [&](int y) { return std::floor(viewRect.y() + (y + 0.5) / sy); };
    const double c0 = std::floor(viewRect.x() + 0.5 / sx) - 1, c1 = std::floor(viewRect.x() + (aw - 0.5) / sx) + 1;
    if (c1 < 0 || c0 >= w)
        return;
    const int colFirst = int(std::max(c0, 0.0)), colLast = int(std::min(c1, double(w - 1)));
    const int wordFirst = colFirst / 32, wordLast = colLast / 32;
    const int areaW = int(std::ceil(aw)), areaH = int(std::ceil(ah));

    // The widened screen spans of the marks of picture rows r - 1 to r + 1, merged, left to right.
    std::vector<std::pair<int, int>> spans;
    auto addRow = [&](double row) {
        if (row < 0 || row >= h)
            return;
        const auto* words = reinterpret_cast<const quint32*>(overlay.constScanLine(int(row)));
        for (int k = wordFirst; k <= wordLast; ++k) {
            quint32 bits = words[k];
            if (k == wordFirst)
                bits &= ~quint32(0) << (colFirst % 32);
            if (k == wordLast && colLast % 32 != 31)
                bits &= (quint32(1) << (colLast % 32 + 1)) - 1;
            // Runs of set bits at a time.
            while (bits) {
                const int first = qCountTrailingZeroBits(bits);
                const quint32 rest = bits >> first;
                const int length = ~rest == 0 ? 32 : qCountTrailingZeroBits(~rest);
                bits &= ~((length == 32 ? ~quint32(0) : (quint32(1) << length) - 1) << first);
                const int c = k * 32 + first;
                const int x0 = std::max(firstX(c - 1) - 1, 0), x1 = std::min(firstX(c + length + 1) + 1, areaW);
                if (x1 > x0)
                    spans.emplace_back(x0, x1);
            }
        }
    };
    QRegion clip;
    const double rowFirst = rowAt(0), rowLast = rowAt(areaH - 1);
    if (rowLast < -1 || rowFirst > h)
        return;
    for (int y = 0; y < areaH; ++y) {
        const double r = rowAt(y);
        if (r < -1 || r > h)
            continue;
        spans.clear();
        addRow(r - 1);
        addRow(r);
        addRow(r + 1);
        if (spans.empty())
            continue;
        std::sort(spans.begin(), spans.end());
        int x0 = spans.front().first, x1 = spans.front().second;
        for (const auto& s : spans) {
            if (s.first <= x1) {
                x1 = std::max(x1, s.second);
                continue;
            }
            clip += QRect(x0, y, x1 - x0, 1);
            x0 = s.first;
            x1 = s.second;
        }
        clip += QRect(x0, y, x1 - x0, 1);
    }
    if (clip.isEmpty())
        return;
    p->save();
    p->setClipRegion(clip, Qt::IntersectClip);
    p->drawImage(QRectF(QPointF(0, 0), area), overlay, viewRect, Qt::AutoColor);
    p->restore();
}

void ImgDisp::drawThroughScale(QPainter* p, bool devicePixels, const QRect& device)
{
    const QSizeF area(dispA->size());
    const bool finite = isFiniteRect(viewRect);
    if (!devicePixels) {
        // Turned, mirrored or onto fractions of device pixels: Qt samples the picture for the device itself.
        p->fillRect(QRectF(QPointF(0, 0), area), Qt::white);
        if (image.isNull() || !finite)
            return;
        finishPicture();
        drawPicture(p, area);
        if (!overlay.isNull())
            p->drawImage(QRectF(QPointF(0, 0), area), overlay, viewRect, Qt::AutoColor);
        return;
    }
    // The picture's samples for the device's own pixels, as the screen's drawing takes them for the screen's.
    QImage out(device.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    if (!image.isNull() && finite) {
        const QSizeF pixels(device.size());
        const QRgb* lut = colourMap.isGrey() ? nullptr : colours.constData();
        const bool own = samplingLikeQtHolds();
        const bool zoomedOut = viewRect.width() > device.width() || viewRect.height() > device.height();
        bool sampled = peaks && zoomedOut && image.format() == QImage::Format_Grayscale8
            && peakPyramid().draw(&out, viewRect, colours.constData());
        if (sampled && !overlay.isNull()) {
            QPainter m(&out);
            drawOverlay(&m, pixels);
        }
        sampled = sampled
            || (own
                && (rowsPending() ? drawSampledLikeQt(&out, image.size(), session->rowsLeftWords(),
                                                      session->rowsLeftLevels(), viewRect, overlay, lut)
                                  : drawSampledLikeQt(&out, image, viewRect, overlay, lut)));
        if (!sampled) {
            finishPicture();
            QPainter q(&out);
            drawPicture(&q, pixels);
            if (!overlay.isNull())
                q.drawImage(QRectF(QPointF(0, 0), pixels), overlay, viewRect, Qt::AutoColor);
        }
    }
    drawOnDevicePixels(p, device, out);
}

void ImgDisp::draw(QPainter* p)
{
    const QSize size = dispA->size();
    // Through a painter that scales otherwise than the screen (a rendering of the window onto a scaled painter, a
    // printer), the picture is drawn for that painter's own pixels, not the screen's drawing scaled; the kept
    // drawing stays the screen's.
    QRect device;
    const DeviceTarget target = deviceTargetOf(*p, QSizeF(size), &device);
    if (target != DeviceTarget::Screen) {
        drawThroughScale(p, target == DeviceTarget::DevicePixels, device);
        return;
    }
    const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // Moves over the picture repaint the area each time; only a change of what is shown is worth a new scaling.
    // The white of the background is part of the kept picture, so layer 0 of this area stays unused.
    if (drawn.isNull() || drawnKey != image.cacheKey() || drawnOverlayKey != overlay.cacheKey()
        || !sameRect(drawnView, viewRect) || drawnSize != size || drawnRatio != ratio || drawnColoursKey != coloursKey
        || drawnPeaks != peaks) {
        // The kept image is drawn over in place: a fresh one per drag step would be fresh memory to fault in.
        const QSize pixels = (QSizeF(size) * ratio).toSize();
        // Whether this process's Qt draws as the display's own sampling expects: checked at the first drawing of a
        // picture, before the pause for the rows left is started, so that the check does not shorten it.
        const bool own = !image.isNull() && samplingLikeQtHolds();
        // A render may have left rows for later. The display's own sampling takes their levels from the words
        // and the table; Qt's drawing needs the rows it reads rendered first, and at another pixel ratio, where
        // it samples its own way, the whole picture.
        if (ratio != 1.0 && rowsPending())
            finishPicture();
        const bool pending = rowsPending();
        if (pending)
            finishLater.start(finishPause);
        if (drawn.size() != pixels || drawn.devicePixelRatio() != ratio) {
            drawn = QImage(pixels, QImage::Format_RGB32);
            drawn.setDevicePixelRatio(ratio);
        }
        // A view inside the picture covers every pixel of the area; only one reaching beyond it shows white.
        if (!(viewRect.x() >= 0 && viewRect.y() >= 0 && viewRect.x() + viewRect.width() <= image.width()
              && viewRect.y() + viewRect.height() <= image.height() && viewRect.width() > 0
              && viewRect.height() > 0))
            drawn.fill(Qt::white);
        // The display's own sampling draws the marks with the picture's own samples. Where Qt copies the picture
        // (unscaled), the marks are set over its copy pixel for pixel as Qt's copy of them would; elsewhere Qt
        // draws the marks too. All of it only while this process's Qt draws as the display expects; otherwise Qt
        // draws everything, from every row it may read, and the marks over the whole area: Qt's drawing of them
        // within the clip near the marks is not always its drawing without.
        const bool finite = isFiniteRect(viewRect);
        const QRgb* lut = colourMap.isGrey() ? nullptr : colours.constData();
        // Zoomed out with "Peaks", each screen pixel shows the peak of the picture pixels it covers, from the
        // pyramid of the picture (built once for each render); the marks follow as Qt draws them.
        const bool zoomedOut = finite && (viewRect.width() > pixels.width() || viewRect.height() > pixels.height());
        const bool peaksDrawn = peaks && zoomedOut && ratio == 1.0 && image.format() == QImage::Format_Grayscale8
            && peakPyramid().draw(&drawn, viewRect, colours.constData());
        if (peaksDrawn && !overlay.isNull()) {
            QPainter m(&drawn);
            drawOverlay(&m, QSizeF(size));
        }
        const bool sampled = peaksDrawn
            || (own && finite
                && (rowsPending() ? drawSampledLikeQt(&drawn, image.size(), session->rowsLeftWords(),
                                                      session->rowsLeftLevels(), viewRect, overlay, lut)
                                  : drawSampledLikeQt(&drawn, image, viewRect, overlay, lut)));
        if (!sampled) {
            if (pending)
                session->renderRows(own ? pictureRowsDrawn(pixels, image.size(), viewRect)
                                        : pictureRowsReached(image.size(), viewRect));
            QPainter q(&drawn);
            drawPicture(&q, QSizeF(size));
            q.end();
            if (finite && !overlay.isNull() && !(own && drawMarksUnscaledLikeQt(&drawn, overlay, viewRect))) {
                QPainter m(&drawn);
                if (own)
                    drawOverlay(&m, QSizeF(size));
                else
                    m.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), overlay, viewRect, Qt::AutoColor);
            }
        }
        drawnKey = image.cacheKey();
        drawnOverlayKey = overlay.cacheKey();
        drawnView = viewRect;
        drawnSize = size;
        drawnRatio = ratio;
        drawnColoursKey = coloursKey;
        drawnPeaks = peaks;
    }
    p->drawImage(QPointF(0, 0), drawn);
}

QPoint ImgDisp::pixelAt(int px, int py) const
{
    bool shown = false;
    return pixelShownAt(px, py, &shown);
}

QPoint ImgDisp::clampedToPicture(QPoint pixel) const
{
    return QPoint(qBound(0, pixel.x(), image.width() - 1), qBound(0, pixel.y(), image.height() - 1));
}

void ImgDisp::drawMarks(QPainter* p)
{
    if (currentMarks.isEmpty())
        return;
    const QRect rectangle = currentMarks.rectangle();
    const double sx = dispA->width() / viewRect.width();
    const double sy = dispA->height() / viewRect.height();
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(viewRect.x()) || !std::isfinite(viewRect.y()))
        return;
    auto toArea = [&](QPointF q) { return QPointF((q.x() - viewRect.x()) * sx, (q.y() - viewRect.y()) * sy); };
    p->save();
    p->setBrush(Qt::NoBrush);
    auto drawBox = [&](const QRect& r, QRgb colour, Qt::PenStyle style) {
        if (r.isEmpty())
            return;
        p->setPen(QPen(QColor(colour), 0, style));
        p->drawRect(QRectF(toArea(r.topLeft()), toArea(QPointF(r.x() + r.width(), r.y() + r.height()))));
    };
    drawBox(rectangle, markColours[2], Qt::SolidLine);
    drawBox(currentMarks.band(), markColours[4], Qt::DashLine);
    if (currentMarks.hasSegment()) {
        const QLineF segment = currentMarks.segment();
        p->setPen(QPen(QColor(markColours[1]), 0));
        p->drawLine(toArea(segment.p1()), toArea(segment.p2()));
    }
    if (currentMarks.crossPinned()) {
        const QPoint cross = currentMarks.cross();
        const QPointF c = toArea(QPointF(cross.x() + 0.5, cross.y() + 0.5));
        p->setPen(QPen(QColor(markColours[0]), 0));
        p->drawLine(QPointF(0, c.y()), QPointF(dispA->width(), c.y()));
        p->drawLine(QPointF(c.x(), 0), QPointF(c.x(), dispA->height()));
    }
    p->restore();
}

void ImgDisp::clearMarks()
{
    gesture = Gesture::None;
    if (currentMarks.isEmpty())
        return;
    const MeasureMarks::Parts changed = MeasureMarks().differences(currentMarks);
    currentMarks.clear();
    emit marksCleared();
    emit marksChanged(currentMarks, changed);
    repaintView();
}

void ImgDisp::changeMarks(const MeasureMarks& next)
{
    const MeasureMarks::Parts changed = next.differences(currentMarks);
    if (!changed)
        return;
    currentMarks = next;
    if (changed & MeasureMarks::Cross && currentMarks.crossPinned())
        emit crossPinnedAt(currentMarks.cross().x(), currentMarks.cross().y());
    if (changed & MeasureMarks::Segment && currentMarks.hasSegment())
        emit segmentChanged(currentMarks.segment());
    if (changed & MeasureMarks::Rectangle)
        emit rectangleChanged(currentMarks.rectangle());
    emit marksChanged(currentMarks, changed);
}

void ImgDisp::continueGesture()
{
    if (image.isNull())
        return;
    const QPoint here = pixelAt(mouseC->x, mouseC->y);
    if (gesture == Gesture::CtrlPress
        && std::abs(mouseC->x - mouseC->pressX) + std::abs(mouseC->y - mouseC->pressY) >= segmentThreshold)
        gesture = Gesture::Segment;
    if (gesture == Gesture::Segment) {
        const QPoint a = clampedToPicture(gestureStart);
        const QPoint b = clampedToPicture(here);
        MeasureMarks next = currentMarks;
        next.setSegment(QLineF(a.x() + 0.5, a.y() + 0.5, b.x() + 0.5, b.y() + 0.5));
        changeMarks(next);
    } else if (gesture == Gesture::Rectangle || gesture == Gesture::Band) {
        const QPoint a = gestureStart;
        const QRect r = QRect(QPoint(std::min(a.x(), here.x()), std::min(a.y(), here.y())),
                              QPoint(std::max(a.x(), here.x()), std::max(a.y(), here.y())))
                            .intersected(QRect(QPoint(0, 0), image.size()));
        MeasureMarks next = currentMarks;
        if (gesture == Gesture::Rectangle)
            next.setRectangle(r);
        else
            next.setBand(r);
        changeMarks(next);
    }
}

void ImgDisp::onMouseMoved()
{
    setDataRangeFromView();
    const QPoint pixel = pixelAt(mouseC->x, mouseC->y);
    const int ix = pixel.x();
    const int iy = pixel.y();
    emit newPos(ix, iy);
    if (!mouseC->pressed)
        return;
    if (pressedPlainWith(Qt::LeftButton)) {
        const QPointF before = viewRect.topLeft();
        viewRect.moveLeft((viewRect.x() - chCoord->pixelToDataX(mouseC->x)) + chCoord->pixelToDataX(mouseC->prevX));
        viewRect.moveTop((viewRect.y() - chCoord->pixelToDataY(mouseC->y)) + chCoord->pixelToDataY(mouseC->prevY));
        askedView.translate(viewRect.topLeft() - before);
        keptView = viewRect;
        emit newS(viewRect);
    } else {
        continueGesture();
    }
    repaintView();
}

void ImgDisp::onWheelMoved()
{
    const double w = dispA->width();
    const double h = dispA->height();
    // The zoom keeps the point under the cursor; with no area there is no such point.
    if (w <= 0 || h <= 0)
        return;
    // With Ctrl, by 2 per notch of the wheel (a part of a notch zooms by that part of 2).
    const bool ctrl = mouseC->wheelModifiers & Qt::ControlModifier;
    if (ctrl && mouseC->wheelSteps == 0)
        return;
    const double f = ctrl ? std::exp2(-mouseC->wheelSteps) : mouseC->wheelFactor;
    const double px = mouseC->x;
    const double py = mouseC->y;
    const double newW = viewRect.width() * f;
    const double newH = viewRect.height() * f;
    const double newX = chCoord->pixelToDataX(px) - (px / w) * newW;
    const double newY = chCoord->pixelToDataY(py) - (py / h) * newH;
    // The rectangle asked for scales about the same picture point, so the kept view stays its grown form.
    const double fx = chCoord->pixelToDataX(px);
    const double fy = chCoord->pixelToDataY(py);
    askedView = QRectF(QPointF(fx + (askedView.x() - fx) * f, fy + (askedView.y() - fy) * f),
                       QSizeF(askedView.width() * f, askedView.height() * f));
    viewRect = QRectF(QPointF(newX, newY), QPointF(newX + newW, newY + newH));
    keptView = viewRect;
    setDataRangeFromView();
    emit newS(viewRect);
    repaintView();
}

void ImgDisp::onMousePressed()
{
    setDataRangeFromView();
    gesture = Gesture::None;
    if (mouseC->pressButton == Qt::LeftButton && !image.isNull()) {
        const Qt::KeyboardModifiers m = mouseC->pressModifiers & viewModifiers;
        gestureStart = pixelAt(mouseC->x, mouseC->y);
        if (m == Qt::ControlModifier) {
            gesture = Gesture::CtrlPress;
        } else if (m == Qt::ShiftModifier) {
            // The press starts a new rectangle: its first pixel, or none where the press is beside the picture.
            gesture = Gesture::Rectangle;
            continueGesture();
        } else if (m == Qt::AltModifier) {
            // A band starts as a rectangle does.
            gesture = Gesture::Band;
            continueGesture();
        }
    }
    repaintView();
}

void ImgDisp::onMouseReleased()
{
    if (pressedPlainWith(Qt::LeftButton) || pressedPlainWith(Qt::RightButton))
        emit selectedAPoint(chCoord->pixelToDataX(mouseC->x), chCoord->pixelToDataY(mouseC->y), mouseC->pressStat());
    // The release position ends the segment or the rectangle, also without a move before it.
    if (gesture != Gesture::None)
        continueGesture();
    if (gesture == Gesture::CtrlPress) {
        const QPoint c = gestureStart;
        if (c.x() >= 0 && c.y() >= 0 && c.x() < image.width() && c.y() < image.height()) {
            MeasureMarks next = currentMarks;
            next.pinCross(c);
            changeMarks(next);
        }
    }
    gesture = Gesture::None;
    repaintView();
}

void ImgDisp::newImage()
{
    if (rowsPending())
        finishLater.start(finishPause);
    // A picture of another size than the one on view is shown whole: a view made for the other could show
    // nothing of it, or a corner. One of the same size (the next frame of a series) keeps zoom and pan.
    const QSize before = viewedSize;
    viewedSize = image.size();
    if (qint64(image.width()) * image.height() <= 0)
        return;
    if (!viewInitialised || image.size() != before) {
        setView(QRectF(0, 0, image.width(), image.height()));
        viewInitialised = true;
        emit newS(viewRect);
    }
    repaintView();
}

void ImgDisp::resetScale()
{
    setView(QRectF(0, 0, image.width(), image.height()));
    emit newS(viewRect);
    repaintView();
}

void ImgDisp::setOverlay(const QImage& marks)
{
    overlay = marks;
    if (!colourMap.isGrey() && overlay.format() == QImage::Format_MonoLSB && overlay.colorCount() == 2)
        overlay.setColor(1, markColours[3]);
    repaintView();
}

void ImgDisp::setColorMap(const ColorMap& map)
{
    if (map == colourMap)
        return;
    colourMap = map;
    colours = map.levelColours();
    markColours = map.standingOut({crossOnGrey, segmentOnGrey, rectangleOnGrey, saturatedOnGrey, bandOnGrey});
    ++coloursKey;
    if (overlay.format() == QImage::Format_MonoLSB && overlay.colorCount() == 2)
        overlay.setColor(1, markColours[3]);
    repaintView();
}

void ImgDisp::setPeaks(bool on)
{
    if (on == peaks)
        return;
    peaks = on;
    if (!peaks)
        pyramid.clear();
    repaintView();
}

const PeakPyramid& ImgDisp::peakPyramid()
{
    // Each value's level rises with it unless the scale's ramp is reversed; then the peak is the lowest level.
    const bool rising = !session || session->renderedScale().levelsRise();
    const QImage& shown = picture();
    if (pyramid.isEmpty() || pyramid.cacheKey() != shown.cacheKey() || pyramid.takesLargest() != rising)
        pyramid.build(shown, rising);
    return pyramid;
}

void ImgDisp::saveImage(QString fname)
{
    QString reason;
    writeView(fname, &reason);
}

bool ImgDisp::writeView(const QString& fname, QString* reason)
{
    // The file holds the part of the picture in view and nothing else: the view, each of its
    // numbers truncated on its own, cut to the picture. Zoomed far out that is the picture
    // itself, never a copy the size of the view.
    if (!isFiniteRect(viewRect)) {
        qDebug() << "Nothing of the picture is in view";
        *reason = "Nothing of the picture is in view";
        return false;
    }
    // The edges are sums of whole doubles, exact wherever they can meet the picture.
    const double x = std::trunc(viewRect.x());
    const double y = std::trunc(viewRect.y());
    const qint64 left = qMax<qint64>(clamped64(x), 0);
    const qint64 top = qMax<qint64>(clamped64(y), 0);
    const qint64 right = qMin<qint64>(clamped64(x + std::trunc(viewRect.width())), image.width());
    const qint64 bottom = qMin<qint64>(clamped64(y + std::trunc(viewRect.height())), image.height());
    if (right <= left || bottom <= top) {
        qDebug() << "Nothing of the picture is in view";
        *reason = "Nothing of the picture is in view";
        return false;
    }
    // The format follows the suffix, as QImage::save(fname) would choose it.
    const QString suffix = QFileInfo(fname).suffix();
    const QByteArray format = suffix.toLower().toLatin1();
    bool ok = false;
    const ExportInfo exportInfo = session ? session->exportInfo() : ExportInfo();
    if (!exportInfo.sourcePath.isEmpty() && outputIsInput(fname, exportInfo.sourcePath)) {
        *reason = "The output file is the file on view: " + fname;
    } else if (!QImageWriter::supportedImageFormats().contains(format)) {
        *reason = "Can not write " + fname + ": no picture format for the suffix \"" + suffix + "\"";
    } else {
        const QRect part(int(left), int(top), int(right - left), int(bottom - top));
        QImage saved = picture().copy(part);
        ExportInfo info = exportInfo;
        info.view = part;
        info.writeTo(&saved);
        // The dialog has asked before a file of that name is replaced.
        ok = writeImageFile(fname, saved, format, -1, Existing::Replace, reason);
    }
    if (!ok)
        qDebug() << "Can not save the picture" << fname;
    return ok;
}
