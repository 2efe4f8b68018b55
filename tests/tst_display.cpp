/*
 * Checks the path from image file to screen: how values become grey levels, how the colour bar
 * edits that scale, and how the display windows zoom, pan, report positions and save. Rendering
 * tests write small files into one shared temporary folder, load them, render through a bar into a
 * QImage and compare the bytes with a formula kept separately here. Display tests assign a
 * picture, call newImage(), send mouse events to the inner drawing area and watch the resulting
 * signals and view rectangle. A window has to be exposed before its sizes, paints or grabs mean
 * anything.
 */
#include "colorbar.h"
#include "colorscale.h"
#include "events.h"
#include "imgdata.h"
#include "imgdataitex.h"
#include "imgdatas.h"
#include "imgdisp.h"
#include "picturesampling.h"
#include "imgdispwcbar.h"
#include "imgdispwpv.h"
#include "itexwriter.h"
#include "tiffwriter.h"
#include "messagelog.h"
#include "procstatus.h"
#include "widths.h"
#include "wordscan.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const double largest = std::numeric_limits<double>::max();

// Counts the rows read, to see how often the data are scanned.
class CountingItex : public ImgDataITEX
{
public:
    double* readRow(int row, double* buffer) override
    {
        // Counted before forwarding, so one pass over a picture adds exactly its height, whether
        // the pass is for the range or for the pixels.
        ++rowsRead;
        return ImgDataITEX::readRow(row, buffer);
    }
    int rowsRead = 0;
};

// The grey formula written out again, independently of the bar.
int expectedIndex(double v, double minV, double maxV, double lo, double hi)
{
    // With minV equal to maxV this divides by zero on purpose: a value at the end gives 0/0, which
    // is NaN and ends as index 0, while a value above gives plus infinity and ends as 255.
    const double t = (v - minV) / (maxV - minV);
    // The product is formed before the division because the order can decide the last bit, and
    // with it the floor. For 50 on a scale of 0 to 100 with the window 0 to 1, t is 0.5 and g is
    // 128.
    const double g = ((t - lo) * 256) / (hi - lo);
    // NaN is caught here, before the conversion to int, which is undefined for NaN and for values
    // out of int's range.
    if (std::isnan(g) || g < 0)
        return 0;
    // The window's upper end gives g = 256, one more than a byte index allows, so the top level
    // takes everything from 255 up.
    return g > 255 ? 255 : int(std::floor(g));
}

// Loaded data of any size that hold no pixels: for pictures too big to be had.
class SizeOnly : public ImgData
{
public:
    // Claims to be loaded with a known range of 0 to 1, so that a render has no reason to load or
    // scan first and goes on to allocating the picture.
    SizeOnly(int w, int h)
    {
        width = w;
        height = h;
        loaded = true;
        rangeKnown = true;
        minValue = 0;
        maxValue = 1;
    }
    bool readHeader(const QString&, int*, int*) override { return true; }
    bool readData() override { return true; }
    // Hands back the caller's buffer without writing to it. Tests with this class must therefore
    // look at the allocation only, not at grey levels.
    double* readRow(int, double* buffer) override { return buffer; }
    double* readColumn(int, double* buffer) override { return buffer; }
};

// Finds the drawing area by its object name. The result is null if no child has that name, and the
// callers use it without checking.
DispA* areaOf(QWidget* w)
{
    return w->findChild<DispA*>("dispA");
}

// A 200 × 100 display on screen, holding a new picture of the given size.
bool showPicture(ImgDisp& d, QSize picture)
{
    // Sized before it is shown, so that the first layout already has the dimensions on which the
    // tests base their pixel arithmetic.
    d.resize(200, 100);
    d.show();
    if (!QTest::qWaitForWindowExposed(&d))
        return false;
    // The pixels of a freshly constructed QImage are uninitialised. Tests that look at grey levels
    // write the scan lines themselves after this call.
    d.image = QImage(picture, QImage::Format_Grayscale8);
    d.newImage();
    // The area must fill the whole window. With a 100 × 50 picture this gives exactly two screen
    // pixels per picture pixel, the factor behind the expected positions in the mouse tests.
    return areaOf(&d)->size() == QSize(200, 100);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and pairs a slot with the one
// of the same name ending in _data, which supplies its rows. A new test must be declared among
// these slots to be run at all.
class TestDisplay : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row, so an
    // unusable temporary folder fails the test at once instead of surfacing as odd file errors.
    void init();

    void valueToIndex_data();
    void valueToIndex();
    void degenerateScales_data();
    void degenerateScales();
    void fractionAndRowColour();
    void barGreyLevelsAsLines();
    void endsFormatted();

    void renderExactBytes();
    void renderScansRangeOnce();
    void renderInMemoryScansRangeOnce();
    void renderWithFixKeepsEnds();
    void fastPathMatchesGeneral_data();
    void fastPathMatchesGeneral();
    void renderTiffGivesItsRange();
    void staleRangeRendersFormula_data();
    void staleRangeRendersFormula();
    void pictureQtRefusesIsFreed();
    void pictureBeyondAddressSpaceIsRefused();
    void renderNotLoadedLeavesPicture();
    void getRangeStates();

    void barDragsNearerEnd();
    void barHalfwayPressStartsNothing();
    void barTypedEnds_data();
    void barTypedEnds();
    void barPaintsRamp();
    void barPaintsLabels_data();
    void barPaintsLabels();

    void moveReportsPixel_data();
    void moveReportsPixel();
    void repaintRules_data();
    void repaintRules();
    void wheelZoomsAboutCursor_data();
    void wheelZoomsAboutCursor();
    void wheelOnEmptyAreaChangesNothing();
    void leftDragPans();
    void noPan_data();
    void noPan();
    void selectedPoint_data();
    void selectedPoint();
    void newImageRules();
    void saveVisiblePart_data();
    void saveVisiblePart();
    void failedSaveWritesPath_data();
    void failedSaveWritesPath();
    void drawShowsViewRect();
    void extremeViews_data();
    void extremeViews();

    void barWindowLayoutAndRelay();
    void positionWindow();
    void positionFormatting_data();
    void positionFormatting();
    void viewChangesRepaintArea_data();
    void viewChangesRepaintArea();
    void newPictureLeavesRowAlone();
    void fieldsShowWholeNumbers_data();
    void fieldsShowWholeNumbers();
    void narrowWindowKeepsRowApart_data();
    void narrowWindowKeepsRowApart();
    void keptProportions_data();
    void keptProportions();
    void keptProportionsFollowZoomAndPan();

    void collectionSizeRules();
    void collectionTiffThenItex();
    void collectionClear();
    void collectionRender();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    std::unique_ptr<ImgData> loadItex(const ItexFile& f, const QString& name);
    // One folder serves the whole run, and several tests reuse names such as a.img and r.img. A
    // test must write its file before reading it and must not expect a name to be unused.
    QTemporaryDir dir;
};

void TestDisplay::init()
{
    QVERIFY(dir.isValid());
}

// Writes the described file and loads it back through the ordinary loader. The success of load()
// is stored in the loaded flag but not checked here, so a caller that depends on it has to test
// the flag.
std::unique_ptr<ImgData> TestDisplay::loadItex(const ItexFile& f, const QString& name)
{
    std::unique_ptr<ImgData> img(createImgData(0));
    img->fileName = f.write(path(name));
    img->loaded = img->load();
    return img;
}

void TestDisplay::valueToIndex_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("index");
    // The ends are 0 and 100, and the pairs sit closely around the steps: 0.39 gives 0.0039 × 256
    // = 0.998 and so 0, while 0.4 gives 1.024 and so 1. Likewise 99.6 gives 254.98 and 99.61 gives
    // 255.002.
    const QList<QPair<double, int>> whole{{50, 128}, {0.39, 0}, {0.4, 1}, {99.6, 254}, {99.61, 255}, {100, 255}, {-5, 0}};
    for (const auto& [v, k] : whole)
        QTest::addRow("0..1 at %g", v) << 0.0 << 1.0 << v << k;
    // Half the range spread over 256 levels doubles the slope: 74.8 gives (0.748 - 0.25) × 256 /
    // 0.5 = 254.98 and so 254, while 74.9 gives 255.49. Values outside the window stick to 0 or
    // 255.
    const QList<QPair<double, int>> window{{20, 0}, {25, 0}, {50, 128}, {74.8, 254}, {74.9, 255}, {75, 255}, {1e6, 255}};
    for (const auto& [v, k] : window)
        QTest::addRow("0.25..0.75 at %g", v) << 0.25 << 0.75 << v << k;
    // With a window wider than the range the top value does not reach white: (1 + 1) × 256 / 3 =
    // 170.67, so index 170.
    QTest::newRow("window beyond the ends") << -1.0 << 2.0 << 100.0 << 170;
    // (0.525 × 256) / 0.7000000000000001 is 192; 0.525 × (256 / 0.7000000000000001) would give 191.
    QTest::newRow("product before the quotient") << 0.1 << 0.8 << 62.5 << 192;
}

void TestDisplay::valueToIndex()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, value);
    QFETCH(int, index);
    ColorBar bar;
    bar.setMinV(0);
    bar.setMaxV(100);
    // The fractions are written straight into the members, so the conversion has to read them
    // afresh and cannot rely on a setter having been called.
    bar.lowerFrac = lo;
    bar.upperFrac = hi;
    QCOMPARE(bar.valueToIndex(value), index);
}

// Rows where the formula divides by zero, runs backwards or meets infinities and NaN. Each index
// follows from plain IEEE arithmetic with NaN sent to 0, so a special case added to the conversion
// must still reproduce these results.
void TestDisplay::degenerateScales_data()
{
    QTest::addColumn<double>("minV");
    QTest::addColumn<double>("maxV");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("index");
    const double nan = std::nan("");
    QTest::newRow("NaN value") << 0.0 << 100.0 << 0.0 << 1.0 << nan << 0;
    QTest::newRow("equal ends, at the end") << 5.0 << 5.0 << 0.0 << 1.0 << 5.0 << 0;
    QTest::newRow("equal ends, above") << 5.0 << 5.0 << 0.0 << 1.0 << 6.0 << 255;
    QTest::newRow("equal ends, below") << 5.0 << 5.0 << 0.0 << 1.0 << 4.0 << 0;
    QTest::newRow("equal fractions, at") << 0.0 << 100.0 << 0.5 << 0.5 << 50.0 << 0;
    QTest::newRow("equal fractions, above") << 0.0 << 100.0 << 0.5 << 0.5 << 51.0 << 255;
    // Reversed ends invert the picture instead of being sorted: (10 - 100) / (0 - 100) = 0.9, and
    // 0.9 × 256 = 230.4. The high value 90 gives 0.1 and so 25.
    QTest::newRow("reversed ends, low value") << 100.0 << 0.0 << 0.0 << 1.0 << 10.0 << 230;
    QTest::newRow("reversed ends, high value") << 100.0 << 0.0 << 0.0 << 1.0 << 90.0 << 25;
    // A reversed window inverts in the same way: (0.1 - 1) × 256 / (0 - 1) = 230.4.
    QTest::newRow("reversed window") << 0.0 << 100.0 << 1.0 << 0.0 << 10.0 << 230;
    QTest::newRow("infinite value") << 0.0 << 100.0 << 0.0 << 1.0 << HUGE_VAL << 255;
    // Any finite value divided by an infinite span is 0, so the picture is black rather than
    // undefined.
    QTest::newRow("infinite end") << 0.0 << HUGE_VAL << 0.0 << 1.0 << 5.0 << 0;
}

void TestDisplay::degenerateScales()
{
    QFETCH(double, minV);
    QFETCH(double, maxV);
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, value);
    QFETCH(int, index);
    ColorBar bar;
    bar.setMinV(minV);
    bar.setMaxV(maxV);
    bar.lowerFrac = lo;
    bar.upperFrac = hi;
    QCOMPARE(bar.valueToIndex(value), index);
}

void TestDisplay::fractionAndRowColour()
{
    ColorBar bar;
    bar.resize(25, 200);
    QCOMPARE(bar.fractionToIndex(0.5), 128);
    QCOMPARE(bar.fractionToIndex(1.0), 255);
    QCOMPARE(bar.fractionToIndex(-0.1), 0);
    QCOMPARE(bar.fractionToIndex(std::nan("")), 0);
    // A row's fraction is its number divided by the bar's height of 200. Row 100 gives 0.5 and
    // grey 128; row 199 gives 0.995 × 256 = 254.72, so the last row stays one level short of
    // white.
    QCOMPARE(bar.rowColor(100), QColor(128, 128, 128));
    QCOMPARE(bar.rowColor(199), QColor(254, 254, 254));
    bar.lowerFrac = 0.25;
    bar.upperFrac = 0.75;
    // With the window at 0.25 to 0.75, rows 50 and 150 lie exactly on its two ends and must show
    // full black and full white.
    QCOMPARE(bar.rowColor(50), QColor(0, 0, 0));
    QCOMPARE(bar.rowColor(150), QColor(255, 255, 255));
}

// The bar's grey levels, kept as a picture between paints, are the pixels of a line per row, also after
// the window's ends and the bar's size change.
void TestDisplay::barGreyLevelsAsLines()
{
    ColorBar bar;
    bar.resize(25, 600);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Grabs the bar as it is now and paints the same state line by line for comparison. The checks
    // return only from the lambda, so after a mismatch the test is marked as failed but the later
    // steps still run.
    auto compare = [&]() {
        const QImage shown = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int w = bar.width(), h = bar.height();
        QCOMPARE(shown.size(), QSize(w, h));
        QImage lines(w, h, QImage::Format_RGB32);
        lines.fill(Qt::red);
        QPainter p(&lines);
        for (int i = 0; i < h; ++i) {
            // Row i counts from the bottom, as the bar does: fraction 0 is painted on the last
            // image row, h - 1.
            const int k = bar.fractionToIndex(double(i) / double(h));
            p.setPen(QColor(k, k, k));
            p.drawLine(0, h - 1 - i, w, h - 1 - i);
        }
        // The end marks are drawn over the ramp, so their rows hold the mark's colour instead of a
        // grey and are left out. An upper fraction of 0.7 on 600 rows puts its mark on row 180.
        p.end();
        // The rows clear of the labels near both ends and of the window's end marks.
        const int upperMark = int((1 - bar.upperFrac) * h), lowerMark = int((1 - bar.lowerFrac) * h);
        for (int y = 150; y < h - 150; ++y) {
            if (y == upperMark || y == lowerMark)
                continue;
            for (int x = 0; x < w; ++x)
                QVERIFY2(shown.pixel(x, y) == lines.pixel(x, y),
                         qPrintable(QString("(%1, %2): %3 vs %4").arg(x).arg(y).arg(shown.pixel(x, y), 8, 16)
                                        .arg(lines.pixel(x, y), 8, 16)));
        }
    };
    compare();
    bar.setFractions(0.2, 0.7);
    compare();
    // This pair is in the opposite order to the one before, so one of the two describes a window
    // with crossed ends and an inverted ramp.
    bar.setFractions(0.9, 0.3);
    compare();
    // The bar is a visible window, so the new size may arrive only after some events; the next
    // line waits for it. A grey picture kept for the old size must then be rebuilt.
    bar.resize(31, 500);
    QTRY_COMPARE(bar.size(), QSize(31, 500));
    compare();
}

void TestDisplay::endsFormatted()
{
    // The fields show six significant digits while the members keep the full value. If an end were
    // read back from its own text, 1234567.891 would turn into 1234570.
    ColorBar bar;
    QSignalSpy changed(&bar, &ColorBar::newBar);
    QCOMPARE(bar.CMinLE->text(), QString("0"));
    QCOMPARE(bar.CMaxLE->text(), QString("1"));
    bar.setMaxV(1250000);
    bar.setMinV(0.5);
    QCOMPARE(bar.CMaxLE->text(), QString("1.25e+06"));
    QCOMPARE(bar.CMinLE->text(), QString("0.5"));
    QCOMPARE(changed.count(), 0); // setting the ends is no change by the user
    bar.setMaxV(1234567.891);
    QCOMPARE(bar.CMaxLE->text(), QString("1.23457e+06"));
    QCOMPARE(bar.maxV, 1234567.891);
}

void TestDisplay::renderExactBytes()
{
    // Rows follow one another in this list, four words to a row. It contains both 0 and 65535, so
    // the scanned range is the full 16-bit one.
    const QVector<quint16> words{0, 1, 100, 1000, 30000, 65535, 7, 65000, 12345, 40000, 2, 3};
    auto img = loadItex(ItexFile::picture(4, 3, words), "r.img");
    QVERIFY(img->loaded);
    ColorBar bar;
    bar.lowerFrac = 0.1;
    bar.upperFrac = 0.8;
    QImage picture;
    img->renderImage(&picture, &bar);
    QCOMPARE(picture.format(), QImage::Format_Grayscale8);
    QCOMPARE(picture.size(), QSize(4, 3));
    // Without the fixed scale the render passes the picture's own range on to the bar, and the
    // fields follow.
    QCOMPARE(bar.minV, 0.0);
    QCOMPARE(bar.maxV, 65535.0);
    QCOMPARE(bar.CMaxLE->text(), QString("65535"));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            QCOMPARE(int(picture.constScanLine(r)[c]), expectedIndex(words[r * 4 + c], 0, 65535, 0.1, 0.8));
    QCOMPARE(int(picture.constScanLine(0)[3]), 0); // 1000 / 65535 = 0.0153: below the window
    QCOMPARE(int(picture.constScanLine(1)[0]), 130); // (0.45777 - 0.1) * 256 / 0.7 = 130.8
    QCOMPARE(int(picture.constScanLine(1)[1]), 255);
}

void TestDisplay::renderScansRangeOnce()
{
    // Read from the file row by row, the scans show in the rows read.
    CountingItex img;
    // Must be set before load(), which decides whether the words are kept. Only reading from the
    // file makes each scan show in the row count.
    img.inMemory = false;
    img.fileName = ItexFile::picture(5, 4).write(path("c.img"));
    img.loaded = img.load();
    QVERIFY(img.loaded);
    QVERIFY(!img.rangeKnown);
    ColorBar bar;
    QImage picture;
    img.renderImage(&picture, &bar);
    // Four rows for the range and four for the pixels. The second render below adds only four,
    // reaching 12, because the range is cached by then.
    QCOMPARE(img.rowsRead, 8);
    QVERIFY(img.rangeKnown);
    QCOMPARE(img.minValue, 0.0);
    QCOMPARE(img.maxValue, 19.0);
    img.renderImage(&picture, &bar);
    QCOMPARE(img.rowsRead, 12);
    double lo = 0, hi = 0;
    img.getRange(&lo, &hi);
    QCOMPARE(img.rowsRead, 12);
    // Asking for the range uses the cache, but computeRange() scans again each time, which adds
    // four rows and gives 16.
    img.computeRange();
    QCOMPARE(img.rowsRead, 16);
}

void TestDisplay::renderInMemoryScansRangeOnce()
{
    // Held in memory, a word changed behind the cache's back shows whether the range was scanned again.
    ImgDataITEX img;
    img.fileName = ItexFile::picture(5, 4).write(path("m.img"));
    img.loaded = img.load();
    ColorBar bar;
    QImage picture;
    img.renderImage(&picture, &bar);
    QCOMPARE(bar.maxV, 19.0);
    // The largest word was 19. As long as 19 is still reported after this write, the cached range
    // was used; only the explicit computeRange() below finds 1000.
    img.pixels[3] = 1000;
    img.renderImage(&picture, &bar);
    QCOMPARE(bar.maxV, 19.0);
    double lo = 0, hi = 0;
    img.getRange(&lo, &hi);
    QCOMPARE(hi, 19.0);
    img.computeRange();
    QCOMPARE(img.maxValue, 1000.0);
}

// Scales for comparing the two ways of rendering. They include ends and fractions for which the
// index is not a rising function of the value, or is 0 for each word, since a shortcut is most
// likely to differ there. The stale-range test uses the same rows.
void TestDisplay::fastPathMatchesGeneral_data()
{
    QTest::addColumn<double>("minV");
    QTest::addColumn<double>("maxV");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    const double inf = HUGE_VAL;
    const double nan = std::nan("");
    QTest::newRow("whole range") << 0.0 << 65535.0 << 0.0 << 1.0;
    QTest::newRow("narrow window") << 100.0 << 200.0 << 0.25 << 0.75;
    QTest::newRow("reversed ends") << 65535.0 << 0.0 << 0.0 << 1.0;
    QTest::newRow("reversed window") << 0.0 << 65535.0 << 0.9 << 0.1;
    QTest::newRow("equal ends") << 5.0 << 5.0 << 0.0 << 1.0;
    QTest::newRow("equal fractions") << 0.0 << 65535.0 << 0.5 << 0.5;
    // Values outside the ends still get intermediate greys here. Word 1000 gives 2 × 256 / 5 =
    // 102.4, and word 0, with t = -0.5, gives 76.8 and so 76.
    QTest::newRow("window beyond the ends") << 1000.0 << 3000.0 << -2.0 << 3.0;
    // The window is less than a hundredth of a word wide and starts at about 19660.5. Word 19660
    // is therefore black and 19661 white, with nothing in between.
    QTest::newRow("tiny window") << 0.0 << 65535.0 << 0.3 << 0.3000001;
    // The difference of the ends overflows to infinity, so t is 0 and each word comes out as 0.
    QTest::newRow("largest doubles") << -1.7976931348623157e308 << 1.7976931348623157e308 << 0.0 << 1.0;
    QTest::newRow("infinite upper end") << 0.0 << inf << 0.0 << 1.0;
    // Here t is infinity divided by infinity, which is NaN and becomes index 0.
    QTest::newRow("infinite ends") << -inf << inf << 0.0 << 1.0;
    QTest::newRow("NaN end") << nan << 100.0 << 0.0 << 1.0;
    QTest::newRow("infinite fraction") << 0.0 << 65535.0 << -inf << 1.0;
}

void TestDisplay::fastPathMatchesGeneral()
{
    QFETCH(double, minV);
    QFETCH(double, maxV);
    QFETCH(double, lo);
    QFETCH(double, hi);
    // Every 16-bit value once, in a scrambled order, then a picture of part of the range
    // and of an odd width (rows not aligned to four bytes).
    QVector<quint16> all(65536);
    // The multiplier is odd, so multiplying by it modulo 65536 is a permutation: each of the 65536
    // words appears exactly once, but not in rising order.
    for (int i = 0; i < 65536; ++i)
        all[i] = quint16((i * 40503u) & 0xFFFF);
    QVector<quint16> part(37 * 29);
    // These words stay between 1000 and 2999, so this picture covers only part of the 16-bit
    // range, unlike the first one.
    for (int i = 0; i < part.size(); ++i)
        part[i] = quint16(1000 + (i * 7) % 2000);
    const QList<ItexFile> files{ItexFile::picture(256, 256, all), ItexFile::picture(37, 29, part)};
    for (const ItexFile& f : files) {
        const QString name = f.write(path("all.img"));
        QImage pictures[2];
        // The flag doubles as the index into pictures: element 1 is rendered from memory, element
        // 0 from the file.
        for (bool inMemory : {true, false}) {
            ImgDataITEX img;
            img.inMemory = inMemory;
            img.fileName = name;
            img.loaded = img.load();
            QVERIFY(img.loaded);
            // Makes sure the two runs really differ: the raw words are available only when held in
            // memory. Without this check both pictures could come from the same path and agree
            // trivially.
            QCOMPARE(img.rawWords() != nullptr, inMemory);
            ColorBar bar;
            // Keeps renderImage() from replacing the ends set below by the picture's own range.
            bar.setFixColorScale(true);
            bar.setMinV(minV);
            bar.setMaxV(maxV);
            bar.lowerFrac = lo;
            bar.upperFrac = hi;
            img.renderImage(&pictures[inMemory], &bar);
            // The picture's own range is still found and cached, although the fixed scale does not
            // use it.
            QCOMPARE(img.maxValue, double(*std::max_element(f.pixels.begin(), f.pixels.end())));
        }
        QCOMPARE(pictures[0].size(), QSize(f.words[2], f.words[3]));
        // The full comparison is between the two paths. The formula is then checked at every 97th
        // pixel; 97 shares no factor with either width, so the samples move through the columns.
        QCOMPARE(pictures[1], pictures[0]);
        // And both are the formula itself.
        for (int i = 0; i < f.pixels.size(); i += 97)
            QCOMPARE(int(pictures[1].constScanLine(i / f.words[2])[i % f.words[2]]),
                     expectedIndex(f.pixels[i], minV, maxV, lo, hi));
    }
}

// Follows two pictures with different ranges through one bar. The first render sets the ends to 10
// and 40, and ticking the fixed scale must then hold them against the second picture's 100 to 300.
void TestDisplay::renderWithFixKeepsEnds()
{
    auto first = loadItex(ItexFile::picture(2, 2, {10, 20, 30, 40}), "a.img");
    auto second = loadItex(ItexFile::picture(3, 1, {100, 200, 300}), "b.img");
    ColorBar bar;
    QImage picture;
    first->renderImage(&picture, &bar);
    QCOMPARE(bar.minV, 10.0);
    QCOMPARE(bar.maxV, 40.0);
    bar.setFixColorScale(true);
    QVERIFY(bar.CFix->isChecked());
    bar.lowerFrac = 0.5;
    second->renderImage(&picture, &bar);
    QCOMPARE(bar.minV, 10.0);
    QCOMPARE(bar.maxV, 40.0);
    QCOMPARE(bar.CMinLE->text(), QString("10"));
    QCOMPARE(bar.CMaxLE->text(), QString("40"));
    QCOMPARE(bar.lowerFrac, 0.5);
    QVERIFY(second->rangeKnown);
    QCOMPARE(second->maxValue, 300.0);
    QCOMPARE(picture.size(), QSize(3, 1));
    // On the kept scale, word 100 has t = (100 - 10) / 30 = 3, well beyond the window, so it is
    // white. On the second picture's own range it would have been black.
    QCOMPARE(int(picture.constScanLine(0)[0]), 255);
}

void TestDisplay::renderTiffGivesItsRange()
{
    // 8-bit values are the file's own: the ends are those of the values, not of a scaled range.
    std::unique_ptr<ImgData> tiff(createImgData(1));
    tiff->fileName = TiffFile::writeQt(path("t.tif"), TiffFile::grey(3, 1, 8, {3, 200, 255}));
    tiff->loaded = tiff->load();
    QVERIFY(tiff->loaded);
    ColorBar bar;
    // Starts with the wrong height, so the size check below shows that the render replaces a
    // picture that does not fit.
    QImage picture(3, 3, QImage::Format_Grayscale8);
    tiff->renderImage(&picture, &bar);
    QCOMPARE(picture.size(), QSize(3, 1));
    QCOMPARE(bar.minV, 3.0);
    QCOMPARE(bar.maxV, 255.0);
    QCOMPARE(int(picture.constScanLine(0)[0]), 0);
    QCOMPARE(int(picture.constScanLine(0)[2]), 255);
}

void TestDisplay::staleRangeRendersFormula_data()
{
    // Shares the rows of the other test, so a scale added there is tried against a stale range as
    // well.
    fastPathMatchesGeneral_data();
}

void TestDisplay::staleRangeRendersFormula()
{
    QFETCH(double, minV);
    QFETCH(double, maxV);
    QFETCH(double, lo);
    QFETCH(double, hi);
    // The range is cached from words 1000 to 2999; then every word appears behind its back.
    QVector<quint16> narrow(65536);
    for (int i = 0; i < narrow.size(); ++i)
        narrow[i] = quint16(1000 + i % 2000);
    ImgDataITEX img;
    img.fileName = ItexFile::picture(256, 256, narrow).write(path("stale.img"));
    img.loaded = img.load();
    QVERIFY(img.loaded);
    // Puts 1000 to 2999 into the cache. The words are replaced only afterwards, so the cache no
    // longer bounds the data.
    img.computeRange();
    for (int i = 0; i < 65536; ++i)
        img.pixels[i] = quint16((i * 40503u) & 0xFFFF);
    // Confirms that the cache is still the old one, which is the condition under test. Words such
    // as 0 or 65535 now lie outside it and must still be rendered by the formula.
    QCOMPARE(img.maxValue, 2999.0);
    ColorScale scale;
    scale.minV = minV;
    scale.maxV = maxV;
    scale.lowerFrac = lo;
    scale.upperFrac = hi;
    QImage picture;
    // Takes the ends from the scale it is given and needs no bar, so the stale range cannot reach
    // the result by way of the ends.
    img.renderPixels(&picture, scale);
    QCOMPARE(picture.size(), QSize(256, 256));
    // Goes through all 65536 pixels but reports only the first mismatch, with the word and the
    // grey it gave.
    for (int i = 0; i < 65536; ++i)
        if (int(picture.constScanLine(i / 256)[i % 256]) != expectedIndex(img.pixels[i], minV, maxV, lo, hi))
            QFAIL(qPrintable(QString("word %1 gives %2").arg(img.pixels[i]).arg(picture.constScanLine(i / 256)[i % 256])));
}

void TestDisplay::pictureQtRefusesIsFreed()
{
    // One row wider than QImage takes (2^31 bits): the block allocated for it must not be
    // lost, nor asked for again at the next render.
    SizeOnly img(268435456, 1);
    QImage picture(2, 2, QImage::Format_Grayscale8);
    // The baseline is taken before the first render, so whatever the two refused renders leave
    // allocated shows as a difference at the end.
    const qint64 inUse = bigWordBytesInUse();
    MessageLog log;
    img.renderPixels(&picture, ColorScale());
    QVERIFY(picture.isNull());
    img.renderPixels(&picture, ColorScale());
    QVERIFY(picture.isNull());
    // One line for two renders: the second finds the same size already refused and neither tries
    // nor reports again.
    QCOMPARE(log.lines, QStringList{"Can not allocate the picture 268435456 1"});
    QCOMPARE_EQ(bigWordBytesInUse(), inUse);
}

void TestDisplay::pictureBeyondAddressSpaceIsRefused()
{
#ifdef ITEX_SANITIZED
    QSKIP("the address-space limit cannot be combined with the sanitizers' shadow memory");
#else
    // 1.6 GB of grey picture in a child that may use 640 MiB more than it has.
    const long baseKiB = procStatusKiB("VmSize");
    // A failed reading of the process size would make the limit below far too low, and the child
    // would fail for the wrong reason.
    QVERIFY(baseKiB > 0);
    // The limit is set in a child process because it applies to the whole process and, with the
    // hard limit lowered too, could not be raised again for the remaining tests.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        rlimit limit;
        // The base is in KiB and 640 × 1024 KiB are 640 MiB; the last factor turns the sum into
        // bytes. The picture needs 1,600,000,000 bytes, more than twice the headroom.
        limit.rlim_cur = limit.rlim_max = rlim_t(baseKiB + 640 * 1024) * 1024;
        setrlimit(RLIMIT_AS, &limit);
        // The child never returns into the test framework, whatever happens in the render.
        try {
            SizeOnly img(40000, 40000);
            QImage picture(2, 2, QImage::Format_Grayscale8);
            MessageLog log;
            img.renderPixels(&picture, ColorScale());
            // The exit code tells the parent what happened: 2 for a picture that was produced
            // after all, 4 for a different message, 3 for an exception that escaped, 0 for the
            // expected refusal.
            if (!picture.isNull())
                _exit(2);
            if (log.lines != QStringList{"Can not allocate the picture 40000 40000"})
                _exit(4);
        } catch (...) {
            _exit(3);
        }
        // Leaves with _exit() so that the exit handlers and stream buffers inherited from the
        // parent are not run or flushed a second time.
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this is checked before the code is read.
    QVERIFY2(WIFEXITED(status), "the render crashed under the address-space limit");
    QCOMPARE(WEXITSTATUS(status), 0);
#endif
}

void TestDisplay::renderNotLoadedLeavesPicture()
{
    std::unique_ptr<ImgData> img(createImgData(0));
    ColorBar bar;
    QImage picture(2, 2, QImage::Format_Grayscale8);
    // A recognisable grey, so that an untouched picture can be told from one that was allocated
    // again with the same size.
    picture.fill(77);
    img->renderImage(&picture, &bar);
    QCOMPARE(picture.size(), QSize(2, 2));
    QCOMPARE(int(picture.constScanLine(1)[1]), 77);
    // The bar also keeps its default upper end, so a failed load does not disturb the scale in
    // use.
    QCOMPARE(bar.maxV, 1.0);
}

void TestDisplay::getRangeStates()
{
    std::unique_ptr<ImgData> unloaded(createImgData(0));
    // Starts at 5 so that the zeros below prove the outputs are written even without data. The
    // range must not count as known then, or a later load would be shown with 0 to 0.
    double lo = 5, hi = 5;
    unloaded->getRange(&lo, &hi);
    QCOMPARE(lo, 0.0);
    QCOMPARE(hi, 0.0);
    QVERIFY(!unloaded->rangeKnown);
    auto img = loadItex(ItexFile::picture(2, 1, {9, 3}), "g.img");
    img->getRange(&lo, &hi);
    QCOMPARE(lo, 3.0);
    QCOMPARE(hi, 9.0);
    QVERIFY(img->rangeKnown);
}

void TestDisplay::barDragsNearerEnd()
{
    ColorBar bar;
    bar.resize(25, 200);
    QSignalSpy changed(&bar, &ColorBar::newBar);
    // On a bar 200 high, position y stands for the fraction 1 - y / 200. The press at the top
    // gives 1 and so picks the upper end; at this point only the choice is made.
    pressAt(&bar, QPointF(10, 0));
    QVERIFY(bar.dragging);
    QCOMPARE(bar.activeFrac, &bar.upperFrac);
    QCOMPARE(bar.upperFrac, 1.0); // the press itself moves nothing
    QCOMPARE(changed.count(), 0);
    moveTo(&bar, QPointF(10, 150), Qt::NoModifier, Qt::LeftButton);
    QCOMPARE(bar.upperFrac, 0.25);
    QCOMPARE(changed.count(), 1);
    // Fractions are not clamped: y = 260 gives -0.3 and y = -100 gives 1.5. The ends may cross and
    // may leave the bar, and the drag keeps hold of the end it picked.
    moveTo(&bar, QPointF(10, 260), Qt::NoModifier, Qt::LeftButton);
    QCOMPARE(bar.upperFrac, -0.3); // beyond the bar, crossing the lower end
    moveTo(&bar, QPointF(10, -100), Qt::NoModifier, Qt::LeftButton);
    QCOMPARE(bar.upperFrac, 1.5);
    QCOMPARE(changed.count(), 3);
    releaseAt(&bar, QPointF(10, -100));
    QVERIFY(!bar.dragging);
    moveTo(&bar, QPointF(10, 50));
    QCOMPARE(bar.upperFrac, 1.5);
    QCOMPARE(changed.count(), 3);

    // Another button and a modifier work too. y = 190 stands for 0.05, which is nearer to the
    // lower end at 0 than to the upper end, now at 1.5.
    pressAt(&bar, QPointF(10, 190), Qt::RightButton, Qt::ShiftModifier);
    QCOMPARE(bar.activeFrac, &bar.lowerFrac);
    moveTo(&bar, QPointF(10, 100), Qt::NoModifier, Qt::RightButton);
    QCOMPARE(bar.lowerFrac, 0.5);
    // The wheel has no effect on the bar, even with the right button's drag still open, so the
    // count stays at 4.
    wheelAt(&bar, QPointF(10, 100), 120);
    QCOMPARE(bar.lowerFrac, 0.5);
    QCOMPARE(changed.count(), 4);
}

void TestDisplay::barHalfwayPressStartsNothing()
{
    ColorBar bar;
    bar.resize(25, 200);
    QSignalSpy changed(&bar, &ColorBar::newBar);
    // Fraction 0.5 is equally far from 0 and 1. The tie picks neither end, so the move that
    // follows has nothing to drag.
    pressAt(&bar, QPointF(10, 100));
    QVERIFY(!bar.dragging);
    moveTo(&bar, QPointF(10, 20), Qt::NoModifier, Qt::LeftButton);
    QCOMPARE(bar.lowerFrac, 0.0);
    QCOMPARE(bar.upperFrac, 1.0);
    QCOMPARE(changed.count(), 1); // a held button still announces the move
}

// Texts typed into an end field. A value of -1 marks a text that must be refused, so -1 itself
// cannot be used as an accepted number in these rows.
void TestDisplay::barTypedEnds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("number") << "250.5" << 250.5 << "250.5";
    QTest::newRow("exponent") << "1e3" << 1000.0 << "1000";
    QTest::newRow("signed exponent") << "-2.5E-3" << -0.0025 << "-0.0025";
    QTest::newRow("7 digits") << "1234567" << 1234567.0 << "1.23457e+06";
    // Not numbers: the ends stay as they are, and so do the fields.
    QTest::newRow("letters") << "abc" << -1.0 << "";
    QTest::newRow("empty") << "" << -1.0 << "";
    QTest::newRow("sign alone") << "-" << -1.0 << "";
    QTest::newRow("exponent without digits") << "1e" << -1.0 << "";
    QTest::newRow("too large") << "1e999" << -1.0 << "";
    QTest::newRow("local decimal comma") << "2,5" << -1.0 << "";
}

void TestDisplay::barTypedEnds()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(QString, shown);
    const bool refused = value == -1.0;
    ColorBar bar;
    // Unusual starting ends that occur in none of the rows, so an end that stayed as it was cannot
    // be mistaken for one that was accepted.
    bar.setEnds(-7.25, 20138);
    QSignalSpy changed(&bar, &ColorBar::newBar);
    bar.CMaxLE->setText(text);
    // The upper field is committed with Return and the lower one with the keypad's Enter, so both
    // keys are covered.
    QTest::keyClick(bar.CMaxLE, Qt::Key_Return);
    QCOMPARE(bar.maxV, refused ? 20138.0 : value);
    QCOMPARE(bar.CMaxLE->text(), refused ? QString("20138") : shown);
    // A refused text is not a change, so nothing is announced and no render follows. An accepted
    // one is announced once for each field.
    QCOMPARE(changed.count(), refused ? 0 : 1);
    // A refusal is shown on the field itself, by a tool tip and a border, while its text goes back
    // to the end still in use.
    QCOMPARE(bar.CMaxLE->toolTip().isEmpty(), !refused);
    QCOMPARE(bar.CMaxLE->styleSheet().contains("border"), refused);
    bar.CMinLE->setText(text);
    QTest::keyClick(bar.CMinLE, Qt::Key_Enter);
    QCOMPARE(bar.minV, refused ? -7.25 : value);
    QCOMPARE(bar.CMinLE->text(), refused ? QString("-7.25") : shown);
    // After an accepted text both ends hold the same number. Equal ends are not refused, and the
    // second commit counts as a change of its own.
    QCOMPARE(changed.count(), refused ? 0 : 2);
    if (refused)
        QVERIFY2(bar.CMinLE->toolTip().contains("-7.25 stays in use"), qPrintable(bar.CMinLE->toolTip()));
}

void TestDisplay::barPaintsLabels_data()
{
    QTest::addColumn<bool>("drag");
    QTest::newRow("idle") << false;
    QTest::newRow("dragging the lower end") << true;
}

void TestDisplay::barPaintsLabels()
{
    QFETCH(bool, drag);
    const int W = 25, H = 300;
    ColorBar bar;
    bar.resize(W, H);
    bar.setMinV(0.5);
    bar.setMaxV(1250000);
    // The press at y = 290 stands for 1/30 and picks the lower end; the move to y = 200 puts it at
    // 1 - 200/300 = 1/3. The button stays down, since the extra label belongs to a drag in
    // progress.
    if (drag) {
        pressAt(&bar, QPointF(5, H - 10));
        moveTo(&bar, QPointF(5, 200), Qt::NoModifier, Qt::LeftButton);
    }
    QImage drawn(W, H, QImage::Format_RGB32);
    bar.render(&drawn);

    // The same bar drawn directly: the ramp bottom-up, the window's two ends, then the
    // labels turned to run downward, 95 long and as wide as the bar, in a fitted font of at most 10 points.
    const double lo = drag ? 1.0 / 3 : 0.0, hi = 1.0;
    QImage expected(W, H, QImage::Format_RGB32);
    expected.fill(Qt::white);
    QPainter q(&expected);
    // Image rows count from the top and fractions from the bottom, so row 0 shows 299/300 and the
    // last row shows 0.
    for (int row = 0; row < H; ++row) {
        const int k = expectedIndex(double(H - 1 - row) / H, 0, 1, lo, hi);
        q.setPen(QColor(k, k, k));
        q.drawLine(0, row, W, row);
    }
    q.setPen(QColor(0, 192, 255));
    q.drawLine(0, int((1 - hi) * H), W, int((1 - hi) * H));
    // With the lower end at 0 this is row 300, one below the image, so nothing of it shows. In the
    // drag case it falls on row 200.
    q.drawLine(0, int((1 - lo) * H), W, int((1 - lo) * H));
    q.setPen(QColor(0, 255, 192));
    auto label = [&](const QString& text, double cy, int flags) {
        QFont f;
        f.setPointSizeF(10);
        q.setFont(f);
        // Measures the text at 10 points in a box large enough not to limit it. The font is then
        // reduced by the tighter of length and width: a text 120 long would get 10 × 95 / 120 =
        // 7.9 points. It never grows beyond 10.
        const QRectF m = q.boundingRect(QRectF(0, 0, 5000, 5000), flags, text);
        f.setPointSizeF(std::min(10.0, 10 * std::min(95 / m.width(), W / m.height())));
        q.setFont(f);
        q.save();
        q.translate(12, cy);
        // After the quarter turn the text runs downward, so left-aligned means towards the top.
        // The upper label, centred at 50, starts at 50 - 47.5 = 2.5; the lower one is
        // right-aligned and ends the same distance from the bottom.
        q.rotate(90);
        q.drawText(QRectF(-47.5, -W / 2.0, 95, W), flags, text);
        q.restore();
    };
    label("1.25e+06", 50, Qt::AlignLeft | Qt::AlignVCenter);
    label("0.5", H - 50, Qt::AlignRight | Qt::AlignVCenter);
    if (drag)
        label(QString::number((1250000 - 0.5) * (1.0 / 3) + 0.5, 'g', 6), 150, Qt::AlignRight | Qt::AlignVCenter);
    q.end();
    // The images must agree in every pixel, so the order above matters as well: the ramp first,
    // then the marks, then the labels over both.
    QCOMPARE(drawn, expected);
}

void TestDisplay::barPaintsRamp()
{
    ColorBar bar;
    bar.resize(20, 200);
    QImage image(20, 200, QImage::Format_RGB32);
    bar.render(&image);
    // The bottom row shows fraction 0, row 100 from the top fraction 99/200; the
    // lower marker lies one below the last row, the upper on the top row.
    QCOMPARE(image.pixelColor(1, 199), QColor(0, 0, 0));
    QCOMPARE(image.pixelColor(1, 100), QColor(126, 126, 126));
    QCOMPARE(image.pixelColor(1, 0), QColor(0, 192, 255));
    bar.lowerFrac = 0.5;
    bar.render(&image);
    // The lower mark is at (1 - 0.5) × 200 = row 100. Below it, row 150 stands for 49/200, which
    // is under the window and therefore black.
    QCOMPARE(image.pixelColor(1, 100), QColor(0, 192, 255));
    QCOMPARE(image.pixelColor(1, 150), QColor(0, 0, 0));
}

void TestDisplay::moveReportsPixel_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<QPoint>("pixel");
    // Two screen pixels per picture pixel: the pixel whose place holds the screen pixel's centre.
    QTest::newRow("inside") << QPointF(21, 11) << QPoint(10, 5);
    QTest::newRow("first pixel") << QPointF(0, 0) << QPoint(0, 0);
    // The centre of screen pixel -1 is at -0.5, which is -0.25 in the picture and belongs to pixel
    // -1. Truncating instead of rounding down would report pixel 0 for a place outside the
    // picture.
    QTest::newRow("just left and above") << QPointF(-1, -1) << QPoint(-1, -1);
    QTest::newRow("further left") << QPointF(-3, 50) << QPoint(-2, 25);
    QTest::newRow("last pixel") << QPointF(199, 99) << QPoint(99, 49);
    // Positions past the picture are reported as they are, not clamped. The display leaves it to
    // its listeners to recognise a pixel that does not exist.
    QTest::newRow("right edge") << QPointF(200, 100) << QPoint(100, 50);
    // The position is first rounded to a whole screen pixel: 3.5 becomes 4, whose centre 4.5 lies
    // in picture pixel 2.
    QTest::newRow("rounded position") << QPointF(3.5, 2.4) << QPoint(2, 1);
}

void TestDisplay::moveReportsPixel()
{
    QFETCH(QPointF, pos);
    QFETCH(QPoint, pixel);
    ImgDisp d;
    QVERIFY(showPicture(d, QSize(100, 50)));
    QSignalSpy reported(&d, &ImgDisp::newPos);
    QSignalSpy views(&d, &ImgDisp::newS);
    moveTo(areaOf(&d), pos);
    QCOMPARE(reported.count(), 1);
    QCOMPARE(QPoint(reported.at(0).at(0).toInt(), reported.at(0).at(1).toInt()), pixel);
    QCOMPARE(views.count(), 0);
    // Holding Alt freezes the read-out: the move is not reported, so the count stays at 1.
    moveTo(areaOf(&d), pos, Qt::AltModifier);
    QCOMPARE(reported.count(), 1);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    // Only the filter installed here connects the two objects. Declare a counter after its widget,
    // as the tests do, so that it goes first.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on. Returning true would swallow the paint and change
        // the behaviour being measured.
        return false;
    }
    int paints = 0;
};

void TestDisplay::repaintRules_data()
{
    QTest::addColumn<int>("step"); // the event after a press with the given button, or without one
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("repaint");
    const int L = Qt::LeftButton, M = Qt::MiddleButton, none = Qt::NoButton;
    QTest::newRow("plain move") << int(QEvent::MouseMove) << none << false;
    QTest::newRow("left drag") << int(QEvent::MouseMove) << L << true;
    // A middle drag asks for a repaint although it does not move the view, as the test on panning
    // shows.
    QTest::newRow("middle drag") << int(QEvent::MouseMove) << M << true;
    QTest::newRow("press") << int(QEvent::MouseButtonPress) << none << true;
    QTest::newRow("release") << int(QEvent::MouseButtonRelease) << L << true;
    QTest::newRow("wheel") << int(QEvent::Wheel) << none << true;
}

void TestDisplay::repaintRules()
{
    QFETCH(int, step);
    QFETCH(int, button);
    QFETCH(bool, repaint);
    ImgDisp d;
    QVERIFY(showPicture(d, QSize(100, 50)));
    DispA* a = areaOf(&d);
    // With the drawing area hidden (it keeps its size and still takes the events sent to it),
    // only the display's own repaint requests show as paints of the display.
    a->hide();
    // The press comes before the counter is installed, so the repaint it causes is not taken for
    // the repaint of the move or release under test.
    if (button != Qt::NoButton)
        pressAt(a, QPointF(40, 40), Qt::MouseButton(button));
    PaintCounter display(&d);
    // Lets pending paints happen before the count is cleared; otherwise a leftover from showing
    // the window would look like the effect of the event.
    QCoreApplication::processEvents();
    display.paints = 0;
    if (step == QEvent::Wheel)
        wheelAt(a, QPointF(40, 40), 120);
    else if (step == QEvent::MouseMove)
        moveTo(a, QPointF(60, 50), Qt::NoModifier, Qt::MouseButtons(button));
    else
        sendMouse(a, QEvent::Type(step), QPointF(60, 50), step == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::MouseButton(button));
    QCoreApplication::processEvents();
    // Qt merges repaint requests, so their exact number means little. Only whether there was one
    // is compared.
    QCOMPARE(display.paints > 0, repaint);
}

void TestDisplay::wheelZoomsAboutCursor_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<double>("factor");
    QTest::newRow("away from the user") << 120 << 1 / 1.1;
    // Three notches in a single event still zoom by one step: only the sign of the delta counts,
    // so the factor is 1.1 and not its third power.
    QTest::newRow("toward the user") << -360 << 1.1;
}

void TestDisplay::wheelZoomsAboutCursor()
{
    QFETCH(int, delta);
    QFETCH(double, factor);
    ImgDisp d;
    QVERIFY(showPicture(d, QSize(100, 50)));
    DispA* a = areaOf(&d);
    // The zoom is about the last recorded position (58, 41), not where the wheel event says.
    moveTo(a, QPointF(58, 41));
    QSignalSpy views(&d, &ImgDisp::newS);
    wheelAt(a, QPointF(170, 20), delta);
    // Picture point (29, 20.5) lies under (58, 41) of the 200 × 100 area.
    const double w = 100 * factor, h = 50 * factor;
    const double x = 29 - (58.0 / 200) * w, y = 20.5 - (41.0 / 100) * h;
    const QRectF expected(QPointF(x, y), QPointF(x + w, y + h));
    // These comparisons are exact, while QCOMPARE on doubles allows a small tolerance. Only an
    // exact one can tell apart two groupings of the same arithmetic that differ in the last bit.
    QCOMPARE_EQ(d.viewRect.x(), expected.x());
    QCOMPARE_EQ(d.viewRect.y(), expected.y());
    QCOMPARE_EQ(d.viewRect.width(), expected.width());
    QCOMPARE_EQ(d.viewRect.height(), expected.height());
    QVERIFY(x != 29 - 58 * w / 200 && y != 20.5 - 41 * h / 100); // the other grouping gives another corner

    // Repeated steps must not drift. The point under the cursor is now compared with a tolerance,
    // because each step adds its own rounding.
    const QPointF before(29, 20.5);
    for (int i = 2; i <= 3; ++i) {
        wheelAt(a, QPointF(170, 20), delta);
        // The spy was set up before the first wheel event, so after step i exactly i view changes
        // must have been announced.
        QCOMPARE(views.count(), i);
        QVERIFY(qFuzzyCompare(d.chCoord->pixelToDataX(58), before.x()));
        QVERIFY(qFuzzyCompare(d.chCoord->pixelToDataY(41), before.y()));
    }
    QVERIFY(qFuzzyCompare(d.viewRect.width(), 100 * factor * factor * factor));
    QVERIFY(qFuzzyCompare(d.viewRect.height(), 50 * factor * factor * factor));
    QCOMPARE(views.last().at(0).toRectF(), d.viewRect);
}

void TestDisplay::wheelOnEmptyAreaChangesNothing()
{
    ImgDisp d;
    d.resize(0, 0);
    d.image = QImage(10, 10, QImage::Format_Grayscale8);
    d.newImage();
    const QRectF view = d.viewRect;
    QSignalSpy views(&d, &ImgDisp::newS);
    DispA* a = areaOf(&d);
    a->resize(0, 0);
    // The factor is set and the signal sent by hand, so the zoom code runs whatever an empty
    // widget would do with a real wheel event. With a size of 0 the cursor's relative place would
    // be a division by zero, and the view must stay as it was.
    a->mouseC.wheelFactor = 1.1;
    emit a->wheelMoved0();
    QCOMPARE(d.viewRect, view);
    QCOMPARE(views.count(), 0);
}

void TestDisplay::leftDragPans()
{
    ImgDisp d;
    QVERIFY(showPicture(d, QSize(100, 50)));
    DispA* a = areaOf(&d);
    QSignalSpy views(&d, &ImgDisp::newS);
    // Each position is reported before the step it causes.
    QList<QRectF> viewAtReport;
    connect(&d, &ImgDisp::newPos, this, [&] { viewAtReport << d.viewRect; });
    pressAt(a, QPointF(100, 50));
    moveTo(a, QPointF(110, 60), Qt::NoModifier, Qt::LeftButton);
    // The cursor moved by 10 screen pixels, which is 5 picture pixels. The view moves the other
    // way, so the picture follows the hand.
    QCOMPARE(d.viewRect, QRectF(-5, -5, 100, 50));
    moveTo(a, QPointF(90, 40), Qt::NoModifier, Qt::LeftButton);
    // This step is measured from the previous position and not from the press: 20 screen pixels
    // back move the view by 10, from -5 to 5.
    QCOMPARE(d.viewRect, QRectF(5, 5, 100, 50));
    QCOMPARE(views.count(), 2);
    QCOMPARE(viewAtReport, (QList<QRectF>{QRectF(0, 0, 100, 50), QRectF(-5, -5, 100, 50)}));
    // The picture point under the cursor follows it: pixel 90 shows picture x 50 again.
    moveTo(a, QPointF(90, 40), Qt::NoModifier, Qt::LeftButton);
    QCOMPARE(d.chCoord->pixelToDataX(90), 50.0);
    QSignalSpy points(&d, &ImgDisp::selectedAPoint);
    // Letting go after a left drag also reports a selected point, so a listener cannot take that
    // signal as proof of a click without movement.
    releaseAt(a, QPointF(90, 40));
    QCOMPARE(points.count(), 1);
    moveTo(a, QPointF(10, 10));
    QCOMPARE(d.viewRect, QRectF(5, 5, 100, 50));
}

void TestDisplay::noPan_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("shift") << int(Qt::LeftButton) << int(Qt::ShiftModifier);
    QTest::newRow("ctrl") << int(Qt::LeftButton) << int(Qt::ControlModifier);
    QTest::newRow("alt") << int(Qt::LeftButton) << int(Qt::AltModifier);
    QTest::newRow("right") << int(Qt::RightButton) << 0;
    QTest::newRow("middle") << int(Qt::MiddleButton) << 0;
}

void TestDisplay::noPan()
{
    QFETCH(int, button);
    QFETCH(int, modifiers);
    ImgDisp d;
    QVERIFY(showPicture(d, QSize(100, 50)));
    DispA* a = areaOf(&d);
    QSignalSpy views(&d, &ImgDisp::newS);
    QSignalSpy points(&d, &ImgDisp::selectedAPoint);
    // The modifier is given with the press only and is no longer held during the move. The state
    // recorded at the press must go on blocking the pan.
    pressAt(a, QPointF(100, 50), Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers));
    moveTo(a, QPointF(150, 80), Qt::NoModifier, Qt::MouseButtons(button));
    QCOMPARE(d.viewRect, QRectF(0, 0, 100, 50));
    QCOMPARE(views.count(), 0);
    releaseAt(a, QPointF(150, 80), Qt::MouseButton(button));
    // Of these presses only the right button reports a point on release; a left press with a
    // modifier does not, nor does the middle button.
    QCOMPARE(points.count(), button == Qt::RightButton ? 1 : 0);
}

void TestDisplay::selectedPoint_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("stat");
    QTest::newRow("left") << int(Qt::LeftButton) << int(MouseC::Left);
    QTest::newRow("right") << int(Qt::RightButton) << int(MouseC::Right);
}

void TestDisplay::selectedPoint()
{
    QFETCH(int, button);
    QFETCH(int, stat);
    ImgDisp d;
    QVERIFY(showPicture(d, QSize(100, 50)));
    DispA* a = areaOf(&d);
    QSignalSpy points(&d, &ImgDisp::selectedAPoint);
    pressAt(a, QPointF(31, 21), Qt::MouseButton(button));
    releaseAt(a, QPointF(31, 21), Qt::MouseButton(button), Qt::ShiftModifier); // the press decides
    QCOMPARE(points.count(), 1);
    // Position 31 is halved to 15.5. Unlike the reported pixel, a selected point keeps its
    // fraction and is taken without the half-pixel shift to the centre.
    QCOMPARE(points.at(0).at(0).toDouble(), 15.5);
    QCOMPARE(points.at(0).at(1).toDouble(), 10.5);
    QCOMPARE(int(points.at(0).at(2).value<MouseC::MStat>()), stat);

    // The press state travels through a queued connection as well.
    int queued = -1;
    connect(&d, &ImgDisp::selectedAPoint, this, [&](double, double, MouseC::MStat s) { queued = s; },
            Qt::QueuedConnection);
    pressAt(a, QPointF(31, 21), Qt::MouseButton(button));
    releaseAt(a, QPointF(31, 21), Qt::MouseButton(button));
    // A queued call is delivered only by the event loop. Its arguments are copied until then, so
    // the enum has to be a type that Qt's meta-type system can handle.
    QCOMPARE(queued, -1);
    QCoreApplication::processEvents();
    QCOMPARE(queued, stat);
}

void TestDisplay::newImageRules()
{
    ImgDisp d;
    d.resize(200, 100);
    QSignalSpy views(&d, &ImgDisp::newS);
    d.image = QImage(0, 10, QImage::Format_Grayscale8);
    d.newImage();
    // A picture without pixels must not set up a view, since its width of 0 would later stand in a
    // division.
    QVERIFY(!d.viewInitialised);
    QCOMPARE(views.count(), 0);
    d.image = QImage(100, 50, QImage::Format_Grayscale8);
    d.newImage();
    QVERIFY(d.viewInitialised);
    QCOMPARE(views.count(), 1);
    QCOMPARE(d.viewRect, QRectF(0, 0, 100, 50));
    // The vertical mapping has the picture's height at its first end and 0 at its second, as
    // picture rows count downward.
    QCOMPARE(d.chCoord->dataY0, 50.0);
    QCOMPARE(d.chCoord->dataY1, 0.0);
    // A picture of another size is shown whole; one of the same size keeps the view.
    d.viewRect = QRectF(3, 4, 20, 10);
    d.image = QImage(30, 30, QImage::Format_Grayscale8);
    d.newImage();
    QCOMPARE(d.viewRect, QRectF(0, 0, 30, 30));
    QCOMPARE(d.chCoord->dataX1, 30.0);
    QCOMPARE(views.count(), 2);
    // A view other than the full one is set by hand, so that keeping it can be told from resetting
    // it. With the size unchanged, no view change is announced either.
    d.viewRect = QRectF(3, 4, 20, 10);
    d.image = QImage(30, 30, QImage::Format_Grayscale8);
    d.newImage();
    QCOMPARE(d.viewRect, QRectF(3, 4, 20, 10));
    QCOMPARE(views.count(), 2);
    d.resetScale();
    QCOMPARE(d.viewRect, QRectF(0, 0, 30, 30));
    QCOMPARE(views.count(), 3);
    // After an empty picture, the next one is shown whole, also at the size of the one before it.
    d.viewRect = QRectF(3, 4, 20, 10);
    // The empty picture leaves the view rectangle alone but ends its validity. The next picture,
    // although 30 × 30 like the last real one, starts with a fresh full view.
    d.image = QImage(0, 30, QImage::Format_Grayscale8);
    d.newImage();
    QCOMPARE(d.viewRect, QRectF(3, 4, 20, 10));
    d.image = QImage(30, 30, QImage::Format_Grayscale8);
    d.newImage();
    QCOMPARE(d.viewRect, QRectF(0, 0, 30, 30));
}

void TestDisplay::saveVisiblePart_data()
{
    QTest::addColumn<QRectF>("view");
    QTest::addColumn<QRect>("saved"); // the part of the 200 x 100 picture in the file; empty: no file
    const double nan = std::nan("");
    // Corner and size are cut to whole numbers separately: 10.7 and 100.9 become 10 and 100, so
    // columns 10 to 109 are saved, although the view itself reaches 111.6.
    QTest::newRow("fractional view") << QRectF(10.7, 5.2, 100.9, 50.5) << QRect(10, 5, 100, 50);
    QTest::newRow("over the bottom right corner") << QRectF(190, 90, 20, 20) << QRect(190, 90, 10, 10);
    // The cut goes towards zero: -5.5 becomes -5, and -5 + 10 leaves columns 0 to 4. Rounding down
    // would leave four columns instead of five.
    QTest::newRow("over the top left corner") << QRectF(-5.5, -3.9, 10, 10) << QRect(0, 0, 5, 7);
    QTest::newRow("40 notches out") << QRectF(-21724, -16293, 43648, 32686) << QRect(0, 0, 200, 100);
    QTest::newRow("far beyond int") << QRectF(-1e300, -1e300, 3e300, 3e300) << QRect(0, 0, 200, 100);
    // Corner and size are far beyond int, yet their sums are small: in x they add up to exactly
    // 10, and in y to 16384, which is past the last row. The clipping must therefore happen in
    // floating point, before any conversion to int.
    QTest::newRow("huge corner and size that meet the picture")
        << QRectF(-9007199254740992.0, -1e20, 9007199254741002.0, 1e20 + 16384) << QRect(0, 0, 10, 100);
    // Adding this corner and size as ints would overflow and could wrap round into the picture.
    QTest::newRow("corner and size at the int limit") << QRectF(2147483647, 0, 2147483647, 50) << QRect();
    QTest::newRow("wholly right of the picture") << QRectF(200, 0, 50, 50) << QRect();
    // The width of 0.5 is cut to 0, so there is nothing to save although the view lies inside a
    // pixel of the picture.
    QTest::newRow("narrower than a pixel") << QRectF(5.2, 5.2, 0.5, 20) << QRect();
    QTest::newRow("NaN corner") << QRectF(nan, 0, 10, 10) << QRect();
    QTest::newRow("NaN size") << QRectF(0, 0, nan, nan) << QRect();
    QTest::newRow("infinite size") << QRectF(0, 0, HUGE_VAL, HUGE_VAL) << QRect();
}

void TestDisplay::saveVisiblePart()
{
    QFETCH(QRectF, view);
    QFETCH(QRect, saved);
    ImgDisp d;
    d.image = QImage(200, 100, QImage::Format_Grayscale8);
    // The grey depends on the column and, three times as strongly, on the row. A part saved from a
    // neighbouring place would show other values at the sampled points.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            d.image.scanLine(y)[x] = uchar((x + 3 * y) % 251);
    d.viewRect = view;
    const QString file = path("view.png");
    // The rows share one file name, so a file left by an earlier row would spoil the check that
    // nothing was written.
    QFile::remove(file);
    MessageLog log;
    d.saveImage(file);
    if (saved.isEmpty()) {
        QCOMPARE(log.lines, QStringList{"Nothing of the picture is in view"});
        QVERIFY(!QFile::exists(file));
        return;
    }
    QCOMPARE(log.lines, QStringList());
    QImage back(file);
    QCOMPARE(back.size(), saved.size());
    // The corners and a middle column are enough to show a shifted or wrongly sized part. Each
    // expected grey is computed from the position in the full picture.
    for (int y : {0, saved.height() - 1})
        for (int x : {0, saved.width() / 2, saved.width() - 1})
            QCOMPARE(qGray(back.pixel(x, y)), (x + saved.x() + 3 * (y + saved.y())) % 251);
}

void TestDisplay::failedSaveWritesPath_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("unknown suffix") << "suffix";
}

void TestDisplay::failedSaveWritesPath()
{
    QFETCH(QString, kind);
    ImgDisp d;
    d.image = QImage(4, 3, QImage::Format_Grayscale8);
    d.image.fill(9);
    d.viewRect = QRectF(0, 0, 4, 3);
    QString file = path("no such folder/view.png");
    if (kind == "fifo") {
        file = path("pipe.png");
        // No process opens the other end of this pipe, so a plain open for writing would block.
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == "folder") {
        file = path("folder.png");
        QVERIFY(QDir().mkpath(file));
    } else if (kind == "suffix") {
        file = path("view.nosuchformat");
    }
    // The signal's default action ends the whole test program after 30 seconds, so a blocked save
    // shows up as a crash and not as a run that never finishes. The alarm is cancelled right after
    // the save.
    alarm(30); // saving onto a FIFO must not wait for a reader
    MessageLog log;
    d.saveImage(file);
    alarm(0);
    QCOMPARE(log.lines, QStringList{"Can not save the picture \"" + file + "\""});
    // For an unknown format the refusal must also leave no empty file behind.
    QVERIFY(kind != "suffix" || !QFile::exists(file));
}

void TestDisplay::drawShowsViewRect()
{
    ImgDisp d;
    QVERIFY(showPicture(d, QSize(2, 1)));
    d.image.scanLine(0)[0] = 0;
    d.image.scanLine(0)[1] = 200;
    QImage shot = d.grab().toImage();
    // Each of the two picture pixels covers 100 screen columns, so columns 50 and 150 lie in the
    // middle of them, away from the boundary.
    QCOMPARE(qGray(shot.pixel(50, 50)), 0);
    QCOMPARE(qGray(shot.pixel(150, 50)), 200);
    d.viewRect = QRectF(1, 0, 2, 1); // right half beyond the picture: white
    d.repaint();
    shot = d.grab().toImage();
    QCOMPARE(qGray(shot.pixel(50, 50)), 200);
    QCOMPARE(qGray(shot.pixel(150, 50)), 255);
}

void TestDisplay::extremeViews_data()
{
    QTest::addColumn<QRectF>("view");
    QTest::addColumn<int>("centreGrey"); // -1: white background
    const double nan = std::nan("");
    QTest::newRow("NaN corner") << QRectF(nan, 0, 2, 1) << -1;
    QTest::newRow("NaN size") << QRectF(0, 0, nan, nan) << -1;
    QTest::newRow("infinite size") << QRectF(0, 0, HUGE_VAL, HUGE_VAL) << -1;
    QTest::newRow("infinitely far") << QRectF(-HUGE_VAL, 0, 2, 1) << -1;
    // This view ends at 0, where the picture begins, so the picture would start only at the lower
    // right corner and the centre stays white.
    QTest::newRow("huge") << QRectF(-1e300, -1e300, 1e300, 1e300) << -1;
    // The whole area shows a tiny part of one picture pixel, so its grey must fill the centre. An
    // approach that first scales the picture to screen size would need an unthinkably large image
    // here.
    QTest::newRow("tiny inside the right pixel") << QRectF(1.5, 0.5, 1e-12, 1e-12) << 200;
    QTest::newRow("tiny inside the left pixel") << QRectF(0.25, 0.5, 1e-300, 1e-300) << 0;
}

void TestDisplay::extremeViews()
{
    QFETCH(QRectF, view);
    QFETCH(int, centreGrey);
    ImgDisp d;
    QVERIFY(showPicture(d, QSize(2, 1)));
    d.image.scanLine(0)[0] = 0;
    d.image.scanLine(0)[1] = 200;
    d.viewRect = view;
    d.repaint();
    const QImage shot = d.grab().toImage();
    QCOMPARE(qGray(shot.pixel(100, 50)), centreGrey < 0 ? 255 : centreGrey);
    // The mapping and the read-out survive as well.
    QSignalSpy reported(&d, &ImgDisp::newPos);
    moveTo(areaOf(&d), QPointF(100, 50));
    // Even when the position is not a usable number, a move must be reported exactly once and must
    // not upset the program.
    QCOMPARE(reported.count(), 1);
}

void TestDisplay::barWindowLayoutAndRelay()
{
    ImgDispWCBar w;
    QCOMPARE(w.objectName(), QString("DispAWLayout"));
    QCOMPARE(w.windowTitle(), QString("Image Display with Color Bar"));
    auto* grid = qobject_cast<QGridLayout*>(w.layout());
    QVERIFY(grid);
    int row, col, rs, cs;
    grid->getItemPosition(grid->indexOf(w.CBar), &row, &col, &rs, &cs);
    QCOMPARE(QList<int>({row, col, rs, cs}), QList<int>({0, 1, 1, 1}));
    grid->getItemPosition(grid->indexOf(areaOf(&w)), &row, &col, &rs, &cs);
    QCOMPARE(QList<int>({row, col}), QList<int>({0, 0}));
    // The bottom row is a widget of the window, held by the main grid across both columns, that is
    // never narrower than its contents need.
    QWidget* bottomRow = w.bottomLayout->parentWidget();
    QVERIFY(bottomRow);
    QCOMPARE(bottomRow->parentWidget(), &w);
    QCOMPARE(bottomRow->layout(), w.bottomLayout);
    QCOMPARE(w.bottomLayout->sizeConstraint(), QLayout::SetMinimumSize);
    QVERIFY(grid->indexOf(bottomRow) >= 0);
    grid->getItemPosition(grid->indexOf(bottomRow), &row, &col, &rs, &cs);
    QCOMPARE(QList<int>({row, col, rs, cs}), QList<int>({3, 0, 1, 2}));
    // Between them, under the picture alone, the series strip, hidden until a file of several pictures.
    grid->getItemPosition(grid->indexOf(w.seriesStrip), &row, &col, &rs, &cs);
    QCOMPARE(QList<int>({row, col, rs, cs}), QList<int>({1, 0, 1, 1}));
    QVERIFY(!w.seriesStrip->isVisibleTo(&w));
    // Below the strip, the slider of the pictures of a file.
    grid->getItemPosition(grid->indexOf(w.PictureFrame), &row, &col, &rs, &cs);
    QCOMPARE(QList<int>({row, col, rs, cs}), QList<int>({2, 0, 1, 2}));
    QCOMPARE(w.bottomLayout->indexOf(w.CBar->CBarUIBase) >= 0, true);
    // The bar's controls are a child of the bottom row and not of the bar, so they are laid out,
    // shown and hidden with that row.
    QCOMPARE(w.CBar->CBarUIBase->parentWidget(), bottomRow);
    QCOMPARE(w.CBar->minimumWidth(), 25);
    QCOMPARE(w.CBar->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);

    QSignalSpy relayed(&w, &ImgDispWCBar::newBar);
    w.CBar->CMinLE->setText("3");
    QTest::keyClick(w.CBar->CMinLE, Qt::Key_Return);
    QCOMPARE(relayed.count(), 1);
    // Gives the bar a known height, so that a press at y = 1 is certain to pick the upper end.
    w.CBar->resize(25, 200);
    pressAt(w.CBar, QPointF(5, 1));
    moveTo(w.CBar, QPointF(5, 50), Qt::NoModifier, Qt::LeftButton);
    moveTo(w.CBar, QPointF(5, 60), Qt::NoModifier, Qt::LeftButton);
    // One announcement for the typed end and one for each of the two moves; the press adds none.
    // The window passes the bar's signal on without merging.
    QCOMPARE(relayed.count(), 3);
}

void TestDisplay::positionWindow()
{
    ImgDispWPV w;
    QCOMPARE(w.objectName(), QString("DispAWLayout"));
    QCOMPARE(w.windowTitle(), QString("Image Display with Position and Value"));
    // Square, and just wide enough for the bottom row where that is wider than the form's 492.
    QCOMPARE(w.width(), w.height());
    QCOMPARE(w.width(), qMax(492, w.minimumSizeHint().width()));
    QCOMPARE(w.bottomLayout->indexOf(w.PVFrame) >= 0, true);
    QVERIFY(w.PosX->isReadOnly() && w.PosY->isReadOnly() && w.Val->isReadOnly());
    QCOMPARE(w.PosX->text(), QString("0"));
    QCOMPARE(w.Val->styleSheet(), QString("background-color: rgb(255, 255, 232);"));
    QCOMPARE(w.ResetScale->text(), QString("Scale Reset"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The read-out row lies below the picture, left of the bar's controls.
    const QRect pv(w.PVFrame->mapTo(&w, QPoint()), w.PVFrame->size());
    QVERIFY(pv.top() >= areaOf(&w)->geometry().bottom());
    QVERIFY(pv.right() < w.CBar->CBarUIBase->mapTo(&w, QPoint()).x());
    // The row is no taller than it needs; the picture has the rest.
    QWidget* bottomRow = w.bottomLayout->parentWidget();
    QCOMPARE(bottomRow->height(), bottomRow->sizeHint().height());

    w.image = QImage(1024, 512, QImage::Format_Grayscale8);
    w.newImage();
    DispA* a = areaOf(&w);
    // Picture pixels per screen pixel on each axis. The area's size depends on fonts and style, so
    // the expected numbers are derived from it and not written down.
    const double sx = 1024.0 / a->width(), sy = 512.0 / a->height();
    QSignalSpy reported(&w, &ImgDispWPV::newPosInvY);
    const QPoint target(int(511.5 / sx), int(7.5 / sy)); // a pixel position inside picture pixel (511, 7)
    moveTo(a, target);
    // The pixel whose place holds the centre of the screen pixel.
    const int ix = int(std::floor((target.x() + 0.5) * sx)), iy = int(std::floor((target.y() + 0.5) * sy));
    QCOMPARE(w.PosX->text(), QString::number(ix));
    QCOMPARE(w.PosY->text(), QString::number(iy));
    QCOMPARE(reported.count(), 1);
    QCOMPARE(reported.at(0).at(0).toDouble(), double(ix));
    QCOMPARE(reported.at(0).at(1).toDouble(), double(iy));
    // Where no picture pixel is drawn the read-out is empty, and nothing is asked for.
    w.viewRect = QRectF(-10, 0, 1024, 512);
    // Puts something into the value field, so that finding it empty after the move proves it was
    // cleared.
    w.setVal(7);
    // The view now begins 10 picture pixels to the left of the picture. Column 3 has its centre at
    // 3.5 × 1024 / width, which stays below 10 for any area wider than 358 pixels, so no picture
    // pixel lies under it.
    moveTo(a, QPointF(3, 5));
    QVERIFY(w.PosX->text().isEmpty() && w.PosY->text().isEmpty() && w.Val->text().isEmpty());
    QCOMPARE(reported.count(), 1);
    moveTo(a, QPointF(200, 200), Qt::AltModifier);
    QCOMPARE(reported.count(), 1);
    w.viewRect = QRectF(0, 0, 1024, 512);
    moveTo(a, target);
    QCOMPARE(reported.count(), 2);

    // Zooms and pans first, so that the reset below has something to undo. The position field is
    // noted afterwards, because the drag changes it and the reset must not.
    wheelAt(a, QPointF(100, 100), 120);
    pressAt(a, QPointF(100, 100));
    moveTo(a, QPointF(130, 120), Qt::NoModifier, Qt::LeftButton);
    releaseAt(a, QPointF(130, 120));
    QVERIFY(w.viewRect != QRectF(0, 0, 1024, 512));
    const QString shownX = w.PosX->text();
    QTest::mouseClick(w.ResetScale, Qt::LeftButton);
    QCOMPARE(w.viewRect, QRectF(0, 0, 1024, 512));
    QCOMPARE(w.PosX->text(), shownX);
}

void TestDisplay::viewChangesRepaintArea_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("new picture") << "new picture";
    QTest::newRow("Scale Reset") << "Scale Reset";
    QTest::newRow("1:1") << "1:1";
    QTest::newRow("wheel") << "wheel";
    QTest::newRow("left drag") << "left drag";
}

void TestDisplay::viewChangesRepaintArea()
{
    QFETCH(QString, change);
    ImgDispWPV w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.image = QImage(512, 384, QImage::Format_Grayscale8);
    w.newImage();
    DispA* a = areaOf(&w);
    // The recorded press is needed by the drag case, where the relay is triggered without a move
    // event of its own. The other cases are run from the same state.
    pressAt(a, QPointF(40, 40));
    PaintCounter area(a);
    // Gives paints still due from showing the window and from the press time to happen before the
    // count starts.
    QTest::qWait(50);
    area.paints = 0;
    if (change == "new picture") {
        w.image = QImage(300, 200, QImage::Format_Grayscale8);
        w.newImage();
    } else if (change == "Scale Reset") {
        QTest::mouseClick(w.ResetScale, Qt::LeftButton);
    } else if (change == "1:1") {
        QTest::mouseClick(w.KeepAspect, Qt::LeftButton);
    } else if (change == "wheel") {
        wheelAt(a, QPointF(40, 40), 120);
    } else {
        // Sent to the frame's relay directly, so the area's own repaint after a move does not count.
        emit a->mouseMoved0();
    }
    // Paints arrive through the event loop, so the check is repeated until one is seen or the
    // waiting time is over.
    QTRY_VERIFY(area.paints > 0);
}

void TestDisplay::newPictureLeavesRowAlone()
{
    ImgDispWPV w;
    w.show();
    // Activation repaints the whole window; it must be over before the paints are counted.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.image = QImage(512, 384, QImage::Format_Grayscale8);
    w.newImage();
    DispA* a = areaOf(&w);
    PaintCounter area(a);
    PaintCounter button(w.ResetScale);
    PaintCounter box(w.KeepAspect);
    PaintCounter label(w.CBar->CMinLbl);
    // Late paints from the activation must be over before the counters are cleared, because the
    // widgets of the row are expected to show none at all.
    QTest::qWait(50);
    area.paints = button.paints = box.paints = label.paints = 0;
    // A new picture repaints its area; the buttons, boxes and labels beside it stay as they are.
    w.image = QImage(300, 200, QImage::Format_Grayscale8);
    w.newImage();
    QTRY_VERIFY(area.paints > 0);
    // The picture's paint may come first, so the remaining events are handled as well before the
    // other counters are trusted to be 0.
    QCoreApplication::processEvents();
    QCOMPARE(button.paints, 0);
    QCOMPARE(box.paints, 0);
    QCOMPARE(label.paints, 0);
}

void TestDisplay::fieldsShowWholeNumbers_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    for (const char* name : {"PosX", "PosY"}) {
        // The smallest int has eleven characters, the longest text that an int position can need.
        QTest::newRow(qPrintable(QString(name) + " int")) << name << "-2147483648";
        QTest::newRow(qPrintable(QString(name) + " 65535")) << name << "65535";
    }
    for (const char* name : {"Val", "CMinLE", "CMaxLE"}) {
        // A minus sign, six digits, the point and a three-digit exponent make thirteen characters,
        // the longest form a double takes in this format.
        QTest::newRow(qPrintable(QString(name) + " double")) << name << "-1.23457e+308";
        QTest::newRow(qPrintable(QString(name) + " small")) << name << "-1.23457e-308";
        QTest::newRow(qPrintable(QString(name) + " 65535")) << name << "65535";
    }
}

void TestDisplay::fieldsShowWholeNumbers()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    ImgDispWPV w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* edit = w.findChild<QLineEdit*>(field);
    QVERIFY(edit);
    QVERIFY2(showsWholeText(edit, text), qPrintable(QString("%1 is %2 wide").arg(field).arg(edit->width())));
    QVERIFY(showsWholeText(w.ResetScale));
    // The wide fields must not push the tick box and the button beside them over each other.
    QVERIFY(w.KeepAspect->geometry().right() < w.ResetScale->geometry().left());
}

void TestDisplay::narrowWindowKeepsRowApart_data()
{
    QTest::addColumn<int>("width");
    // A negative width stands for one pixel less than the window's minimum, which is known only
    // after the window has been laid out.
    QTest::newRow("just too narrow") << -1;
    QTest::newRow("700") << 700;
    QTest::newRow("600") << 600;
    QTest::newRow("300") << 300;
}

// Without a window manager nothing holds the window to its minimum size: the window system makes it as
// narrow as it is told. The bottom row then still lays out whole, cut off at the window's edge.
void TestDisplay::narrowWindowKeepsRowApart()
{
    QFETCH(int, width);
    ImgDispWPV w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int narrow = width < 0 ? w.minimumWidth() - 1 : width;
    // Resizes the underlying window and not the widget, because QWidget::resize() would hold the
    // size to the minimum and the narrow case would never arise.
    w.windowHandle()->resize(narrow, 400);
    // Below its minimum the window may take its minimum back as its row is laid out again.
    QTRY_VERIFY(w.width() == narrow || (narrow < w.minimumWidth() && w.width() == w.minimumWidth()));
    QApplication::processEvents();

    QList<QWidget*> row;
    for (QWidget* frame : {static_cast<QWidget*>(w.PVFrame), static_cast<QWidget*>(w.CBar->CBarUIBase)})
        for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            // The calibrated read-out has a line of its own below the row.
            if (child != w.AxesPos)
                row << child;
    // Guards the check below against an empty or incomplete list, with which it would pass without
    // having looked at the row. Adding a control to either frame means changing this number.
    QCOMPARE(row.size(), 17);
    const QString fault = rowFault(&w, row);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Where the window is as wide as its minimum, the row is whole inside it.
    if (w.width() >= w.minimumWidth())
        for (QWidget* part : row)
            QVERIFY2(w.rect().contains(QRect(part->mapTo(&w, QPoint()), part->size())), qPrintable(part->objectName()));
    // The picture and the bar stay inside the window.
    QVERIFY(w.rect().contains(QRect(w.CBar->mapTo(&w, QPoint()), w.CBar->size())));
    QVERIFY(w.rect().contains(QRect(areaOf(&w)->mapTo(&w, QPoint()), areaOf(&w)->size())));
}

void TestDisplay::keptProportions_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("default") << QSize();
    QTest::newRow("wide") << QSize(1100, 500);
    QTest::newRow("tall") << QSize(800, 1300);
    QTest::newRow("small") << QSize(820, 300);
}

void TestDisplay::keptProportions()
{
    QFETCH(QSize, size);
    ImgDispWPV w;
    QCOMPARE(w.KeepAspect->text(), QString("Square pixels"));
    QVERIFY(!w.KeepAspect->isChecked());
    // The default row carries an invalid size, which leaves the window as its constructor made it.
    if (size.isValid())
        w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.image = QImage(512, 384, QImage::Format_Grayscale8);
    w.newImage();
    DispA* a = areaOf(&w);
    // Unticked, the picture is stretched over the area.
    QCOMPARE(w.viewRect, QRectF(0, 0, 512, 384));

    QTest::mouseClick(w.KeepAspect, Qt::LeftButton);
    QVERIFY(w.KeepAspect->isChecked());
    auto checkShape = [&] {
        // Equal scales on both axes: square pixels.
        const double sx = a->width() / w.viewRect.width(), sy = a->height() / w.viewRect.height();
        // The tolerance is relative to the scale, since the two scales come from different
        // divisions and may differ in their last digits.
        QVERIFY2(std::abs(sx - sy) < 1e-9 * sx, qPrintable(QString("%1 %2").arg(sx).arg(sy)));
    };
    checkShape();
    // The whole picture, centred on the axis that grew.
    const QRectF v = w.viewRect;
    QVERIFY(v.contains(QRectF(0, 0, 512, 384)));
    // Only one axis grows, and the other still fits exactly. An area of 800 × 400, for instance,
    // is limited by its height: the scale is 400 / 384, so the view becomes 768 × 384 and starts
    // at x = -128, which keeps the centre at 256.
    QVERIFY(v.width() == 512 || v.height() == 384);
    QCOMPARE(v.center(), QPointF(256, 192));

    // Another size keeps the proportions; Scale Reset still shows the whole picture.
    w.resize(w.width() + 150, w.height() - 60);
    QTRY_VERIFY(a->width() > 0);
    QApplication::processEvents();
    checkShape();
    QTest::mouseClick(w.ResetScale, Qt::LeftButton);
    checkShape();
    QCOMPARE(w.viewRect.center(), QPointF(256, 192));
    QVERIFY(w.viewRect.width() == 512 || w.viewRect.height() == 384);

    // The read-out names the pixel the grown view draws under the cursor.
    const QRectF r = w.viewRect;
    for (const QPoint& px : {QPoint(300, 200), QPoint(0, 0), QPoint(511, 383)}) {
        // Goes from the centre of a picture pixel to a screen position, the reverse of the
        // read-out. Cutting to a whole screen pixel may land on a neighbour when the picture is
        // shown reduced, hence the tolerance of one pixel at the end of the loop.
        const QPoint at(int((px.x() + 0.5 - r.x()) * a->width() / r.width()),
                        int((px.y() + 0.5 - r.y()) * a->height() / r.height()));
        moveTo(a, at);
        // The pixel the drawing shows at that screen pixel (held against Qt's drawing in tst_view); nothing where
        // that lies beside the picture.
        QPoint drawn;
        const bool inside = pixelDrawnAt(a->size(), QSize(512, 384), r, at, &drawn);
        const int ix = drawn.x();
        const int iy = drawn.y();
        QCOMPARE(w.PosX->text(), inside ? QString::number(ix) : QString());
        QCOMPARE(w.PosY->text(), inside ? QString::number(iy) : QString());
        QVERIFY(std::abs(ix - px.x()) <= 1 && std::abs(iy - px.y()) <= 1);
    }

    // Unticking leaves the view; the next Scale Reset stretches again.
    QTest::mouseClick(w.KeepAspect, Qt::LeftButton);
    // Unticking alone does not change the view. The reset applies the current setting, which is
    // stretching again.
    QTest::mouseClick(w.ResetScale, Qt::LeftButton);
    QCOMPARE(w.viewRect, QRectF(0, 0, 512, 384));
}

void TestDisplay::keptProportionsFollowZoomAndPan()
{
    ImgDispWPV w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.image = QImage(512, 384, QImage::Format_Grayscale8);
    // The same kind of pattern as in the saving test, so that one sampled grey can show whether
    // the right part was written.
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 512; ++x)
            w.image.scanLine(y)[x] = uchar((x + 3 * y) % 251);
    w.newImage();
    w.setKeepAspect(true);
    DispA* a = areaOf(&w);
    auto sameScales = [&] {
        return std::abs(a->width() / w.viewRect.width() - a->height() / w.viewRect.height()) < 1e-9;
    };
    // Zooming multiplies both sides of the view by the same factor and panning moves it without
    // resizing, so neither may disturb the equal scales.
    wheelAt(a, QPointF(100, 80), 120);
    QVERIFY(sameScales());
    pressAt(a, QPointF(100, 80));
    moveTo(a, QPointF(140, 60), Qt::NoModifier, Qt::LeftButton);
    releaseAt(a, QPointF(140, 60));
    QVERIFY(sameScales());
    // A taller window after zoom and pan keeps the zoom: the view grows in height only.
    const double scale = a->width() / w.viewRect.width();
    const double left = w.viewRect.x();
    const QPointF centre = w.viewRect.center();
    // Only the height changes, so the horizontal scale and left edge must stay, and the added
    // height is shared equally above and below the centre.
    w.resize(w.width(), w.height() + 200);
    QTRY_VERIFY(sameScales());
    QVERIFY(std::abs(a->width() / w.viewRect.width() - scale) < 1e-9 * scale);
    QCOMPARE(w.viewRect.x(), left);
    QCOMPARE(w.viewRect.center(), centre);

    // Saving writes the part of the picture in view.
    QTemporaryDir tmp;
    const QString file = tmp.filePath("view.png");
    w.saveImage(file);
    const QImage saved(file);
    // Repeats the rule of saving: corner and size are cut to whole numbers, then limited to the
    // picture. The grown view may reach beyond the picture, and that part is not in the file.
    const QRect part = QRect(int(w.viewRect.x()), int(w.viewRect.y()), int(w.viewRect.width()),
                             int(w.viewRect.height())) & QRect(0, 0, 512, 384);
    QCOMPARE(saved.size(), part.size());
    const QPoint mid(int(w.viewRect.center().x()), int(w.viewRect.center().y()));
    QVERIFY(part.contains(mid));
    // The middle of the view is translated by the corner of the saved part, because the file's own
    // pixels count from 0.
    QCOMPARE(qGray(saved.pixel(mid - part.topLeft())), int(w.image.constScanLine(mid.y())[mid.x()]));

    // A view its owner sets is the one a new area size grows from.
    w.viewRect = QRectF(100, 50, 40, 40);
    w.resize(w.width(), w.height() - 300);
    QTRY_VERIFY(sameScales());
    QCOMPARE(w.viewRect.center(), QPointF(120, 70));
    // Which side keeps its 40 depends on the area's shape after the resize, so either is accepted
    // as long as the centre stays.
    QVERIFY(w.viewRect.width() == 40 || w.viewRect.height() == 40);
}

void TestDisplay::positionFormatting_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1234.5") << 1234.5 << "1234.5";
    QTest::newRow("micro") << 12.345678e-6 << "1.23457e-05";
    QTest::newRow("65535") << 65535.0 << "65535";
    QTest::newRow("zero") << 0.0 << "0";
}

void TestDisplay::positionFormatting()
{
    QFETCH(double, value);
    QFETCH(QString, shown);
    ImgDispWPV w;
    w.setVal(value);
    QCOMPARE(w.Val->text(), shown);
}

void TestDisplay::collectionSizeRules()
{
    ImgDatas c;
    const QString big = ItexFile::picture(64, 48).write(path("big.img"));
    const QString small = ItexFile::picture(32, 24).write(path("small.img"));
    // One row shorter than the first picture, so that comparing the widths alone would let it in.
    const QString other = ItexFile::picture(64, 47).write(path("other.img"));
    QVERIFY(c.addFile(big));
    QCOMPARE(c.width, 64);
    QCOMPARE(c.height, 48);
    MessageLog log;
    QVERIFY(!c.addFile(small));
    QVERIFY(!c.addFile(other));
    // Refusals are reported with both sizes, the collection's first, and a refused file changes
    // neither the list nor the size.
    QCOMPARE(log.lines, (QStringList{
                            "Mismatch image size \": (64, 48) != (32, 24) : \" \"" + small + "\"",
                            "Mismatch image size \": (64, 48) != (64, 47) : \" \"" + other + "\"",
                        }));
    QCOMPARE(c.images.size(), 1);

    log.lines.clear();
    const QString junk = ItexFile::writeBytes(path("junk.img"), "XYZ");
    QVERIFY(!c.addFile(junk));
    QCOMPARE(log.lines, QStringList{"Unknown file type :  \"" + junk + "\""});
    log.lines.clear();
    ItexFile cut = ItexFile::picture(64, 48);
    // The picture's 64 × 48 words take 6144 bytes, so a file cut at 500 has lost most of its
    // pixels. It is recognised by type but cannot be loaded, which is why its message differs from
    // that of the junk file.
    cut.truncateAt = 500;
    const QString broken = cut.write(path("broken.img"));
    QVERIFY(!c.addFile(broken));
    QCOMPARE(log.lines.last(), "File is not ready to access \"" + broken + "\"");
    QCOMPARE(c.images.size(), 1);
}

void TestDisplay::collectionTiffThenItex()
{
    ImgDatas c;
    QVERIFY(c.addFile(TiffFile::writeQt(path("a.tif"), TiffFile::grey(8, 4, 16, QVector<quint16>(32, 9)))));
    QCOMPARE(c.width, 8);
    // The two formats may be mixed in one collection; what has to agree is the picture size.
    QVERIFY(c.addFile(ItexFile::picture(8, 4).write(path("a.img"))));
    QCOMPARE(c.width, 8);
    QCOMPARE(c.images.size(), 2);
}

void TestDisplay::collectionClear()
{
    ImgDatas c;
    const QString a = ItexFile::picture(8, 4).write(path("a.img"));
    const QString b = ItexFile::picture(4, 8).write(path("b.img"));
    QVERIFY(c.addFile(a));
    // Removes the pictures but keeps the size, so the collection goes on refusing other sizes: the
    // 4 × 8 file is turned away and the 8 × 4 one accepted again.
    c.clearImgs();
    QVERIFY(c.images.isEmpty());
    QCOMPARE(c.width, 8);
    MessageLog log;
    QVERIFY(!c.addFile(b));
    QVERIFY(c.addFile(a));
    // This one forgets the size as well, so the next file of any size sets a new one.
    c.clear();
    QCOMPARE(c.width, 0);
    QVERIFY(c.addFile(b));
    QCOMPARE(c.height, 8);
}

void TestDisplay::collectionRender()
{
    ImgDatas c;
    ColorBar bar;
    QImage picture;
    QSignalSpy updated(&c, &ImgDatas::imageUpdated);
    // An index outside the list is answered with false and without a signal, on an empty
    // collection as well as just below and just above the valid indices.
    QVERIFY(!c.renderImageAt(0, &picture, &bar));
    QVERIFY(c.addFile(ItexFile::picture(3, 1, {0, 50, 100}).write(path("r.img"))));
    QVERIFY(!c.renderImageAt(-1, &picture, &bar));
    QVERIFY(!c.renderImageAt(1, &picture, &bar));
    QCOMPARE(updated.count(), 0);
    QVERIFY(c.renderImageAt(0, &picture, &bar));
    QCOMPARE(updated.count(), 1);
    // The picture's own range is 0 to 100, so the middle word 50 gives 0.5 × 256 = 128.
    QCOMPARE(int(picture.constScanLine(0)[1]), 128);
}

// Supplies main() with an application object, which widgets need before they can be created. The
// include after it brings in the meta-object code for the test class; since the class is defined
// in a source file and not in a header, it has to be included here.
QTEST_MAIN(TestDisplay)
#include "tst_display.moc"
