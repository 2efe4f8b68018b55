/*
 * Tests band projections of a picture, from the bare sums up to the panel's plots, titles, peak
 * fits, exports and calibrated axes. Most tests write a synthetic picture into a temporary
 * directory, show it through Bench, send mouse and key events to the window and the panel, and
 * read the plots back. A fit needs a band or a pinned cut first, then a range on its plot, then
 * one request; after that, new frames, shapes and axes are expected to refit unasked. Expected
 * values come from the pixels written or from the known line, computed here rather than taken from
 * the panel.
 */
#include "axiscalibration.h"
#include "bandprojection.h"
#include "events.h"
#include "imgdata.h"
#include "imgdispwpv.h"
#include "itexwriter.h"
#include "lineplot.h"
#include "measurepanel.h"

#include <QClipboard>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <random>

namespace {

// The image comes back even when load() fails; the outcome is kept in its loaded flag, which
// Bench::show() checks. The file name has to be set first, since load() takes no path.
std::unique_ptr<ImgData> loaded(const QString& path)
{
    std::unique_ptr<ImgData> img(createImgData(detectFileType(path)));
    img->fileName = path;
    img->loaded = img->load();
    return img;
}

// A spectrum along the columns: a Gaussian line at centre, FWHM 6, over a background of 100, brighter
// towards the middle rows.
QVector<quint16> spectrum(int w, int h, double centre)
{
    // Samples go in row by row, so pixel (c, r) is at index r * w + c, which the tests rely on
    // when they plant or sum pixels. With h = 16, row 7 has weight 1 + 7 * 8 / 4 = 15 and a peak
    // of at most 3100, far below 65535: saturated pixels are there only where a test puts them.
    QVector<quint16> v;
    for (int r = 0; r < h; ++r) {
        const double weight = 1 + r * (h - 1 - r) / 4.0;
        for (int c = 0; c < w; ++c) {
            const double u = (c - centre) / 6.0;
            // At u = 0.5, three columns off the centre, the exponent is -ln 2 and the line is at
            // half its height, which makes 6 the full width at half maximum.
            v << quint16(std::lround(100 + 200 * weight * std::exp(-4 * std::log(2.0) * u * u)));
        }
    }
    return v;
}

// A picture window with a measuring panel attached, set up anew by each test that needs one.
// show() must have succeeded before centre() or drag() is used, as both work on the area it finds.
struct Bench
{
    ImgDispWPV window;
    MeasurePanel panel;
    // Owns the picture on show. The panel is handed the bare pointer, so the picture has to stay
    // alive until the panel has been given another one.
    std::unique_ptr<ImgData> img;
    DispA* area = nullptr;

    // Returns a bool instead of checking by itself: QVERIFY leaves its function with a plain
    // return, which only a void function allows. Callers wrap the call in QVERIFY, so a window
    // that was not exposed, a missing area or a failed load ends the test there.
    bool show(const QString& path)
    {
        window.resize(500, 500);
        window.show();
        // Widget sizes are settled only once the window is on the screen, and centre() turns
        // picture pixels into widget positions by the area's size.
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        panel.attach(&window);
        panel.resize(900, 700);
        panel.show();
        load(path);
        area = window.findChild<DispA*>("dispA");
        return area && img && img->loaded;
    }

    void load(const QString& path)
    {
        std::unique_ptr<ImgData> next = loaded(path);
        next->renderImage(&window.image, window.CBar);
        window.newImage();
        // The panel moves to the new picture while the old one still exists; the assignment below
        // then frees the old one. Assigning first would leave the panel with a dangling pointer
        // during setImage().
        panel.setImage(next.get());
        img = std::move(next);
    }

    // Widget position in the middle of picture pixel (c, r), rounded down to a whole widget pixel.
    // With an area 500 wide and 64 columns, column 10 gives floor(10.5 * 7.8125) = 82, and 82 /
    // 7.8125 = 10.5 is column 10 again.
    QPointF centre(int c, int r) const
    {
        return QPointF(std::floor((c + 0.5) * area->width() / window.image.width()),
                       std::floor((r + 0.5) * area->height() / window.image.height()));
    }

    // Takes widget positions, as centre() returns them. The stop halfway makes the drag arrive in
    // two moves, and both moves carry the held button and the modifiers, as real drag events do.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods)
    {
        pressAt(area, from, Qt::LeftButton, mods);
        moveTo(area, (from + to) / 2, mods, Qt::LeftButton);
        moveTo(area, to, mods, Qt::LeftButton);
        releaseAt(area, to, Qt::LeftButton, mods);
    }

    // A right-button drag along the plot from position a to position b.
    static void chooseRange(LinePlot* plot, double a, double b)
    {
        // The result is dropped: the call is made for its effect on the plot, before the mapping
        // in chCoord is read. The other tests that read chCoord keep the same order.
        plot->positionAt(0);
        const double y = plot->height() / 2.0;
        // The ends are rounded to whole pixels, so the range the plot reports can lie a fraction
        // of a position off a and b. Tests therefore compare with a tolerance or ask the plot for
        // its range.
        const QPointF from(std::round(plot->chCoord.dataToPixelX(a)), y);
        const QPointF to(std::round(plot->chCoord.dataToPixelX(b)), y);
        pressAt(plot, from, Qt::RightButton);
        moveTo(plot, to, Qt::NoModifier, Qt::RightButton);
        releaseAt(plot, to, Qt::RightButton);
    }
};

QList<QStringList> rowsOf(const QString& text, QChar separator)
{
    // Blank lines are dropped, so a closing line break adds no row, while empty cells within a
    // line are kept. There is no quoting here, unlike in csvRows().
    QList<QStringList> rows;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
        rows << line.split(separator);
    return rows;
}

// Fields separated by commas, double quotes around fields that need them.
QList<QStringList> csvRows(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    // Carries over line breaks: a comma or a line break inside quotes belongs to the field. So "a,
    // b",1 gives the two fields a, b and 1.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // Has to come before the test for a single quote: a doubled quote inside a quoted field
        // stands for one quote character, and would otherwise close and reopen the field and be
        // lost.
        if (quoted && ch == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
            field += u'"';
            ++i;
        } else if (ch == u'"') {
            quoted = !quoted;
        } else if (!quoted && ch == u',') {
            row << field;
            field.clear();
        } else if (!quoted && ch == u'\n') {
            // A row is stored only when its line break is reached. Text after the last line break
            // is not returned, so the row counts checked by the tests also require the last line
            // to be ended.
            rows << (row << field);
            row.clear();
            field.clear();
        } else {
            field += ch;
        }
    }
    return rows;
}

} // namespace

// Each private slot is a test, and one ending in _data supplies the rows for the test of the same
// name. Qt Test runs them on one object, so the temporary directory is shared.
class TestBands : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row; if it fails, that test is not run.
    void init() { QVERIFY(dir.isValid()); }
    void projectionsMatchSums_data();
    void projectionsMatchSums();
    void longColumnsAndRowsStayExact();
    void bandInThePanel();
    void bandExports();
    void fitOnBandFollowsFrames();
    void fitNotConvergingDrawsNothing();
    void fitInCalibratedUnits();
    void fitNoteFitsThePlot_data();
    void fitNoteFitsThePlot();
    void cutFitLeavesWithItsPicture();
    void calibratedTicks_data();
    void calibratedTicks();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Deleted with its files when the test object goes. File names are reused between tests, s.img
    // for one, so a test must write its picture before it loads it.
    QTemporaryDir dir;
};

void TestBands::projectionsMatchSums_data()
{
    // Bands are given as left, top, width and height on a picture of 37 by 13. The clipped one
    // starts at column -4 and runs past the right and bottom edges, which leaves columns 0 to 36
    // and rows 8 to 12.
    QTest::addColumn<QRect>("band");
    QTest::addColumn<bool>("mean");
    QTest::newRow("inside") << QRect(3, 2, 20, 7) << false;
    QTest::newRow("inside, mean") << QRect(3, 2, 20, 7) << true;
    QTest::newRow("one row") << QRect(0, 5, 37, 1) << false;
    QTest::newRow("one column, mean") << QRect(11, 0, 1, 13) << true;
    QTest::newRow("clipped") << QRect(-4, 8, 100, 100) << false;
    QTest::newRow("whole") << QRect(0, 0, 37, 13) << true;
}

// Against sums done here, pixel by pixel, with saturated pixels strewn about.
void TestBands::projectionsMatchSums()
{
    QFETCH(QRect, band);
    QFETCH(bool, mean);
    const int w = 37, h = 13;
    // The fixed seed gives the same pixels on every run and platform. The values stay below 60000,
    // so that none is saturated by chance.
    std::mt19937 random(7);
    QVector<quint16> v(w * h);
    for (quint16& p : v)
        p = quint16(random() % 60000);
    // Planted at (5, 2), (11, 5), (36, 12) and (11, 9), as column and row. Two share column 11, so
    // the whole picture has four saturated rows but three saturated columns: a count of pixels
    // would not pass for a count of columns. The third is the picture's last pixel.
    for (int k : {2 * w + 5, 5 * w + 11, 12 * w + 36, 9 * w + 11})
        v[k] = 65535;
    const std::unique_ptr<ImgData> img = loaded(ItexFile::picture(w, h, v).write(path("p.img")));
    const BandProjection p = bandProjection(img.get(), band, mean);
    // The expected clipping, worked out apart from the projection. Results are indexed from the
    // corner of this rectangle, not from the picture's.
    const QRect r = band.intersected(QRect(0, 0, w, h));
    QCOMPARE(p.band, r);
    QCOMPARE(p.columns.size(), r.width());
    QCOMPARE(p.rows.size(), r.height());
    int saturatedColumns = 0, saturatedRows = 0;
    for (int x = r.left(); x <= r.right(); ++x) {
        double sum = 0;
        bool saturated = false;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            sum += v[y * w + x];
            saturated = saturated || v[y * w + x] == 65535;
        }
        // Compared exactly, where QCOMPARE on doubles would allow a small relative difference.
        // Sums of so few 16-bit values are whole numbers that a double holds without rounding. The
        // mean divides by the rows left after clipping.
        QCOMPARE_EQ(p.columns[x - r.left()], mean ? sum / r.height() : sum);
        QCOMPARE_EQ(bool(p.columnSaturated[x - r.left()]), saturated);
        // Adds one for a column however many of its pixels are saturated.
        saturatedColumns += saturated;
    }
    for (int y = r.top(); y <= r.bottom(); ++y) {
        double sum = 0;
        bool saturated = false;
        for (int x = r.left(); x <= r.right(); ++x) {
            sum += v[y * w + x];
            saturated = saturated || v[y * w + x] == 65535;
        }
        QCOMPARE_EQ(p.rows[y - r.top()], mean ? sum / r.width() : sum);
        QCOMPARE_EQ(bool(p.rowSaturated[y - r.top()]), saturated);
        saturatedRows += saturated;
    }
    QCOMPARE(p.saturatedColumns, saturatedColumns);
    QCOMPARE(p.saturatedRows, saturatedRows);
}

// Sums beyond 32 bits: 70,000 rows of one column, and a row of 70,000 columns, all saturated.
void TestBands::longColumnsAndRowsStayExact()
{
    // 65535 * 70000 is 4,587,450,000, above the 32-bit limit of 4,294,967,295. The first size puts
    // that sum into a column, the second into a row.
    for (QSize size : {QSize(1, 70000), QSize(70000, 2)}) {
        std::vector<quint16> words(size_t(size.width()) * size_t(size.height()), 65535);
        // The four result arrays belong to the caller, with one entry for each column or row. The
        // vectors start them at zero.
        std::vector<quint64> columns(static_cast<size_t>(size.width())), rows(static_cast<size_t>(size.height()));
        std::vector<quint16> columnMax(columns.size()), rowMax(rows.size());
        projectWords(words.data(), size.width(), size.width(), size.height(), columns.data(), rows.data(),
                     columnMax.data(), rowMax.data());
        // One factor is widened before multiplying; as int the product would overflow and the
        // expectation itself would be wrong.
        QCOMPARE_EQ(columns[0], quint64(65535) * quint64(size.height()));
        QCOMPARE_EQ(rows[0], quint64(65535) * quint64(size.width()));
        QCOMPARE_EQ(columnMax[0], quint16(65535));
        QCOMPARE_EQ(rowMax.back(), quint16(65535));
    }
}

void TestBands::bandInThePanel()
{
    Bench b;
    QVector<quint16> v = spectrum(64, 16, 30.3);
    // The two saturated pixels, (20, 5) and (21, 6), differ in both row and column, so each
    // projection has two saturated entries.
    v[5 * 64 + 20] = 65535;
    v[6 * 64 + 21] = 65535;
    QVERIFY(b.show(ItexFile::picture(64, 16, v).write(path("s.img"))));
    QCOMPARE(b.panel.BandColumns->title(), "Alt+drag in the picture: band");
    // The band follows the drag before the release.
    pressAt(b.area, b.centre(10, 4), Qt::LeftButton, Qt::AltModifier);
    moveTo(b.area, b.centre(30, 7), Qt::AltModifier, Qt::LeftButton);
    // A QRect built from two corners includes both, so columns 10 to 30 are the 21 values expected
    // below.
    QCOMPARE(b.window.marks().band(), QRect(QPoint(10, 4), QPoint(30, 7)));
    QCOMPARE(b.panel.BandColumns->values().size(), 21);
    moveTo(b.area, b.centre(50, 9), Qt::AltModifier, Qt::LeftButton);
    releaseAt(b.area, b.centre(50, 9), Qt::LeftButton, Qt::AltModifier);
    QCOMPARE(b.window.marks().band(), QRect(QPoint(10, 4), QPoint(50, 9)));
    // Shift+drag's rectangle is another mark.
    QVERIFY(b.window.marks().rectangle().isEmpty());
    QCOMPARE(b.panel.BandColumns->title(), "Rows 4–9 sum, 2 saturated");
    QCOMPARE(b.panel.BandRows->title(), "Columns 10–50 sum, 2 saturated");
    QCOMPARE(b.panel.BandColumns->x0(), 10.0);
    QCOMPARE(b.panel.BandRows->x0(), 4.0);
    QCOMPARE(b.panel.BandColumns->values().size(), 41);
    double sum = 0;
    for (int r = 4; r <= 9; ++r)
        sum += v[r * 64 + 30];
    // Values start at the band's first column: index 20 is column 10 + 20 = 30, next to the line's
    // centre.
    QCOMPARE_EQ(b.panel.BandColumns->values()[20], sum);
    // Sums are no grey values: their axis is their own range, also without "auto".
    QVERIFY(!b.panel.AutoRange->isChecked());
    QCOMPARE(b.panel.BandColumns->valueHi(),
             *std::max_element(b.panel.BandColumns->values().begin(), b.panel.BandColumns->values().end()));
    QCOMPARE(b.panel.BandColumns->marked().size(), 41);
    // Marks use the same offset as the values: 10 and 11 are the saturated columns 20 and 21. In
    // the row projection, which starts at row 4, rows 5 and 6 are at 1 and 2.
    QCOMPARE(int(b.panel.BandColumns->marked()[10]), 1);
    QCOMPARE(int(b.panel.BandColumns->marked()[11]), 1);
    QCOMPARE(int(b.panel.BandColumns->marked()[12]), 0);
    QCOMPARE(int(b.panel.BandRows->marked()[1]) + int(b.panel.BandRows->marked()[2]), 2);

    b.panel.BandMean->setChecked(true);
    QCOMPARE(b.panel.BandColumns->title(), "Rows 4–9 mean, 2 saturated");
    // The band's rows 4 to 9 are six, hence the divisor.
    QCOMPARE_EQ(b.panel.BandColumns->values()[20], sum / 6);

    // A new frame: the band stays and is measured again; a smaller one clips it.
    b.load(ItexFile::picture(64, 16, spectrum(64, 16, 30.3)).write(path("t.img")));
    QCOMPARE(b.panel.BandColumns->title(), "Rows 4–9 mean");
    // The picture has 20 columns and 6 rows, so of columns 10 to 50 and rows 4 to 9 there remain
    // columns 10 to 19 and rows 4 and 5. The mean is still switched on, which gives ten values of
    // 7 and not of 14.
    b.load(ItexFile::picture(20, 6, QVector<quint16>(120, 7)).write(path("u.img")));
    QCOMPARE(b.panel.BandColumns->title(), "Rows 4–5 mean");
    QCOMPARE(b.panel.BandColumns->values(), QVector<double>(10, 7.0));
    // The window has to be active before it is sent the key, as the panel was shown after it and
    // may hold the focus.
    b.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    QTest::keyClick(&b.window, Qt::Key_Escape);
    QVERIFY(b.window.marks().band().isEmpty());
    QVERIFY(b.panel.BandColumns->values().isEmpty());
    QCOMPARE(b.panel.BandColumns->title(), "Alt+drag in the picture: band");
}

void TestBands::bandExports()
{
    Bench b;
    QVector<quint16> v = spectrum(64, 16, 30.3);
    v[5 * 64 + 20] = 65535;
    // The comma in the name forces the header field that quotes the path to be put in quotes,
    // which csvRows() has to undo.
    const QString name = path("band, 1.img");
    QVERIFY(b.show(ItexFile::picture(64, 16, v).write(name)));
    b.drag(b.centre(10, 4), b.centre(50, 9), Qt::AltModifier);
    // Plot 4 is the projection onto the columns and plot 5 the one onto the rows, as the headers
    // below confirm.
    QVERIFY(b.panel.writeCsv(4, path("columns.csv")));
    QVERIFY(b.panel.writeCsv(5, path("rows.csv")));
    auto read = [&](const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? csvRows(QString::fromUtf8(f.readAll())) : QList<QStringList>();
    };
    const QList<QStringList> columns = read(path("columns.csv"));
    // A header and the 41 columns from 10 to 50. Column x is therefore at line x - 9, with column
    // 10 right after the header.
    QCOMPARE(columns.size(), 42);
    QCOMPARE(columns[0], (QStringList{"column", "sum over rows 4-9 (band columns 10-50) of " + name, "saturated"}));
    for (int x = 10; x <= 50; ++x) {
        qint64 sum = 0;
        for (int r = 4; r <= 9; ++r)
            sum += v[r * 64 + x];
        QCOMPARE(columns[x - 9], (QStringList{QString::number(x), QString::number(sum), x == 20 ? "1" : "0"}));
    }
    const QList<QStringList> rows = read(path("rows.csv"));
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows[0], (QStringList{"row", "sum over columns 10-50 (band rows 4-9) of " + name, "saturated"}));
    QCOMPARE(rows[2].value(0), "5");
    QCOMPARE(rows[2].value(2), "1");

    // Ctrl+C over the row projection: the same columns, tab-separated.
    b.panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.panel));
    // The enter event is made by hand, so that the panel takes the pointer to be over this plot
    // without the real mouse being moved. The key then goes to the panel, not to the plot.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), b.panel.BandRows->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(b.panel.BandRows, &enter);
    // Emptied first, so that text left over from before cannot satisfy the comparisons.
    QApplication::clipboard()->clear();
    QTest::keyClick(&b.panel, Qt::Key_C, Qt::ControlModifier);
    const QList<QStringList> copied = rowsOf(QApplication::clipboard()->text(), u'\t');
    QCOMPARE(copied.size(), 7);
    QCOMPARE(copied[0], (QStringList{"row", "sum over columns 10-50 (band rows 4-9) of " + name, "saturated"}));
    QCOMPARE(copied[1], rows[1]);
}

void TestBands::fitOnBandFollowsFrames()
{
    Bench b;
    QVector<quint16> v = spectrum(64, 16, 30.3);
    // Saturated samples at the peak's flank are left out of the fit.
    v[5 * 64 + 26] = 65535;
    QVERIFY(b.show(ItexFile::picture(64, 16, v).write(path("f.img"))));
    b.drag(b.centre(0, 2), b.centre(63, 13), Qt::AltModifier);
    LinePlot* plot = b.panel.BandColumns;
    Bench::chooseRange(plot, 12, 50);
    QVERIFY(plot->hasFitRange());
    QVERIFY(std::fabs(plot->fitRangeLo() - 12) < 0.6);
    QVERIFY(std::fabs(plot->fitRangeHi() - 50) < 0.6);
    // Choosing a range alone fits nothing; the button asks for the first fit.
    QVERIFY(!b.panel.fitOf(plot));
    QTest::mouseClick(b.panel.FitButton, Qt::LeftButton);
    const fit::PeakFit* f = b.panel.fitOf(plot);
    QVERIFY(f && f->converged);
    QCOMPARE(f->shape, fit::PeakShape::Gaussian);
    QCOMPARE(f->leftOut, size_t(1));
    QVERIFY2(std::fabs(f->centre.value - 30.3) < 0.05, qPrintable(QString::number(f->centre.value)));
    QVERIFY2(std::fabs(f->fwhm.value - 6) < 0.05, qPrintable(QString::number(f->fwhm.value)));
    QVERIFY(plot->note().startsWith("Gaussian over "));
    QVERIFY(plot->note().contains(", 1 saturated left out"));
    QVERIFY(plot->note().contains("centre 30."));
    QVERIFY(plot->fitCurve().size() > 10);
    // The other plots had no range and are not fitted.
    QVERIFY(!b.panel.fitOf(b.panel.BandRows));

    // The next frame is fitted again over the same range.
    b.load(ItexFile::picture(64, 16, spectrum(64, 16, 35.6)).write(path("g.img")));
    // The fit belongs to the panel and is asked for again after each change instead of keeping the
    // earlier pointer.
    f = b.panel.fitOf(plot);
    QVERIFY(f && f->converged);
    QVERIFY2(std::fabs(f->centre.value - 35.6) < 0.05, qPrintable(QString::number(f->centre.value)));
    QCOMPARE(f->leftOut, size_t(0));
    // Another shape fits at once.
    b.panel.FitShape->setCurrentIndex(1);
    QCOMPARE(b.panel.fitOf(plot)->shape, fit::PeakShape::Lorentzian);
    QVERIFY(plot->note().startsWith("Lorentzian over "));
    // Back to the Gaussian, which the copied line and the fitted column below are compared with.
    b.panel.FitShape->setCurrentIndex(0);

    // Ctrl+C over the fitted plot copies the fit line.
    b.panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.panel));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), plot->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(plot, &enter);
    QApplication::clipboard()->clear();
    QTest::keyClick(&b.panel, Qt::Key_C, Qt::ControlModifier);
    const QList<QStringList> line = rowsOf(QApplication::clipboard()->text(), u'\t');
    QCOMPARE(line.size(), 2);
    QCOMPARE(line[0], (QStringList{"shape", "from", "to", "centre", "centre error", "FWHM", "FWHM error",
                                   "amplitude", "amplitude error", "area", "area error", "background",
                                   "background error", "chi-square", "points", "saturated left out"}));
    f = b.panel.fitOf(plot);
    QCOMPARE(line[1].value(0), "Gaussian");
    // Exact equality requires the copied text to carry enough digits to read back as the same
    // double.
    QCOMPARE_EQ(line[1].value(3).toDouble(), f->centre.value);
    QCOMPARE_EQ(line[1].value(4).toDouble(), f->centre.error);
    QCOMPARE(line[1].value(14), QString::number(f->points));

    // The CSV of the fitted curve has the fitted values as a column, inside the range.
    QVERIFY(b.panel.writeCsv(4, path("fitted.csv")));
    QFile file(path("fitted.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QStringList> csv = csvRows(QString::fromUtf8(file.readAll()));
    // A header and 64 columns. The four fields are the column, the sum, the saturation mark and
    // the fitted value.
    QCOMPARE(csv.size(), 65);
    QCOMPARE(csv[0].size(), 4);
    QVERIFY2(csv[0][3].startsWith("fitted Gaussian over "), qPrintable(csv[0][3]));
    for (int x = 0; x < 64; ++x) {
        // Asks the plot for its range instead of using 12 and 50, since whole mouse pixels shift
        // the ends a little. Columns outside keep an empty fourth field, so every line has the
        // same number of fields.
        const bool inside = x >= plot->fitRangeLo() && x <= plot->fitRangeHi();
        QCOMPARE(csv[x + 1].size(), 4);
        if (inside)
            QCOMPARE_EQ(csv[x + 1][3].toDouble(), f->at(x));
        else
            QCOMPARE(csv[x + 1][3], "");
    }

    // Without the band the plot shows no fit; a new band is fitted again over the same range.
    b.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    QTest::keyClick(&b.window, Qt::Key_Escape);
    QVERIFY(plot->note().isEmpty());
    QVERIFY(plot->fitCurve().isEmpty());
    // The range has outlived the band: the new band is fitted without the button being pressed
    // again.
    b.drag(b.centre(0, 2), b.centre(63, 13), Qt::AltModifier);
    QVERIFY(b.panel.fitOf(plot) && b.panel.fitOf(plot)->converged);
    QVERIFY(plot->note().startsWith("Gaussian over "));

    // A right click without a drag removes the range and the fit.
    plot->positionAt(0);
    // Press and release at the same point, with no move between them, make this a click and not a
    // new range.
    pressAt(plot, QPointF(100, 30), Qt::RightButton);
    releaseAt(plot, QPointF(100, 30), Qt::RightButton);
    QVERIFY(!plot->hasFitRange());
    QVERIFY(!b.panel.fitOf(plot));
    QVERIFY(plot->note().isEmpty());
    QVERIFY(plot->fitCurve().isEmpty());
}

void TestBands::fitNoteFitsThePlot_data()
{
    QTest::addColumn<int>("panelWidth");
    QTest::newRow("data window's width") << 820;
    QTest::newRow("narrow") << 560;
    QTest::newRow("wide") << 1600;
}

// Every figure of the fit can be read under its plot, also where the plot is half a narrow window wide.
void TestBands::fitNoteFitsThePlot()
{
    QFETCH(int, panelWidth);
    Bench b;
    QVERIFY(b.show(ItexFile::picture(64, 16, spectrum(64, 16, 30.3)).write(path("n.img"))));
    b.drag(b.centre(0, 2), b.centre(63, 13), Qt::AltModifier);
    LinePlot* plot = b.panel.BandColumns;
    Bench::chooseRange(plot, 12, 50);
    QTest::mouseClick(b.panel.FitButton, Qt::LeftButton);
    QVERIFY(b.panel.fitOf(plot) && b.panel.fitOf(plot)->converged);
    // At the panel's least height the noted plot keeps a plot area for its curve and a value tick, its note
    // taking room from the other plots rather than from its own curve: as the note comes, and at another width.
    auto squeezed = [&](int width) {
        const int before = b.panel.height();
        b.panel.resize(width, 1);
        QTRY_VERIFY_WITH_TIMEOUT(b.panel.height() < before, 5000);
        plot->positionAt(0);
        QVERIFY2(plot->chCoord.plotY0 - plot->chCoord.plotY1 >= 40,
                 qPrintable(QString("plot area %1 px high").arg(plot->chCoord.plotY0 - plot->chCoord.plotY1)));
    };
    plot->noteLines();  // as painting the plot breaks its note
    squeezed(b.panel.width());
    // Also brings the panel back to a good height, which the second call of squeezed() at the end
    // needs.
    b.panel.resize(panelWidth, 700);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(b.panel.width() - panelWidth) < 2 && b.panel.height() > 500, 5000);
    QFont font;
    font.setPointSizeF(7.5);
    // Measured for the plot's own device, since the pixel width of a font given in points depends
    // on the resolution.
    const QFontMetricsF metrics(font, plot);
    const QStringList lines = plot->noteLines();
    QVERIFY(lines.size() >= 2);
    QString text = plot->note();
    text.replace(u'\n', u' ');
    // Joining the broken lines must give the note back, so breaking it may replace blanks but not
    // lose or repeat a word.
    QCOMPARE(lines.join(u' '), text);
    for (const QString& line : lines) {
        QVERIFY2(metrics.horizontalAdvance(line) <= plot->width() - 8, qPrintable(line));
        // A line break on either side of the plus-minus sign would part a value from its error.
        QVERIFY2(!line.startsWith(QStringLiteral("\u00b1")) && !line.endsWith(QStringLiteral("\u00b1")), qPrintable(line));
    }
    // The plot's area leaves room for every line of the note under the tick labels.
    plot->positionAt(0);
    // Counts 14 pixels for a line: a note of three lines needs more than 42 pixels between the
    // plot area's lower edge and the widget's.
    QVERIFY(plot->chCoord.plotY0 + 14 * lines.size() < plot->height());
    // A note that fits is drawn as it is written.
    if (metrics.horizontalAdvance(plot->note().section(u'\n', 0, 0)) <= plot->width() - 8)
        QCOMPARE(lines, plot->note().split(u'\n'));
    squeezed(panelWidth);
}

// A cut whose row the next picture does not have shows neither the fit nor the row of the picture before;
// a picture that has the row again is fitted again over the same range.
void TestBands::cutFitLeavesWithItsPicture()
{
    Bench b;
    QVERIFY(b.show(ItexFile::picture(64, 16, spectrum(64, 16, 30.3)).write(path("wide.img"))));
    // Ctrl+click pins the cuts at column 10 and row 12. The pin has to outlast the picture, as the
    // last part of the test expects row 12 again without another click.
    pressAt(b.area, b.centre(10, 12), Qt::LeftButton, Qt::ControlModifier);
    releaseAt(b.area, b.centre(10, 12), Qt::LeftButton, Qt::ControlModifier);
    LinePlot* plot = b.panel.RowCut;
    QCOMPARE(plot->title(), "Row 12 (pinned)");
    Bench::chooseRange(plot, 12, 50);
    QTest::mouseClick(b.panel.FitButton, Qt::LeftButton);
    QVERIFY(b.panel.fitOf(plot) && b.panel.fitOf(plot)->converged);
    QVERIFY(plot->note().contains("centre 30."));

    // Eight rows, 0 to 7, so row 12 is gone. Column 10 still exists, but the pinned point as a
    // whole lies outside, so the column cut must not name it either.
    b.load(ItexFile::picture(64, 8, spectrum(64, 8, 20.0)).write(path("short.img")));
    QVERIFY(plot->values().isEmpty());
    QVERIFY2(plot->note().isEmpty(), qPrintable(plot->note()));
    QVERIFY(plot->fitCurve().isEmpty());
    QVERIFY2(!plot->title().contains("12"), qPrintable(plot->title()));
    QVERIFY2(!b.panel.ColumnCut->title().contains("10"), qPrintable(b.panel.ColumnCut->title()));

    b.load(ItexFile::picture(64, 16, spectrum(64, 16, 35.6)).write(path("wide2.img")));
    QCOMPARE(plot->title(), "Row 12 (pinned)");
    QVERIFY(b.panel.fitOf(plot) && b.panel.fitOf(plot)->converged);
    QVERIFY2(plot->note().contains("centre 35."), qPrintable(plot->note()));
}

void TestBands::fitNotConvergingDrawsNothing()
{
    Bench b;
    // All 400 pixels are 500, so each column of the band sums to 5000 and there is no peak to
    // find.
    QVERIFY(b.show(ItexFile::picture(40, 10, QVector<quint16>(400, 500)).write(path("flat.img"))));
    b.drag(b.centre(0, 0), b.centre(39, 9), Qt::AltModifier);
    LinePlot* plot = b.panel.BandColumns;
    Bench::chooseRange(plot, 5, 30);
    b.panel.fitRanges();
    const fit::PeakFit* f = b.panel.fitOf(plot);
    // A failed fit is still returned, with converged unset, and the note gives its reason. Callers
    // have to check the flag as well as the pointer.
    QVERIFY(f && !f->converged);
    QVERIFY(plot->fitCurve().isEmpty());
    QVERIFY2(plot->note().startsWith("Gaussian fit over "), qPrintable(plot->note()));
    QVERIFY2(plot->note().endsWith(": did not converge (the curve is flat)"), qPrintable(plot->note()));
    // Two commas mean three fields, with no column of fitted values. The file name has none of its
    // own, so a plain count will do.
    QVERIFY(b.panel.csvText(4).split(u'\n').first().count(u',') == 2);
}

void TestBands::calibratedTicks_data()
{
    QTest::addColumn<AxisCalibration>("columns");
    QTest::addColumn<AxisCalibration>("rows");
    AxisCalibration table;
    QString error;
    // Pairs of pixel position and value. The values fall as the column grows, by uneven steps, and
    // the positions 0 to 199 span the test picture's 200 columns.
    QVERIFY(AxisCalibration::fromTable("nm", {{0, 800}, {40, 700}, {90, 610}, {150, 560}, {199, 541}}, &table, &error));
    QTest::newRow("linear") << AxisCalibration::linear("nm", 400.25, 0.37) << AxisCalibration::linear("ps", -3, 2.5);
    QTest::newRow("cubic") << AxisCalibration::polynomial("nm", {500, 0.5, 1e-3, -2e-6})
                           << AxisCalibration::polynomial("ps", {10, 4, 0, 0.05});
    QTest::newRow("table, falling") << table << AxisCalibration::linear("ps", 1000, -12.5);
}

// With a calibration, the position axes of the cuts and the band projections are labelled at round values in the
// unit, each drawn at the pixel position the calibration gives that value at; without one, at round pixels.
void TestBands::calibratedTicks()
{
    QFETCH(AxisCalibration, columns);
    QFETCH(AxisCalibration, rows);
    const int w = 200, h = 40;
    Bench b;
    QVERIFY(b.show(ItexFile::picture(w, h, spectrum(w, h, 70)).write(path("s.img"))));
    FolderCalibration axes;
    axes.columns = columns;
    axes.rows = rows;
    b.panel.setAxes(axes);
    // A move without a button puts the cuts at column 50 and row 20, so that they have data and
    // ticks to check. The drag after it gives the band projections theirs.
    moveTo(b.area, b.centre(50, 20));
    b.drag(b.centre(10, 5), b.centre(180, 30), Qt::AltModifier);
    // The lo and hi of each plot are its first and last position in pixels: the whole picture for
    // the cuts, the band's edges for the projections.
    const struct {
        LinePlot* plot;
        const AxisCalibration& axis;
        double lo, hi;
        QString name;
    } plots[] = {{b.panel.RowCut, columns, 0, w - 1.0, "column"},
                 {b.panel.ColumnCut, rows, 0, h - 1.0, "row"},
                 {b.panel.BandColumns, columns, 10, 180, "column"},
                 {b.panel.BandRows, rows, 5, 30, "row"}};
    for (const auto& c : plots) {
        const QString what = c.plot->title();
        QCOMPARE(c.plot->xLabel(), c.name + " in " + c.axis.unit());
        // In each tick x is the position in pixels and y the value it is labelled with.
        const QVector<QPointF> ticks = c.plot->positionTicks();
        QVERIFY2(ticks.size() >= 3, qPrintable(what + ": " + QString::number(ticks.size())));
        // Becomes the smallest gap between neighbouring labels. At least three ticks were required
        // above, so it is finite once the loop is done.
        double step = std::numeric_limits<double>::infinity();
        for (qsizetype k = 0; k < ticks.size(); ++k) {
            const QPointF t = ticks[k];
            // At the position of its value, within the plot.
            QVERIFY2(std::fabs(c.axis.value(t.x()) - t.y()) <= 1e-9 * std::max(1.0, std::fabs(t.y())),
                     qPrintable(QString("%1: %2 at %3 reads %4").arg(what).arg(t.y()).arg(t.x()).arg(c.axis.value(t.x()), 0, 'g', 17)));
            // The axis may run half a pixel beyond the first and last position, since a sample
            // covers its whole pixel.
            QVERIFY(t.x() >= c.lo - 0.5 - 1e-9 && t.x() <= c.hi + 0.5 + 1e-9);
            if (k > 0) {
                QVERIFY(ticks[k].x() > ticks[k - 1].x());
                step = std::min(step, std::fabs(ticks[k].y() - ticks[k - 1].y()));
            }
        }
        // Round values: whole multiples of a step of 1, 2, 2.5, 4 or 5 times a power of ten (the plots' steps), in
        // order along the axis.
        const double decade = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        const double mantissa = step / decade;
        bool round = false;
        for (double m : {1.0, 2.0, 2.5, 4.0, 5.0, 10.0})
            round = round || std::fabs(mantissa - m) < 1e-9;
        QVERIFY2(round, qPrintable(what + ": step " + QString::number(step, 'g', 17)));
        // With a falling calibration the labels go down while the positions still go up, so the
        // order of the labels is checked against the axis's own direction.
        const bool rising = c.axis.value(c.hi) > c.axis.value(c.lo);
        for (qsizetype k = 0; k < ticks.size(); ++k) {
            QVERIFY2(std::fabs(ticks[k].y() / step - std::round(ticks[k].y() / step)) < 1e-6,
                     qPrintable(what + ": " + QString::number(ticks[k].y(), 'g', 17)));
            if (k > 0)
                QVERIFY((ticks[k].y() > ticks[k - 1].y()) == rising);
        }
        // The values from one end of the plot to the other are all labelled, none skipped between two ticks.
        QVERIFY2(std::fabs(c.axis.value(ticks.first().x()) - c.axis.value(c.lo - 0.5)) < 5 * step + 1e-9
                     && std::fabs(c.axis.value(ticks.last().x()) - c.axis.value(c.hi + 0.5)) < 5 * step + 1e-9,
                 qPrintable(what));
    }
    // Back in pixels: round pixel positions, labelled with themselves.
    b.panel.setAxes(FolderCalibration());
    for (const auto& c : plots) {
        QCOMPARE(c.plot->xLabel(), c.name);
        const QVector<QPointF> ticks = c.plot->positionTicks();
        QVERIFY(!ticks.isEmpty());
        for (const QPointF& t : ticks) {
            // Without a calibration a label is the position itself, so both must be equal exactly,
            // and whole.
            QCOMPARE_EQ(t.x(), t.y());
            QCOMPARE_EQ(t.x(), std::round(t.x()));
        }
    }
}

// Supplies main() with the application object that the widgets and the clipboard need. The moc
// output is included after it because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestBands)
#include "tst_bands.moc"

void TestBands::fitInCalibratedUnits()
{
    // A line of 8 nm FWHM at 560 nm on a grating whose wavelength grows faster than linearly with the column.
    const AxisCalibration grating = AxisCalibration::polynomial("nm", {500, 0.5, 1e-3});
    // The line lies at column 100: 500 + 0.5 * 100 + 0.001 * 100 * 100 = 560. There a column spans
    // 0.5 + 0.002 * 100 = 0.7 nm, so 8 nm are about 11.4 columns.
    const int w = 200, h = 16;
    QVector<quint16> v;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const double u = (grating.value(c) - 560) / 8;
            v << quint16(std::lround(100 + 20000 * std::exp(-4 * std::log(2.0) * u * u)));
        }
    Bench b;
    QVERIFY(b.show(ItexFile::picture(w, h, v).write(path("line.img"))));
    FolderCalibration axes;
    axes.columns = grating;
    b.panel.setAxes(axes);
    b.drag(b.centre(0, 2), b.centre(w - 1, 13), Qt::AltModifier);
    LinePlot* plot = b.panel.BandColumns;
    Bench::chooseRange(plot, 60, 150);
    QTest::mouseClick(b.panel.FitButton, Qt::LeftButton);
    const fit::PeakFit* f = b.panel.fitOf(plot);
    QVERIFY(f && f->converged);
    // The centre and the width in nm: in columns the width would be about 12.6.
    QVERIFY2(std::fabs(f->centre.value - 560) < 0.01, qPrintable(QString::number(f->centre.value, 'g', 10)));
    QVERIFY2(std::fabs(f->fwhm.value - 8) < 0.01, qPrintable(QString::number(f->fwhm.value, 'g', 10)));
    // The width read off the fitted curve where it is drawn (at columns) is the same, in nm.
    const QVector<QPointF>& curve = plot->fitCurve();
    // The height halfway up the fitted peak. Each pair of curve points on opposite sides of it
    // gives one crossing, found by linear interpolation in columns and only then turned into nm.
    const double half = f->background.value + f->amplitude.value / 2;
    QVector<double> crossings;
    for (qsizetype k = 1; k < curve.size(); ++k)
        if ((curve[k - 1].y() - half) * (curve[k].y() - half) < 0) {
            const double t = (half - curve[k - 1].y()) / (curve[k].y() - curve[k - 1].y());
            crossings << grating.value(curve[k - 1].x() + t * (curve[k].x() - curve[k - 1].x()));
        }
    QCOMPARE(crossings.size(), 2);
    QVERIFY2(std::fabs((crossings[1] - crossings[0]) - f->fwhm.value) < 1e-3,
             qPrintable(QString::number(crossings[1] - crossings[0], 'g', 10)));
    QVERIFY2(plot->note().contains(" nm, FWHM "), qPrintable(plot->note()));
    QCOMPARE(plot->xLabel(), QString("column in nm"));

    // The CSV has the pixel and the calibrated column, and the fitted values at the calibrated positions.
    QVERIFY(b.panel.writeCsv(4, path("line.csv")));
    QFile file(path("line.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QStringList> csv = csvRows(QString::fromUtf8(file.readAll()));
    QCOMPARE(csv.size(), w + 1);
    QCOMPARE(csv[0].value(0), "column");
    QCOMPARE(csv[0].value(1), "column (nm)");
    // The calibrated column adds a field, which moves the fitted values from index 3 to index 4.
    QCOMPARE(csv[0].size(), 5);
    for (int c = 0; c < w; ++c) {
        QCOMPARE(csv[c + 1][0].toInt(), c);
        QCOMPARE_EQ(csv[c + 1][1].toDouble(), grating.value(c));
        // The range stays in columns even when the fit is in nm, so c is compared with it
        // directly, while the fit is evaluated at the calibrated position.
        if (c >= plot->fitRangeLo() && c <= plot->fitRangeHi())
            QCOMPARE_EQ(csv[c + 1][4].toDouble(), f->at(grating.value(c)));
    }

    // Back in pixels, the fit is in columns again.
    b.panel.setAxes(FolderCalibration());
    // Changing the axes alone refits over the kept range. The 8 nm now read as about 11.4 columns,
    // which the bound of 11 tells apart from a width still in nm.
    f = b.panel.fitOf(plot);
    QVERIFY(f && f->converged);
    QVERIFY(f->fwhm.value > 11);
    QCOMPARE(plot->xLabel(), QString("column"));
}
