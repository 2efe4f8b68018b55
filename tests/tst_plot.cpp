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

#include <cmath>

// Opens the protected form members for the relay test.
class OpenDispAWLayout : public DispAWLayout
{
public:
    using DispAWLayout::dispA;
    using DispAWLayout::gridLayout;
};

class TestPlot : public QObject
{
    Q_OBJECT

private slots:
    void newMappingIsIdentity();
    void mappingExamples();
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
    void doubleClickLeavesPosition();
    void wheel_data();
    void wheel();
    void pressStat_data();
    void pressStat();
    void mstatIsRegistered();

    void layoutRelaysAndFills();

    void normalizeRect();
    void rotatedTextRestoresPainter();
    void fittedTextMatchesReference_data();
    void fittedTextMatchesReference();
    void unfittedGivesZeroRect();
    void fitPointSizeOfEmptyText();
    void textListCommonSize();
    void checkBoxHits_data();
    void checkBoxHits();
    void checkItemColours();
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

void TestPlot::newMappingIsIdentity()
{
    ChCoord c;
    QCOMPARE(c.pixelToDataX(0.5), 0.5);
    QCOMPARE(c.pixelToDataY(0.5), 0.5);
    QCOMPARE(c.dataToPixelX(0.5), 0.5);
    QCOMPARE(c.dataToPixelY(0.5), 0.5);
}

void TestPlot::mappingExamples()
{
    ChCoord c;
    c.setArea(0, 300, 400, 0);
    c.setDataRange(10, 50, 30, 20);
    QCOMPARE(c.pixelToDataX(100), 15.0);
    QCOMPARE(c.pixelToDataY(0), 20.0);
    QCOMPARE(c.pixelToDataY(300), 50.0);
    QCOMPARE(c.dataToPixelX(30), 400.0);
    QCOMPARE(c.dataToPixelLengthX(5), 100.0);
    QCOMPARE(c.pixelToDataLengthY(30), 3.0);
    QCOMPARE(c.pixelToDataOffsetX(100), 5.0);
    // The quotient of the spans first: (0.1 / 0.3) * 0.7 differs in the last bit from 0.1 * 0.7 / 0.3.
    c.setArea(0, 0, 0.3, 1);
    c.setDataRange(0, 0, 0.1, 1);
    QCOMPARE(c.pixelToDataX(0.7), (0.1 / 0.3) * 0.7);
    QCOMPARE(c.dataToPixelX(0.7), (0.3 / 0.1) * 0.7);
}

void TestPlot::clamped_data()
{
    QTest::addColumn<double>("d0");
    QTest::addColumn<double>("d1");
    QTest::addColumn<double>("px");
    QTest::addColumn<double>("value");
    QTest::newRow("left of plot") << 10.0 << 30.0 << -50.0 << 10.0;
    QTest::newRow("right of plot") << 10.0 << 30.0 << 900.0 << 30.0;
    QTest::newRow("inside") << 10.0 << 30.0 << 100.0 << 15.0;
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
    QVERIFY(y >= 10 && y <= 30);
}

void TestPlot::margins_data()
{
    QTest::addColumn<QRectF>("area"); // x0, y0, x1, y1 in the fields of a rect
    QTest::addColumn<QRectF>("plot");
    QTest::newRow("400 x 300") << QRectF(0, 300, 400, 0) << QRectF(40, 270, 380, 15);
    QTest::newRow("truncated") << QRectF(0, 300, 401, 0) << QRectF(40, 270, 381, 15);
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
    QCOMPARE(c.areaX1, area.width());
}

void TestPlot::edgeBands_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<bool>("near");
    QTest::newRow("9.9") << 9.9 << true;
    QTest::newRow("10") << 10.0 << false;
    QTest::newRow("50") << 50.0 << false;
    QTest::newRow("90") << 90.0 << false;
    QTest::newRow("90.1") << 90.1 << true;
    QTest::newRow("-5") << -5.0 << true;
    QTest::newRow("120") << 120.0 << true;
}

void TestPlot::edgeBands()
{
    QFETCH(double, v);
    QFETCH(bool, near);
    ChCoord c;
    c.setPlotArea(0, 100, 100, 0); // y runs backwards: the band is the same
    QCOMPARE(c.nearPlotEdgeX(v), near);
    QCOMPARE(c.nearPlotEdgeY(v), near);
    c.setArea(100, 0, 0, 100);
    QCOMPARE(c.nearAreaEdgeX(v), near);
    QCOMPARE(c.nearAreaEdgeY(v), near);
}

void TestPlot::tickRange_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last");
    QTest::newRow("0..7") << 0.0 << 7.0 << 1.0 << 0.0 << 7.0;
    QTest::newRow("0..2.5") << 0.0 << 2.5 << 0.2 << 0.0 << 12 * 0.2;
    QTest::newRow("-3..45") << -3.0 << 45.0 << 5.0 << 0.0 << 45.0;
    QTest::newRow("0..95") << 0.0 << 95.0 << 20.0 << 0.0 << 80.0;
    QTest::newRow("0..100") << 0.0 << 100.0 << 20.0 << 0.0 << 100.0;
    QTest::newRow("0..0.15") << 0.0 << 0.15 << 0.2 << 0.0 << 0.0;
    QTest::newRow("0..0.5 unit rounds toward zero") << 0.0 << 0.5 << 0.2 << 0.0 << 0.4;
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
    QCOMPARE(s, step);
    QCOMPARE(f, first);
    QCOMPARE(l, last);
    c.tickRange(b, a, &s, &f, &l);
    QVERIFY(!std::isfinite(s) && !std::isfinite(f) && !std::isfinite(l));
}

void TestPlot::tickStep_data()
{
    QTest::addColumn<double>("pixelsPerUnit");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("minPixels");
    QTest::addColumn<double>("result");
    QTest::newRow("3 px per unit") << 3.0 << 1.0 << 20 << 10.0;
    QTest::newRow("20 px per unit, strict") << 20.0 << 1.0 << 20 << 2.0;
    QTest::newRow("fine step") << 3.0 << 0.1 << 20 << 0.1 * 100;
    QTest::newRow("negative scale") << -3.0 << 1.0 << 20 << 1e8;
    QTest::newRow("too small for all") << 1e-9 << 1.0 << 20 << 1e8;
}

void TestPlot::tickStep()
{
    QFETCH(double, pixelsPerUnit);
    QFETCH(double, step);
    QFETCH(int, minPixels);
    QFETCH(double, result);
    ChCoord c;
    c.setPlotArea(0, 0, 300, 300);
    c.setDataRange(0, 0, 300 / pixelsPerUnit, 300 / pixelsPerUnit);
    QCOMPARE(c.tickStepX(step, minPixels), result);
    QCOMPARE(c.tickStepY(step, minPixels), result);
}

void TestPlot::paintSetsAreaAndEmitsInOrder()
{
    DispA a;
    a.resize(400, 300);
    a.chCoord.setDataRange(1, 2, 3, 4);
    QStringList order;
    QList<QPainter*> painters;
    connect(&a, &DispA::drawImage0, this, [&](QPainter* p) { order << "0"; painters << p; p->setPen(Qt::red); });
    connect(&a, &DispA::drawImage1, this, [&](QPainter* p) {
        order << "1";
        painters << p;
        QCOMPARE(p->pen().color(), QColor(Qt::red)); // state left by layer 0
        p->fillRect(10, 10, 5, 5, Qt::black);
    });
    connect(&a, &DispA::drawImage2, this, [&](QPainter* p) { order << "2"; painters << p; });
    QImage image(400, 300, QImage::Format_RGB32);
    a.render(&image);
    QCOMPARE(order, (QStringList{"0", "1", "2"}));
    QVERIFY(painters.at(0) && painters.at(0) == painters.at(1) && painters.at(1) == painters.at(2));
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
    QCOMPARE(a.frameShape(), QFrame::StyledPanel);
    QVERIFY(a.testAttribute(Qt::WA_MouseTracking));
    QImage image(50, 40, QImage::Format_RGB32);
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
    QCOMPARE(QPoint(a.mouseC.prevX, a.mouseC.prevY), QPoint(5, 6));
    QCOMPARE(QPoint(a.mouseC.x, a.mouseC.y), QPoint(8, 9));
    QCOMPARE(QPoint(a.mouseC.pressX, a.mouseC.pressY), QPoint(5, 6));
    QCOMPARE(a.mouseC.moveModifiers, Qt::KeyboardModifiers(Qt::ShiftModifier));
    QCOMPARE(a.mouseC.pressButton, Qt::LeftButton);
    QCOMPARE(a.mouseC.moveButton, Qt::NoButton);
    moveTo(&a, QPointF(10.5, -2.5));
    QCOMPARE(QPoint(a.mouseC.x, a.mouseC.y), QPoint(11, -3));
    moveTo(&a, QPointF(-0.5, 2.49));
    QCOMPARE(QPoint(a.mouseC.x, a.mouseC.y), QPoint(-1, 2));
    releaseAt(&a, QPointF(20.4, 30.6), Qt::RightButton, Qt::ControlModifier);
    QCOMPARE(released.count(), 1);
    QVERIFY(!a.mouseC.pressed);
    QCOMPARE(QPoint(a.mouseC.releaseX, a.mouseC.releaseY), QPoint(20, 31));
    QCOMPARE(QPoint(a.mouseC.prevX, a.mouseC.prevY), QPoint(-1, 2));
    QCOMPARE(a.mouseC.releaseButton, Qt::RightButton);
    QCOMPARE(a.mouseC.releaseModifiers, Qt::KeyboardModifiers(Qt::ControlModifier));
}

void TestPlot::altMoveIsIgnored()
{
    DispA a;
    a.resize(100, 100);
    moveTo(&a, QPointF(3, 4));
    QSignalSpy moved(&a, &DispA::mouseMoved0);
    moveTo(&a, QPointF(50, 60), Qt::AltModifier);
    moveTo(&a, QPointF(50, 60), Qt::AltModifier | Qt::ShiftModifier);
    QCOMPARE(moved.count(), 0);
    QCOMPARE(QPoint(a.mouseC.x, a.mouseC.y), QPoint(3, 4));
    QCOMPARE(a.mouseC.moveModifiers, Qt::KeyboardModifiers());
}

void TestPlot::doubleClickLeavesPosition()
{
    DispA a;
    a.resize(100, 100);
    moveTo(&a, QPointF(3, 4));
    QSignalSpy dbl(&a, &DispA::mouseDoubleClicked0);
    sendMouse(&a, QEvent::MouseButtonDblClick, QPointF(30.5, 40), Qt::RightButton, Qt::AltModifier);
    QCOMPARE(dbl.count(), 1);
    QCOMPARE(QPoint(a.mouseC.dblClickX, a.mouseC.dblClickY), QPoint(31, 40));
    QCOMPARE(a.mouseC.dblClickButton, Qt::RightButton);
    QCOMPARE(a.mouseC.dblClickModifiers, Qt::KeyboardModifiers(Qt::AltModifier));
    QCOMPARE(QPoint(a.mouseC.x, a.mouseC.y), QPoint(3, 4));
    QVERIFY(!a.mouseC.pressed);
}

void TestPlot::wheel_data()
{
    QTest::addColumn<int>("deltaY");
    QTest::addColumn<double>("steps");
    QTest::addColumn<double>("factor");
    QTest::newRow("120") << 120 << 1.0 << 1 / 1.1;
    QTest::newRow("-240") << -240 << -2.0 << 1.1;
    QTest::newRow("8") << 8 << 8 * 0.125 / 15 << 1 / 1.1;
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
    QCOMPARE(a.mouseC.wheelSteps, steps);
    QCOMPARE(a.mouseC.wheelFactor, factor);
    QCOMPARE(QPoint(a.mouseC.x, a.mouseC.y), QPoint(0, 0)); // a wheel turn records no position
}

void TestPlot::pressStat_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("stat");
    const int S = Qt::ShiftModifier, C = Qt::ControlModifier, A = Qt::AltModifier;
    const int L = Qt::LeftButton, R = Qt::RightButton;
    QTest::newRow("left") << L << 0 << int(MouseC::Left);
    QTest::newRow("shift left") << L << S << int(MouseC::ShiftLeft);
    QTest::newRow("ctrl left") << L << C << int(MouseC::CtrlLeft);
    QTest::newRow("alt left") << L << A << int(MouseC::AltLeft);
    QTest::newRow("shift ctrl left") << L << (S | C) << 4;
    QTest::newRow("shift alt left") << L << (S | A) << 5;
    QTest::newRow("ctrl alt left") << L << (C | A) << 6;
    QTest::newRow("all left") << L << (S | C | A) << 7;
    QTest::newRow("meta left") << L << int(Qt::MetaModifier) << 0;
    QTest::newRow("keypad left") << L << int(Qt::KeypadModifier | Qt::ShiftModifier) << 1;
    QTest::newRow("right") << R << 0 << 8;
    QTest::newRow("shift right") << R << S << 9;
    QTest::newRow("ctrl alt right") << R << (C | A) << 14;
    QTest::newRow("all right") << R << (S | C | A) << int(MouseC::ShiftCtrlAltRight);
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
    QCOMPARE(f.dispA->frameShape(), QFrame::NoFrame);
    QCOMPARE(f.gridLayout->contentsMargins(), QMargins(0, 0, 0, 0));

    QList<QSignalSpy*> spies{
        new QSignalSpy(&f, &DispAWLayout::mouseMoved0),    new QSignalSpy(&f, &DispAWLayout::mousePressed0),
        new QSignalSpy(&f, &DispAWLayout::mouseReleased0), new QSignalSpy(&f, &DispAWLayout::mouseDoubleClicked0),
        new QSignalSpy(&f, &DispAWLayout::wheelMoved0),    new QSignalSpy(&f, &DispAWLayout::drawImage0),
        new QSignalSpy(&f, &DispAWLayout::drawImage1),     new QSignalSpy(&f, &DispAWLayout::drawImage2),
    };
    double stepsSeen = 0;
    connect(&f, &DispAWLayout::wheelMoved0, this, [&] { stepsSeen = f.dispA->mouseC.wheelSteps; });
    QPoint origin;
    connect(&f, &DispAWLayout::drawImage1, this, [&](QPainter* p) {
        origin = p->deviceTransform().map(QPoint(0, 0));
        QCOMPARE(p->device(), static_cast<QPaintDevice*>(f.dispA));
    });
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.dispA->geometry(), f.rect());
    moveTo(f.dispA, QPointF(5, 5));
    pressAt(f.dispA, QPointF(5, 5));
    releaseAt(f.dispA, QPointF(5, 5));
    sendMouse(f.dispA, QEvent::MouseButtonDblClick, QPointF(5, 5), Qt::LeftButton);
    wheelAt(f.dispA, QPointF(5, 5), -120);
    f.dispA->repaint();
    for (QSignalSpy* s : spies)
        QVERIFY2(s->count() >= 1, s->signal().constData());
    QCOMPARE(stepsSeen, -1.0);
    QCOMPARE(origin, QPoint(0, 0));
    qDeleteAll(spies);
}

void TestPlot::normalizeRect()
{
    DrawText t;
    QRectF r(10, 20, -4, -6);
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
    p.translate(3, 4);
    const QTransform before = p.transform();
    QRectF box(100, 100, -80, -20);
    t.drawRotatedText(&p, 90, box, font, 129, 1, "label", 10.0, true, Qt::black);
    QCOMPARE(box, QRectF(20, 80, 80, 20));
    QVERIFY(qFuzzyCompare(p.transform().m11(), before.m11()) && qAbs(p.transform().m12()) < 1e-9);
    QCOMPARE(p.transform().dx(), before.dx());
    QCOMPARE(p.font(), font);
    p.end();
    // Angle 90 with the box centred on (20, 80): the filled 80 × 20 box stands upright
    // (20 wide, 80 tall) around that point, shifted by the translation.
    QCOMPARE(image.pixelColor(23 - 5, 84 - 30), QColor(Qt::black));
    QCOMPARE(image.pixelColor(23 + 5, 84 + 30), QColor(Qt::black));
    QCOMPARE(image.pixelColor(23 + 15, 84), QColor(Qt::white));
    QCOMPARE(image.pixelColor(23, 84 + 45), QColor(Qt::white));
}

void TestPlot::fittedTextMatchesReference_data()
{
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<double>("largest");
    QTest::newRow("capped at 10") << QRectF(10, 10, 180, 40) << 10.0;
    QTest::newRow("no cap") << QRectF(10, 10, 180, 40) << 0.0;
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
    QVERIFY(t.fitPointSize(&p, zero, QFont(), 129, "abc") > 0);
}

void TestPlot::textListCommonSize()
{
    DrawText t;
    QImage image(300, 300, QImage::Format_RGB32);
    QPainter p(&image);
    const QStringList texts{"short", "a much longer line"};
    QRectF box(0, 0, 120, 30);
    double m = 100000;
    for (const QString& s : texts) {
        QRectF r(box);
        m = std::min(m, t.fitPointSize(&p, r, QFont(), 129, s));
    }
    QFont font;
    QRectF rect(box);
    t.drawTextList(&p, rect, 5, 40, font, 129, 0, texts, 10);
    QCOMPARE(font.pointSize(), int(0.9 * m));
    QCOMPARE(rect, box.translated(10, 80));

    QFont empty;
    QRectF r2(box);
    t.drawTextList(&p, r2, 5, 40, empty, 129, 0, QStringList(), 10);
    QCOMPARE(empty.pointSize(), 90000);
    QCOMPARE(r2, box);

    QFont rows;
    QRectF r3(box);
    t.drawLabelValueList(&p, r3, 0, 30, rows, {"X", "Val"}, {"12", "65535"}, 10);
    QVERIFY(rows.pointSize() > 0);
    QCOMPARE(r3, box.translated(0, 60));
}

void TestPlot::checkBoxHits_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<bool>("hit");
    QTest::newRow("inside") << QPointF(11, 49) << true;
    QTest::newRow("left column") << QPointF(10, 45) << false;
    QTest::newRow("right edge") << QPointF(18, 45) << false;
    QTest::newRow("top row") << QPointF(14, 42) << false;
    QTest::newRow("bottom") << QPointF(14, 50) << false;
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
    QCOMPARE(image.pixelColor(13, 46), t.boxOnColor);
    QCOMPARE(image.pixelColor(10, 42), t.boxPenColor);
    QCOMPARE(image.pixelColor(9, 46), QColor(Qt::white));
}

void TestPlot::occupiedRects()
{
    DrawText t;
    QRectF probe(5, 5, 10, 10);
    QVERIFY(!t.overlapsDrawn(probe));
    t.addDrawn(QRectF(10, 10, -10, -10));
    QCOMPARE(t.drawnRects.first(), QRectF(10, 10, -10, -10)); // kept as given
    QVERIFY(t.overlapsDrawn(probe));
    QRectF touching(10, 0, 5, 5);
    QVERIFY(!t.overlapsDrawn(touching));
    QRectF reversed(20, 20, -15, -15);
    QVERIFY(t.overlapsDrawn(reversed));
    QCOMPARE(reversed, QRectF(5, 5, 15, 15));
}

void TestPlot::styleSheetRecognised_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("has");
    QTest::newRow("rule") << "background-color: rgb(255, 255, 232);" << true;
    QTest::newRow("capitals") << "Background-Color: rgb(255, 255, 232);" << false;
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
    QTest::newRow("leading space") << "background-color: rgb( 1, 2, 3);" << QList<int>{0, 1, 2};
    QTest::newRow("no spaces") << "background-color: rgb(1,2,3);" << QList<int>{1, 2, 3};
    QTest::newRow("no closing parenthesis") << "background-color: rgb(7, 8, 9" << QList<int>{7, 8, 9};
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
    QTest::newRow("half") << cream << 0.5 << "background-color: rgb(127, 127, 116);";
    QTest::newRow("brighter") << cream << 1.2 << "background-color: rgb(255, 255, 255);";
    QTest::newRow("negative") << cream << -1.0 << "background-color: rgb(0, 0, 0);";
    QTest::newRow("huge factor") << cream << 1e300 << "background-color: rgb(255, 255, 255);";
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

QTEST_MAIN(TestPlot)
#include "tst_plot.moc"
