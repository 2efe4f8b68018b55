/*
 * Exercises the plotting helpers against worked numbers and against Qt itself: coordinate mapping
 * and ticks, the drawing area's paint layers and mouse record, fitted text, and colours in style
 * sheets. A slot whose name ends in _data fills the table for the test of the same name, which
 * then runs once per row. Mouse and wheel events go straight to a DispA through small send
 * helpers, and the tests read the result from its mouseC record. The text tests draw the same
 * content twice, through DrawText and with a plain QPainter, and compare the images pixel by
 * pixel. The test object has no fields, so the slots share no state and can be run singly or in
 * another order.
 */
#include "chcoord.h"
#include "dispa.h"
#include "dispawlayout.h"
#include "drawtext.h"
#include "events.h"
#include "stylesheetcolor.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <cmath>
#include <functional>

namespace {

// The fitted size measured with Qt directly: a default font at 10 points, measured
// below the box, scaled down by the larger of the two ratios.
double referenceFitSize(QPainter& p, const QRectF& box, const QString& text)
{
    // The painter keeps this default font after the call. Callers that need another font have to
    // set it again, and fitPointSize() makes use of the fact.
    QFont f;
    f.setPointSizeF(10);
    p.setFont(f);
    // The measuring box of 1000 × 1000 is far larger than the texts used here, so the result is
    // the text's own size and not one cut to the box.
    const QRectF b = p.boundingRect(QRectF(box.x(), box.y() + box.height(), 1000, 1000), 129, text);
    // The larger ratio belongs to the side that runs out first. A text of 60 × 16 in a box of 120
    // × 30 gives max(0.5, 0.533) = 0.533, so the height decides and the size is 10 / 0.533 = 18.75
    // points.
    const double m = std::max(b.width() / box.width(), b.height() / box.height());
    // An empty text measures 0 × 0, which makes m zero. The 10 points stand in for a division by
    // zero.
    return m == 0 ? 10 : 10 / m;
}

// QImage leaves its pixels uninitialised, so the fill is needed before two images can be compared.
// Both sides of a comparison must come from the same size and format, or QCOMPARE fails whatever
// was drawn.
QImage blank(int w = 300, int h = 200)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

// Opens the protected form members for the relay test.
class OpenDispAWLayout : public DispAWLayout
{
public:
    using DispAWLayout::dispA;
    using DispAWLayout::gridLayout;
};

// QtTest finds the private slots by name through the meta-object and runs them in the order
// declared. A test and its _data slot are tied by name alone: rename one without the other and the
// test runs without its rows, so that QFETCH fails.
class TestPlot : public QObject
{
    Q_OBJECT

private slots:
    void newMappingIsIdentity();
    void mappingExamples();
    void mappingIsExact();
    void clamped_data();
    void clamped();
    void margins_data();
    void margins();
    void edgeBands_data();
    void edgeBands();
    void tickRange_data();
    void tickRange();
    void tickStep_data();
    void tickStep();

    void paintSetsAreaAndEmitsInOrder();
    void paintWithoutReceiversIsWhite();
    void mouseRecording();
    void altMoveIsIgnored();
    void doubleClickSequence();
    void recordedBeforeAnnounced();
    void repaintOnlyAfterMove_data();
    void repaintOnlyAfterMove();
    void wheel_data();
    void wheel();
    void pressStat_data();
    void pressStat();
    void mstatIsRegistered();

    void layoutRelaysAndFills();

    void normalizeRect();
    void rotatedTextRestoresPainter();
    void rotatedTextMatchesReference_data();
    void rotatedTextMatchesReference();
    void fittedTextMatchesReference_data();
    void fittedTextMatchesReference();
    void unfittedGivesZeroRect();
    void fitPointSizeOfEmptyText();
    void fitPointSize_data();
    void fitPointSize();
    void textList_data();
    void textList();
    void labelValueRows();
    void boundingRectOfText_data();
    void boundingRectOfText();
    void checkBoxHits_data();
    void checkBoxHits();
    void checkItemColours();
    void checkItem_data();
    void checkItem();
    void occupiedRects();

    void styleSheetRecognised_data();
    void styleSheetRecognised();
    void styleSheetRead_data();
    void styleSheetRead();
    void styleSheetWritten_data();
    void styleSheetWritten();
    void styleSheetScaled_data();
    void styleSheetScaled();
};

// Nothing is set before the first conversion. The spans of a fresh object must therefore be
// non-zero already, or the quotient of the spans would not be finite.
void TestPlot::newMappingIsIdentity()
{
    ChCoord c;
    QCOMPARE(c.pixelToDataX(0.5), 0.5);
    QCOMPARE(c.pixelToDataY(0.5), 0.5);
    QCOMPARE(c.dataToPixelX(0.5), 0.5);
    QCOMPARE(c.dataToPixelY(0.5), 0.5);
}

// The arguments go x0, y0, x1, y1, and plot y runs from 300 at the bottom to 0 at the top. Pixel
// 100 in x gives 20 / 400 × 100 + 10 = 15. In y, data 50 sits at pixel 300 and data 20 at pixel 0,
// so the scale is -30 / -300 = 0.1 per pixel.
void TestPlot::mappingExamples()
{
    ChCoord c;
    c.setArea(0, 300, 400, 0);
    c.setDataRange(10, 50, 30, 20);
    QCOMPARE(c.pixelToDataX(100), 15.0);
    QCOMPARE(c.pixelToDataY(0), 20.0);
    QCOMPARE(c.pixelToDataY(300), 50.0);
    QCOMPARE(c.dataToPixelX(30), 400.0);
    // Lengths leave out the origin of the range: 5 units at 400 / 20 = 20 pixels per unit are 100
    // pixels, though the data range starts at 10.
    QCOMPARE(c.dataToPixelLengthX(5), 100.0);
    QCOMPARE(c.pixelToDataLengthY(30), 3.0);
    // An offset leaves out the origin too: the same 100 pixels that gave the position 15 above
    // give 5 here.
    QCOMPARE(c.pixelToDataOffsetX(100), 5.0);
}

// Every conversion to the last bit, on axes with ranges of their own: the quotient of the
// spans comes first, and on these cases the other grouping gives another double.
void TestPlot::mappingIsExact()
{
    ChCoord c;
    c.setArea(0, 0, 0.3, 0.7); // plot x 0..0.3, y 0..0.7
    c.setDataRange(0.2, 0.2, 1.1, 20); // data x 0.2..1.1, y 0.2..20
    // The expected values are built with the quotient computed first and kept in a double, which
    // is the grouping the class has to follow.
    const double toDataX = (1.1 - 0.2) / 0.3, toDataY = (20 - 0.2) / 0.7;
    const double toPixelX = 0.3 / (1.1 - 0.2), toPixelY = 0.7 / (20 - 0.2);
    // QCOMPARE on doubles accepts a small relative difference. QCOMPARE_EQ compares with ==, which
    // is what makes a change in the last bit visible.
    QCOMPARE_EQ(c.pixelToDataX(2.5), toDataX * 2.5 + 0.2);
    QCOMPARE_EQ(c.pixelToDataY(17), toDataY * 17 + 0.2);
    QCOMPARE_EQ(c.dataToPixelX(2.5), toPixelX * (2.5 - 0.2));
    QCOMPARE_EQ(c.dataToPixelY(17), toPixelY * (17 - 0.2));
    QCOMPARE_EQ(c.dataToPixelLengthX(2.5), toPixelX * 2.5);
    QCOMPARE_EQ(c.dataToPixelLengthY(17), toPixelY * 17);
    QCOMPARE_EQ(c.pixelToDataOffsetX(2.5), toDataX * 2.5);
    QCOMPARE_EQ(c.pixelToDataOffsetY(17), toDataY * 17);
    QCOMPARE_EQ(c.pixelToDataLengthX(2.5), toDataX * 2.5);
    QCOMPARE_EQ(c.pixelToDataLengthY(17), toDataY * 17);
    // The clamped conversions get positions inside the plot, 0.1 of 0..0.3 and 0.3 of 0..0.7.
    // Clamping then leaves the input alone and the arithmetic shows.
    QCOMPARE_EQ(c.pixelToDataClampedX(0.1), 0.1 * toDataX + 0.2);
    QCOMPARE_EQ(c.pixelToDataClampedY(0.3), 0.3 * toDataY + 0.2);
    // These lines guard the test data. If the ranges or inputs are changed so that both groupings
    // round to the same double, the comparisons above could no longer tell them apart, and one of
    // these fails.
    QVERIFY(c.pixelToDataX(2.5) != (1.1 - 0.2) * 2.5 / 0.3 + 0.2);
    QVERIFY(c.pixelToDataY(17) != (20 - 0.2) * 17 / 0.7 + 0.2);
    QVERIFY(c.dataToPixelX(2.5) != 0.3 * (2.5 - 0.2) / (1.1 - 0.2));
    QVERIFY(c.dataToPixelY(17) != 0.7 * (17 - 0.2) / (20 - 0.2));
    QVERIFY(c.pixelToDataClampedX(0.1) != 0.1 * (1.1 - 0.2) / 0.3 + 0.2);
    QVERIFY(c.pixelToDataClampedY(0.3) != 0.3 * (20 - 0.2) / 0.7 + 0.2);
}

void TestPlot::clamped_data()
{
    QTest::addColumn<double>("d0");
    QTest::addColumn<double>("d1");
    QTest::addColumn<double>("px");
    QTest::addColumn<double>("value");
    // A position outside the plot takes the value at the nearer end: -50 counts as pixel 0 and 900
    // as pixel 400. Inside, pixel 100 gives 20 / 400 × 100 + 10 = 15.
    QTest::newRow("left of plot") << 10.0 << 30.0 << -50.0 << 10.0;
    QTest::newRow("right of plot") << 10.0 << 30.0 << 900.0 << 30.0;
    QTest::newRow("inside") << 10.0 << 30.0 << 100.0 << 15.0;
    // The left side of the plot belongs to the first end of the data range, not to the smaller
    // value, so a reversed range gives 30 on the left.
    QTest::newRow("reversed, left") << 30.0 << 10.0 << -50.0 << 30.0;
    QTest::newRow("reversed, right") << 30.0 << 10.0 << 900.0 << 10.0;
}

void TestPlot::clamped()
{
    QFETCH(double, d0);
    QFETCH(double, d1);
    QFETCH(double, px);
    QFETCH(double, value);
    ChCoord c;
    c.setArea(0, 300, 400, 0);
    c.setDataRangeX(d0, d1);
    c.setDataRangeY(d0, d1);
    QCOMPARE(c.pixelToDataClampedX(px), value);
    const double y = c.pixelToDataClampedY(px);
    // The row's px is used as a y position here, where the plot runs from 300 to 0, so the value
    // column does not apply. Pixel 100 gives 23.33 for 10..30 and 16.67 for 30..10. The check is
    // that y stays within the range whichever way it runs.
    QVERIFY(y >= 10 && y <= 30);
}

void TestPlot::margins_data()
{
    QTest::addColumn<QRectF>("area"); // x0, y0, x1, y1 in the fields of a rect
    QTest::addColumn<QRectF>("plot");
    // The rows show a tenth of the extent taken off at the first end and a twentieth at the
    // second: 400 wide gives 40 and 400 - 20 = 380, 300 high gives 300 - 30 = 270 and 0 + 15.
    QTest::newRow("400 x 300") << QRectF(0, 300, 400, 0) << QRectF(40, 270, 380, 15);
    QTest::newRow("truncated") << QRectF(0, 300, 401, 0) << QRectF(40, 270, 381, 15);
    // A tenth of -19 is -1.9 and becomes -1, where rounding down would give -2. A twentieth is
    // -0.95 and becomes 0, so the second end does not move.
    QTest::newRow("negative extent truncates toward zero") << QRectF(0, 0, 19, -19) << QRectF(1, -1, 19, -19);
}

void TestPlot::margins()
{
    QFETCH(QRectF, area);
    QFETCH(QRectF, plot);
    ChCoord c;
    c.setArea(area.x(), area.y(), area.width(), area.height());
    c.applyMargins();
    QCOMPARE(c.plotX0, plot.x());
    QCOMPARE(c.plotY0, plot.y());
    QCOMPARE(c.plotX1, plot.width());
    QCOMPARE(c.plotY1, plot.height());
    // The margins move the plot and leave the drawing area as it was set.
    QCOMPARE(c.areaX1, area.width());
}

void TestPlot::edgeBands_data()
{
    // x: plot 0..100 with the band 0.1, drawing area -100..200 with the band 0.2;
    // y: the same bands on ranges twice as long and shifted by 1000, running downward.
    QTest::addColumn<double>("v");
    // The bands are shares of the span: 0.1 of 100 puts the plot's limits at 10 and 90, 0.2 of 300
    // puts the area's at -40 and 140. The limits themselves are not near, and a position outside
    // the plot is.
    QTest::addColumn<bool>("nearPlot");
    QTest::addColumn<bool>("nearArea");
    QTest::newRow("9.9") << 9.9 << true << false;
    QTest::newRow("10") << 10.0 << false << false;
    QTest::newRow("50") << 50.0 << false << false;
    QTest::newRow("90") << 90.0 << false << false;
    QTest::newRow("90.1") << 90.1 << true << false;
    QTest::newRow("-5") << -5.0 << true << false;
    QTest::newRow("120") << 120.0 << true << false;
    QTest::newRow("-40, the area band's edge") << -40.0 << true << false;
    QTest::newRow("-40.1") << -40.1 << true << true;
    QTest::newRow("140") << 140.0 << true << false;
    QTest::newRow("140.1") << 140.1 << true << true;
}

void TestPlot::edgeBands()
{
    QFETCH(double, v);
    QFETCH(bool, nearPlot);
    QFETCH(bool, nearArea);
    ChCoord c;
    c.setArea(-100, 1400, 200, 800);
    // This has to follow setArea(), which sets the plot to the whole area as well, as the tests
    // that call setArea() alone rely on.
    c.setPlotArea(0, 1200, 100, 1000);
    c.plotEdgeFraction = 0.1;
    c.areaEdgeFraction = 0.2;
    // Takes the row over to the y ranges: -40 becomes 920, which is the area's upper end 800 plus
    // 0.2 × 600. The y ranges are given with the larger end first, so the bands must hold for a
    // negative span too.
    const double vy = 2 * v + 1000;
    QCOMPARE(c.nearPlotEdgeX(v), nearPlot);
    QCOMPARE(c.nearPlotEdgeY(vy), nearPlot);
    QCOMPARE(c.nearAreaEdgeX(v), nearArea);
    QCOMPARE(c.nearAreaEdgeY(vy), nearArea);
}

void TestPlot::tickRange_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last");
    QTest::newRow("0..7") << 0.0 << 7.0 << 1.0 << 0.0 << 7.0;
    // The ticks are whole multiples of the step: 2.5 / 0.2 is 12.5, so the last is number 12. It
    // is written as 12 × 0.2 because summing 0.2 twelve times can end in another double.
    QTest::newRow("0..2.5") << 0.0 << 2.5 << 0.2 << 0.0 << 12 * 0.2;
    // The span of 48 is 4.8 units of 10. That lies between 3 and 5, so the step is half a unit, 5.
    // The first multiple of 5 from -3 upward is 0.
    QTest::newRow("-3..45") << -3.0 << 45.0 << 5.0 << 0.0 << 45.0;
    QTest::newRow("0..95") << 0.0 << 95.0 << 20.0 << 0.0 << 80.0;
    // At 100 the unit changes from 10 to 100. The span is then 1 unit and the step 0.2 × 100 = 20,
    // the same step as for 95, which is 9.5 units of 10 and takes 2 × 10.
    QTest::newRow("0..100") << 0.0 << 100.0 << 20.0 << 0.0 << 100.0;
    QTest::newRow("0..0.15") << 0.0 << 0.15 << 0.2 << 0.0 << 0.0;
    // The decimal logarithm of 0.5 is about -0.3. Cut toward zero it gives the unit 1 and the step
    // 0.2, where rounding down would give the unit 0.1 and a step of 0.1.
    QTest::newRow("0..0.5 unit rounds toward zero") << 0.0 << 0.5 << 0.2 << 0.0 << 0.4;
    // The table's boundaries: 3, 5 and 8 units start the next step, just below keeps the last.
    QTest::newRow("0..2.99") << 0.0 << 2.99 << 0.2 << 0.0 << 14 * 0.2;
    QTest::newRow("0..3") << 0.0 << 3.0 << 0.5 << 0.0 << 3.0;
    QTest::newRow("0..4.99") << 0.0 << 4.99 << 0.5 << 0.0 << 4.5;
    QTest::newRow("0..5") << 0.0 << 5.0 << 1.0 << 0.0 << 5.0;
    QTest::newRow("0..7.99") << 0.0 << 7.99 << 1.0 << 0.0 << 7.0;
    QTest::newRow("0..8") << 0.0 << 8.0 << 2.0 << 0.0 << 8.0;
    QTest::newRow("10..40") << 10.0 << 40.0 << 5.0 << 10.0 << 40.0;
    QTest::newRow("-1..0.5") << -1.0 << 0.5 << 0.2 << -5 * 0.2 << 2 * 0.2;
    // Both ends off the grid: 12 × 0.2 is 2.4000000000000004, not the 2.4 of 12 / 5.
    QTest::newRow("2.3..4.8") << 2.3 << 4.8 << 0.2 << 12 * 0.2 << 23 * 0.2;
}

void TestPlot::tickRange()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, step);
    QFETCH(double, first);
    QFETCH(double, last);
    ChCoord c;
    double s = 0, f = 0, l = 0;
    c.tickRange(a, b, &s, &f, &l);
    QCOMPARE_EQ(s, step);
    QCOMPARE_EQ(f, first);
    QCOMPARE_EQ(l, last);
    // With the ends swapped the span is negative and none of the three results is finite. Code
    // that walks from first to last has to order the ends or test the results beforehand.
    c.tickRange(b, a, &s, &f, &l);
    QVERIFY(!std::isfinite(s) && !std::isfinite(f) && !std::isfinite(l));
}

void TestPlot::tickStep_data()
{
    QTest::addColumn<double>("pixelsPerUnit");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("minPixels");
    QTest::addColumn<double>("result");
    // The step is multiplied by 1, 2, 5, 10, 20, 50 and so on until it covers more than minPixels.
    // At 3 pixels per unit, 5 gives 15 pixels, too few for 20, and 10 gives 30.
    QTest::newRow("3 px per unit") << 3.0 << 1.0 << 20 << 10.0;
    // Exactly 20 pixels do not pass a minimum of 20, so the next multiple, 2 with 40 pixels, is
    // taken.
    QTest::newRow("20 px per unit, strict") << 20.0 << 1.0 << 20 << 2.0;
    QTest::newRow("5 times") << 3.0 << 1.0 << 14 << 5.0;
    // The multiples apply to the given step and not to 1: 0.1 × 50 covers 15 pixels and 0.1 × 100
    // covers 30.
    QTest::newRow("fine step") << 3.0 << 0.1 << 20 << 0.1 * 100;
    // 1.1 × 50 is 55.000000000000007, while (1.1 × 5) × 10 is 55.
    QTest::newRow("50 times, to the last bit") << 1.0 << 1.1 << 50 << 1.1 * 50;
    // A negative scale gives negative pixel lengths, which never exceed the minimum. The search
    // then ends at its largest multiple, 1e8.
    QTest::newRow("negative scale") << -3.0 << 1.0 << 20 << 1e8;
    QTest::newRow("too small for all") << 1e-9 << 1.0 << 20 << 1e8;
}

void TestPlot::tickStep()
{
    QFETCH(double, pixelsPerUnit);
    QFETCH(double, step);
    QFETCH(int, minPixels);
    QFETCH(double, result);
    // One axis at the row's scale, the other running against its pixels, where no candidate passes.
    ChCoord c;
    c.setPlotArea(0, 0, 300, 300);
    // 300 pixels over 300 / pixelsPerUnit data units give the row's scale in x: for 3 the range is
    // 0..100. In y the data run from 0 to -1 while the pixels rise, which makes the scale -300.
    c.setDataRange(0, 0, 300 / pixelsPerUnit, -1);
    QCOMPARE_EQ(c.tickStepX(step, minPixels), result);
    QCOMPARE_EQ(c.tickStepY(step, minPixels), step * 1e8);
    // Now the axes change places, so a method that read the other axis's ranges would be caught in
    // one half or the other.
    c.setDataRange(0, 0, -1, 300 / pixelsPerUnit);
    QCOMPARE_EQ(c.tickStepY(step, minPixels), result);
    QCOMPARE_EQ(c.tickStepX(step, minPixels), step * 1e8);
}

void TestPlot::paintSetsAreaAndEmitsInOrder()
{
    DispA a;
    a.resize(400, 300);
    // The data range is set before painting to show that the paint event takes over the widget's
    // size and leaves the data side alone.
    a.chCoord.setDataRange(1, 2, 3, 4);
    QStringList order;
    QList<QPainter*> painters;
    // The red pen is set for the next layer to find. The layers share one painter and its state is
    // not reset between the signals, so a receiver inherits what the one before it left.
    connect(&a, &DispA::drawImage0, this, [&](QPainter* p) { order << "0"; painters << p; p->setPen(Qt::red); });
    connect(&a, &DispA::drawImage1, this, [&](QPainter* p) {
        order << "1";
        painters << p;
        QCOMPARE(p->pen().color(), QColor(Qt::red)); // state left by layer 0
        p->fillRect(10, 10, 5, 5, Qt::black);
    });
    connect(&a, &DispA::drawImage2, this, [&](QPainter* p) { order << "2"; painters << p; });
    QImage image(400, 300, QImage::Format_RGB32);
    // render() runs the paint event before it returns, into the image and without showing the
    // widget, so the lists are complete on the next line.
    a.render(&image);
    QCOMPARE(order, (QStringList{"0", "1", "2"}));
    QVERIFY(painters.at(0) && painters.at(0) == painters.at(1) && painters.at(1) == painters.at(2));
    // The plot becomes the full widget, 0..400 across and 300 down to 0, with y0 at the bottom.
    // Margins set earlier do not survive a repaint and belong in a receiver of the paint signals.
    QCOMPARE(a.chCoord.plotX0, 0.0);
    QCOMPARE(a.chCoord.plotX1, 400.0);
    QCOMPARE(a.chCoord.plotY0, 300.0);
    QCOMPARE(a.chCoord.plotY1, 0.0);
    QCOMPARE(a.chCoord.areaY0, 300.0);
    QCOMPARE(a.chCoord.dataX0, 1.0);
    QCOMPARE(a.chCoord.dataY1, 4.0);
    QCOMPARE(image.pixelColor(12, 12), QColor(Qt::black));
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
}

void TestPlot::paintWithoutReceiversIsWhite()
{
    DispA a;
    a.resize(50, 40);
    // The frame shape is a styled panel, yet the pixel check below includes the border: the
    // widget's own painting must leave no trace of a frame.
    QCOMPARE(a.frameShape(), QFrame::StyledPanel);
    // Without mouse tracking Qt sends a widget move events only while a button is held.
    QVERIFY(a.testAttribute(Qt::WA_MouseTracking));
    QImage image(50, 40, QImage::Format_RGB32);
    // Red makes a pixel that the paint event leaves out show up as a failure.
    image.fill(Qt::red);
    a.render(&image);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            QCOMPARE(image.pixel(x, y), qRgb(255, 255, 255));
}

void TestPlot::mouseRecording()
{
    DispA a;
    a.resize(100, 100);
    QSignalSpy moved(&a, &DispA::mouseMoved0);
    QSignalSpy pressed(&a, &DispA::mousePressed0);
    QSignalSpy released(&a, &DispA::mouseReleased0);
    pressAt(&a, QPointF(5, 6), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(pressed.count(), 1);
    QVERIFY(a.mouseC.pressed);
    moveTo(&a, QPointF(8, 9), Qt::ShiftModifier, Qt::LeftButton);
    QCOMPARE(moved.count(), 1);
    // The press had stored its own position as the current one, so the move after it finds (5, 6)
    // as the previous position. The press fields stay until the next press.
    QCOMPARE(QPoint(a.mouseC.prevX, a.mouseC.prevY), QPoint(5, 6));
    QCOMPARE(QPoint(a.mouseC.x, a.mouseC.y), QPoint(8, 9));
    QCOMPARE(QPoint(a.mouseC.pressX, a.mouseC.pressY), QPoint(5, 6));
    QCOMPARE(a.mouseC.moveModifiers, Qt::KeyboardModifiers(Qt::ShiftModifier));
    QCOMPARE(a.mouseC.pressButton, Qt::LeftButton);
    // Qt reports no button for a move event, even with one held down. The pressed flag is what
    // tells a drag from a plain move.
    QCOMPARE(a.mouseC.moveButton, Qt::NoButton);
    moveTo(&a, QPointF(10.5, -2.5));
    // Halves are rounded away from zero: 10.5 becomes 11 and -2.5 becomes -3. Below, -0.5 becomes
    // -1 while 2.49 goes down to 2.
    QCOMPARE(QPoint(a.mouseC.x, a.mouseC.y), QPoint(11, -3));
    moveTo(&a, QPointF(-0.5, 2.49));
    QCOMPARE(QPoint(a.mouseC.x, a.mouseC.y), QPoint(-1, 2));
    // The left button was pressed and the right one is released. The flag is cleared all the same,
    // since it does not follow single buttons.
    releaseAt(&a, QPointF(20.4, 30.6), Qt::RightButton, Qt::ControlModifier);
    QCOMPARE(released.count(), 1);
    QVERIFY(!a.mouseC.pressed);
    QCOMPARE(QPoint(a.mouseC.releaseX, a.mouseC.releaseY), QPoint(20, 31));
    // A release moves the position on as a move does, so the last move's (-1, 2) is now the
    // previous one.
    QCOMPARE(QPoint(a.mouseC.prevX, a.mouseC.prevY), QPoint(-1, 2));
    QCOMPARE(a.mouseC.releaseButton, Qt::RightButton);
    QCOMPARE(a.mouseC.releaseModifiers, Qt::KeyboardModifiers(Qt::ControlModifier));
    // Positions far off the screen are kept at the ends of the int range.
    moveTo(&a, QPointF(1e12, -1e12));
    QCOMPARE(QPoint(a.mouseC.x, a.mouseC.y), QPoint(INT_MAX, INT_MIN));
    releaseAt(&a, QPointF(-3e9, 3e9));
    QCOMPARE(QPoint(a.mouseC.releaseX, a.mouseC.releaseY), QPoint(INT_MIN, INT_MAX));
}

void TestPlot::altMoveIsIgnored()
{
    DispA a;
    a.resize(100, 100);
    // A plain move first, so that the record holds a known position which an ignored move would
    // overwrite.
    moveTo(&a, QPointF(3, 4));
    QSignalSpy moved(&a, &DispA::mouseMoved0);
    moveTo(&a, QPointF(50, 60), Qt::AltModifier);
    // Alt counts also together with other modifiers. Neither the position nor the modifiers of
    // such a move are kept.
    moveTo(&a, QPointF(50, 60), Qt::AltModifier | Qt::ShiftModifier);
    QCOMPARE(moved.count(), 0);
    QCOMPARE(QPoint(a.mouseC.x, a.mouseC.y), QPoint(3, 4));
    QCOMPARE(a.mouseC.moveModifiers, Qt::KeyboardModifiers());
}

// A double click as Qt delivers it: press, release, double click, release.
void TestPlot::doubleClickSequence()
{
    DispA a;
    a.resize(100, 100);
    moveTo(&a, QPointF(3, 4));
    QSignalSpy pressed(&a, &DispA::mousePressed0);
    QSignalSpy released(&a, &DispA::mouseReleased0);
    QSignalSpy dbl(&a, &DispA::mouseDoubleClicked0);
    pressAt(&a, QPointF(5, 6), Qt::LeftButton, Qt::ShiftModifier);
    releaseAt(&a, QPointF(5, 6), Qt::LeftButton, Qt::ShiftModifier);
    sendMouse(&a, QEvent::MouseButtonDblClick, QPointF(30.5, 40), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(dbl.count(), 1);
    // QWidget's own double-click handler calls the press handler, which would make this count 2.
    // The widget must keep the two apart.
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(QPoint(a.mouseC.dblClickX, a.mouseC.dblClickY), QPoint(31, 40));
    QCOMPARE(a.mouseC.dblClickButton, Qt::LeftButton);
    QCOMPARE(a.mouseC.dblClickModifiers, Qt::KeyboardModifiers(Qt::ControlModifier));
    // The double click is no press: position, press fields and the held state stay.
    QCOMPARE(QPoint(a.mouseC.x, a.mouseC.y), QPoint(5, 6));
    QCOMPARE(QPoint(a.mouseC.prevX, a.mouseC.prevY), QPoint(5, 6));
    QCOMPARE(QPoint(a.mouseC.pressX, a.mouseC.pressY), QPoint(5, 6));
    QCOMPARE(a.mouseC.pressModifiers, Qt::KeyboardModifiers(Qt::ShiftModifier));
    QVERIFY(!a.mouseC.pressed);
    releaseAt(&a, QPointF(30.5, 40), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(released.count(), 2);
    // The double click stored no position, so the release still finds (5, 6) behind it, though the
    // click itself was at (31, 40).
    QCOMPARE(QPoint(a.mouseC.prevX, a.mouseC.prevY), QPoint(5, 6));
    QCOMPARE(QPoint(a.mouseC.releaseX, a.mouseC.releaseY), QPoint(31, 40));
    QVERIFY(!a.mouseC.pressed);
}

// Receivers read the record, so it is written before each signal.
void TestPlot::recordedBeforeAnnounced()
{
    DispA a;
    a.resize(100, 100);
    QStringList seen;
    // A reference, so that the receivers read the record as it is while the signal runs. A copy
    // would show the state before the first event.
    const MouseC& m = a.mouseC;
    connect(&a, &DispA::mouseMoved0, this, [&] { seen << QString("move %1 %2").arg(m.x).arg(m.y); });
    connect(&a, &DispA::mousePressed0, this,
            [&] { seen << QString("press %1 %2 %3").arg(m.pressX).arg(m.pressY).arg(m.pressed); });
    connect(&a, &DispA::mouseReleased0, this,
            [&] { seen << QString("release %1 %2 %3").arg(m.releaseX).arg(m.releaseY).arg(m.pressed); });
    connect(&a, &DispA::mouseDoubleClicked0, this,
            [&] { seen << QString("double %1 %2").arg(m.dblClickX).arg(m.dblClickY); });
    connect(&a, &DispA::wheelMoved0, this, [&] { seen << QString("wheel %1 %2").arg(m.wheelSteps).arg(m.wheelFactor); });
    moveTo(&a, QPointF(1, 2));
    pressAt(&a, QPointF(3, 4));
    releaseAt(&a, QPointF(5, 6));
    sendMouse(&a, QEvent::MouseButtonDblClick, QPointF(7, 8), Qt::LeftButton);
    wheelAt(&a, QPointF(9, 9), -240);
    // The flag is already 1 when the press is announced and already 0 at the release. Two steps
    // toward the user give the factor 1.1, not its square.
    QCOMPARE(seen, (QStringList{"move 1 2", "press 3 4 1", "release 5 6 0", "double 7 8", "wheel -2 1.1"}));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    // The counter is declared after the widget in the test and so is destroyed first, and Qt takes
    // a destroyed filter off the widget.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on. Returning true would swallow it and the widget
        // would not be painted.
        return false;
    }
    int paints = 0;
};

void TestPlot::repaintOnlyAfterMove_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("repaint");
    QTest::newRow("move") << int(QEvent::MouseMove) << true;
    QTest::newRow("press") << int(QEvent::MouseButtonPress) << false;
    QTest::newRow("release") << int(QEvent::MouseButtonRelease) << false;
    QTest::newRow("double click") << int(QEvent::MouseButtonDblClick) << false;
    QTest::newRow("wheel") << int(QEvent::Wheel) << false;
}

void TestPlot::repaintOnlyAfterMove()
{
    QFETCH(int, kind);
    QFETCH(bool, repaint);
    DispA a;
    a.resize(100, 100);
    // A hidden widget gets no paint events, so it has to be on screen before anything is counted.
    a.show();
    QVERIFY(QTest::qWaitForWindowExposed(&a));
    PaintCounter counter(&a);
    // Paint events left over from showing the window are worked off first and then dropped from
    // the count.
    QCoreApplication::processEvents();
    counter.paints = 0;
    if (kind == QEvent::Wheel)
        wheelAt(&a, QPointF(10, 10), 120);
    else
        sendMouse(&a, QEvent::Type(kind), QPointF(10, 10), kind == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton);
    // A repaint that was asked for with update() waits in the event queue, so the queue must run
    // before the count is read.
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints > 0, repaint);
    // The move with Alt is checked here as well: it is not recorded and must cost no repaint
    // either.
    if (kind == QEvent::MouseMove) {
        counter.paints = 0;
        moveTo(&a, QPointF(20, 20), Qt::AltModifier);
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 0);
    }
}

void TestPlot::wheel_data()
{
    QTest::addColumn<int>("deltaY");
    QTest::addColumn<double>("steps");
    QTest::addColumn<double>("factor");
    // Qt gives wheel turns in eighths of a degree, and one step is 15 degrees: 120 × 0.125 / 15 =
    // 1. The factor depends on the sign alone, so -240 with its two steps gives the same 1.1 as
    // one step would.
    QTest::newRow("120") << 120 << 1.0 << 1 / 1.1;
    QTest::newRow("-240") << -240 << -2.0 << 1.1;
    QTest::newRow("8") << 8 << 8 * 0.125 / 15 << 1 / 1.1;
    // 23 × 0.125 / 15 is 0.19166666666666668; 23 × (0.125 / 15) would be 0.19166666666666665.
    QTest::newRow("23") << 23 << 23 * 0.125 / 15 << 1 / 1.1;
    // Zero falls on the side of the positive turns. The step count is what tells that nothing was
    // turned vertically.
    QTest::newRow("0") << 0 << 0.0 << 1 / 1.1;
}

void TestPlot::wheel()
{
    QFETCH(int, deltaY);
    QFETCH(double, steps);
    QFETCH(double, factor);
    DispA a;
    a.resize(100, 100);
    QSignalSpy wheeled(&a, &DispA::wheelMoved0);
    wheelAt(&a, QPointF(10, 10), deltaY, Qt::NoModifier, deltaY == 0 ? 120 : 0);
    QCOMPARE(wheeled.count(), 1);
    QCOMPARE_EQ(a.mouseC.wheelSteps, steps);
    QCOMPARE_EQ(a.mouseC.wheelFactor, factor);
    QCOMPARE(QPoint(a.mouseC.x, a.mouseC.y), QPoint(0, 0)); // a wheel turn records no position
}

void TestPlot::pressStat_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("stat");
    const int S = Qt::ShiftModifier, C = Qt::ControlModifier, A = Qt::AltModifier;
    const int L = Qt::LeftButton, R = Qt::RightButton;
    // Some rows name the enumerators and others give the numbers, so reordering the enumeration
    // fails the test even if pressStat() still agrees with itself.
    QTest::newRow("left") << L << 0 << int(MouseC::Left);
    QTest::newRow("shift left") << L << S << int(MouseC::ShiftLeft);
    QTest::newRow("ctrl left") << L << C << int(MouseC::CtrlLeft);
    QTest::newRow("alt left") << L << A << int(MouseC::AltLeft);
    // The codes are no bit mask: Shift with Ctrl is 4, Shift with Alt 5, Ctrl with Alt 6 and all
    // three 7. The right button adds 8, so Ctrl with Alt and the right button is 6 + 8 = 14.
    QTest::newRow("shift ctrl left") << L << (S | C) << 4;
    QTest::newRow("shift alt left") << L << (S | A) << 5;
    QTest::newRow("ctrl alt left") << L << (C | A) << 6;
    QTest::newRow("all left") << L << (S | C | A) << 7;
    // Meta and the keypad flag are masked out before the code is chosen, so they neither change it
    // nor keep Shift from counting.
    QTest::newRow("meta left") << L << int(Qt::MetaModifier) << 0;
    QTest::newRow("keypad left") << L << int(Qt::KeypadModifier | Qt::ShiftModifier) << 1;
    QTest::newRow("right") << R << 0 << 8;
    QTest::newRow("shift right") << R << S << 9;
    QTest::newRow("ctrl alt right") << R << (C | A) << 14;
    QTest::newRow("all right") << R << (S | C | A) << int(MouseC::ShiftCtrlAltRight);
    // For a button other than left and right the modifiers make no difference: both rows of this
    // kind end at 16.
    QTest::newRow("middle shift") << int(Qt::MiddleButton) << S << int(MouseC::OtherButton);
    QTest::newRow("back") << int(Qt::BackButton) << 0 << 16;
}

void TestPlot::pressStat()
{
    QFETCH(int, button);
    QFETCH(int, modifiers);
    QFETCH(int, stat);
    DispA a;
    pressAt(&a, QPointF(1, 1), Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(int(a.mouseC.pressStat()), stat);
}

void TestPlot::mstatIsRegistered()
{
    // fromName() finds a type only once it has been registered under that name, so an object is
    // constructed before the lookup.
    MouseC m;
    const QMetaType type = QMetaType::fromName("MouseC::MStat");
    QVERIFY(type.isValid());
    QCOMPARE(type, QMetaType::fromType<MouseC::MStat>());
}

void TestPlot::layoutRelaysAndFills()
{
    OpenDispAWLayout f;
    QCOMPARE(f.objectName(), QString("DispAWLayout"));
    QCOMPARE(f.windowTitle(), QString("Frame"));
    QCOMPARE(f.size(), QSize(491, 468));
    QCOMPARE(f.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    // The area has a styled panel by default. The form takes it off and sets no margins, so that
    // the area covers the whole form, as checked once it is shown.
    QCOMPARE(f.dispA->frameShape(), QFrame::NoFrame);
    QCOMPARE(f.gridLayout->contentsMargins(), QMargins(0, 0, 0, 0));

    // The order of the spies must match the order of the sources below, because the loop pairs
    // them by index.
    QList<QSignalSpy*> spies{
        new QSignalSpy(&f, &DispAWLayout::drawImage0),     new QSignalSpy(&f, &DispAWLayout::drawImage1),
        new QSignalSpy(&f, &DispAWLayout::drawImage2),     new QSignalSpy(&f, &DispAWLayout::mouseMoved0),
        new QSignalSpy(&f, &DispAWLayout::mousePressed0),  new QSignalSpy(&f, &DispAWLayout::mouseReleased0),
        new QSignalSpy(&f, &DispAWLayout::mouseDoubleClicked0), new QSignalSpy(&f, &DispAWLayout::wheelMoved0),
    };
    // Each signal of the area, in the same order, reaches its namesake once and nothing else.
    QImage canvas(10, 10, QImage::Format_RGB32);
    QPainter painter(&canvas);
    const QList<std::function<void()>> sources{
        [&] { emit f.dispA->drawImage0(&painter); },  [&] { emit f.dispA->drawImage1(&painter); },
        [&] { emit f.dispA->drawImage2(&painter); },  [&] { emit f.dispA->mouseMoved0(); },
        [&] { emit f.dispA->mousePressed0(); },       [&] { emit f.dispA->mouseReleased0(); },
        [&] { emit f.dispA->mouseDoubleClicked0(); }, [&] { emit f.dispA->wheelMoved0(); },
    };
    // The signals add up: after source i the spies 0 to i hold one call each and the rest none. A
    // relay wired to the wrong signal, or wired twice, fails at the step where it happens.
    for (int i = 0; i < sources.size(); ++i) {
        sources[i]();
        for (int k = 0; k < spies.size(); ++k)
            QVERIFY2(spies[k]->count() == (k <= i ? 1 : 0), spies[k]->signal().constData());
    }
    // The painter is passed on as the same pointer, so what a receiver draws lands in the area's
    // own paint event.
    QCOMPARE(spies[0]->at(0).at(0).value<QPainter*>(), &painter);
    painter.end();
    // The spies have no parent and belong to the test. They go before the form is shown, or they
    // would go on recording painters of paint events that are over.
    qDeleteAll(spies);

    double stepsSeen = 0;
    connect(&f, &DispAWLayout::wheelMoved0, this, [&] { stepsSeen = f.dispA->mouseC.wheelSteps; });
    QPoint origin;
    connect(&f, &DispAWLayout::drawImage1, this, [&](QPainter* p) {
        // The origin is taken in device coordinates, which include any shift of the child within
        // the window. Pixel (0, 0) for a receiver must be the corner of the form.
        origin = p->deviceTransform().map(QPoint(0, 0));
        QCOMPARE(p->device(), static_cast<QPaintDevice*>(f.dispA));
    });
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.dispA->geometry(), f.rect());
    wheelAt(f.dispA, QPointF(5, 5), -120);
    // repaint() paints at once, unlike update(), so the receiver has run before the comparison.
    f.dispA->repaint();
    QCOMPARE(stepsSeen, -1.0);
    QCOMPARE(origin, QPoint(0, 0));
}

void TestPlot::normalizeRect()
{
    DrawText t;
    QRectF r(10, 20, -4, -6);
    // The rect is changed in place: the corner moves by the negative sizes to (10 - 4, 20 - 6) and
    // the sizes turn positive. A rect with positive sizes stays as it is.
    t.normalizeRect(r);
    QCOMPARE(r, QRectF(6, 14, 4, 6));
    QRectF s(1, 2, 3, 4);
    t.normalizeRect(s);
    QCOMPARE(s, QRectF(1, 2, 3, 4));
}

void TestPlot::rotatedTextRestoresPainter()
{
    DrawText t;
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font("DejaVu Sans", 7);
    p.setFont(font);
    // A shift that is not zero tells a restored transform from one that was merely reset.
    p.translate(3, 4);
    const QTransform before = p.transform();
    QRectF box(100, 100, -80, -20);
    t.drawRotatedText(&p, 90, box, font, 129, 1, "label", 10.0, true, Qt::black);
    // The caller's rect comes back normalised. Its x and y are then taken as the centre of the
    // turned box, not as a corner.
    QCOMPARE(box, QRectF(20, 80, 80, 20));
    // The fuzzy comparison is relative and of no use near zero, so m12, which turning by 90
    // degrees and back may leave at a tiny value, gets an absolute bound.
    QVERIFY(qFuzzyCompare(p.transform().m11(), before.m11()) && qAbs(p.transform().m12()) < 1e-9);
    QCOMPARE(p.transform().dx(), before.dx());
    QCOMPARE(p.font(), font);
    p.end();
    // Angle 90 with the box centred on (20, 80): the filled 80 × 20 box stands upright
    // (20 wide, 80 tall) around that point, shifted by the translation.
    QCOMPARE(image.pixelColor(23 - 5, 84 - 30), QColor(Qt::black));
    QCOMPARE(image.pixelColor(23 + 5, 84 + 30), QColor(Qt::black));
    // The box covers 10 pixels to either side of (23, 84) and 40 up and down. This point, 15 to
    // the right, would be black if the box had not been turned, and the next one lies just past
    // its lower end.
    QCOMPARE(image.pixelColor(23 + 15, 84), QColor(Qt::white));
    QCOMPARE(image.pixelColor(23, 84 + 45), QColor(Qt::white));
}

void TestPlot::rotatedTextMatchesReference_data()
{
    QTest::addColumn<double>("largest");
    QTest::addColumn<int>("flags");
    QTest::newRow("capped at 10") << 10.0 << 129;
    // A largest size of 0 means no cap, so the text may grow past 10 points to fill its box.
    QTest::newRow("no cap") << 0.0 << 129;
    QTest::newRow("capped, right-aligned") << 10.0 << 130;
}

void TestPlot::rotatedTextMatchesReference()
{
    QFETCH(double, largest);
    QFETCH(int, flags);
    const QString text("label");
    const QFont font("DejaVu Sans", 9);
    DrawText t;
    QImage drawn = blank(200, 200);
    QPainter p(&drawn);
    QRectF box(100, 100, 95, 30);
    t.drawRotatedText(&p, 90, box, font, flags, 1, text, largest, false, Qt::white);
    p.end();

    // Turned about the centre (100, 100): 95 along the text, which runs downward, 30 across.
    QImage expected = blank(200, 200);
    QPainter q(&expected);
    QFont ten(font);
    ten.setPointSizeF(10);
    q.setFont(ten);
    const QRectF m = q.boundingRect(QRectF(0, 0, 5000, 5000), flags, text);
    double size = 10 * std::min(95 / m.width(), 30 / m.height());
    if (largest > 0)
        size = std::min(size, largest);
    QFont sized(font);
    sized.setPointSizeF(size);
    q.setFont(sized);
    // Translation comes first. The other way round the shift itself would be turned and the text
    // would land elsewhere.
    q.translate(100, 100);
    q.rotate(90);
    // Centred on the origin, so the rotation turns it about its middle: half of 95 to either side,
    // half of 30 above and below.
    q.drawText(QRectF(-47.5, -15, 95, 30), flags, text);
    q.end();
    QCOMPARE(drawn, expected);
}

void TestPlot::fittedTextMatchesReference_data()
{
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<double>("largest");
    QTest::newRow("capped at 10") << QRectF(10, 10, 180, 40) << 10.0;
    QTest::newRow("no cap") << QRectF(10, 10, 180, 40) << 0.0;
    // A negative cap works like 0: the size is limited only when the cap is above zero.
    QTest::newRow("negative cap") << QRectF(10, 10, 180, 40) << -1.0;
    QTest::newRow("small box") << QRectF(10, 10, 30, 8) << 10.0;
}

void TestPlot::fittedTextMatchesReference()
{
    QFETCH(QRectF, box);
    QFETCH(double, largest);
    const QString text("Fit 123");
    const QFont font("DejaVu Sans", 9);
    DrawText t;
    QImage drawn(200, 60, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    QPainter p(&drawn);
    p.setFont(font);
    QRectF r(box);
    const QRectF measured = t.drawTextInRect(&p, r, font, 129, 1, text, largest);
    QCOMPARE(p.font(), font);
    p.end();

    // The same text at the size the fitting rule gives, drawn directly.
    QImage expected(200, 60, QImage::Format_RGB32);
    expected.fill(Qt::white);
    QPainter q(&expected);
    QFont ten(font);
    ten.setPointSizeF(10);
    q.setFont(ten);
    const QRectF m10 = q.boundingRect(QRectF(0, 0, 5000, 5000), 129, text);
    // The returned rect is the text at 10 points, before scaling. It is not the extent of what was
    // drawn.
    QCOMPARE(measured, m10);
    double size = 10 * std::min(box.width() / m10.width(), box.height() / m10.height());
    if (largest > 0)
        size = std::min(size, largest);
    QFont sized(font);
    sized.setPointSizeF(size);
    q.setFont(sized);
    q.drawText(box, 129, text);
    q.end();
    QCOMPARE(drawn, expected);
}

void TestPlot::unfittedGivesZeroRect()
{
    DrawText t;
    QImage image(100, 100, QImage::Format_RGB32);
    QPainter p(&image);
    QRectF r(0, 0, 50, 20);
    // Only the fitting mode 1 measures. The modes 0 and 2 return an empty rect, which callers must
    // not take for the text's size.
    QCOMPARE(t.drawTextInRect(&p, r, QFont(), 129, 0, "x", 10), QRectF(0, 0, 0, 0));
    QCOMPARE(t.drawRotatedText(&p, 30, r, QFont(), 129, 2, "x", 10, false, Qt::white), QRectF(0, 0, 0, 0));
}

void TestPlot::fitPointSizeOfEmptyText()
{
    DrawText t;
    QImage image(100, 100, QImage::Format_RGB32);
    QPainter p(&image);
    QRectF r(0, 0, 50, 20);
    QCOMPARE(t.fitPointSize(&p, r, QFont(), 129, ""), 10.0);
    QRectF zero(5, 5, 0, 0);
    // The plain rule would divide by a width of 0 and arrive at a size of 0, which QFont rejects.
    // All that is asked for here is a positive size, not a certain one.
    QVERIFY(t.fitPointSize(&p, zero, QFont(), 129, "abc") > 0);
}

void TestPlot::fitPointSize_data()
{
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<QString>("text");
    QTest::newRow("wide text, flat box") << QRectF(0, 0, 120, 30) << "a much longer line";
    QTest::newRow("short text, narrow box") << QRectF(10, 20, 30, 40) << "short";
    // Normalised this is a box of 120 × 30, as in the first row, so the size must come out the
    // same.
    QTest::newRow("reversed box") << QRectF(130, 50, -120, -30) << "a much longer line";
}

void TestPlot::fitPointSize()
{
    QFETCH(QRectF, box);
    QFETCH(QString, text);
    QImage image = blank();
    QPainter p(&image);
    const QFont given("DejaVu Serif", 20, QFont::Bold); // not what is measured
    const double expected = referenceFitSize(p, box.normalized(), text);
    DrawText t;
    QRectF r(box);
    QCOMPARE(t.fitPointSize(&p, r, given, 129, text), expected);
    QCOMPARE(r, box.normalized());
    // The reference measurement left a default font on the painter. Finding the given font here
    // shows that fitPointSize() put it there.
    QCOMPARE(p.font(), given);
}

void TestPlot::textList_data()
{
    QTest::addColumn<int>("fit");
    QTest::newRow("one common size") << 0;
    QTest::newRow("font unchanged") << 2;
}

void TestPlot::textList()
{
    QFETCH(int, fit);
    const QStringList texts{"short", "a much longer line", "mid"};
    const QRectF box(5, 5, 120, 30);
    DrawText t;
    QImage drawn = blank();
    QPainter p(&drawn);
    QFont font("DejaVu Sans", 9);
    QRectF rect(box);
    t.drawTextList(&p, rect, 5, 40, font, 130, fit, texts, 10);
    p.end();
    // The caller's rect moves on by one step per text, 3 × 5 and 3 × 40, and ends on the row after
    // the last, where a further list can go on.
    QCOMPARE(rect, box.translated(15, 120));

    QImage expected = blank();
    QPainter q(&expected);
    QFont sized("DejaVu Sans", 9);
    if (fit == 0) {
        double m = 100000;
        for (const QString& s : texts)
            m = std::min(m, referenceFitSize(q, box, s));
        // The smallest fitting size serves all texts, less a tenth, and is cut to whole points:
        // 11.7 gives 10.53 and so 10.
        sized.setPointSize(int(0.9 * m));
    }
    // The chosen size is written back into the caller's font. In mode 2 the font must come back
    // unchanged.
    QCOMPARE(font, sized);
    q.setFont(sized);
    for (int i = 0; i < texts.size(); ++i)
        q.drawText(box.translated(5 * i, 40 * i), 130, texts[i]);
    q.end();
    QCOMPARE(drawn, expected);

    QFont empty;
    QRectF r2(box);
    QPainter e(&drawn);
    t.drawTextList(&e, r2, 5, 40, empty, 129, 0, QStringList(), 10);
    // Without texts the starting value of 100000 is never lowered, and nine tenths of it end up in
    // the caller's font. The rect stays where it was.
    QCOMPARE(empty.pointSize(), 90000);
    QCOMPARE(r2, box);
}

void TestPlot::labelValueRows()
{
    const QStringList labels{"X", "Value", "Y"};
    const QStringList values{"12", "65535", "-3"};
    const QRectF box(10, 10, 60, 40); // narrow: the widest row sets the size
    DrawText t;
    QImage drawn = blank();
    QPainter p(&drawn);
    QFont font("DejaVu Sans", 9);
    QRectF rect(box);
    t.drawLabelValueList(&p, rect, 2, 35, font, labels, values, 10);
    p.end();
    QCOMPARE(rect, box.translated(6, 105));

    // One size for all rows, fitted to the longest label with its value; label left, value right.
    QImage expected = blank();
    QPainter q(&expected);
    double m = 100000;
    // Label and value are measured as one string because they share a row. Here "Value65535" is
    // the longest and sets the size, which keeps the two from running into each other.
    for (int i = 0; i < labels.size(); ++i)
        m = std::min(m, referenceFitSize(q, box, labels[i] + values[i]));
    QFont sized("DejaVu Sans", 9);
    sized.setPointSize(int(0.9 * m));
    QCOMPARE(font, sized);
    q.setFont(sized);
    for (int i = 0; i < labels.size(); ++i) {
        q.drawText(box.translated(2 * i, 35 * i), 129, labels[i]);
        q.drawText(box.translated(2 * i, 35 * i), 130, values[i]);
    }
    q.end();
    QCOMPARE(drawn, expected);
}

void TestPlot::boundingRectOfText_data()
{
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<int>("fit");
    QTest::newRow("fitted into a small box") << QRectF(10, 10, 40, 12) << 1;
    QTest::newRow("fitted into a large box") << QRectF(10, 10, 200, 60) << 1;
    QTest::newRow("not fitted") << QRectF(10, 10, 40, 12) << 0;
    QTest::newRow("reversed box") << QRectF(50, 22, -40, -12) << 1;
}

void TestPlot::boundingRectOfText()
{
    QFETCH(QRectF, box);
    QFETCH(int, fit);
    const QString text("Bounds 42");
    QImage image = blank();
    QPainter p(&image);
    const QFont given("DejaVu Sans", 14);

    const QRectF n = box.normalized();
    p.setFont(given);
    const QRectF b = p.boundingRect(QRectF(n.x(), n.y() + n.height(), 1000, 1000), 130, text);
    QFont sized(given);
    // The text is measured at the font's own 14 points, and the size is cut to whole points. It
    // can also grow: in the large box the ratio is below 1.
    if (fit == 1)
        sized.setPointSize(int(14 / std::max(b.width() / n.width(), b.height() / n.height())));
    p.setFont(sized);
    const QRectF expected = p.boundingRect(n, 130, text);

    // The reference left its own font on the painter, so the given one is set again before the
    // call under test.
    p.setFont(given);
    DrawText t;
    QFont font(given);
    QRectF r(box);
    QCOMPARE(t.textBoundingRect(&p, r, font, 130, fit, text), expected);
    // The fitted size is used for measuring alone. Neither the caller's font nor the painter's
    // keeps it.
    QCOMPARE(font.pointSizeF(), 14.0);
    QCOMPARE(p.font(), given);
}

void TestPlot::checkItem_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestPlot::checkItem()
{
    QFETCH(bool, on);
    DrawText t;
    QImage drawn = blank(120, 60);
    QPainter p(&drawn);
    // drawRect() also fills with the current brush, which would cover the colour of the box.
    p.setBrush(Qt::NoBrush);
    t.drawCheckItem(&p, on, "Fix", 10, 80, 50, 12);
    QCOMPARE(p.pen().color(), t.labelColor);
    p.end();

    // Box from (10, 38), 12 wide; the caption fitted, without a cap, to the box right of it.
    QImage expected = blank(120, 60);
    QPainter q(&expected);
    q.setBrush(Qt::NoBrush);
    const QRect box(10, 38, 12, 12);
    q.fillRect(box, on ? QColor(170, 255, 170) : QColor(140, 180, 140));
    q.setPen(QColor(0, 220, 220));
    q.drawRect(box);
    q.setPen(QColor(0, 0, 0));
    // The numbers are x = 24.4, y = 38.6, width 65.6 and height 10.8: the caption starts 1.2 box
    // sizes from the left and takes nine tenths of the box's height.
    const QRectF caption(10 + 1.2 * 12, 50 - 0.95 * 12, 80 - 1.2 * 12, 0.9 * 12);
    QFont f;
    f.setPointSizeF(10);
    q.setFont(f);
    const QRectF m = q.boundingRect(QRectF(0, 0, 5000, 5000), 129, "Fix");
    f.setPointSizeF(10 * std::min(caption.width() / m.width(), caption.height() / m.height()));
    q.setFont(f);
    q.drawText(caption, 129, "Fix");
    q.end();
    QCOMPARE(drawn, expected);
}

void TestPlot::checkBoxHits_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<bool>("hit");
    QTest::newRow("inside") << QPointF(11, 49) << true;
    // The box covers 10..18 across and 42..50 down, and its border lines do not count as hits on
    // any side.
    QTest::newRow("left column") << QPointF(10, 45) << false;
    QTest::newRow("right edge") << QPointF(18, 45) << false;
    QTest::newRow("top row") << QPointF(14, 42) << false;
    QTest::newRow("bottom") << QPointF(14, 50) << false;
    // The position is rounded before the comparison: 10.5 becomes 11 and lies inside, though 10
    // does not.
    QTest::newRow("rounds up into") << QPointF(10.5, 45) << true;
}

void TestPlot::checkBoxHits()
{
    QFETCH(QPointF, pos);
    QFETCH(bool, hit);
    DrawText t;
    QMouseEvent e(QEvent::MouseButtonPress, pos, pos, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCOMPARE(t.hitCheckBox(&e, 10, 50, 8), hit);
}

void TestPlot::checkItemColours()
{
    DrawText t;
    QImage image(100, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setBrush(Qt::NoBrush);
    t.drawCheckItem(&p, true, "On", 10, 80, 50, 8);
    QCOMPARE(p.pen().color(), t.labelColor);
    p.end();
    // The box reaches from (10, 42) to its lower edge at 50. The three points are its inside, its
    // outlined corner and the column just left of it.
    QCOMPARE(image.pixelColor(13, 46), t.boxOnColor);
    QCOMPARE(image.pixelColor(10, 42), t.boxPenColor);
    QCOMPARE(image.pixelColor(9, 46), QColor(Qt::white));
}

void TestPlot::occupiedRects()
{
    DrawText t;
    QRectF probe(5, 5, 10, 10);
    QVERIFY(!t.overlapsDrawn(probe));
    // Covers 0..10 in both directions, given from the far corner. It is kept unchanged, so the
    // overlap test has to cope with negative sizes.
    t.addDrawn(QRectF(10, 10, -10, -10));
    QCOMPARE(t.drawnRects.first(), QRectF(10, 10, -10, -10)); // kept as given
    QVERIFY(t.overlapsDrawn(probe));
    QRectF touching(10, 0, 5, 5);
    // The two share the line x = 10 and no surface, so labels may stand edge to edge.
    QVERIFY(!t.overlapsDrawn(touching));
    QRectF reversed(20, 20, -15, -15);
    QVERIFY(t.overlapsDrawn(reversed));
    // The rect asked about is normalised in place, so the caller's variable changes even though
    // this is a query.
    QCOMPARE(reversed, QRectF(5, 5, 15, 15));
}

void TestPlot::styleSheetRecognised_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("has");
    QTest::newRow("rule") << "background-color: rgb(255, 255, 232);" << true;
    QTest::newRow("capitals") << "Background-Color: rgb(255, 255, 232);" << false;
    // The rule is found as literal text, with its small letters and the space after the colon. CSS
    // would accept the spellings that are refused here.
    QTest::newRow("no space") << "background-color:rgb(255, 255, 232);" << false;
    QTest::newRow("after another rule") << "color: red; background-color: rgb(1, 2, 3);" << true;
}

void TestPlot::styleSheetRecognised()
{
    QFETCH(QString, sheet);
    QFETCH(bool, has);
    QCOMPARE(hasRgbBackground(sheet), has);
}

void TestPlot::styleSheetRead_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QList<int>>("rgb");
    QTest::newRow("three") << "background-color: rgb(255, 255, 232);" << QList<int>{255, 255, 232};
    QTest::newRow("two") << "background-color: rgb(12, 34);" << QList<int>{12, 34, 0};
    // A space right after the parenthesis takes a place of its own: it reads as 0, the others move
    // on by one and the 3 drops out.
    QTest::newRow("leading space") << "background-color: rgb( 1, 2, 3);" << QList<int>{0, 1, 2};
    QTest::newRow("no spaces") << "background-color: rgb(1,2,3);" << QList<int>{1, 2, 3};
    QTest::newRow("no closing parenthesis") << "background-color: rgb(7, 8, 9" << QList<int>{7, 8, 9};
    // Text that is no number, or too large for an int, reads as 0 and the remaining values keep
    // their places.
    QTest::newRow("not numbers") << "background-color: rgb(a, 99999999999, 5);" << QList<int>{0, 0, 5};
}

void TestPlot::styleSheetRead()
{
    QFETCH(QString, sheet);
    QFETCH(QList<int>, rgb);
    QCOMPARE(rgbFromStyleSheet(sheet), rgb);
}

void TestPlot::styleSheetWritten_data()
{
    QTest::addColumn<QList<int>>("rgb");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("two") << QList<int>{10, 20} << "background-color: rgb(10, 20, 0);";
    QTest::newRow("none") << QList<int>{} << "background-color: rgb(0, 0, 0);";
    QTest::newRow("four") << QList<int>{1, 2, 3, 4} << "background-color: rgb(1, 2, 3);";
    // Values outside 0..255 are written as they are. Limiting them is left to
    // clampColorComponent(), which callers apply beforehand.
    QTest::newRow("not clamped") << QList<int>{-5, 300, 7} << "background-color: rgb(-5, 300, 7);";
}

void TestPlot::styleSheetWritten()
{
    QFETCH(QList<int>, rgb);
    QFETCH(QString, sheet);
    QCOMPARE(rgbStyleSheet(rgb), sheet);
    QCOMPARE(clampColorComponent(-5), 0);
    QCOMPARE(clampColorComponent(128), 128);
    QCOMPARE(clampColorComponent(300), 255);
}

void TestPlot::styleSheetScaled_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("result");
    const QString cream("background-color: rgb(255, 255, 232);");
    // Products are cut, not rounded: 255 × 0.5 = 127.5 gives 127.
    QTest::newRow("half") << cream << 0.5 << "background-color: rgb(127, 127, 116);";
    QTest::newRow("brighter") << cream << 1.2 << "background-color: rgb(255, 255, 255);";
    QTest::newRow("negative") << cream << -1.0 << "background-color: rgb(0, 0, 0);";
    // The product is far beyond the int range, where the conversion from double is undefined, so
    // the limit has to be applied while it is still a double.
    QTest::newRow("huge factor") << cream << 1e300 << "background-color: rgb(255, 255, 255);";
    // The result is written anew from the three colour values, so other rules in the sheet are
    // lost even at a factor of 1. A sheet without the colour rule comes back untouched.
    QTest::newRow("other rule dropped") << "color: red; " + cream << 1.0 << cream;
    QTest::newRow("no rule") << "color: red;" << 0.5 << "color: red;";
}

void TestPlot::styleSheetScaled()
{
    QFETCH(QString, sheet);
    QFETCH(double, factor);
    QFETCH(QString, result);
    QCOMPARE(scaleStyleSheetColor(sheet, factor), result);
}

// QTEST_MAIN creates the QApplication that widgets and fonts need. The class with Q_OBJECT is
// declared in a .cpp, so its generated code has to be included after it.
QTEST_MAIN(TestPlot)
#include "tst_plot.moc"
