#include "body.h"
#include "colorbar.h"
#include "datawindow.h"
#include "events.h"
#include "histogram.h"
#include "histplot.h"
#include "imgdata.h"
#include "imgdisp.h"
#include "itexwriter.h"
#include "selectaimgfile.h"
#include "views.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// The grey index of a value, written out independently of the bar.
int grey(double v, double minV, double maxV, double lo, double hi)
{
    const double g = (((v - minV) / (maxV - minV) - lo) * 256) / (hi - lo);
    if (std::isnan(g) || g < 0)
        return 0;
    return g > 255 ? 255 : int(g);
}

// 999 pixels from 100 to 109 (10 at 100, 122 each at 101..108, 13 at 109) and one hot pixel.
QVector<quint16> hotPixelPicture()
{
    QVector<quint16> w;
    auto add = [&](int v, int n) { w.insert(w.size(), n, quint16(v)); };
    add(100, 10);
    for (int v = 101; v <= 108; ++v)
        add(v, 122);
    add(109, 13);
    w.insert(517, quint16(65535));
    return w;
}

DispA* areaOf(QWidget* w)
{
    return w->findChild<DispA*>("dispA");
}

} // namespace

// The data window as the user reaches it from the main window and the image window.
class TestDataWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensFromButtonAndKey();
    void followsTheFileOnView();
    void nothingCountedWhileClosed();
    void plotShowsTheCounts();
    void contrastChoices_data();
    void contrastChoices();
    void exactPercentiles_data();
    void exactPercentiles();
    void fixAndRememberedPercentile();
    void draggingALineMovesTheBar();
    void draggingTheBarMovesTheLines();
    void wheelZoomsAboutTheCursor();
    void saturatedPixelsMarked();
    void marksShowWithoutAnotherEvent();
    void marksOnTheScaledPixels_data();
    void marksOnTheScaledPixels();
    void marksAtRandomViews();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    void choose(const QString& file) { emit sel->fileDialog.fileSelected(file); }
    void pressInImageWindow(Qt::Key key);

    QTemporaryDir dir;
    Body* body = nullptr;
    SelectAImgFile* sel = nullptr;
    DataWindow* data = nullptr;
};

void TestDataWindow::init()
{
    QVERIFY(dir.isValid());
    body = new Body;
    sel = body->findChild<SelectAImgFile*>("SelImgFile");
    QVERIFY(sel);
    data = &sel->dataWindow;
}

void TestDataWindow::cleanup()
{
    delete body;
    body = nullptr;
}

void TestDataWindow::pressInImageWindow(Qt::Key key)
{
    sel->imgWindow.show();
    sel->imgWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow));
    QTest::keyClick(&sel->imgWindow, key);
}

void TestDataWindow::opensFromButtonAndKey()
{
    QVERIFY(data->isWindow());
    QCOMPARE(data->windowTitle(), QString("Data"));
    choose(ItexFile::picture(3, 2, {0, 7, 7, 9, 65535, 3}).write(path("a.img")));
    QVERIFY(!data->isVisible());
    auto* button = sel->findChild<QPushButton*>("ShowData");
    QVERIFY(button);
    QCOMPARE(button->text(), QString("Data"));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(data->isVisible());
    QCOMPARE(data->Stats->text(), QString("Pixels 6   Min 0   Max 65535   Mean 10926.8   SD 24421.5   Median 7   "
                                          "At 65535: 1   At 0: 1"));
    data->close();
    pressInImageWindow(Qt::Key_H);
    QVERIFY(data->isVisible());
}

void TestDataWindow::followsTheFileOnView()
{
    choose(ItexFile::picture(2, 2, {1, 2, 3, 4}).write(path("a.img")));
    sel->showDataWindow();
    QVERIFY(data->Stats->text().startsWith("Pixels 4   Min 1   Max 4"));
    choose(ItexFile::picture(3, 1, {10, 20, 30}).write(path("b.img")));
    QVERIFY(data->Stats->text().startsWith("Pixels 3   Min 10   Max 30   Mean 20"));
    QCOMPARE(data->Hist->viewLo(), 10.0);
    QCOMPARE(data->Hist->viewHi(), 31.0);
    // A refused file leaves the picture on view, and its figures, as they were.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error on reading ITEX file props"));
    QFile bad(path("c.img"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("IM");
    bad.close();
    choose(path("c.img"));
    QVERIFY(data->Stats->text().startsWith("Pixels 3   Min 10"));
    emit sel->findChild<QPushButton*>("Clear")->clicked();
    QCOMPARE(data->Stats->text(), QString());
}

void TestDataWindow::nothingCountedWhileClosed()
{
    choose(ItexFile::picture(4, 4).write(path("a.img")));
    QVERIFY(!sel->imgData->histogramKnown());
    choose(ItexFile::picture(5, 4).write(path("b.img")));
    QVERIFY(!sel->imgData->histogramKnown());
    sel->showDataWindow();
    QVERIFY(sel->imgData->histogramKnown());
    data->close();
    choose(ItexFile::picture(6, 4).write(path("c.img")));
    QVERIFY(!sel->imgData->histogramKnown());
}

void TestDataWindow::plotShowsTheCounts()
{
    // 10 pixels at 100, 1000 at 200: linear, the bar of 100 is a hundredth of that of 200;
    // logarithmic, it reaches about a third of the plot's height.
    QVector<quint16> words(1010, 200);
    for (int i = 0; i < 10; ++i)
        words[i * 100] = 100;
    choose(ItexFile::picture(101, 10, words).write(path("a.img")));
    sel->showDataWindow();
    data->resize(800, 500);
    QVERIFY(QTest::qWaitForWindowExposed(data));
    HistPlot* plot = data->Hist;
    QVERIFY(data->LogCounts->isChecked());
    const QColor bar(70, 90, 160);
    auto colourAt = [&](double value, double heightFraction) {
        const QImage shot = plot->grab().toImage();
        const ChCoord& c = plot->chCoord;
        const double y = c.plotY0 + (c.plotY1 - c.plotY0) * heightFraction;
        return QColor(shot.pixel(int(c.dataToPixelX(value + 0.5)), int(y)));
    };
    QCOMPARE(colourAt(200, 0.8), bar);
    QCOMPARE(colourAt(100, 0.3), bar);
    QVERIFY(colourAt(100, 0.6) != bar);
    QVERIFY(colourAt(150, 0.05) != bar);
    data->LogCounts->setChecked(false);
    QCOMPARE(colourAt(200, 0.8), bar);
    QVERIFY(colourAt(100, 0.3) != bar);
    QCOMPARE(colourAt(100, 0.002), bar);

    // Many values to a pixel column: the column shows the largest count among them.
    words.fill(30001);
    words[0] = 0;
    words[1] = 60000;
    choose(ItexFile::picture(101, 10, words).write(path("b.img")));
    plot->grab();
    QVERIFY(plot->chCoord.dataToPixelX(1) - plot->chCoord.dataToPixelX(0) < 0.05);
    QCOMPARE(colourAt(30001, 0.5), bar);
}

void TestDataWindow::contrastChoices_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::newRow("Min/Max") << Qt::Key_0 << "MinMax" << 100 << 65535;
    QTest::newRow("99.9 %") << Qt::Key_1 << "P999" << 100 << 65535;
    QTest::newRow("99 %") << Qt::Key_2 << "P99" << 100 << 109;
    QTest::newRow("95 %") << Qt::Key_3 << "P95" << 101 << 108;
}

void TestDataWindow::contrastChoices()
{
    QFETCH(Qt::Key, key);
    QFETCH(QString, button);
    QFETCH(int, lower);
    QFETCH(int, upper);
    const QVector<quint16> words = hotPixelPicture();
    choose(ItexFile::picture(40, 25, words).write(path("hot.img")));
    ColorBar* bar = sel->imgWindow.CBar;
    // As loaded, the hot pixel leaves the background black.
    QCOMPARE(int(sel->imgWindow.picture().constScanLine(0)[0]), 0);
    QCOMPARE(int(sel->imgWindow.picture().constScanLine(24)[39]), 0);

    auto check = [&](const char* how) {
        QCOMPARE_EQ(bar->minV, 100.0);
        QCOMPARE_EQ(bar->maxV, 65535.0);
        QCOMPARE_EQ(bar->lowerFrac, (lower - 100) / 65435.0);
        QCOMPARE_EQ(bar->upperFrac, (upper - 100) / 65435.0);
        for (int i : {0, 9, 10, 200, 517, 700, 998, 999}) {
            const int g = int(sel->imgWindow.picture().constScanLine(i / 40)[i % 40]);
            QVERIFY2(g == grey(words[i], 100, 65535, bar->lowerFrac, bar->upperFrac), how);
        }
        QCOMPARE(data->Hist->lowerLine(), double(lower));
        QCOMPARE(data->Hist->upperLine(), double(upper));
    };
    // Typed ends are replaced by the data's range; dragged fractions by the choice.
    bar->setFractions(0.3, 0.6);
    bar->setMaxV(500);
    pressInImageWindow(key);
    check("key");
    if (lower == 100 && upper == 109) {
        // The background spread over the grey levels: 105 in the middle.
        QCOMPARE(int(sel->imgWindow.picture().constScanLine(0)[0]), 0);
        QCOMPARE(grey(105, 100, 65535, bar->lowerFrac, bar->upperFrac), 142);
    }
    bar->setFractions(0.3, 0.6);
    sel->showDataWindow();
    QTest::mouseClick(data->findChild<QPushButton*>(button), Qt::LeftButton);
    check("button");
}

void TestDataWindow::exactPercentiles_data()
{
    QTest::addColumn<QVector<quint16>>("words");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    // 10000 pixels, each value once from 1000 to 10999: the value at k parts of 10000 of the
    // pixels is 999 + k, one pixel more or less moves it.
    QVector<quint16> ramp;
    for (int i = 0; i < 10000; ++i)
        ramp << quint16(1000 + i);
    QTest::newRow("Min/Max") << ramp << "MinMax" << 1000 << 10999;
    QTest::newRow("99.9 %") << ramp << "P999" << 1004 << 10994;
    QTest::newRow("99 %") << ramp << "P99" << 1049 << 10949;
    QTest::newRow("95 %") << ramp << "P95" << 1249 << 10749;
    // Both ends on one value: the window still spans one step, upwards where the data goes on.
    auto picture = [](int low, int lowCount, int middle, int high, int highCount) {
        QVector<quint16> w(10000 - lowCount - highCount, quint16(middle));
        w.insert(0, lowCount, quint16(low));
        w.insert(w.size(), highCount, quint16(high));
        return w;
    };
    QTest::newRow("one value inside the range") << picture(0, 1, 500, 1000, 1) << "P95" << 500 << 501;
    QTest::newRow("one value at the bottom") << picture(0, 9999, 0, 1000, 1) << "P95" << 0 << 1;
    QTest::newRow("one value at the top") << picture(0, 1, 1000, 1000, 0) << "P99" << 999 << 1000;
}

void TestDataWindow::exactPercentiles()
{
    QFETCH(QVector<quint16>, words);
    QFETCH(QString, button);
    QFETCH(int, lower);
    QFETCH(int, upper);
    choose(ItexFile::picture(100, 100, words).write(path("exact.img")));
    ColorBar* bar = sel->imgWindow.CBar;
    const double lo = *std::min_element(words.begin(), words.end());
    const double hi = *std::max_element(words.begin(), words.end());
    sel->showDataWindow();
    QTest::mouseClick(data->findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE_EQ(bar->minV, lo);
    QCOMPARE_EQ(bar->maxV, hi);
    QCOMPARE_EQ(bar->lowerFrac, (lower - lo) / (hi - lo));
    QCOMPARE_EQ(bar->upperFrac, (upper - lo) / (hi - lo));
    QCOMPARE_EQ(data->Hist->lowerLine(), double(lower));
    QCOMPARE_EQ(data->Hist->upperLine(), double(upper));
}

void TestDataWindow::fixAndRememberedPercentile()
{
    ColorBar* bar = sel->imgWindow.CBar;
    choose(ItexFile::picture(40, 25, hotPixelPicture()).write(path("a.img")));
    pressInImageWindow(Qt::Key_2);
    // The next frame, Fix off: the same percentile of its own data (here all values + 1000).
    QVector<quint16> shifted = hotPixelPicture();
    for (quint16& w : shifted)
        if (w != 65535)
            w += 1000;
    // The render of the load follows the window at once: nothing announces it as a change of the user's.
    QSignalSpy announced(bar, &ColorBar::newBar);
    choose(ItexFile::picture(40, 25, shifted).write(path("b.img")));
    QCOMPARE(announced.count(), 0);
    QCOMPARE(bar->CHighLE->text(), QString::number(1109));
    QCOMPARE_EQ(bar->minV, 1100.0);
    QCOMPARE_EQ(bar->maxV, 65535.0);
    QCOMPARE_EQ(bar->lowerFrac, 0.0);
    QCOMPARE_EQ(bar->upperFrac, 9 / 64435.0);
    QCOMPARE(int(sel->imgWindow.picture().constScanLine(0)[10]), grey(1101, 1100, 65535, 0, 9 / 64435.0));

    // Fix ticked: a new frame keeps the window as it is.
    bar->CFix->setChecked(true);
    choose(ItexFile::picture(2, 1, {5, 7}).write(path("c.img")));
    QCOMPARE_EQ(bar->minV, 1100.0);
    QCOMPARE_EQ(bar->upperFrac, 9 / 64435.0);
    QVERIFY(!sel->imgData->histogramKnown());

    // "Min/Max" forgets the choice: later frames keep the full window.
    bar->CFix->setChecked(false);
    pressInImageWindow(Qt::Key_0);
    QCOMPARE_EQ(bar->minV, 5.0);
    QCOMPARE_EQ(bar->maxV, 7.0);
    choose(ItexFile::picture(40, 25, shifted).write(path("d.img")));
    QCOMPARE_EQ(bar->lowerFrac, 0.0);
    QCOMPARE_EQ(bar->upperFrac, 1.0);
    QVERIFY(!sel->imgData->histogramKnown());
}

void TestDataWindow::draggingALineMovesTheBar()
{
    QVector<quint16> words(64);
    for (int i = 0; i < 64; ++i)
        words[i] = quint16(1000 + 10 * i);
    choose(ItexFile::picture(8, 8, words).write(path("a.img")));
    ColorBar* bar = sel->imgWindow.CBar;
    sel->showDataWindow();
    data->resize(800, 400);
    QVERIFY(QTest::qWaitForWindowExposed(data));
    HistPlot* plot = data->Hist;
    plot->grab();
    const ChCoord& c = plot->chCoord;
    const double y = (c.plotY0 + c.plotY1) / 2;
    QSignalSpy newBar(bar, &ColorBar::newBar);

    // Upper line from the data's top to the value 1300.
    const double xUp = c.dataToPixelX(1630);
    const int xTo = int(c.dataToPixelX(1300));
    pressAt(plot, QPointF(xUp + 2, y));
    moveTo(plot, QPointF(xTo, y), Qt::NoModifier, Qt::LeftButton);
    releaseAt(plot, QPointF(xTo, y));
    const double vUp = c.pixelToDataX(xTo);
    QCOMPARE(bar->upperFrac, (vUp - 1000) / 630);
    QCOMPARE(newBar.count(), 1);
    QCOMPARE(int(sel->imgWindow.picture().constScanLine(3)[0]), grey(1240, 1000, 1630, 0, bar->upperFrac));
    QCOMPARE(int(sel->imgWindow.picture().constScanLine(7)[7]), 255);

    // The lower line, from the data's bottom; a press far from both lines takes neither.
    const int xLow = int(c.dataToPixelX(1100));
    pressAt(plot, QPointF(c.dataToPixelX(1000) - 3, y));
    moveTo(plot, QPointF(xLow, y), Qt::NoModifier, Qt::LeftButton);
    releaseAt(plot, QPointF(xLow, y));
    QCOMPARE(bar->lowerFrac, (c.pixelToDataX(xLow) - 1000) / 630);
    QCOMPARE(bar->upperFrac, (vUp - 1000) / 630);
    QCOMPARE(int(sel->imgWindow.picture().constScanLine(0)[5]), grey(1050, 1000, 1630, bar->lowerFrac, bar->upperFrac));
    const double lowerBefore = bar->lowerFrac;
    pressAt(plot, QPointF(c.dataToPixelX(1450), y));
    moveTo(plot, QPointF(c.dataToPixelX(1500), y), Qt::NoModifier, Qt::LeftButton);
    releaseAt(plot, QPointF(c.dataToPixelX(1500), y));
    QCOMPARE(bar->lowerFrac, lowerBefore);
    QCOMPARE(bar->upperFrac, (vUp - 1000) / 630);
    QCOMPARE(newBar.count(), 2);
}

void TestDataWindow::draggingTheBarMovesTheLines()
{
    choose(ItexFile::picture(16, 16).write(path("a.img")));
    ColorBar* bar = sel->imgWindow.CBar;
    sel->showDataWindow();
    sel->imgWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));
    const int h = bar->height();
    pressAt(bar, QPointF(5, 0));
    moveTo(bar, QPointF(5, h / 4), Qt::NoModifier, Qt::LeftButton);
    releaseAt(bar, QPointF(5, h / 4));
    QCOMPARE(data->Hist->upperLine(), 255 * (double(h - h / 4) / h));
    QCOMPARE(data->Hist->lowerLine(), 0.0);
    // Typed ends move the lines too.
    bar->CMinLE->setText("-255");
    QTest::keyClick(bar->CMinLE, Qt::Key_Return);
    QCOMPARE(data->Hist->upperLine(), -255 + 510 * (double(h - h / 4) / h));
    QCOMPARE(data->Hist->lowerLine(), -255.0);
}

void TestDataWindow::wheelZoomsAboutTheCursor()
{
    choose(ItexFile::picture(100, 10).write(path("a.img")));
    sel->showDataWindow();
    data->resize(800, 400);
    QVERIFY(QTest::qWaitForWindowExposed(data));
    HistPlot* plot = data->Hist;
    plot->grab();
    QCOMPARE(plot->viewLo(), 0.0);
    QCOMPARE(plot->viewHi(), 1000.0);
    // The wheel zooms about the position of the latest move, as a mouse gives it.
    const int x = int(plot->chCoord.dataToPixelX(250));
    const double at = plot->chCoord.pixelToDataX(x);
    moveTo(plot, QPointF(x, 50));
    wheelAt(plot, QPointF(x, 50), 120);
    QCOMPARE(plot->viewLo(), at - at / 1.1);
    QCOMPARE(plot->viewHi(), at + (1000 - at) / 1.1);
    plot->grab();
    QCOMPARE(plot->chCoord.pixelToDataX(x), at);
    // The new frame keeps the zoom until "Full".
    choose(ItexFile::picture(100, 10).write(path("b.img")));
    QCOMPARE(plot->viewLo(), at - at / 1.1);
    QTest::mouseClick(data->Full, Qt::LeftButton);
    QCOMPARE(plot->viewLo(), 0.0);
    QCOMPARE(plot->viewHi(), 1000.0);
    // After "Full" a new frame shows its own whole range again.
    choose(ItexFile::picture(50, 10).write(path("c.img")));
    QCOMPARE(plot->viewLo(), 0.0);
    QCOMPARE(plot->viewHi(), 500.0);
}

void TestDataWindow::saturatedPixelsMarked()
{
    // Three saturated pixels in an 8 x 6 picture of low values.
    QVector<quint16> words(48);
    for (int i = 0; i < 48; ++i)
        words[i] = quint16(100 + 50 * (i % 7));
    const QList<QPoint> hot = {{0, 0}, {5, 2}, {7, 5}};
    for (const QPoint& p : hot)
        words[p.y() * 8 + p.x()] = 65535;
    choose(ItexFile::picture(8, 6, words).write(path("sat.img")));
    sel->imgWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));
    const QImage before = sel->imgWindow.picture();
    DispA* area = areaOf(&sel->imgWindow);
    auto colourAt = [&](const QImage& shot, int col, int row) {
        // The centre of the picture pixel (col, row) in the grabbed drawing area.
        const int x = int((col + 0.5) * area->width() / 8);
        const int y = int((row + 0.5) * area->height() / 6);
        return QColor(shot.pixel(x, y));
    };
    sel->dataWindow.Sat->setChecked(true);
    QImage shot = area->grab().toImage();
    for (int row = 0; row < 6; ++row) {
        for (int col = 0; col < 8; ++col) {
            const QColor c = colourAt(shot, col, row);
            if (hot.contains(QPoint(col, row)))
                QCOMPARE(c, QColor(255, 0, 0));
            else
                QVERIFY2(c.red() == c.green() && c.green() == c.blue(), qPrintable(QString("%1 %2").arg(col).arg(row)));
        }
    }
    // The grey picture itself is untouched, and the marks follow the next frame.
    QCOMPARE(sel->imgWindow.picture(), before);
    QCOMPARE(sel->imgWindow.picture().format(), QImage::Format_Grayscale8);
    words[0] = 100;
    choose(ItexFile::picture(8, 6, words).write(path("sat2.img")));
    shot = area->grab().toImage();
    QVERIFY(colourAt(shot, 0, 0) != QColor(255, 0, 0));
    QCOMPARE(colourAt(shot, 5, 2), QColor(255, 0, 0));
    sel->dataWindow.Sat->setChecked(false);
    shot = area->grab().toImage();
    QVERIFY(colourAt(shot, 5, 2) == QColor(255, 255, 255));
}

namespace {

struct PaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

void TestDataWindow::marksShowWithoutAnotherEvent()
{
    choose(ItexFile::picture(4, 4, QVector<quint16>(16, 65535)).write(path("a.img")));
    sel->imgWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));
    DispA* area = areaOf(&sel->imgWindow);
    PaintCounter counter;
    area->installEventFilter(&counter);
    QTest::qWait(20);
    const int before = counter.paints;
    data->Sat->setChecked(true);
    QTRY_VERIFY(counter.paints > before);
    const int on = counter.paints;
    data->Sat->setChecked(false);
    QTRY_VERIFY(counter.paints > on);
}

void TestDataWindow::marksOnTheScaledPixels_data()
{
    QTest::addColumn<QRectF>("view");
    QTest::addColumn<QSize>("area");
    QTest::newRow("whole") << QRectF(0, 0, 37, 23) << QSize(300, 200);
    QTest::newRow("zoomed in, fractional") << QRectF(3.3, 2.7, 9.1, 6.35) << QSize(301, 197);
    QTest::newRow("zoomed far in") << QRectF(10.2, 11.6, 1.7, 1.1) << QSize(250, 180);
    QTest::newRow("zoomed out") << QRectF(-20.5, -13.25, 120, 80) << QSize(307, 203);
    QTest::newRow("zoomed out, smaller than a pixel each") << QRectF(0, 0, 37 * 4.3, 23 * 4.3) << QSize(37, 23);
    QTest::newRow("past the corner") << QRectF(30.4, 18.6, 12, 9) << QSize(240, 180);
}

void TestDataWindow::marksOnTheScaledPixels()
{
    QFETCH(QRectF, view);
    QFETCH(QSize, area);
    // The marks land on the very screen pixels Qt's own scaled drawing of the whole mask gives them,
    // where an edge falls within Qt's fixed-point error of a screen pixel's centre too ("whole").
    ImgDisp disp;
    disp.image = QImage(37, 23, QImage::Format_Grayscale8);
    disp.image.fill(90);
    QImage mask(37, 23, QImage::Format_MonoLSB);
    mask.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 0, 0)});
    mask.fill(0);
    for (int r = 0; r < 23; ++r)
        for (int c = 0; c < 37; ++c)
            if ((r * 7 + c * 3) % 5 == 0 || (r == 11 && c > 4) || c == 36 || r == 22)
                mask.setPixel(c, r, 1);
    disp.setOverlay(mask);
    disp.resize(area);
    DispA* a = areaOf(&disp);
    a->resize(area);
    disp.viewRect = view;
    const QImage shot = a->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage expected(a->size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    QPainter p(&expected);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(a->size())), disp.image, view);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(a->size())), mask, view);
    p.end();
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != expected.pixel(x, y))
                ++differing;
    QCOMPARE(differing, 0);
}

// Through the image window with "Sat" on: random views of every zoom, beyond the edges and zoomed out, on screen
// as Qt draws the grey picture and over it a mask of the saturated words, made here from the words.
void TestDataWindow::marksAtRandomViews()
{
    const int w = 301, h = 203;
    QVector<quint16> words(w * h);
    QImage mask(w, h, QImage::Format_MonoLSB);
    mask.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 0, 0)});
    mask.fill(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Neighbours of a saturated pixel are not; no saturated pixel in the bottom quarter but at the right edge.
            const bool hot = (y < h * 3 / 4 && (x * 3 + y * 7) % 5 == 0) || (x == w - 1 && y % 2 == 0);
            words[y * w + x] = hot ? 65535 : quint16(100 + (x * 37 + y * 101) % 900);
            if (hot)
                mask.setPixel(x, y, 1);
        }
    choose(ItexFile::picture(w, h, words).write(path("sat.img")));
    sel->imgWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));
    data->Sat->setChecked(true);
    DispA* area = areaOf(&sel->imgWindow);
    std::mt19937_64 rng(15);
    // Random views of every zoom, then unscaled ones at whole and fractional offsets.
    for (int i = 0; i < 300; ++i) {
        sel->imgWindow.viewRect = i < 200 ? randomView(rng, QSize(w, h), area->size())
                                          : randomUnscaledView(rng, QSize(w, h), area->size());
        const QRectF view = sel->imgWindow.viewRect;
        const QImage shot = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage expected(area->size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        // A view zoomed beyond the range of doubles draws nothing.
        if (std::isfinite(view.x()) && std::isfinite(view.y()) && std::isfinite(view.width())
            && std::isfinite(view.height())) {
            QPainter p(&expected);
            p.drawImage(QRectF(QPointF(0, 0), QSizeF(area->size())), sel->imgWindow.picture(), view);
            p.drawImage(QRectF(QPointF(0, 0), QSizeF(area->size())), mask, view);
        }
        int differing = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != expected.pixel(x, y))
                    ++differing;
        QVERIFY2(differing == 0, qPrintable(viewText(view) + QString("%1 pixels differ").arg(differing)));
    }
}

QTEST_MAIN(TestDataWindow)
#include "tst_datawindow.moc"
