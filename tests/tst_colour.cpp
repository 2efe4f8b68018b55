/*
 * Checks how picture levels become colours on screen, on the colour bar and in exported PNGs. The
 * table tests compare ColorMap and ColorScale with fixed values or with formulas written out in
 * the test, without showing a window. The widget tests fill an ImgDisp or ImgDispWCBar, call
 * newImage(), set a map, view or marks, then grab the drawing area and compare its pixels with
 * levelColours(). The peak tests do the same with "Peaks" switched on and off, and PeakPyramid is
 * also checked directly against a brute-force search. Test pictures that go through a file are
 * written into one temporary directory shared by the whole run, so their names must differ from
 * test to test.
 */
#include "colorbar.h"
#include "colormap.h"
#include "colorscale.h"
#include "converter.h"
#include "events.h"
#include "imgdata.h"
#include "imgdisp.h"
#include "imgdispwcbar.h"
#include "itexwriter.h"
#include "peakpyramid.h"
#include "picturesampling.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Searches the whole child tree of w, so it works for ImgDisp and ImgDispWCBar alike. findChild()
// gives null if there is no DispA below w, and the callers use the result without checking it.
DispA* areaOf(QWidget* w)
{
    return w->findChild<DispA*>();
}

// Shows d with a drawing area of the given size.
bool showArea(ImgDisp& d, QSize area)
{
    d.resize(area);
    d.show();
    if (!QTest::qWaitForWindowExposed(&d))
        return false;
    // The tests using this compute views and mouse positions from the requested size, so an area
    // of another size has to fail here and not later as a puzzling pixel mismatch.
    return areaOf(&d)->size() == area;
}

// Sizes the whole window, not the drawing area in it. Callers therefore take the area's size from
// areaOf() or from the grabbed image.
bool showWindow(QWidget& w, QSize size)
{
    w.resize(size);
    w.show();
    return QTest::qWaitForWindowExposed(&w);
}

QImage grabArea(ImgDisp& d)
{
    // RGB32 gives every pixel an alpha of 255, so pixel() can be compared directly with values
    // made by qRgb(), and two grabs can be compared as whole images.
    return areaOf(&d)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// QtTest pairs each name_data() slot with the slot called name and runs the latter once per row; a
// slot without a data partner runs once. A failing QVERIFY or QCOMPARE returns from the function
// it stands in, so the rest of that row is skipped.
class TestColour : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() before each test function and again for each data row, so nothing runs
    // without a usable directory.
    void init() { QVERIFY(dir.isValid()); }
    void mapTables_data();
    void mapTables();
    void greyMapIsTheLevels();
    void stretchTables_data();
    void stretchTables();
    void barTicksAtInverse_data();
    void barTicksAtInverse();
    void mapChangeRendersNothing();
    void outOfRangeColoursPainted();
    void mapOnEveryView_data();
    void mapOnEveryView();
    void marksStandOutOnEveryMap_data();
    void marksStandOutOnEveryMap();
    void peaksShowHotPixel_data();
    void peaksShowHotPixel();
    void peaksPlainWhereUnzoomed_data();
    void peaksPlainWhereUnzoomed();
    void pyramidMemory();
    void png8MapAndStretch();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    std::unique_ptr<ImgData> loadItex(const ItexFile& f, const QString& name);
    // Lives as long as the test object and is removed with its contents when that is destroyed.
    QTemporaryDir dir;
};

// Writes f to the temporary directory and loads it back through ImgData. The outcome of load() is
// kept in loaded and not asserted here, because QVERIFY expands to a plain return and cannot stand
// in a function that returns a value.
std::unique_ptr<ImgData> TestColour::loadItex(const ItexFile& f, const QString& name)
{
    std::unique_ptr<ImgData> img(createImgData(0));
    img->fileName = f.write(path(name));
    img->loaded = img->load();
    return img;
}

void TestColour::mapTables_data()
{
    // Each row names a map, one of its 256 levels and the expected colour, with components as
    // fractions from 0 to 1.
    QTest::addColumn<QString>("map");
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("r");
    QTest::addColumn<double>("g");
    QTest::addColumn<double>("b");
    // Published values: matplotlib's listed maps, Google's turbo table.
    QTest::newRow("viridis 0") << "viridis" << 0 << 0.267004 << 0.004874 << 0.329415;
    QTest::newRow("viridis 100") << "viridis" << 100 << 0.166617 << 0.463708 << 0.558119;
    QTest::newRow("viridis 255") << "viridis" << 255 << 0.993248 << 0.906157 << 0.143936;
    QTest::newRow("magma 100") << "magma" << 100 << 0.537755 << 0.156894 << 0.506551;
    QTest::newRow("magma 255") << "magma" << 255 << 0.987053 << 0.991438 << 0.749504;
    QTest::newRow("inferno 100") << "inferno" << 100 << 0.565854 << 0.143567 << 0.408258;
    QTest::newRow("inferno 255") << "inferno" << 255 << 0.988362 << 0.998364 << 0.644924;
    QTest::newRow("cividis 0") << "cividis" << 0 << 0.0 << 0.135112 << 0.304751;
    QTest::newRow("cividis 100") << "cividis" << 100 << 0.394568 << 0.406236 << 0.438986;
    QTest::newRow("turbo 0") << "turbo" << 0 << 0.18995 << 0.07176 << 0.23217;
    QTest::newRow("turbo 100") << "turbo" << 100 << 0.24797 << 0.96423 << 0.54303;
    QTest::newRow("turbo 255") << "turbo" << 255 << 0.4796 << 0.01583 << 0.01055;
}

void TestColour::mapTables()
{
    QFETCH(QString, map);
    QFETCH(int, level);
    QFETCH(double, r);
    QFETCH(double, g);
    QFETCH(double, b);
    ColorMap m;
    QVERIFY(ColorMap::parse(map, &m));
    const QRgb c = m.mapColours().at(level);
    // Half a step of tolerance demands rounding to the nearest byte. Blue of viridis 255 is
    // 0.143936 * 255 = 36.70, so 37 passes, while a truncated 36 would be off by 0.70 and fail.
    QVERIFY2(std::abs(qRed(c) - r * 255) <= 0.5 && std::abs(qGreen(c) - g * 255) <= 0.5
                 && std::abs(qBlue(c) - b * 255) <= 0.5,
             qPrintable(QString::number(c, 16)));
    ColorMap inverted;
    QVERIFY(ColorMap::parse(map + "-inverted", &inverted));
    // Inverting mirrors the table: the colour of level 100 has to be found at 155.
    QCOMPARE_EQ(inverted.mapColours().at(255 - level), c);
}

void TestColour::greyMapIsTheLevels()
{
    const QList<QRgb> grey = ColorMap().levelColours();
    QCOMPARE(grey.size(), 256);
    for (int k = 0; k < 256; ++k)
        QCOMPARE_EQ(grey[k], qRgb(k, k, k));
    QVERIFY(ColorMap().isGrey());
}

void TestColour::stretchTables_data()
{
    QTest::addColumn<QString>("stretch");
    QTest::addColumn<bool>("outOfRange");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    // Four windows for each stretch. In the "reversed" rows lower is greater than upper, so the
    // levels must fall as the words rise.
    for (const QString s : {"linear", "sqrt", "log", "asinh", "gamma:0.5", "gamma:2.2"}) {
        QTest::newRow(qPrintable(s + " window")) << s << false << 0.1 << 0.6;
        QTest::newRow(qPrintable(s + " whole")) << s << false << 0.0 << 1.0;
        QTest::newRow(qPrintable(s + " reversed")) << s << false << 0.7 << 0.2;
        QTest::newRow(qPrintable(s + " out of range")) << s << true << 0.1 << 0.6;
    }
}

// Every word through the table against the formula written out here, and the levels never turn back.
void TestColour::stretchTables()
{
    QFETCH(QString, stretch);
    QFETCH(bool, outOfRange);
    QFETCH(double, lower);
    QFETCH(double, upper);
    ColorScale scale;
    QVERIFY(ColorScale::parseStretch(stretch, &scale.stretch, &scale.gamma));
    // With limits 0 and 65535 the word k lies at the fraction k / 65535, which the loop below
    // relies on.
    scale.minV = 0;
    scale.maxV = 65535;
    scale.lowerFrac = lower;
    scale.upperFrac = upper;
    scale.outOfRange = outOfRange;
    std::vector<uchar> table(65536);
    // All 65536 entries are compared below, so those under 100 and over 60000 have to follow the
    // formula too.
    scale.fillWholeTable(100, 60000, table.data());
    // Takes the place in the window, 0 to 1, to a stretched 0 to 1. Log ends slightly above 1, as
    // log10(1001) / 3 is about 1.00014, which is one reason the callers cap the level.
    auto formula = [&](double u) {
        switch (scale.stretch) {
        case ColorScale::Sqrt:
            return std::sqrt(u);
        case ColorScale::Log:
            return std::log10(1 + 1000 * u) / 3;
        case ColorScale::Asinh:
            return std::asinh(10 * u) / std::asinh(10.0);
        case ColorScale::Gamma:
            return std::pow(u, scale.gamma);
        default:
            return u;
        }
    };
    const bool rising = upper > lower;
    for (int k = 0; k < 65536; ++k) {
        const double f = (double(k) - 0) / 65535;
        int want;
        // The plain linear case multiplies by 256 before it divides; another order could round
        // differently and move a word across a level boundary. For the window 0.1 to 0.6, word
        // 20000 has f = 0.30518 and v = 0.20518 * 256 / 0.5 = 105.05, so level 105.
        if (scale.stretch == ColorScale::Linear && !outOfRange) {
            // Today's formula, bit for bit.
            const double v = ((f - lower) * 256) / (upper - lower);
            want = !(v >= 0) ? 0 : v > 255 ? 255 : int(v);
        } else {
            // Works for a reversed window as well, since both differences change sign: with lower
            // 0.7 and upper 0.2, f = 0.45 gives -0.25 / -0.5 = 0.5. With outOfRange, levels 0 and
            // 255 are kept for words outside the window and the inside uses 1 to 254: u = 0 gives
            // 1, and u = 1 gives 1 + min(253, 254) = 254.
            const double u = (f - lower) / (upper - lower);
            if (!(u >= 0))
                want = 0;
            else if (u > 1)
                want = 255;
            else if (outOfRange)
                want = 1 + std::min(253, int(formula(u) * 254));
            else
                want = std::min(255, int(formula(u) * 256));
        }
        QCOMPARE_EQ(int(table[size_t(k)]), want);
        if (k > 0) {
            // Neighbours may share a level, so a step of 0 is fine in both directions; only a step
            // against the window's direction fails.
            const int step = int(table[size_t(k)]) - int(table[size_t(k - 1)]);
            QVERIFY2(rising ? step >= 0 : step <= 0, qPrintable(QString::number(k)));
        }
    }
    if (outOfRange) {
        QCOMPARE_EQ(int(table[0]), 0);
        QCOMPARE_EQ(int(table[65535]), 255);
        // 0.1 * 65535 is 6553.5, so word 6554 is the first one inside the window and must get the
        // lowest inside level, not the 0 of the words below.
        QCOMPARE_EQ(int(table[size_t(0.1 * 65535) + 1]), 1);
        QCOMPARE_EQ(int(table[size_t(0.6 * 65535)]), 254);
    }
}

void TestColour::barTicksAtInverse_data()
{
    QTest::addColumn<QString>("stretch");
    for (const char* s : {"linear", "sqrt", "log", "asinh", "gamma:2.5"})
        QTest::newRow(s) << s;
}

// Each tick's height on the bar, where the window's levels are drawn evenly, gives back its value through the
// inverse of the stretch; the values are round.
void TestColour::barTicksAtInverse()
{
    QFETCH(QString, stretch);
    ColorBar bar;
    bar.resize(25, 500);
    bar.setMinV(0);
    bar.setMaxV(4000);
    // On a range of 0 to 4000 this window runs from 400 to 3400.
    bar.setWindow(0.1, 0.85);
    ColorScale::Stretch s;
    double g;
    QVERIFY(ColorScale::parseStretch(stretch, &s, &g));
    bar.setStretch(s, g);
    const ColorScale scale = bar.colorScale();
    const QList<ColorBar::Tick> ticks = bar.ticks();
    // At least two ticks are needed for step to be set below; with step left at 0 the logarithm
    // would have no finite value.
    QVERIFY(ticks.size() >= 3);
    double step = 0;
    for (int i = 0; i < ticks.size(); ++i) {
        // y counts down from the top while fractions count up from the bottom. On the 500 pixel
        // bar y = 262.5 gives frac = 0.475 and place = (0.475 - 0.1) / 0.75 = 0.5, the middle of
        // the window.
        const double frac = 1 - ticks[i].y / bar.height();
        const double place = (frac - bar.lowerFrac) / (bar.upperFrac - bar.lowerFrac);
        QVERIFY(place >= -1e-12 && place <= 1 + 1e-12);
        QVERIFY2(std::abs(scale.valueAtLevelFraction(place) - ticks[i].value) < 1e-6 * 4000,
                 qPrintable(QString("%1 at %2").arg(ticks[i].value).arg(ticks[i].y)));
        // Larger values must sit higher, at a smaller y. Only the last spacing stays in step; the
        // loop at the end holds all the ticks to multiples of it.
        if (i > 0) {
            step = ticks[i].value - ticks[i - 1].value;
            QVERIFY(ticks[i].y < ticks[i - 1].y);
        }
    }
    // 1, 2 or 5 times a power of ten, and the values multiples of it.
    const double power = std::pow(10.0, std::floor(std::log10(step)));
    // For a step of 500, log10 is about 2.7, power is 100 and m is 5.
    const double m = step / power;
    QVERIFY(std::abs(m - 1) < 1e-9 || std::abs(m - 2) < 1e-9 || std::abs(m - 5) < 1e-9);
    for (const ColorBar::Tick& t : ticks)
        QVERIFY(std::abs(t.value / step - std::round(t.value / step)) < 1e-9);
}

// A new map repaints the picture and the bar in its colours; the picture's bytes and the render stay.
void TestColour::mapChangeRendersNothing()
{
    auto img = loadItex(ItexFile::picture(64, 32), "m.img");
    QVERIFY(img->loaded);
    ImgDispWCBar d;
    QVERIFY(showWindow(d, QSize(400, 300)));
    img->renderImage(&d.image, d.CBar);
    d.newImage();
    const QImage before = d.image.copy();
    // The key changes when the image is replaced or detached for writing, so it also catches a
    // render that produces the same bytes. For that reason the picture is read through
    // constScanLine() below, as scanLine() would itself change the key.
    const qint64 key = d.image.cacheKey();
    const QImage greyShot = grabArea(d);
    // Connected after the first render, so it counts only the signals caused by the change of map.
    QSignalSpy renders(d.CBar, &ColorBar::newBar);
    // The box is addressed by the enum's number, so its entries must keep the order of ColorMap's
    // kinds.
    d.MapBox->setCurrentIndex(int(ColorMap::Magma));
    const QImage magmaShot = grabArea(d);
    QCOMPARE(renders.count(), 0);
    QCOMPARE_EQ(d.image.cacheKey(), key);
    QCOMPARE(d.image, before);
    QVERIFY(magmaShot != greyShot);
    // The picture's pixels in magma: the level at the centre of the area in magma's colour.
    const QList<QRgb> magma = d.colorMap().levelColours();
    const QPoint at(areaOf(&d)->width() / 2, areaOf(&d)->height() / 2);
    QPoint pixel;
    // Translates a point of the area into the picture pixel drawn there, and returns false where
    // the view shows no picture.
    QVERIFY(pixelDrawnAt(areaOf(&d)->size(), d.image.size(), d.viewRect, at, &pixel));
    QCOMPARE_EQ(magmaShot.pixel(at), magma[d.image.constScanLine(pixel.y())[pixel.x()]]);
    // And the bar's bottom row, level 0.
    const QImage barShot = d.CBar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ColorScale linear = d.CBar->colorScale();
    // The row read lies a third of the way down, and its fraction is counted from the bottom: for
    // a height of 300 it is row 100, at (300 - 1 - 100) / 300 = 0.663.
    const int row = barShot.height() / 3;
    QCOMPARE_EQ(barShot.pixel(1, row),
                magma[linear.fractionToIndex(double(barShot.height() - 1 - row) / barShot.height())]);
    // Going back to grey must restore the first grab exactly, so the change of map leaves no
    // trace.
    d.MapBox->setCurrentIndex(int(ColorMap::Grey));
    QCOMPARE(grabArea(d), greyShot);
}

void TestColour::mapOnEveryView_data()
{
    // Views are in picture pixels and are shown on an area of 128 x 96. The second one matches the
    // area one to one; the last reaches past all four sides of the 300 x 200 picture.
    QTest::addColumn<QRectF>("view");
    QTest::newRow("scaled, own sampling") << QRectF(3.5, 2.25, 50, 40);
    QTest::newRow("unscaled, Qt's copy") << QRectF(10, 20, 128, 96);
    QTest::newRow("one pixel, Qt's fill") << QRectF(7.2, 9.1, 0.5, 0.5);
    QTest::newRow("zoomed out") << QRectF(-40, -30, 400, 300);
}

// Every screen pixel that shows a picture pixel shows it in the map's colour of its level, whoever draws.
void TestColour::mapOnEveryView()
{
    QFETCH(QRectF, view);
    ImgDisp d;
    QVERIFY(showArea(d, QSize(128, 96)));
    // The levels differ by 3 from column to column and by 5 from row to row, wrapping at 256, so
    // sampling that is off by one pixel reads a different level.
    d.image = QImage(300, 200, QImage::Format_Grayscale8);
    for (int y = 0; y < d.image.height(); ++y)
        for (int x = 0; x < d.image.width(); ++x)
            d.image.scanLine(y)[x] = uchar(x * 3 + y * 5);
    d.newImage();
    d.viewRect = view;
    ColorMap map;
    map.kind = ColorMap::Turbo;
    d.setColorMap(map);
    const QImage shot = grabArea(d);
    const QList<QRgb> turbo = map.levelColours();
    int checked = 0;
    for (int y = 0; y < shot.height(); y += 5)
        for (int x = 0; x < shot.width(); x += 3) {
            QPoint pixel;
            // Screen pixels beside the picture have no level to compare. In the zoomed out row a
            // screen pixel spans 400 / 128 = 3.125 picture pixels, so about the first 12 columns
            // are skipped.
            if (!pixelDrawnAt(shot.size(), d.image.size(), view, QPoint(x, y), &pixel))
                continue;
            QCOMPARE_EQ(shot.pixel(x, y), turbo[d.image.constScanLine(pixel.y())[pixel.x()]]);
            ++checked;
        }
    // Keeps the test from passing emptily if pixelDrawnAt() turned down nearly every point; up to
    // 43 * 20 = 860 are tried.
    QVERIFY(checked > 100);
}

void TestColour::outOfRangeColoursPainted()
{
    // Left third below the window, middle inside, right third above.
    QVector<quint16> words(90 * 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 90; ++x)
            words[y * 90 + x] = quint16(x < 30 ? 100 : x < 60 ? 5000 : 9000);
    auto img = loadItex(ItexFile::picture(90, 30, words), "o.img");
    QVERIFY(img->loaded);
    ImgDispWCBar d;
    QVERIFY(showWindow(d, QSize(450, 250)));
    d.CBar->setFixColorScale(true);
    d.CBar->setMinV(0);
    d.CBar->setMaxV(10000);
    // On the range 0 to 10000 the window spans 2000 to 8000, so the words 100, 5000 and 9000 fall
    // below, inside and above it.
    d.CBar->setWindow(0.2, 0.8);
    d.MapBox->setCurrentIndex(int(ColorMap::Viridis));
    d.OutOfRangeCB->setChecked(true);
    // Renders only after the limits, window and check box are set, since the levels are worked out
    // from the bar that is passed in.
    img->renderImage(&d.image, d.CBar);
    d.newImage();
    const ColorMap map = d.colorMap();
    QVERIFY(map.outOfRange);
    const QImage shot = grabArea(d);
    const QList<QRgb> viridis = map.mapColours();
    const int w = shot.width(), h = shot.height();
    // One sixth, one half and five sixths of the width are the middles of the three stripes, well
    // away from their borders.
    QCOMPARE_EQ(shot.pixel(w / 6, h / 2), map.belowColour());
    QCOMPARE_EQ(shot.pixel(w * 5 / 6, h / 2), map.aboveColour());
    QVERIFY(!viridis.contains(map.belowColour()) && !viridis.contains(map.aboveColour()));
    QVERIFY(map.belowColour() != map.aboveColour());
    QVERIFY(viridis.contains(shot.pixel(w / 2, h / 2)));
    // The bar's end caps.
    const QImage bar = d.CBar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Probes two pixels in from each end. The bar rises upwards, so the colour for "above" is at
    // the top.
    QCOMPARE_EQ(bar.pixel(bar.width() / 2, 2), map.aboveColour());
    QCOMPARE_EQ(bar.pixel(bar.width() / 2, bar.height() - 3), map.belowColour());
}

void TestColour::marksStandOutOnEveryMap_data()
{
    QTest::addColumn<QString>("map");
    for (const QString& name : ColorMap::names()) {
        QTest::newRow(qPrintable(name)) << name;
        QTest::newRow(qPrintable(name + "-inverted")) << name + "-inverted";
    }
}

// The rectangle (Shift+drag) and the band (Alt+drag, dashed) are drawn in the colours that stand out on the map,
// apart from each other and from the other marks'; on the grey map in their own colours.
void TestColour::marksStandOutOnEveryMap()
{
    QFETCH(QString, map);
    ColorMap m;
    QVERIFY(ColorMap::parse(map, &m));
    ImgDisp d;
    QVERIFY(showArea(d, QSize(128, 96)));
    DispA* area = areaOf(&d);
    // 64 x 48 on an area of 128 x 96 shows each picture pixel as 2 x 2 screen pixels, which the
    // positions below depend on.
    d.image = QImage(64, 48, QImage::Format_Grayscale8);
    for (int y = 0; y < d.image.height(); ++y)
        for (int x = 0; x < d.image.width(); ++x)
            d.image.scanLine(y)[x] = uchar(x * 4 + y);
    d.newImage();
    d.setColorMap(m);
    // Picture pixel (c, r) covers area pixels 2c, 2c + 1 and 2r, 2r + 1.
    auto drag = [&](QPoint from, QPoint to, Qt::KeyboardModifiers mods) {
        // 2c + 1 is the middle of the two area pixels of column c, so rounding cannot move the
        // mark to a neighbour.
        pressAt(area, QPointF(2 * from.x() + 1, 2 * from.y() + 1), Qt::LeftButton, mods);
        moveTo(area, QPointF(2 * to.x() + 1, 2 * to.y() + 1), mods, Qt::LeftButton);
        releaseAt(area, QPointF(2 * to.x() + 1, 2 * to.y() + 1), Qt::LeftButton, mods);
    };
    drag(QPoint(4, 4), QPoint(30, 10), Qt::ShiftModifier);
    drag(QPoint(10, 20), QPoint(50, 40), Qt::AltModifier);
    // Both end pixels belong to the mark: columns 4 to 30 make a width of 27, and rows 4 to 10 a
    // height of 7.
    QCOMPARE(d.marks().rectangle(), QRect(4, 4, 27, 7));
    QCOMPARE(d.marks().band(), QRect(10, 20, 41, 21));
    const QImage shot = grabArea(d);
    const QList<QRgb> levels = m.levelColours();
    // The colours along a box's top edge that are no level's, and how many pixels show each.
    auto marksAlong = [&](int y, int x0, int x1) {
        QMap<QRgb, int> found;
        for (int x = x0; x <= x1; ++x)
            if (!levels.contains(shot.pixel(x, y)))
                ++found[shot.pixel(x, y)];
        return found;
    };
    // The rectangle's top edge is area row 2 * 4 = 8, from column 8 to 2 * 30 + 1 = 61, which is
    // 54 pixels. The band's is row 40, columns 20 to 101, which is 82 pixels, so a solid line
    // would reach 82 and fail the dash check.
    const QMap<QRgb, int> rectangle = marksAlong(8, 8, 61);
    const QMap<QRgb, int> band = marksAlong(40, 20, 101);
    QCOMPARE(rectangle.size(), 1);
    QCOMPARE(band.size(), 1);
    QVERIFY2(rectangle.first() > 40, qPrintable(QString::number(rectangle.first())));
    // Dashed: drawn along most of the edge, not all of it.
    QVERIFY2(band.first() > 30 && band.first() < 82, qPrintable(QString::number(band.first())));
    // The marks' colours on the grey map (cross, segment, rectangle, saturated pixels, band); on another map the
    // colours that stand out on it, as many, all apart from each other and from the map's.
    const QList<QRgb> onGrey{qRgb(255, 200, 0), qRgb(0, 210, 255), qRgb(0, 230, 0), qRgb(255, 0, 0), qRgb(255, 60, 200)};
    // The result is used by position: entry 2 belongs to the rectangle and entry 4 to the band, as
    // in onGrey.
    const QList<QRgb> standing = m.standingOut(onGrey);
    QCOMPARE_EQ(rectangle.firstKey(), standing[2]);
    QCOMPARE_EQ(band.firstKey(), standing[4]);
    for (int k = 0; k < 4; ++k)
        QVERIFY(standing[k] != band.firstKey());
    if (m.kind != ColorMap::Grey)
        QVERIFY(!m.mapColours().contains(band.firstKey()));
}

void TestColour::peaksShowHotPixel_data()
{
    QTest::addColumn<double>("zoom");
    // Zoom is screen pixels per picture pixel: at 1/64 the 128 pixel wide area spans 8192 picture
    // pixels. Values such as 1/7.3 and 0.7 give screen pixels that do not cover whole picture
    // pixels.
    for (double z : {1.0 / 64, 1.0 / 40, 1.0 / 16, 1.0 / 7.3, 1.0 / 4, 1.0 / 3, 1.0 / 2, 0.7, 1.0})
        QTest::newRow(qPrintable(QString("1/%1").arg(1 / z, 0, 'g', 3))) << z;
}

// One bright pixel in a dark picture shows with "Peaks" at every zoom out; without it, sampling misses it.
void TestColour::peaksShowHotPixel()
{
    QFETCH(double, zoom);
    ImgDisp d;
    QVERIFY(showArea(d, QSize(128, 96)));
    d.image = QImage(1024, 768, QImage::Format_Grayscale8);
    d.image.fill(10);
    d.image.scanLine(53)[61] = 250;
    d.newImage();
    // The fractional origin keeps the screen grid off the picture's grid. Even the smallest view,
    // at zoom 1, runs from -3.3 to 124.7 across and 1.7 to 97.7 down, so the bright pixel (61, 53)
    // is always in view.
    d.viewRect = QRectF(-3.3, 1.7, 128 / zoom, 96 / zoom);
    d.setPeaks(true);
    d.repaint();
    // Counts only the exact grey 250, so a peak blended with its dark surroundings does not count
    // as shown.
    auto hot = [](const QImage& shot) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += qGray(shot.pixel(x, y)) == 250;
        return n;
    };
    const int shown = hot(grabArea(d));
    QVERIFY2(shown >= 1, qPrintable(QString::number(shown)));
    // Where a screen pixel covers two picture pixels or more, never more than 2 × 2 screen pixels show it.
    if (zoom <= 0.5)
        QVERIFY2(shown <= 4, qPrintable(QString::number(shown)));
    // Here a screen pixel stands for at least 16 x 16 = 256 picture pixels. Finding no bright
    // pixel without "Peaks" shows that the count above came from the peaks and not from lucky
    // sampling.
    if (zoom <= 1.0 / 16) {
        d.setPeaks(false);
        d.repaint();
        QCOMPARE(hot(grabArea(d)), 0);
    }
}

void TestColour::peaksPlainWhereUnzoomed_data()
{
    QTest::addColumn<QRectF>("view");
    QTest::newRow("1 x") << QRectF(10, 20, 128, 96);
    QTest::newRow("2 x") << QRectF(10.5, 20.25, 64, 48);
    QTest::newRow("3.7 x") << QRectF(3.1, 7.9, 128 / 3.7, 96 / 3.7);
    // Runs from -20 to about 65 across and from 500 to 564 down, past the left and bottom edges of
    // the 300 x 550 picture.
    QTest::newRow("over the edge, 1.5 x") << QRectF(-20, 500, 128 / 1.5, 96 / 1.5);
}

// Where a picture pixel covers one screen pixel or more, nothing is skipped, so "Peaks" must not
// change a single pixel of the grab.
void TestColour::peaksPlainWhereUnzoomed()
{
    QFETCH(QRectF, view);
    ImgDisp d;
    QVERIFY(showArea(d, QSize(128, 96)));
    // The xor pattern makes neighbours differ irregularly, so taking a maximum or minimum over
    // even a few pixels would show in the comparison.
    d.image = QImage(300, 550, QImage::Format_Grayscale8);
    for (int y = 0; y < d.image.height(); ++y)
        for (int x = 0; x < d.image.width(); ++x)
            d.image.scanLine(y)[x] = uchar((x * 7 + y * 13) ^ (x * y));
    d.newImage();
    d.viewRect = view;
    d.repaint();
    const QImage plain = grabArea(d);
    d.setPeaks(true);
    d.repaint();
    QCOMPARE(grabArea(d), plain);
}

void TestColour::pyramidMemory()
{
    for (const QSize size : {QSize(4096, 4096), QSize(1000, 37), QSize(1, 513)}) {
        QImage grey(size, QImage::Format_Grayscale8);
        grey.fill(3);
        // The bright pixel sits in the last corner. With odd sizes such as 37 or 513 that corner
        // falls into a partly filled block, so halving that dropped the remainder would lose it.
        grey.scanLine(size.height() - 1)[size.width() - 1] = 200;
        PeakPyramid p;
        p.build(grey, true);
        // Levels that each hold a quarter of the one below add up to a third of the picture; the
        // extra 2 * (width + height) bytes allow for sizes rounded up. For 4096 x 4096 this leaves
        // no room for a copy of the picture itself.
        QVERIFY2(p.bytes() * 3 <= qint64(size.width()) * size.height() + 3 * 2 * (size.width() + size.height()),
                 qPrintable(QString::number(p.bytes())));
        // The top holds the peak of all.
        QCOMPARE(int(p.at(p.levelCount() - 1, 0, 0)), 200);
        QCOMPARE(p.levelSize(p.levelCount() - 1), QSize(1, 1));
    }
    // Every entry of the first levels, both ways, against the blocks it stands for.
    QImage noise(203, 77, QImage::Format_Grayscale8);
    // A fixed seed makes the noise the same in each run. The unsigned product wraps at 32 bits by
    // definition, and the shift by 24 keeps the top byte.
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.scanLine(y)[x] = uchar((seed = seed * 1664525u + 1013904223u) >> 24);
    for (const bool largest : {true, false}) {
        PeakPyramid p;
        p.build(noise, largest);
        for (int k = 1; k <= 3; ++k) {
            const QSize s = p.levelSize(k);
            // Sizes are rounded up so that the leftover columns and rows get an entry: at k = 3,
            // (203 + 7) >> 3 = 26 and (77 + 7) >> 3 = 10.
            QCOMPARE(s, QSize((203 + (1 << k) - 1) >> k, (77 + (1 << k) - 1) >> k));
            for (int by = 0; by < s.height(); ++by)
                for (int bx = 0; bx < s.width(); ++bx) {
                    // Starts from the value that any pixel can replace: 0 when looking for the
                    // largest, 255 for the smallest.
                    int want = largest ? 0 : 255;
                    // Blocks at the right and bottom edges are cut at the picture: at k = 3 the
                    // last one, bx = 25 and by = 9, covers only columns 200 to 202 and rows 72 to
                    // 76.
                    for (int y = by << k; y < std::min(77, (by + 1) << k); ++y)
                        for (int x = bx << k; x < std::min(203, (bx + 1) << k); ++x)
                            want = largest ? std::max(want, int(noise.constScanLine(y)[x]))
                                           : std::min(want, int(noise.constScanLine(y)[x]));
                    QCOMPARE(int(p.at(k, bx, by)), want);
                }
        }
    }
}

// png8 in a map is a palette PNG of the same levels; the stretch gives the levels; without either nothing changes.
void TestColour::png8MapAndStretch()
{
    const QString in = ItexFile::picture(40, 30).write(path("p.img"));
    Converter plain;
    QString reason;
    QVERIFY2(plain.convert(in, path("plain.png"), &reason), qPrintable(reason));
    const QImage grey(path("plain.png"));
    QCOMPARE(grey.format(), QImage::Format_Grayscale8);
    QVERIFY(grey.text("Stretch").isEmpty() && grey.text("Colour Map").isEmpty());

    Converter coloured;
    QVERIFY(ColorMap::parse("magma", &coloured.map));
    QVERIFY(ColorScale::parseStretch("sqrt", &coloured.stretch, &coloured.gamma));
    QVERIFY2(coloured.convert(in, path("magma.png"), &reason), qPrintable(reason));
    const QImage magma(path("magma.png"));
    // In an indexed image the stored byte is the level and the palette holds the colours, so the
    // levels can be read back and compared below.
    QCOMPARE(magma.format(), QImage::Format_Indexed8);
    QCOMPARE(magma.colorTable(), coloured.map.levelColours());
    QCOMPARE(magma.text("Colour Map"), QString("magma"));
    QCOMPARE(magma.text("Stretch"), QString("sqrt"));
    // Makes the same 40 x 30 picture again and renders it without the converter, as an independent
    // source of the expected levels.
    auto img = loadItex(ItexFile::picture(40, 30), "q.img");
    ColorScale scale;
    // Takes the picture's own range as the limits and leaves the window at its defaults, so the
    // comparison also holds the converter to that scale.
    img->getRange(&scale.minV, &scale.maxV);
    scale.stretch = ColorScale::Sqrt;
    QImage levels;
    img->renderPixels(&levels, scale);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            QCOMPARE(magma.pixelIndex(x, y), int(levels.constScanLine(y)[x]));
}

// Supplies main() with the application object that the widget tests need. The moc file is included
// after it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestColour)
#include "tst_colour.moc"
