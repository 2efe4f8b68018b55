#include "events.h"
#include "imgdata.h"
#include "imgdispwpv.h"
#include "itexwriter.h"
#include "picturesampling.h"
#include "selectaimgfile.h"
#include "views.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

// What the image window shows of its view: a frame of another size shown whole, the read-out at the pixel drawn
// under the cursor, zoom and pan by keyboard and Ctrl+wheel, and the zoom.

namespace {

DispA* areaOf(QWidget* w)
{
    return w->findChild<DispA*>("dispA");
}

// Four pictures whose grey levels spell out each pixel's column (low, high byte) and row (low, high byte): four
// drawings of one view tell, for every screen pixel, which picture pixel it shows. No high byte is 255, so a
// screen pixel white (or of a colour no grey is) in all four shows no picture pixel.
QImage codePicture(QSize size, int part)
{
    QImage img(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int v = part < 2 ? x : y;
            img.scanLine(y)[x] = uchar(part % 2 == 0 ? v & 255 : v >> 8);
        }
    return img;
}

// The picture pixel each pixel of four drawings of the code pictures shows; (-1, -1) where none is.
class Shown
{
public:
    Shown(const QImage (&drawings)[4], QRgb background)
        : size(drawings[0].size())
    {
        pixels.resize(size_t(size.width()) * size_t(size.height()), QPoint(-1, -1));
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                QRgb c[4];
                for (int k = 0; k < 4; ++k)
                    c[k] = drawings[k].pixel(x, y) | 0xFF000000u;
                if (c[0] == background && c[1] == background && c[2] == background && c[3] == background)
                    continue;
                pixels[index(x, y)] = QPoint(qRed(c[0]) | qRed(c[1]) << 8, qRed(c[2]) | qRed(c[3]) << 8);
            }
    }
    QPoint at(int x, int y) const { return pixels[index(x, y)]; }
    QSize size;

private:
    size_t index(int x, int y) const { return size_t(y) * size_t(size.width()) + size_t(x); }
    std::vector<QPoint> pixels;
};

// Qt's drawing of a view of a picture over an area of another colour.
QImage qtDrawing(const QImage& picture, QRectF view, QSize area, QRgb background)
{
    QImage out(area, QImage::Format_RGB32);
    out.fill(background);
    QPainter p(&out);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(area)), picture, view, Qt::AutoColor);
    return out;
}

// The screen pixels to look at: every one of a few rows and columns (the first two, the middle, the last two),
// and a coarse grid.
QList<QPoint> probes(QSize area, int grid)
{
    QList<QPoint> at;
    const int w = area.width(), h = area.height();
    for (int y : {0, 1, h / 2, h - 2, h - 1})
        if (y >= 0 && y < h)
            for (int x = 0; x < w; ++x)
                at << QPoint(x, y);
    for (int x : {0, 1, w / 2, w - 2, w - 1})
        if (x >= 0 && x < w)
            for (int y = 0; y < h; ++y)
                at << QPoint(x, y);
    for (int y = 3; y < h; y += grid)
        for (int x = 5; x < w; x += grid)
            at << QPoint(x, y);
    return at;
}

QString pixelText(QPoint p)
{
    return QString("(%1, %2)").arg(p.x()).arg(p.y());
}

// The keyboard as Qt delivers it: to the widget with the focus, through the window's shortcuts.
void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : window, key, modifiers);
}

bool activate(QWidget* w)
{
    QCoreApplication::processEvents();
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w))
        return false;
    QCoreApplication::processEvents();
    return QApplication::activeWindow() == w;
}

} // namespace

class TestView : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void otherSizeShownWhole_data();
    void otherSizeShownWhole();

    void pixelDrawnLikeQt_data();
    void pixelDrawnLikeQt();
    void readOutIsDrawnPixel_data();
    void readOutIsDrawnPixel();
    void valueIsDrawnPixel();
    void loadDuringPanKeepsMapping_data();
    void loadDuringPanKeepsMapping();

    void keysZoomAndPan_data();
    void keysZoomAndPan();
    void keysKeepSquarePixels();
    void keysReportPixelUnderCursor();
    void ctrlWheelZoomsByTwo_data();
    void ctrlWheelZoomsByTwo();
    void zoomShown();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

void TestView::init()
{
    QVERIFY(dir.isValid());
}

void TestView::otherSizeShownWhole_data()
{
    QTest::addColumn<QSize>("next");
    QTest::addColumn<bool>("square");
    QTest::addColumn<QString>("how"); // the next frame chosen, read again by F5, or found by Watch
    QTest::newRow("smaller") << QSize(7, 5) << false << "choose";
    QTest::newRow("larger") << QSize(300, 200) << false << "choose";
    QTest::newRow("as wide, taller") << QSize(64, 49) << false << "choose";
    QTest::newRow("smaller, square pixels") << QSize(7, 5) << true << "choose";
    QTest::newRow("smaller by Watch") << QSize(7, 5) << false << "Watch";
    QTest::newRow("same size") << QSize(64, 48) << false << "choose";
    QTest::newRow("same size, square pixels") << QSize(64, 48) << true << "choose";
    QTest::newRow("same size by F5") << QSize(64, 48) << false << "F5";
    QTest::newRow("same size by Watch") << QSize(64, 48) << false << "Watch";
}

// After a zoomed and panned view, a frame of another size is shown whole, as "Scale Reset" shows it; one of the
// same size keeps the view exactly.
void TestView::otherSizeShownWhole()
{
    QFETCH(QSize, next);
    QFETCH(bool, square);
    QFETCH(QString, how);
    SelectAImgFile sel;
    ImgDispWPV& w = sel.imgWindow;
    const QString first = ItexFile::picture(64, 48).write(path("a.img"));
    sel.choose(first);
    QVERIFY(activate(&w));
    if (square)
        QTest::mouseClick(w.KeepAspect, Qt::LeftButton);
    DispA* a = areaOf(&w);
    moveTo(a, QPointF(40, 40));
    wheelAt(a, QPointF(40, 40), 120);
    wheelAt(a, QPointF(40, 40), 120);
    pressAt(a, QPointF(40, 40));
    moveTo(a, QPointF(90, 70), Qt::NoModifier, Qt::LeftButton);
    releaseAt(a, QPointF(90, 70));
    const QRectF zoomed = w.viewRect;
    QVERIFY(zoomed.width() < 60);

    // Values rising along each row and down, so that the drawing's corners tell which pixels they show.
    QVector<quint16> values(next.width() * next.height());
    std::iota(values.begin(), values.end(), quint16(1));
    QSignalSpy loads(&sel, &SelectAImgFile::imageLoaded);
    if (how == "Watch")
        sel.findChild<QCheckBox*>("Watch")->setChecked(true);
    const QString file = how == "choose" ? path("b.img") : first;
    ItexFile::picture(next.width(), next.height(), values).write(file);
    if (how == "F5")
        press(&w, Qt::Key_F5);
    else if (how == "choose")
        sel.choose(file);
    else
        QVERIFY(loads.wait(5000));
    QCOMPARE(sel.imgData->width, next.width());
    if (next == QSize(64, 48)) {
        QCOMPARE_EQ(w.viewRect.x(), zoomed.x());
        QCOMPARE_EQ(w.viewRect.y(), zoomed.y());
        QCOMPARE_EQ(w.viewRect.width(), zoomed.width());
        QCOMPARE_EQ(w.viewRect.height(), zoomed.height());
        return;
    }
    // As Scale Reset shows it.
    const QRectF whole = w.viewRect;
    w.viewRect = zoomed;
    QTest::mouseClick(w.ResetScale, Qt::LeftButton);
    QCOMPARE(whole, w.viewRect);
    QVERIFY(whole.contains(QRectF(0, 0, next.width(), next.height())));
    QVERIFY(whole.width() == next.width() || whole.height() == next.height());
    if (!square)
        QCOMPARE(whole, QRectF(0, 0, next.width(), next.height()));
    // On screen: the picture's first and last columns (rows) at the area's ends, on the axis it fills from edge
    // to edge.
    const QImage shown = a->grab().toImage();
    const QImage& picture = w.picture();
    auto showsEnd = [&](QPoint at, bool across, int end) {
        bool drawn = false;
        const QPoint pixel = w.pixelShownAt(at.x(), at.y(), &drawn);
        return drawn && (across ? pixel.x() : pixel.y()) == end
            && qGray(shown.pixel(at)) == int(picture.constScanLine(pixel.y())[pixel.x()]);
    };
    const int last = shown.width() - 1, bottom = shown.height() - 1;
    if (whole.width() == next.width()) {
        QVERIFY(showsEnd(QPoint(0, shown.height() / 2), true, 0));
        QVERIFY(showsEnd(QPoint(last, shown.height() / 2), true, next.width() - 1));
    }
    if (whole.height() == next.height()) {
        QVERIFY(showsEnd(QPoint(shown.width() / 2, 0), false, 0));
        QVERIFY(showsEnd(QPoint(shown.width() / 2, bottom), false, next.height() - 1));
    }
}

void TestView::pixelDrawnLikeQt_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("views");
    QTest::newRow("small picture, odd area") << QSize(157, 93) << QSize(160, 120) << 400;
    QTest::newRow("area larger than the picture") << QSize(301, 171) << QSize(97, 63) << 200;
    QTest::newRow("large picture") << QSize(300, 170) << QSize(4096, 3000) << 200;
    QTest::newRow("area wider than a span") << QSize(2100, 30) << QSize(640, 480) << 60;
    QTest::newRow("picture wider than 10^4") << QSize(211, 57) << QSize(20001, 5) << 200;
    QTest::newRow("one row") << QSize(123, 45) << QSize(300, 1) << 200;
    QTest::newRow("one column") << QSize(64, 33) << QSize(1, 300) << 200;
}

// The picture pixel pixelDrawnAt names at a screen pixel against the one Qt's drawing shows there, at random
// views of every zoom and unscaled views at any offset, across every path Qt takes.
void TestView::pixelDrawnLikeQt()
{
    QFETCH(QSize, area);
    QFETCH(QSize, picture);
    QFETCH(int, views);
    const QRgb red = qRgb(255, 0, 0);
    QImage codes[4];
    for (int k = 0; k < 4; ++k)
        codes[k] = codePicture(picture, k);
    std::mt19937_64 rng(quint64(area.width()) * 31 + quint64(picture.height()));
    const QList<QPoint> at = probes(area, 4);
    int drawnViews = 0;
    for (int i = 0; i < views; ++i) {
        const QRectF view = i % 3 == 2 ? randomUnscaledView(rng, picture, area) : randomView(rng, picture, area);
        QImage drawings[4];
        for (int k = 0; k < 4; ++k)
            drawings[k] = qtDrawing(codes[k], view, area, red);
        const Shown shown(drawings, red);
        // Unscaled over an edge of the picture at an offset a rounding away from half a pixel, Qt's cut of the view
        // to the picture may leave it scaled by that rounding, or not; which, is not followed.
        auto nearHalf = [](double v) {
            const double f = v - std::floor(v);
            return f != 0.5 && std::abs(f - 0.5) < 1e-4;
        };
        if (view.size() == QSizeF(area) && !QRectF(QPointF(0, 0), QSizeF(picture)).contains(view)
            && (nearHalf(view.x()) || nearHalf(view.y())))
            continue;
        bool any = false;
        for (const QPoint& p : at) {
            QPoint pixel(-1, -1);
            const bool drawn = pixelDrawnAt(area, picture, view, p, &pixel);
            const QPoint expected = shown.at(p.x(), p.y());
            any = any || drawn;
            if (drawn != (expected.x() >= 0) || (drawn && pixel != expected))
                QFAIL(qPrintable(viewText(view) + "at " + pixelText(p) + ": " + (drawn ? pixelText(pixel) : "none")
                                 + " vs " + (expected.x() >= 0 ? pixelText(expected) : "none")));
        }
        drawnViews += any;
    }
    QVERIFY2(drawnViews >= views / 3, qPrintable(QString("%1 of %2 views drawn").arg(drawnViews).arg(views)));
    // Nothing is drawn outside the area or of a view that is not finite.
    QPoint pixel;
    QVERIFY(!pixelDrawnAt(area, picture, QRectF(0, 0, picture.width(), picture.height()), QPoint(-1, 0), &pixel));
    QVERIFY(!pixelDrawnAt(area, picture, QRectF(0, 0, picture.width(), picture.height()), QPoint(0, area.height()), &pixel));
    QVERIFY(!pixelDrawnAt(area, picture, QRectF(0, 0, qInf(), 1), QPoint(0, 0), &pixel));
}

void TestView::readOutIsDrawnPixel_data()
{
    // The view: its top-left corner, and screen pixels per picture pixel across and down (0: the whole picture).
    QTest::addColumn<QPointF>("topLeft");
    QTest::addColumn<double>("zoomX");
    QTest::addColumn<double>("zoomY");
    QTest::newRow("whole picture") << QPointF(0, 0) << 0.0 << 0.0;
    QTest::newRow("zoomed out beyond the edges") << QPointF(-400, -300) << 0.4 << 0.4;
    QTest::newRow("1/2, centres on pixel borders") << QPointF(0, 0) << 0.5 << 0.5;
    QTest::newRow("2.61") << QPointF(13.3, 7.7) << 2.61 << 2.61;
    QTest::newRow("10.3, fractional offset") << QPointF(100.37, 50.81) << 10.3 << 10.3;
    QTest::newRow("stretched 3 across, 7 down") << QPointF(200.25, 100.5) << 3.0 << 7.0;
    QTest::newRow("1:1 at a whole offset") << QPointF(40, 30) << 1.0 << 1.0;
    QTest::newRow("1:1 at half offsets") << QPointF(40.5, 30.5) << 1.0 << 1.0;
    QTest::newRow("1:1 over the bottom-right corner") << QPointF(1000.5, 500.25) << 1.0 << 1.0;
    QTest::newRow("300, stepped in doubles") << QPointF(700.123, 500.456) << 300.0 << 300.0;
    QTest::newRow("one picture pixel") << QPointF(600.3, 400.2) << 2500.0 << 2500.0;
    QTest::newRow("one picture pixel at the corner") << QPointF(1499.8, -0.1) << 2500.0 << 2500.0;
}

// The image window's read-out at a screen pixel names the picture pixel a grab of the drawing shows there, at
// every zoom; where the drawing shows no picture pixel the fields are empty.
void TestView::readOutIsDrawnPixel()
{
    QFETCH(QPointF, topLeft);
    QFETCH(double, zoomX);
    QFETCH(double, zoomY);
    ImgDispWPV w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    DispA* a = areaOf(&w);
    const QSize picture(1500, 1100);
    w.image = codePicture(picture, 0);
    w.newImage();
    const QSizeF size = zoomX == 0 ? QSizeF(picture) : QSizeF(a->width() / zoomX, a->height() / zoomY);
    w.viewRect = QRectF(topLeft, size);
    QImage grabs[4];
    for (int k = 0; k < 4; ++k) {
        // Pictures of one size keep the view.
        w.image = codePicture(picture, k);
        w.newImage();
        QCOMPARE(w.viewRect, QRectF(topLeft, size));
        grabs[k] = a->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    const Shown shown(grabs, qRgb(255, 255, 255));
    QSignalSpy asked(&w, &ImgDispWPV::newPosInvY);
    int inside = 0, outside = 0;
    for (const QPoint& p : probes(a->size(), 13)) {
        w.PosX->setText("x");
        w.Val->setText("x");
        const int before = asked.count();
        moveTo(a, p);
        const QPoint expected = shown.at(p.x(), p.y());
        if (expected.x() < 0) {
            ++outside;
            if (!w.PosX->text().isEmpty() || !w.PosY->text().isEmpty() || !w.Val->text().isEmpty()
                || asked.count() != before)
                QFAIL(qPrintable("at " + pixelText(p) + ": " + w.PosX->text() + ", " + w.PosY->text()
                                 + " where no picture pixel is drawn"));
            continue;
        }
        ++inside;
        const QString got = w.PosX->text() + ", " + w.PosY->text();
        if (got != QString("%1, %2").arg(expected.x()).arg(expected.y()))
            QFAIL(qPrintable("at " + pixelText(p) + ": " + got + " vs drawn " + pixelText(expected)));
        if (asked.count() != before + 1 || asked.last().at(0).toDouble() != expected.x()
            || asked.last().at(1).toDouble() != expected.y())
            QFAIL(qPrintable("value not asked for at " + pixelText(p)));
    }
    QVERIFY(inside > 0);
    QCOMPARE(outside > 0, topLeft.x() < 0 || topLeft.x() + size.width() > picture.width()
                              || topLeft.y() + size.height() > picture.height() || topLeft.y() < 0);
}

// Through the program's own path: Val shows the value of the pixel drawn under the cursor, with the zoom and pan
// of the keys, and nothing where no pixel is drawn.
void TestView::valueIsDrawnPixel()
{
    // 256 values, each drawn in its own grey level: value k * 257 in grey k.
    QVector<quint16> values(256);
    std::iota(values.begin(), values.end(), quint16(0));
    std::shuffle(values.begin(), values.end(), std::mt19937(5));
    for (quint16& v : values)
        v = quint16(v * 257);
    SelectAImgFile sel;
    sel.choose(ItexFile::picture(16, 16, values).write(path("v.img")));
    ImgDispWPV& w = sel.imgWindow;
    QVERIFY(activate(&w));
    DispA* a = areaOf(&w);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const QList<QList<Step>> states{{},
                                    {{Qt::Key_Plus, Qt::NoModifier}, {Qt::Key_Right, Qt::NoModifier}},
                                    {{Qt::Key_Equal, Qt::NoModifier}},
                                    {{Qt::Key_Home, Qt::NoModifier}, {Qt::Key_Minus, Qt::NoModifier}},
                                    {{Qt::Key_Down, Qt::NoModifier}, {Qt::Key_Plus, Qt::NoModifier},
                                     {Qt::Key_Plus, Qt::NoModifier}}};
    int outside = 0;
    for (const auto& steps : states) {
        for (const Step& s : steps)
            press(&w, s.key, s.modifiers);
        const QImage shown = a->grab().toImage();
        for (int y = 1; y < a->height(); y += 6)
            for (int x = 2; x < a->width(); x += 6) {
                moveTo(a, QPoint(x, y));
                const int grey = qGray(shown.pixel(x, y));
                const QString val = w.Val->text();
                // White is the brightest pixel or no pixel at all.
                if (grey == 255 && val.isEmpty()) {
                    ++outside;
                    QVERIFY(w.PosX->text().isEmpty() && w.PosY->text().isEmpty());
                    continue;
                }
                if (val != QString::number(grey * 257))
                    QFAIL(qPrintable(QString("at (%1, %2) of view %3 %4 %5 %6: Val %7, drawn grey %8")
                                         .arg(x)
                                         .arg(y)
                                         .arg(w.viewRect.x())
                                         .arg(w.viewRect.y())
                                         .arg(w.viewRect.width())
                                         .arg(w.viewRect.height())
                                         .arg(val)
                                         .arg(grey)));
                const int ix = w.PosX->text().toInt(), iy = w.PosY->text().toInt();
                QCOMPARE(int(values[iy * 16 + ix]), grey * 257);
            }
    }
    // At 1:1 and zoomed out the picture is a tile with no picture around it.
    QVERIFY(outside > 0);
}

void TestView::loadDuringPanKeepsMapping_data()
{
    QTest::addColumn<bool>("wheel"); // the step after the load: a wheel step, else the release
    QTest::newRow("wheel step") << true;
    QTest::newRow("release") << false;
}

// A frame loaded while the cursor rests over the picture in the middle of a pan leaves the mapping the next wheel
// step and the release use as the pan left it: the same view and point as without the load.
void TestView::loadDuringPanKeepsMapping()
{
    QFETCH(bool, wheel);
    const QString file = ItexFile::picture(64, 48).write(path("p.img"));
    SelectAImgFile sel;
    ImgDispWPV& w = sel.imgWindow;
    sel.choose(file);
    w.move(0, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    DispA* a = areaOf(&w);
    const QPoint from(200, 150), to(260, 190);
    QCursor::setPos(a->mapToGlobal(to));
    if (QApplication::widgetAt(QCursor::pos()) != a)
        QSKIP("This platform does not place the cursor");
    QSignalSpy points(&w, &ImgDisp::selectedAPoint);
    auto run = [&](bool load) -> QRectF {
        QTest::mouseClick(w.ResetScale, Qt::LeftButton);
        QCursor::setPos(a->mapToGlobal(to));
        moveTo(a, from);
        wheelAt(a, from, 120);
        pressAt(a, from);
        moveTo(a, to, Qt::NoModifier, Qt::LeftButton);
        if (load) {
            sel.choose(file);
            // The read-out names the pixel drawn under the cursor in the view on screen.
            int ix = 0, iy = 0;
            if (!w.pixelUnderCursor(&ix, &iy) || w.PosX->text() != QString::number(ix))
                return QRectF();
        }
        if (wheel)
            wheelAt(a, to, 120);
        const QRectF view = w.viewRect;
        releaseAt(a, to);
        return view;
    };
    const QRectF without = run(false);
    const QList<QVariant> pointWithout = points.value(0);
    const QRectF with = run(true);
    QCOMPARE_EQ(with.x(), without.x());
    QCOMPARE_EQ(with.y(), without.y());
    QCOMPARE_EQ(with.width(), without.width());
    QCOMPARE_EQ(with.height(), without.height());
    QCOMPARE(points.count(), 2);
    QCOMPARE_EQ(points.at(1).at(0).toDouble(), pointWithout.at(0).toDouble());
    QCOMPARE_EQ(points.at(1).at(1).toDouble(), pointWithout.at(1).toDouble());
}

void TestView::keysZoomAndPan_data()
{
    QTest::addColumn<QString>("focus"); // the widget with the focus
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QRectF>("start");
    QTest::addColumn<QRectF>("expected"); // empty: one picture pixel per screen pixel about the start's centre
    // 71 rows: a tenth of them is 7.1, which 71 * 0.1 misses by a rounding.
    const QRectF whole(0, 0, 300, 71);
    const int none = Qt::NoModifier, shift = Qt::ShiftModifier, keypad = Qt::KeypadModifier;
    QTest::newRow("+") << "" << int(Qt::Key_Plus) << none << whole << QRectF(75, 17.75, 150, 35.5);
    QTest::newRow("+ with Shift") << "" << int(Qt::Key_Plus) << shift << whole << QRectF(75, 17.75, 150, 35.5);
    QTest::newRow("+ on the keypad") << "" << int(Qt::Key_Plus) << keypad << whole << QRectF(75, 17.75, 150, 35.5);
    QTest::newRow("-") << "" << int(Qt::Key_Minus) << none << whole << QRectF(-150, -35.5, 600, 142);
    QTest::newRow("- on the keypad") << "" << int(Qt::Key_Minus) << keypad << whole << QRectF(-150, -35.5, 600, 142);
    QTest::newRow("right") << "" << int(Qt::Key_Right) << none << whole << QRectF(30, 0, 300, 71);
    QTest::newRow("left") << "" << int(Qt::Key_Left) << none << whole << QRectF(-30, 0, 300, 71);
    QTest::newRow("down") << "" << int(Qt::Key_Down) << none << whole << QRectF(0, 7.1, 300, 71);
    QTest::newRow("up") << "" << int(Qt::Key_Up) << none << whole << QRectF(0, -7.1, 300, 71);
    QTest::newRow("Shift+right") << "" << int(Qt::Key_Right) << shift << whole << QRectF(300, 0, 300, 71);
    QTest::newRow("Shift+up") << "" << int(Qt::Key_Up) << shift << whole << QRectF(0, -71, 300, 71);
    QTest::newRow("Home") << "" << int(Qt::Key_Home) << none << QRectF(10, 20, 3, 4) << whole;
    QTest::newRow("=") << "" << int(Qt::Key_Equal) << none << QRectF(10, 20, 30, 40) << QRectF();
    QTest::newRow("+ with the focus on Scale Reset") << "ResetScale" << int(Qt::Key_Plus) << none << whole
                                                     << QRectF(75, 17.75, 150, 35.5);
    QTest::newRow("down with the focus on Square pixels") << "KeepAspect" << int(Qt::Key_Down) << none << whole
                                                          << QRectF(0, 7.1, 300, 71);
    QTest::newRow("Home with the focus on Fix") << "CFix" << int(Qt::Key_Home) << none << QRectF(10, 20, 3, 4)
                                                << whole;
    QTest::newRow("right with the focus on X") << "PosX" << int(Qt::Key_Right) << none << whole
                                               << QRectF(30, 0, 300, 71);
    QTest::newRow("Shift+left with the focus on Val") << "Val" << int(Qt::Key_Left) << shift << whole
                                                      << QRectF(-300, 0, 300, 71);
    QTest::newRow("Home with the focus on Y") << "PosY" << int(Qt::Key_Home) << none << QRectF(10, 20, 3, 4)
                                              << whole;
}

// Each key's step exactly, sent to the widget with the focus as Qt delivers it; the read-out and the zoom follow.
void TestView::keysZoomAndPan()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QRectF, start);
    QFETCH(QRectF, expected);
    ImgDispWPV w;
    w.image = codePicture(QSize(300, 71), 0);
    w.newImage();
    QVERIFY(activate(&w));
    if (!focus.isEmpty()) {
        QWidget* f = w.findChild<QWidget*>(focus);
        QVERIFY(f);
        f->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), f);
    }
    DispA* a = areaOf(&w);
    if (expected.isNull())
        expected = QRectF(start.center().x() - a->width() / 2.0, start.center().y() - a->height() / 2.0, a->width(),
                          a->height());
    w.viewRect = start;
    QSignalSpy views(&w, &ImgDisp::newS);
    press(&w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE_EQ(w.viewRect.x(), expected.x());
    QCOMPARE_EQ(w.viewRect.y(), expected.y());
    QCOMPARE_EQ(w.viewRect.width(), expected.width());
    QCOMPARE_EQ(w.viewRect.height(), expected.height());
    QCOMPARE(views.count(), 1);
    // The mapping the next wheel step uses is the view's.
    QCOMPARE_EQ(w.chCoord->dataX0, expected.x());
    QCOMPARE_EQ(w.chCoord->dataY1, expected.y());
    QCOMPARE(w.Zoom->text().isEmpty(), false);
    if (!focus.isEmpty())
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
}

// With square pixels kept, the keys zoom and pan the view that keeps them; "+" then "-" comes back exactly.
void TestView::keysKeepSquarePixels()
{
    ImgDispWPV w;
    w.image = codePicture(QSize(300, 70), 0);
    w.newImage();
    QVERIFY(activate(&w));
    QTest::mouseClick(w.KeepAspect, Qt::LeftButton);
    DispA* a = areaOf(&w);
    auto square = [&] { return std::abs(a->width() / w.viewRect.width() - a->height() / w.viewRect.height()) < 1e-9; };
    QVERIFY(square());
    const QRectF before = w.viewRect;
    press(&w, Qt::Key_Plus);
    QVERIFY(square());
    QCOMPARE(w.viewRect.center(), before.center());
    QCOMPARE_EQ(w.viewRect.width(), before.width() / 2);
    press(&w, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE_EQ(w.viewRect.x(), before.x() + before.width() / 4 + before.width() / 2);
    press(&w, Qt::Key_Left, Qt::ShiftModifier);
    press(&w, Qt::Key_Minus);
    QCOMPARE(w.viewRect, before);
    // A taller area grows the view from the one the keys made: the zoom across and the centre stay.
    press(&w, Qt::Key_Plus);
    press(&w, Qt::Key_Down);
    const QRectF zoomed = w.viewRect;
    const int height = a->height();
    w.resize(w.width(), w.height() + 100);
    QTRY_VERIFY(a->height() > height);
    QVERIFY(square());
    QCOMPARE(w.viewRect.center(), zoomed.center());
    QCOMPARE(w.viewRect.width(), zoomed.width());
}

// A key that moves the picture under a cursor resting over it shows the pixel now drawn there, or nothing.
void TestView::keysReportPixelUnderCursor()
{
    ImgDispWPV w;
    w.image = codePicture(QSize(300, 70), 0);
    w.newImage();
    QVERIFY(activate(&w));
    DispA* a = areaOf(&w);
    const QPoint at(a->width() / 3, a->height() / 3);
    QCursor::setPos(a->mapToGlobal(at));
    if (QApplication::widgetAt(QCursor::pos()) != a)
        QSKIP("This platform does not place the cursor");
    moveTo(a, at);
    const QString before = w.PosX->text();
    QSignalSpy asked(&w, &ImgDispWPV::newPosInvY);
    press(&w, Qt::Key_Plus);
    bool shown = false;
    const QPoint pixel = w.pixelShownAt(at.x(), at.y(), &shown);
    QVERIFY(shown);
    QCOMPARE(w.PosX->text(), QString::number(pixel.x()));
    QCOMPARE(w.PosY->text(), QString::number(pixel.y()));
    QVERIFY(w.PosX->text() != before);
    QCOMPARE(asked.count(), 1);
    // Two views to the right the cursor is beside the picture.
    press(&w, Qt::Key_Right, Qt::ShiftModifier);
    press(&w, Qt::Key_Right, Qt::ShiftModifier);
    QVERIFY(w.PosX->text().isEmpty() && w.PosY->text().isEmpty());
    QCOMPARE(asked.count(), 2);
}

void TestView::ctrlWheelZoomsByTwo_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<double>("factor"); // of the view's width and height
    QTest::newRow("one notch away") << 120 << 0.5;
    QTest::newRow("one notch toward") << -120 << 2.0;
    QTest::newRow("two notches at once") << 240 << 0.25;
    QTest::newRow("half a notch") << 60 << 1 / std::sqrt(2.0);
}

// Ctrl+wheel zooms by 2 per notch about the cursor; the plain wheel stays at 1.1 per event.
void TestView::ctrlWheelZoomsByTwo()
{
    QFETCH(int, delta);
    QFETCH(double, factor);
    ImgDispWPV w;
    w.image = codePicture(QSize(300, 70), 0);
    w.newImage();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    DispA* a = areaOf(&w);
    const QPoint cursor(int(a->width() * 0.3), int(a->height() * 0.7));
    moveTo(a, cursor);
    const QPointF under(w.chCoord->pixelToDataX(cursor.x()), w.chCoord->pixelToDataY(cursor.y()));
    const QRectF before = w.viewRect;
    wheelAt(a, cursor, delta, Qt::ControlModifier);
    // The wheel's view is made from its corners, so its size is the factor's to a rounding.
    QVERIFY(std::abs(w.viewRect.width() / before.width() - factor) < 1e-12 * factor);
    QVERIFY(std::abs(w.viewRect.height() / before.height() - factor) < 1e-12 * factor);
    QVERIFY(std::abs(w.chCoord->pixelToDataX(cursor.x()) - under.x()) < 1e-9);
    QVERIFY(std::abs(w.chCoord->pixelToDataY(cursor.y()) - under.y()) < 1e-9);
    const QRectF ctrlView = w.viewRect;
    wheelAt(a, cursor, delta);
    QVERIFY(std::abs(w.viewRect.width() / ctrlView.width() - (delta > 0 ? 1 / 1.1 : 1.1)) < 1e-12);
}

// The zoom, screen pixels per picture pixel, follows every change of the view and of the area.
void TestView::zoomShown()
{
    ImgDispWPV w;
    QVERIFY(activate(&w));
    QCOMPARE(w.Zoom->text(), QString());
    DispA* a = areaOf(&w);
    const QSize area = a->size();
    const QString times = QString::fromUtf8("× ");
    // The whole picture of twice the area's width and four times its height.
    w.image = codePicture(QSize(2 * area.width(), 4 * area.height()), 0);
    w.newImage();
    QCOMPARE(w.Zoom->text(), times + "1/2, 1/4");
    press(&w, Qt::Key_Equal);
    QCOMPARE(w.Zoom->text(), times + "1");
    press(&w, Qt::Key_Plus);
    QCOMPARE(w.Zoom->text(), times + "2");
    moveTo(a, QPointF(10, 10));
    wheelAt(a, QPointF(10, 10), 120);
    QCOMPARE(w.Zoom->text(), times + "2.2");
    for (int i = 0; i < 4; ++i)
        press(&w, Qt::Key_Minus);
    QCOMPARE(w.Zoom->text(), times + "1/7.27");
    QTest::mouseClick(w.ResetScale, Qt::LeftButton);
    QCOMPARE(w.Zoom->text(), times + "1/2, 1/4");
    // A wider area: another zoom of the same view.
    QTest::mouseClick(w.KeepAspect, Qt::LeftButton);
    const QString square = w.Zoom->text();
    QCOMPARE(square, times + "1/4");
    w.resize(w.width() + area.width(), w.height());
    QTRY_COMPARE(a->width(), 2 * area.width());
    QCOMPARE(w.Zoom->text(), times + "1/4");
    QTest::mouseClick(w.KeepAspect, Qt::LeftButton);
    w.resize(w.width() - area.width() / 2, w.height());
    QTRY_VERIFY(a->width() < 2 * area.width());
    QCOMPARE(w.Zoom->text(), times + "1/" + QString::number(w.viewRect.width() / a->width(), 'g', 3) + ", 1/4");
    // "× 2.61" and "× 1/4.2", as the example says.
    w.viewRect = QRectF(0, 0, a->width() / 2.61, a->height() / 2.61);
    press(&w, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(w.Zoom->text(), times + "2.61");
    w.viewRect = QRectF(0, 0, a->width() * 4.2, a->height() * 4.2);
    press(&w, Qt::Key_Right);
    QCOMPARE(w.Zoom->text(), times + "1/4.2");
}

QTEST_MAIN(TestView)
#include "tst_view.moc"
