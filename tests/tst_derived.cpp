/*
 * Drives the viewer as a user would and checks how a computed picture of floats is shown,
 * measured, made, saved and read back. A test writes small frame files into one temporary folder,
 * puts a file or a ready DerivedPicture on view through the SelectAImgFile of a fresh Body, then
 * reads the widgets and the session. The tests that process frames set up the ProcessWindow, click
 * Run and wait for its finished signal before they look at the result, since the work is still
 * going on when the click returns. Expected numbers are worked out again here from the same input,
 * and one test compares whole files with those of the command line tool.
 */
#include "body.h"
#include "datawindow.h"
#include "exportinfo.h"
#include "figure.h"
#include "histogram.h"
#include "imgdataderived.h"
#include "itexwriter.h"
#include "measure.h"
#include "measurepanel.h"
#include "floatfiles.h"
#include "processwindow.h"
#include "selectaimgfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <unistd.h>
#include <cstring>
#include <cmath>
#include <limits>

namespace {

// NaN is not equal to itself, so the tests look for it with std::isnan or compare it through
// bits().
const float notANumber = std::numeric_limits<float>::quiet_NaN();

// 4 x 3 values: negative, fractions, one NaN, two pixels saturated in an input.
DerivedPicture knownPicture()
{
    DerivedPicture p;
    p.width = 4;
    p.height = 3;
    // Row by row, pixel (x, y) at index y * 4 + x: the NaN at index 5 is pixel (1, 1), and the
    // saturated marks at 3 and 8 are pixels (3, 0) and (0, 2). Leaving out the NaN, 11 values
    // remain, from -3 to 10. Several tests have these positions and limits written into them, so a
    // change here must be carried through to them.
    p.values = {-1.2345678f, 0.5f, 2.25f, 10.0f, -3.0f, notANumber, 0.125f, 7.75f, 1e-3f, 4.0f, -0.5f, 6.0f};
    p.saturated = {0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0};
    p.name = "mean of run001–run003 − dark";
    p.provenance = QJsonObject{{"operation", "mean"}};
    return p;
}

// The pattern of the float as an integer, for a check that a value came back unchanged. Unlike ==,
// it lets a NaN match the same NaN and tells 0 from -0. memcpy is the defined way to read the
// bytes of one type as another.
quint32 bits(float f)
{
    quint32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Six significant digits, as the window's figures are written: -1.2345678 becomes -1.23457.
QString g(double v)
{
    return QString::number(v, 'g', 6);
}

} // namespace

// A computed picture of floats on view, measured, and the "Process…" window that makes one.
class TestDerived : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shownLikeAFrame();
    void figuresLeaveNanOut();
    void exactPercentilesAndBins_data();
    void exactPercentilesAndBins();
    void rectangleAndCutsInDouble();
    void processResultIsTheFrameOnView();
    void pictureRangeCountsFromOne();
    void pictureRangeOfAGrowingFile_data();
    void pictureRangeOfAGrowingFile();
    void exposureTimeOfTheFrames_data();
    void exposureTimeOfTheFrames();
    void cancelLeavesNoResult();
    void otherSizeRefusedByName();
    void sameBytesAsItexstack_data();
    void sameBytesAsItexstack();
    void floatTiffOpensAsDerived();
    void savedPictureReadsBack_data();
    void savedPictureReadsBack();
    void savedPictureLeavesItsFramesAlone_data();
    void savedPictureLeavesItsFramesAlone();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Emits the file dialog's own signal instead of opening it, so a test goes the same way as a
    // user's choice. The tests read the window straight after this call, so they count on the file
    // being on view when it returns.
    void choose(const QString& file) { emit sel->fileDialog.fileSelected(file); }
    // One folder for the whole run: a file written by one test or data row is still there for the
    // next. Names are therefore varied wherever an older file would get in the way, for instance
    // when writing with Existing::Refuse.
    QTemporaryDir dir;
    Body* body = nullptr;
    SelectAImgFile* sel = nullptr;
};

// Runs before each test and each data row, so none inherits the window state of another. Only the
// files in dir are carried over.
void TestDerived::init()
{
    QVERIFY(dir.isValid());
    body = new Body;
    // Found by object name in the tree under body, so it belongs to body and is deleted with it in
    // cleanup().
    sel = body->findChild<SelectAImgFile*>("SelImgFile");
    QVERIFY(sel);
}

void TestDerived::cleanup()
{
    delete body;
    body = nullptr;
}

// Goes through what a plain frame offers (read-out, grey scale, title, overlay, saved view,
// stepping) with a computed picture on view, and checks in between that going back to the frame
// takes the claims of a computed picture away.
void TestDerived::shownLikeAFrame()
{
    choose(ItexFile::picture(4, 3).write(path("run001.img")));
    // The second argument ties the picture to a file: the saved view names it as its source
    // further down, and stepping through the folder starts from it.
    QVERIFY(sel->session.showDerived(knownPicture(), path("run001.img")));
    QVERIFY(sel->session.derivedOnView());
    QVERIFY(sel->imgData && !sel->imgData->rawWords() && sel->imgData->rawFloats());
    // The read-out: six significant digits of the float.
    emit sel->imgWindow.newPosInvY(0.5, 0.5);
    QCOMPARE(sel->imgWindow.Val->text(), QString("-1.23457"));
    emit sel->imgWindow.newPosInvY(1.5, 1.5);
    QCOMPARE(sel->imgWindow.Val->text(), QString("nan"));
    // The grey window over the float range: the least value black, the greatest white, NaN black.
    const QImage& pic = sel->session.picture();
    QCOMPARE(sel->imgWindow.CBar->minV, -3.0);
    QCOMPARE(sel->imgWindow.CBar->maxV, 10.0);
    QCOMPARE(int(pic.constScanLine(1)[0]), 0);
    QCOMPARE(int(pic.constScanLine(0)[3]), 255);
    QCOMPARE(int(pic.constScanLine(1)[1]), 0);
    // (2.25 + 3) / 13 * 256 = 103.4, cut to grey 103. By the same rule the greatest value would
    // give 256, which is why 255 for it is checked on its own above.
    QCOMPARE(int(pic.constScanLine(0)[2]), int((2.25 + 3.0) / 13.0 * 256));
    // Named after what made it, in the titles and the main window's listing.
    QVERIFY(sel->imgWindow.windowTitle().startsWith("mean of run001–run003 − dark — "));
    auto* info = body->findChild<QTextEdit*>("InfoDisp");
    QVERIFY(info->toPlainText().contains("Derived picture: mean of run001–run003 − dark"));
    QVERIFY(info->toPlainText().contains("Operation: mean"));
    // The NaN pixel is marked in the overlay colour without "Sat"; "Sat" adds the saturated marks.
    const QImage over = sel->imgWindow.overlayImage();
    QVERIFY(!over.isNull());
    // Index 1 is a marked pixel and 0 an unmarked one. Pixel (3, 0) is saturated, so it has to
    // stay at 0 until "Sat" is checked.
    QCOMPARE(over.pixelIndex(1, 1), 1);
    QCOMPARE(over.pixelIndex(3, 0), 0);
    sel->dataWindow.Sat->setChecked(true);
    const QImage sat = sel->imgWindow.overlayImage();
    QCOMPARE(sat.pixelIndex(3, 0), 1);
    QCOMPARE(sat.pixelIndex(0, 2), 1);
    QCOMPARE(sat.pixelIndex(1, 1), 1);
    QCOMPARE(sat.pixelIndex(0, 0), 0);
    // The visible view still saves as a PNG.
    QString why;
    QVERIFY2(sel->imgWindow.writeView(path("view.png"), &why), qPrintable(why));
    QCOMPARE(QImage(path("view.png")).size().isEmpty(), false);
    // Its levels are of the computed values, not of the file it was made from: the saved view and the figure
    // say what made it, and how.
    QImage figure;
    QVERIFY(figure.loadFromData(figureBytes(sel->figureOfView(false), Figure::Png, 72, &why), "png"));
    for (const QImage& saved : {QImage(path("view.png")), figure}) {
        ExportInfo back;
        QVERIFY(back.readFrom(saved));
        // The source stays the file the picture was tied to, while the name and the provenance
        // travel in fields of their own, so a reader can tell the levels are not those of
        // run001.img.
        QCOMPARE(back.sourcePath, path("run001.img"));
        QCOMPARE(back.computed, knownPicture().name);
        QCOMPARE(QJsonDocument::fromJson(back.computation.toUtf8()).object(), knownPicture().provenance);
    }
    // The frame it was made from again: nothing computed is claimed.
    choose(path("run001.img"));
    QVERIFY(sel->imgWindow.writeView(path("frame.png"), &why));
    // QImage::text() gives an empty string for a key the image doesn't have.
    QCOMPARE(QImage(path("frame.png")).text("Computed Picture"), QString());
    QCOMPARE(QImage(path("frame.png")).text("Computation"), QString());
    // The choice above replaced the computed picture by the frame. It has to be on view again, or
    // the step below would only test going from one plain frame to the next.
    QVERIFY(sel->session.showDerived(knownPicture(), path("run001.img")));
    // Page Down leaves it for the next frame of the folder.
    ItexFile::picture(4, 3).write(path("run002.img"));
    sel->stepFile(1);
    QVERIFY(!sel->session.derivedOnView());
    QCOMPARE(sel->fileOnView(), path("run002.img"));
}

// Works out the figures by hand from the values that are not NaN and compares the whole line of
// text, so its wording and spacing are checked too.
void TestDerived::figuresLeaveNanOut()
{
    QVERIFY(sel->session.showDerived(knownPicture(), QString()));
    sel->showDataWindow();
    const DerivedPicture p = knownPicture();
    std::vector<double> v;
    for (float f : p.values)
        if (!std::isnan(f))
            v.push_back(f);
    double sum = 0;
    for (double x : v)
        sum += x;
    // The divisor is the 11 values that count, not the 12 pixels. The deviation below is divided
    // by 11 as well, not by 10.
    const double mean = sum / double(v.size());
    double sq = 0;
    for (double x : v)
        sq += (x - mean) * (x - mean);
    // Sorted, the values are -3, -1.2345678, -0.5, 0.001, 0.125, 0.5, 2.25, 4, 6, 7.75 and 10, so
    // sorted[5], the median, is 0.5.
    std::vector<double> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    // The smallest value with at least half of the 11 values at or below it: the 6th.
    const QString expected = QString("Pixels 11   Min -3   Max 10   Mean %1   SD %2   Median %3   Saturated: 2   NaN: 1")
                                 .arg(g(mean), g(std::sqrt(sq / double(v.size()))), g(sorted[5]));
    QCOMPARE(sel->dataWindow.Stats->text(), expected);
}

void TestDerived::exactPercentilesAndBins_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("nans");
    QTest::newRow("1001 values") << 1001 << 0;
    QTest::newRow("4096 values, 37 NaN") << 4096 << 37;
    QTest::newRow("one value") << 1 << 0;
}

// Checks the histogram of floats against plain sorting and counting of the same values. The
// quantiles must be actual values of the picture, not the edges or middles of bins.
void TestDerived::exactPercentilesAndBins()
{
    QFETCH(int, count);
    QFETCH(int, nans);
    // Seeded with the count, so a row has the same values on each run and a failure can be
    // repeated.
    QRandomGenerator rng(count);
    std::vector<float> values(static_cast<size_t>(count));
    for (float& f : values)
        f = float(rng.generateDouble() * 200.0 - 120.0);
    // The same place can be drawn twice, so there may be fewer NaN than asked for. That is why n
    // is taken from the values left and not from count - nans.
    for (int i = 0; i < nans; ++i)
        values[size_t(rng.bounded(count))] = notANumber;
    const auto h = Histogram::ofFloats(values.data(), count, nullptr);
    std::vector<float> finite;
    for (float f : values)
        if (!std::isnan(f))
            finite.push_back(f);
    std::sort(finite.begin(), finite.end());
    const qint64 n = qint64(finite.size());
    QCOMPARE(h->pixels, quint64(n));
    QCOMPARE(h->notANumber, quint64(count - n));
    for (qint64 parts : {0, 5, 50, 250, 5000, 9750, 9950, 9995, 10000, 3333}) {
        // Rounds parts * n / 10000 up in whole numbers and takes at least the first value. With
        // 1001 values, 5000 parts give (5005000 + 9999) / 10000 = 501, the middle one; 0 parts
        // give 0, raised to 1, the least.
        const qint64 rank = std::max<qint64>(1, (parts * n + 9999) / 10000);
        // QCOMPARE_EQ compares with ==, whereas QCOMPARE lets doubles differ a little, which could
        // hide a neighbouring value taken by mistake.
        QCOMPARE_EQ(h->valueQuantile(parts, 10000), double(finite[size_t(rank - 1)]));
    }
    // 65536 equal bins from the least to the greatest value, the greatest in the last.
    const double lo = finite.front(), hi = finite.back();
    // With a single value lo and hi are equal; a range of 1 then avoids a division by zero, and
    // the value falls into bin 0.
    const double width = (hi > lo ? hi - lo : 1.0) / 65536;
    // The greatest value comes out at (hi - lo) / width = 65536, one past the end, and is held at
    // 65535 by the min. Without it the count would be written outside the vector.
    std::vector<quint64> bins(65536, 0);
    for (float f : finite)
        ++bins[size_t(std::min(65535.0, std::floor((double(f) - lo) / width)))];
    for (int b = 0; b < 65536; ++b)
        QCOMPARE_EQ(h->counts[size_t(b)], bins[size_t(b)]);
    QCOMPARE_EQ(h->binValue(0), lo);
}

// Measures a rectangle, two cuts and a single pixel straight from the image data, without the
// windows.
void TestDerived::rectangleAndCutsInDouble()
{
    QVERIFY(sel->session.showDerived(knownPicture(), QString()));
    const DerivedPicture p = knownPicture();
    // Columns 1 to 3 of all three rows: nine pixels, one of them NaN, so eight values from -0.5 to
    // 10 with the sum 30.125.
    const QRect r(1, 0, 3, 3);
    const RectStats s = rectStats(sel->imgData, r);
    QVERIFY(s.floats);
    double sum = 0, lo = 1e300, hi = -1e300;
    qint64 n = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 1; x < 4; ++x) {
            const double v = p.at(x, y);
            if (std::isnan(v))
                continue;
            sum += v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            ++n;
        }
    QCOMPARE(s.count, n);
    QCOMPARE(s.notANumber, qint64(1));
    QCOMPARE_EQ(s.minValue, lo);
    QCOMPARE_EQ(s.maxValue, hi);
    // The sum and the mean go through QCOMPARE, which allows for the rounding of another order of
    // adding. The least and greatest value are picked and not computed, so they must match
    // exactly.
    QCOMPARE(s.sumValue, sum);
    QCOMPARE(s.mean, sum / double(n));
    // Cuts give the floats as they are.
    const QVector<double> row = rowCut(sel->imgData, 0);
    QCOMPARE_EQ(row[0], double(-1.2345678f));
    const QVector<double> column = columnCut(sel->imgData, 1);
    // A cut keeps the NaN in its place, so that index y of a column is still row y.
    QVERIFY(std::isnan(column[1]));
    QCOMPARE_EQ(pixelValues(sel->imgData, {QPoint(2, 2)})[0], -0.5);
}

// Takes a run from the key P to the listing in the main window, with three frames and one dark
// small enough to follow by hand.
void TestDerived::processResultIsTheFrameOnView()
{
    // Three frames and a dark: the mean less the dark, negative where the dark is above the frames.
    const int w = 5, h = 3;
    QVector<quint16> dark(w * h, 100);
    dark[7] = 500;
    QVector<QVector<quint16>> frames(3, QVector<quint16>(w * h));
    // Frame k holds 200 + 10 * i + k at pixel i, so the mean is 201 + 10 * i. At pixel 7 that is
    // 271, and less the dark of 500 it gives -229: the result must keep the sign and not stop at
    // 0.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < w * h; ++i)
            frames[k][i] = quint16(200 + 10 * i + k);
    // 65535 in one input alone has to be enough to mark pixel 4 of the result as saturated.
    frames[1][4] = 65535;
    QStringList files;
    for (int k = 0; k < 3; ++k)
        files << ItexFile::picture(w, h, frames[k]).write(path(QString("run%1.img").arg(k + 1)));
    ItexFile::picture(w, h, dark).write(path("dark.img"));
    choose(files.first());

    // The key P in the image window opens the window.
    sel->imgWindow.show();
    sel->imgWindow.activateWindow();
    // A key click goes to the window only once it is active, so the test waits for that before
    // pressing P.
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow));
    QTest::keyClick(&sel->imgWindow, Qt::Key_P);
    ProcessWindow& pw = sel->processWindow;
    QVERIFY(pw.isVisible());

    pw.setChosenFiles(files);
    pw.InFiles->setChecked(true);
    pw.setDarkFiles({path("dark.img")});
    // Before a run the bar names no count of frames.
    QVERIFY(!pw.Progress->isTextVisible());
    // The spy must exist before the click, or an early signal would be missed.
    QSignalSpy done(&pw, &ProcessWindow::finished);
    pw.Run->click();
    // wait() runs the event loop, which lets the window take in the end of the run, and it returns
    // true only for a signal that comes while it waits. So finished has to be sent after the click
    // has returned.
    QVERIFY(done.wait(30000));
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY(pw.Progress->isTextVisible());
    // The bar counts the files of the corrections too: three frames and one dark make 4.
    QCOMPARE(pw.Progress->text(), QString("4 of 4 frames"));
    QVERIFY(sel->session.derivedOnView());
    auto* d = dynamic_cast<ImgDataDerived*>(sel->imgData);
    QVERIFY(d);
    for (int i = 0; i < w * h; ++i) {
        const double sum = double(frames[0][i]) + frames[1][i] + frames[2][i];
        // The sum, the division and the dark are done in double and rounded to float once at the
        // end. Rounding between the steps could change the last bit and fail this exact
        // comparison.
        QCOMPARE_EQ(d->derived().values[size_t(i)], float(sum / 3 - dark[i]));
    }
    QVERIFY(d->derived().values[7] < 0);
    QCOMPARE(d->derived().saturated.at(4), std::uint8_t(1));
    QCOMPARE(pw.Progress->value(), 4);
    QVERIFY(sel->imgWindow.windowTitle().startsWith("mean of run1–run3 − dark"));
    // The main window lists the inputs, the operation and the corrections.
    const QString listed = body->findChild<QTextEdit*>("InfoDisp")->toPlainText();
    const QString folder = QFileInfo(files.first()).absolutePath();
    QVERIFY(listed.contains("Inputs (3): run1.img, run2.img, run3.img in " + folder + "\n"));
    QVERIFY(listed.contains("Operation: mean\nDark: mean of dark.img in " + folder + "\nFlat: none"));
}

// The fields count pictures from 1, while ItexSeries::value counts from 0, so pictures 2 to 4 are
// the indices 1, 2 and 3 in the expected sum.
void TestDerived::pictureRangeCountsFromOne()
{
    // Pictures 2 to 4 of a file of 5, as the image window numbers them.
    const int w = 3, h = 2;
    const QString file = ItexSeries::of(5, w, h).write(path("seq.img"));
    choose(file);
    ProcessWindow& pw = sel->processWindow;
    QCOMPARE(pw.FirstPicture->minimum(), 1);
    QCOMPARE(pw.FirstPicture->value(), 1);
    QCOMPARE(pw.LastPicture->maximum(), 5);
    QCOMPARE(pw.LastPicture->value(), 5);
    pw.AllPictures->setChecked(false);
    pw.FirstPicture->setValue(2);
    pw.LastPicture->setValue(4);
    QSignalSpy done(&pw, &ProcessWindow::finished);
    pw.Run->click();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.first().first().toBool(), true);
    auto* d = dynamic_cast<ImgDataDerived*>(sel->imgData);
    QVERIFY(d);
    for (int i = 0; i < w * h; ++i) {
        const double sum = double(ItexSeries::value(1, i)) + ItexSeries::value(2, i) + ItexSeries::value(3, i);
        QCOMPARE_EQ(d->derived().values[size_t(i)], float(sum / 3));
    }
    // The computed picture on view leaves the fields as they were.
    QCOMPARE(pw.FirstPicture->value(), 2);
    QCOMPARE(pw.LastPicture->value(), 4);
}

void TestDerived::pictureRangeOfAGrowingFile_data()
{
    // lastChosen is what the field holds while the file has two pictures, lastAfter what it should
    // hold once there are four. A last picture at the end moves on with the file from 2 to 4; one
    // set before the end stays at 1.
    QTest::addColumn<int>("lastChosen");
    QTest::addColumn<int>("lastAfter");
    QTest::newRow("up to the last picture") << 2 << 4;
    QTest::newRow("up to an earlier one") << 1 << 1;
}

void TestDerived::pictureRangeOfAGrowingFile()
{
    QFETCH(int, lastChosen);
    QFETCH(int, lastAfter);
    // A file a camera writes into: two pictures, then four, counted again as the watch does.
    const int w = 3, h = 2;
    const ItexSeries all = ItexSeries::of(4, w, h);
    ItexSeries start = all;
    // The shorter series is the beginning of the longer one, so the bytes of `all` past the length
    // of `start` are just what has to be appended to make the file grow.
    start.pictures.resize(2);
    const QString file = start.write(path(QString("live%1.img").arg(lastChosen)));
    choose(file);
    ProcessWindow& pw = sel->processWindow;
    QCOMPARE(pw.LastPicture->maximum(), 2);
    pw.AllPictures->setChecked(false);
    pw.LastPicture->setValue(lastChosen);
    QFile grow(file);
    QVERIFY(grow.open(QIODevice::Append));
    grow.write(all.bytes().mid(start.bytes().size()));
    grow.close();
    // Asks for the check directly, so the test doesn't depend on when a file watch would notice
    // the change.
    QCOMPARE(sel->session.checkGrowth(), ImgData::Growth::Grown);
    // Growth alone doesn't move the view: the first picture stays on view, counted here from 0.
    QCOMPARE(sel->session.pictureOnView(), 0);
    QCOMPARE(pw.LastPicture->maximum(), 4);
    QCOMPARE(pw.LastPicture->value(), lastAfter);
    QSignalSpy done(&pw, &ProcessWindow::finished);
    pw.Run->click();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.first().first().toBool(), true);
    auto* d = dynamic_cast<ImgDataDerived*>(sel->imgData);
    QVERIFY(d);
    for (int i = 0; i < w * h; ++i) {
        double sum = 0;
        for (int k = 0; k < lastAfter; ++k)
            sum += ItexSeries::value(k, i);
        QCOMPARE_EQ(d->derived().values[size_t(i)], float(sum / lastAfter));
    }
}

void TestDerived::exposureTimeOfTheFrames_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QList<double>>("exposures");
    QTest::addColumn<QString>("shown");
    QTest::newRow("mean of frames of one time") << int(StackOperation::Mean) << QList<double>{0.25, 0.25, 0.25}
                                                << "0.25";
    QTest::newRow("median of frames of one time") << int(StackOperation::Median) << QList<double>{2.0, 2.0}
                                                  << "2";
    // Adding frames adds their light, so three times 0.25 make 0.75. A mean or a median keeps the
    // time the frames share, and frames of different times have no single time to show, so the
    // field stays empty.
    QTest::newRow("sum: the frames' times added") << int(StackOperation::Sum) << QList<double>{0.25, 0.25, 0.25}
                                                  << "0.75";
    QTest::newRow("frames of different times") << int(StackOperation::Mean) << QList<double>{0.1, 0.2, 0.1}
                                               << "";
}

// Runs over the pictures of one file with a given exposure time each, then checks the time shown
// for the result and again after saving and opening it.
void TestDerived::exposureTimeOfTheFrames()
{
    QFETCH(int, operation);
    QFETCH(QList<double>, exposures);
    QFETCH(QString, shown);
    const int w = 3, h = 2;
    ItexSeries series;
    for (double e : exposures)
        series.pictures << ItexFile::picture(w, h, {}, "Prop_ExposureTime1=" + QByteArray::number(e) + ",");
    const QString file = series.write(path(QString("exp%1.img").arg(QTest::currentDataTag()).replace(' ', '_')));
    choose(file);
    auto* expTime = sel->findChild<QLineEdit*>("ExpTimeLE");
    QVERIFY(expTime);
    QCOMPARE(expTime->text(), QString::number(exposures.first(), 'g', 6));
    ProcessWindow& pw = sel->processWindow;
    // The value of the StackOperation serves as the index in the list, so the entries must stand
    // in the order of the enum.
    pw.Operation->setCurrentIndex(operation);
    QSignalSpy done(&pw, &ProcessWindow::finished);
    pw.Run->click();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY(sel->session.derivedOnView());
    QCOMPARE(expTime->text(), shown);
    // The picture saved and opened again tells the same.
    const QString saved = path(QString("exp%1.tif").arg(QTest::currentDataTag()).replace(' ', '_'));
    QString reason;
    QVERIFY2(writeDerivedPicture(saved, dynamic_cast<ImgDataDerived*>(sel->imgData)->derived(), Existing::Replace,
                                 &reason),
             qPrintable(reason));
    // Puts the frames back on view first, so the last check can't pass on text left over from the
    // result. For the sum the field goes from 0.75 to 0.25 and must come back to 0.75.
    choose(file);
    QCOMPARE(expTime->text(), QString::number(exposures.first(), 'g', 6));
    choose(saved);
    QVERIFY(sel->session.derivedOnView());
    QCOMPARE(expTime->text(), shown);
}

// Makes the moment of the cancel certain with two semaphores instead of hoping to hit a run of 12
// frames in time.
void TestDerived::cancelLeavesNoResult()
{
    const int w = 64, h = 64;
    QStringList files;
    for (int k = 0; k < 12; ++k)
        files << ItexFile::picture(w, h).write(path(QString("f%1.img").arg(k)));
    choose(files.first());
    ProcessWindow& pw = sel->processWindow;
    pw.setChosenFiles(files);
    pw.InFiles->setChecked(true);
    // The worker waits after its third frame until the window has been told to cancel.
    QSemaphore reached, goOn;
    // Atomic because the worker writes it from its own thread while the test reads it here.
    std::atomic<int> most{0};
    // Called in the worker's thread with the number of frames done. At 3 it reports through
    // `reached` and then stays blocked in goOn.acquire().
    pw.afterFrameForTesting = [&](int n) {
        most = std::max(most.load(), n);
        if (n == 3) {
            reached.release();
            goOn.acquire();
        }
    };
    QSignalSpy done(&pw, &ProcessWindow::finished);
    pw.Run->click();
    QVERIFY(pw.isRunning());
    QVERIFY(!pw.Run->isEnabled());
    // This blocks the window's thread without running its event loop, so the worker has to get
    // through three frames without needing that thread.
    QVERIFY(reached.tryAcquire(1, 30000));
    pw.Cancel->click();
    // Comes after the click on Cancel, so the worker finds the request as soon as it goes on. The
    // other way round it could take a fourth frame first, and `most` would be 4.
    goOn.release();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.first().first().toBool(), false);
    // It stopped before the next frame and left the frame on view as it was.
    QCOMPARE(most.load(), 3);
    QVERIFY(!sel->session.derivedOnView());
    QCOMPARE(sel->fileOnView(), files.first());
    QCOMPARE(pw.StatusLbl->text(), QString("Cancelled: nothing made"));
    QVERIFY(pw.Run->isEnabled());
}

// Both pictures have 12 pixels but different shapes, so a comparison of the pixel count alone
// would let them through. The message must name the two files with their sizes.
void TestDerived::otherSizeRefusedByName()
{
    const QString a = ItexFile::picture(4, 3).write(path("a1.img"));
    const QString b = ItexFile::picture(3, 4).write(path("a2.img"));
    choose(a);
    ProcessWindow& pw = sel->processWindow;
    pw.setChosenFiles({a, b});
    pw.InFiles->setChecked(true);
    QSignalSpy done(&pw, &ProcessWindow::finished);
    // Must come before the run. The test also fails if the message doesn't appear, so this checks
    // it as well as keeping it out of the output.
    QTest::ignoreMessage(QtDebugMsg, "Not processed: \"a2.img is 3 × 4, a1.img is 4 × 3\"");
    pw.Run->click();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.first().first().toBool(), false);
    QCOMPARE(pw.StatusLbl->text(), QString("Not made: a2.img is 3 × 4, a1.img is 4 × 3"));
    QVERIFY(!sel->session.derivedOnView());
}

void TestDerived::sameBytesAsItexstack_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<double>("kappa");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("darkFolder");
    // The frames, the dark and the flat as files of several pictures each.
    QTest::addColumn<bool>("series");
    QTest::newRow("mean − dark ÷ flat, tif") << int(StackOperation::Mean) << 0.0 << true << "tif" << false << false;
    QTest::newRow("clipped mean − dark, npy") << int(StackOperation::Mean) << 1.5 << false << "npy" << false << false;
    QTest::newRow("median − dark ÷ flat, csv") << int(StackOperation::Median) << 0.0 << true << "csv" << false
                                               << false;
    QTest::newRow("sum − dark of the folder, tif") << int(StackOperation::Sum) << 0.0 << false << "tif" << true
                                                   << false;
    QTest::newRow("mean − dark ÷ flat of series files, tif")
        << int(StackOperation::Mean) << 0.0 << true << "tif" << false << true;
    QTest::newRow("median of series files, npy") << int(StackOperation::Median) << 0.0 << false << "npy" << false
                                                 << true;
}

// Makes the same picture twice, in the Process window and with the command line tool, and compares
// the files byte for byte. A change to the arithmetic, the file writer or the provenance on one
// side only shows up here.
void TestDerived::sameBytesAsItexstack()
{
    QFETCH(int, operation);
    QFETCH(double, kappa);
    QFETCH(bool, flat);
    QFETCH(QString, suffix);
    QFETCH(bool, darkFolder);
    QFETCH(bool, series);
    // Seven frames of odd size with an outlier and a saturated pixel, a dark and a flat with a zero.
    const int w = 7, h = 5;
    // A fixed seed gives the same frames on each run and in each row.
    QRandomGenerator random(28);
    const QByteArray exposure = "Prop_ExposureTime1=0.5,";
    QStringList files;
    // As series files: frames 1–4 in one file and 5–7 in another.
    ItexSeries first, second;
    for (int k = 0; k < 7; ++k) {
        QVector<quint16> v(w * h);
        for (quint16& x : v)
            x = quint16(1000 + random.bounded(500));
        // An outlier against values of 1000 to 1499, for the clipped mean to throw out and the
        // median to pass over.
        if (k == 3)
            v[6] = 60000;
        if (k == 5)
            v[9] = 65535;
        const ItexFile frame = ItexFile::picture(w, h, v, exposure);
        if (series)
            (k < 4 ? first : second).pictures << frame;
        else
            files << frame.write(path(QString("s%1.img").arg(k + 1)));
    }
    if (series)
        files << first.write(path("s1.img")) << second.write(path("s2.img"));
    QVector<quint16> dark(w * h), flatWords(w * h);
    for (int i = 0; i < w * h; ++i) {
        // % and * have the same rank and go from left to right, so this is 1100 + (37 * i) % 300,
        // between 1100 and 1399. At i = 11 it is 1100 + 107 = 1207.
        dark[i] = quint16(1100 + 37 * i % 300);
        flatWords[i] = quint16(2000 + 13 * i);
    }
    QDir().mkpath(path("darks"));
    // The flat less the dark is zero at one pixel: NaN there in the result.
    flatWords[11] = dark[11];
    // As series files: three darks and two flats, each picture its own.
    ItexSeries darks, flats;
    // The offsets are 0, 40 and 80 for the darks and 0 and 250 for the flats, so taking just the
    // first picture of a file would give another result. They average 40 and 125, so at pixel 11
    // the averages are 1247 and 1332: the zero difference there belongs to the rows with single
    // pictures.
    for (int k = 0; k < (series ? 3 : 1); ++k) {
        QVector<quint16> d = dark;
        for (quint16& x : d)
            x = quint16(x + 40 * k);
        darks.pictures << ItexFile::picture(w, h, d, exposure);
    }
    for (int k = 0; k < (series ? 2 : 1); ++k) {
        QVector<quint16> f = flatWords;
        for (quint16& x : f)
            x = quint16(x + 250 * k);
        flats.pictures << ItexFile::picture(w, h, f, exposure);
    }
    const QString darkPath = darks.write(path("darks/dark.img"));
    // Another exposure time's dark in the folder, which no input takes.
    ItexFile::picture(w, h, QVector<quint16>(w * h, 9), "Prop_ExposureTime1=2,").write(path("darks/dark2.img"));
    const QString flatPath = flats.write(path("flat.img"));
    choose(files.first());

    ProcessWindow& pw = sel->processWindow;
    pw.setChosenFiles(files);
    pw.InFiles->setChecked(true);
    pw.Operation->setCurrentIndex(operation);
    pw.Clip->setChecked(kappa > 0);
    // The value is set even when clipping is off, to show that it then has no effect: the tool is
    // given no --sigma in that case.
    pw.Kappa->setValue(kappa > 0 ? kappa : 3.0);
    if (darkFolder)
        pw.setDarkFolder(path("darks"));
    else
        pw.setDarkFiles({darkPath});
    pw.setFlatFiles(flat ? QStringList{flatPath} : QStringList{});
    QSignalSpy done(&pw, &ProcessWindow::finished);
    pw.Run->click();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.first().first().toBool(), true);
    auto* d = dynamic_cast<ImgDataDerived*>(sel->imgData);
    QVERIFY(d);
    // Differs from row to row, so Existing::Refuse below doesn't meet a file of an earlier row.
    const QString tag = QString("%1-%2-%3-%4.%5").arg(operation).arg(kappa).arg(flat).arg(series).arg(suffix);
    const QString fromViewer = path("viewer" + tag);
    QString reason;
    QVERIFY2(writeDerivedPicture(fromViewer, d->derived(), Existing::Refuse, &reason), qPrintable(reason));

    const QString fromCli = path("cli" + tag);
    QStringList args{"--op", operationName(StackOperation(operation))};
    args << (darkFolder ? QStringList{"--dark-dir", path("darks")} : QStringList{"--dark", darkPath});
    if (kappa > 0)
        args << "--sigma" << QString::number(kappa);
    if (flat)
        args << "--flat" << flatPath;
    // The two programs write under different names, so the files can only match if neither puts
    // its own output name into the contents.
    args << "--out" << fromCli << files;
    QProcess p;
    p.start(ITEXSTACK_PATH, args);
    QVERIFY(p.waitForFinished(30000));
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());

    QFile a(fromViewer), b(fromCli);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray viewerBytes = a.readAll();
    // Two empty files would be equal as well.
    QVERIFY(!viewerBytes.isEmpty());
    QCOMPARE(viewerBytes, b.readAll());
}

void TestDerived::floatTiffOpensAsDerived()
{
    DerivedPicture p = knownPicture();
    // Reading a TIFF takes the name from the provenance, so it has to be put in there before
    // saving.
    p.provenance["name"] = p.name;
    QString why;
    QVERIFY2(writeDerivedPicture(path("made.tif"), p, Existing::Refuse, &why), qPrintable(why));
    choose(path("made.tif"));
    QVERIFY(sel->session.derivedOnView());
    QCOMPARE(sel->fileOnView(), path("made.tif"));
    auto* d = dynamic_cast<ImgDataDerived*>(sel->imgData);
    QVERIFY(d);
    QCOMPARE(d->derived().values.size(), p.values.size());
    // Compared as bits, so that the NaN counts as equal and a change in the last digit doesn't.
    for (size_t i = 0; i < p.values.size(); ++i)
        QCOMPARE_EQ(bits(d->derived().values[i]), bits(p.values[i]));
    // Named by its provenance, read out and measured as the picture it was saved from.
    QVERIFY(sel->imgWindow.windowTitle().startsWith("mean of run001–run003 − dark — "));
    emit sel->imgWindow.newPosInvY(0.5, 0.5);
    QCOMPARE(sel->imgWindow.Val->text(), QString("-1.23457"));
    emit sel->imgWindow.newPosInvY(3.5, 2.5);
    QCOMPARE(sel->imgWindow.Val->text(), QString("6"));
    sel->showDataWindow();
    QVERIFY(sel->dataWindow.Stats->text().startsWith("Pixels 11   Min -3   Max 10   Mean "));
    QVERIFY(sel->dataWindow.Stats->text().endsWith("NaN: 1"));
    QVERIFY(body->findChild<QTextEdit*>("InfoDisp")->toPlainText().contains("Derived picture: mean of run001–run003 − dark"));
}

// `filter` is the index in the dialog's list of name filters: 1 stands for npy and 2 for csv. It
// decides the suffix when the name has none, so "plain" becomes "plain.npy" or "plain.csv".
void TestDerived::savedPictureReadsBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("written");
    QTest::newRow("tif") << "out.tif" << 0 << "out.tif";
    QTest::newRow("npy") << "out.npy" << 0 << "out.npy";
    QTest::newRow("csv") << "out.csv" << 0 << "out.csv";
    QTest::newRow("no suffix, npy filter") << "plain" << 1 << "plain.npy";
    QTest::newRow("no suffix, csv filter") << "plain" << 2 << "plain.csv";
}

void TestDerived::savedPictureReadsBack()
{
    QFETCH(QString, name);
    QFETCH(int, filter);
    QFETCH(QString, written);
    DerivedPicture p = knownPicture();
    p.provenance["name"] = p.name;
    choose(ItexFile::picture(4, 3).write(path("run001.img")));
    QVERIFY(sel->session.showDerived(p, path("run001.img")));
    // Ctrl+Shift+S in the image window opens the dialog; "Save picture…" in the Process window is the same.
    sel->imgWindow.show();
    sel->imgWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow));
    QTest::keyClick(&sel->imgWindow, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(sel->pictureDialog.isVisible());
    QVERIFY(!sel->saveDialog.isVisible());
    // The suggested name is made of the file the picture is tied to and the operation in its
    // provenance: run001 and mean.
    QCOMPARE(sel->pictureDialog.selectedFiles().value(0), path("run001-mean.tif"));
    QVERIFY(sel->processWindow.SavePicture->isEnabled());
    sel->pictureDialog.hide();
    sel->processWindow.SavePicture->click();
    QVERIFY(sel->pictureDialog.isVisible());
    const QString chosenFilter = sel->pictureDialog.nameFilters().value(filter);
    sel->pictureDialog.selectNameFilter(chosenFilter);
    // The signals are sent by hand, as the dialog would on being accepted; selecting a filter from
    // code doesn't report it as a user's choice. The filter comes first, since the file name is
    // completed by it.
    emit sel->pictureDialog.filterSelected(chosenFilter);
    emit sel->pictureDialog.fileSelected(path(name));

    QFile f(path(written));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    std::vector<float> back;
    if (written.endsWith(".tif")) {
        DerivedPicture r;
        QString why;
        QVERIFY2(readFloatTiff(path(written), &r, &why), qPrintable(why));
        QCOMPARE(r.width, p.width);
        QCOMPARE(r.height, p.height);
        QCOMPARE(r.name, p.name);
        back = r.values;
    } else if (written.endsWith(".npy")) {
        // The values are the last bytes, float32 little-endian in rows.
        QVERIFY(bytes.startsWith("\x93NUMPY"));
        // The shape is given as rows, then columns: height 3 before width 4.
        QVERIFY(bytes.contains("(3, 4)"));
        // 12 values of 4 bytes are the last 48 bytes of the file, whatever the length of the
        // header. They are copied without swapping, so the check counts on a little-endian
        // machine.
        const QByteArray data = bytes.right(qsizetype(p.values.size() * 4));
        back.resize(p.values.size());
        std::memcpy(back.data(), data.constData(), size_t(data.size()));
    } else {
        const QList<QByteArray> rows = bytes.trimmed().split('\n');
        QCOMPARE(rows.size(), p.height);
        // The csv has to carry enough digits for a float to come back bit for bit; six, as in the
        // read-out, would lose the end of -1.2345678. "nan" is turned into the same constant the
        // picture was made with, so its bits match too.
        for (const QByteArray& row : rows)
            for (const QByteArray& v : row.trimmed().split(','))
                back.push_back(v == "nan" ? notANumber : v.toFloat());
    }
    QCOMPARE(back.size(), p.values.size());
    for (size_t i = 0; i < back.size(); ++i)
        QCOMPARE_EQ(bits(back[i]), bits(p.values[i]));
}

QTEST_MAIN(TestDerived)
// A computed picture is never saved over the file it was made from or over a file it read, even when the
// dialog was told to replace it: the frames would be lost for the result.
void TestDerived::savedPictureLeavesItsFramesAlone_data()
{
    // `name` is the file chosen in the dialog and `replaced` the file the message must name. They
    // differ only for the link, where the choice looks harmless but leads to the contents of
    // in2.tif.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("replaced");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the file on view") << "seq.tif" << "seq.tif" << "The output file is the file on view: ";
    QTest::newRow("an input") << "in2.tif" << "in2.tif" << "The output file is an input of the picture on view: ";
    QTest::newRow("a dark frame") << "dark.tif" << "dark.tif" << "The output file is an input of the picture on view: ";
    QTest::newRow("a frame of a dark computed before")
        << "darkframe.tif" << "darkframe.tif" << "The output file is an input of the picture on view: ";
    QTest::newRow("a flat frame") << "flat.npy" << "flat.npy" << "The output file is an input of the picture on view: ";
    QTest::newRow("a link to an input") << "other name.tif" << "in2.tif"
                                        << "The output file is an input of the picture on view: ";
}

void TestDerived::savedPictureLeavesItsFramesAlone()
{
    QFETCH(QString, name);
    QFETCH(QString, replaced);
    QFETCH(QString, reason);
    const QStringList frames{"seq.tif", "in1.tif", "in2.tif", "dark.tif", "darkframe.tif", "flat.npy"};
    // Plain text with the file's own name in it, so any overwriting or mixing up shows when the
    // files are read again. None is a real picture, so the refusal has to work from the provenance
    // without opening them as frames.
    for (const QString& f : frames) {
        QFile out(path(f));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("the frame " + f.toUtf8());
    }
    // The link of an earlier row may still be there, and ::link fails on a name that exists.
    QFile::remove(path("other name.tif"));
    // A hard link: a second name for the same file with no path pointing back to the first.
    // Comparing or resolving names can't find it; the files themselves have to be compared.
    QCOMPARE(::link(QFile::encodeName(path("in2.tif")).constData(), QFile::encodeName(path("other name.tif")).constData()), 0);
    auto input = [&](const QString& f) { return QJsonObject{{"path", path(f)}, {"picture", 1}}; };
    DerivedPicture p = knownPicture();
    p.provenance["inputs"] = QJsonArray{input("in1.tif"), input("in2.tif")};
    // The dark was itself computed, and its own frame stands one level deeper, in the provenance
    // inside the dark. The check must follow that nesting to protect darkframe.tif.
    p.provenance["dark"] = QJsonObject{{"inputs", QJsonArray{input("dark.tif")}},
                                       {"provenance", QJsonObject{{"inputs", QJsonArray{input("darkframe.tif")}}}}};
    p.provenance["flat"] = QJsonObject{{"inputs", QJsonArray{input("flat.npy")}}};
    QVERIFY(sel->session.showDerived(p, path("seq.tif")));
    QSignalSpy failed(sel, &SelectAImgFile::saveFailed);
    // The dialog asks about replacing before it sends this signal, so sending it stands for a user
    // who has already agreed.
    emit sel->pictureDialog.fileSelected(path(name));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].toString(), reason + path(replaced));
    for (const QString& f : frames) {
        QFile in(path(f));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), "the frame " + f.toUtf8());
    }
    // Another name takes it.
    emit sel->pictureDialog.fileSelected(path("result.tif"));
    // Still the one failure from before, so the second save went through. From the second row on,
    // result.tif already exists and is replaced, which shows that only the picture's own inputs
    // are refused.
    QCOMPARE(failed.size(), 1);
    DerivedPicture back;
    QString why;
    QVERIFY2(readFloatTiff(path("result.tif"), &back, &why), qPrintable(why));
    QCOMPARE(back.width, p.width);
}

#include "tst_derived.moc"
