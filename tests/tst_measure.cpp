/*
 * Drives an image window and its measuring panel with synthetic mouse and key events, and compares
 * the numbers shown, copied and saved with values worked out by hand or by plain loops. Most tests
 * write a small picture into the shared temporary directory, show it through a Bench, make a
 * gesture at pixel centres and read the panel back. The arithmetic helpers, such as wordStats(),
 * pixelRect() and profilePixels(), are also called directly, without a window. Shift+drag marks a
 * rectangle, Ctrl+drag a segment and Ctrl+click a pinned cross; Escape clears them. The choice of
 * vector loop is a global setting, so a test that changes it has to put it back.
 */
#include "events.h"
#include "imgdata.h"
#include "imgdataderived.h"
#include "imgdispwpv.h"
#include "itexwriter.h"
#include "lineplot.h"
#include "measure.h"
#include "measurepanel.h"
#include "messagelog.h"

#include <QClipboard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

// QTest keeps the columns of a data table as values of registered metatypes, and the tables below
// have columns of these two vector types.
Q_DECLARE_METATYPE(QVector<quint16>)
Q_DECLARE_METATYPE(QVector<double>)

namespace {

// The lookup is by object name and gives null when the window has no such child; Bench::show()
// turns that into a failed start.
DispA* areaOf(QWidget* w)
{
    return w->findChild<DispA*>("dispA");
}

// The raw bit pattern of a double. QCOMPARE on two doubles allows a small relative difference, so
// a result that must be right to the last bit is compared through this or with QCOMPARE_EQ, which
// uses plain equality.
quint64 bits(double v)
{
    quint64 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// value = 10 * row + column
QVector<quint16> tens(int w, int h)
{
    // Row by row, so tens(6, 4) is 0..5, 10..15, 20..25, 30..35. Up to a width of 10 no value
    // occurs twice, and a mix-up of rows and columns shows as a wrong number.
    QVector<quint16> v;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            v << quint16(10 * r + c);
    return v;
}

// An image window with a picture on screen and a measuring panel attached to it.
struct Bench
{
    // Members are destroyed in reverse order: first the picture, then the panel, then the window.
    // Keep the window declared before the panel, so that it outlives the panel attached to it.
    ImgDispWPV window;
    MeasurePanel panel;
    // Owns the picture on view; the panel is handed only the plain pointer.
    std::unique_ptr<ImgData> img;
    // A child of the window, not owned here. It is null until show() has found it, and at() and
    // drag() use it without a check, so show() has to succeed first.
    DispA* area = nullptr;

    // Returns true only when the window got on screen, the area was found and the picture loaded;
    // callers wrap it in QVERIFY because nothing after it works otherwise. Waiting for the exposed
    // window matters, as at() computes with the size the area has on screen.
    bool show(const QString& path)
    {
        window.resize(500, 500);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        panel.attach(&window);
        panel.show();
        load(path);
        area = areaOf(&window);
        return area && img && img->loaded;
    }

    // Puts another picture on view while window, panel and marks stay as they are, which is how a
    // new frame is played. The outcome of reading the file goes into loaded, which show() checks
    // for the first picture.
    void load(const QString& path)
    {
        std::unique_ptr<ImgData> next(createImgData(detectFileType(path)));
        next->fileName = path;
        next->loaded = next->load();
        next->renderImage(&window.image, window.CBar);
        window.newImage();
        panel.setImage(next.get());
        // Last on purpose: the assignment destroys the previous picture, and until setImage()
        // above the panel has been using that one.
        img = std::move(next);
    }

    // The widget position of a picture point (x, y), for the whole picture on view.
    // The screen pixel that holds picture position (x, y): the area takes a position as the pixel it
    // rounds to, so the point sent is that pixel's corner.
    QPointF at(double x, double y) const
    {
        // With an area 500 wide over 6 columns, x = 2.5 goes to floor(208.33) = 208. Positions
        // beyond the picture are not held back: x = 7.9 goes to 658, outside the area, which the
        // tests of clipping need. The formula holds only while the whole picture fills the area.
        return QPointF(std::floor(x * area->width() / window.image.width()),
                       std::floor(y * area->height() / window.image.height()));
    }
    // Aiming at the middle leaves room for the rounding down in at(). With 300 columns over 500
    // screen pixels, column 299 goes to 499, which is picture position 299.4 and still the same
    // column.
    QPointF centre(int c, int r) const { return at(c + 0.5, r + 0.5); }

    // One press, a move to half way, a move to the end and a release at that same end.
    // marksAnnouncedOnceEach() counts on exactly these steps: press and two moves make three
    // rectangles, and the release adds none.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods)
    {
        pressAt(area, from, Qt::LeftButton, mods);
        moveTo(area, (from + to) / 2, mods, Qt::LeftButton);
        moveTo(area, to, mods, Qt::LeftButton);
        releaseAt(area, to, Qt::LeftButton, mods);
    }
};

// Empty lines are dropped, so a closing newline adds no row, but empty cells inside a line are
// kept and the column numbers stay right.
QList<QStringList> tabRows(const QString& text)
{
    QList<QStringList> rows;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
        rows << line.split(u'\t');
    return rows;
}

// A small CSV reader: fields separated by commas, double quotes around fields that need them.
QList<QStringList> csvRows(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    // True between an opening and a closing quote, where commas and newlines belong to the field.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            // A doubled quote inside a quoted field stands for one quote character. This has to be
            // tested before the closing quote, or the first of the pair would end the field; the
            // extra step of i passes over the second.
            if (ch == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (ch == u'"') {
                quoted = false;
            } else {
                field += ch;
            }
        } else if (ch == u'"') {
            quoted = true;
        } else if (ch == u',') {
            row << field;
            field.clear();
        } else if (ch == u'\n') {
            // A newline outside quotes ends both the field and the row, so the last field of a
            // line needs no comma after it.
            row << field;
            field.clear();
            rows << row;
            row.clear();
        } else {
            field += ch;
        }
    }
    // A row is stored only when its newline is read. Text after the last newline is left out, so
    // the row counts in the tests also require the last line of a file to be ended.
    return rows;
}

} // namespace

// QTest runs the private slots in the order declared here. A slot ending in _data fills the table
// for the slot of the same name, which then runs once for each row, and init() runs before each of
// these runs.
class TestMeasure : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void kernelMatchesPlainLoop_data();
    void kernelMatchesPlainLoop();
    void wideRowsStayExact();
    void pixelRectClips();

    void rectangleStatistics_data();
    void rectangleStatistics();
    void statisticsFollowNewFrame();
    void cutsFollowCursorAndPin();
    void cutUnderPinnedCrossIsDrawn();
    void valueAxisFollowsGreyWindowOrAuto();
    void profiles_data();
    void profiles();
    void profileSampleCount_data();
    void profileSampleCount();
    void escapeClearsMarks();
    void marksAnnouncedOnceEach();
    void plainGesturesUnchanged();

    void keptAxesMatchFreshPlot_data();
    void keptAxesMatchFreshPlot();
    void lonelySamplesShow_data();
    void lonelySamplesShow();

    void clipboardParsesBack();
    void copiedNumbersKeepEveryBit();
    void csvParsesBack();
    void csvOverLongerFile_data();
    void csvOverLongerFile();
    void histogramCsvParsesBack();
    void csvNamesThePictureOnView_data();
    void csvNamesThePictureOnView();
    void valueWithErrorDigits_data();
    void valueWithErrorDigits();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // One directory for the whole run, removed with its contents when the test object goes. Tests
    // and data rows share it, so a file name used twice is simply written over.
    QTemporaryDir dir;
};

void TestMeasure::init()
{
    // A failed check in init() keeps the test function from running, so no test starts without a
    // place for its files.
    QVERIFY(dir.isValid());
}

void TestMeasure::kernelMatchesPlainLoop_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("x0");
    QTest::addColumn<bool>("wide");
    // Widths around the 8- and 16-word blocks and the 2048- and 4096-column segments of the
    // vector loops, started at odd offsets so that no load is aligned; the SSE2 loop alone and
    // the widest one the processor has.
    for (bool wide : {false, true})
        for (int w : {1, 7, 8, 9, 15, 16, 17, 23, 24, 31, 2047, 2048, 2049, 2057, 4095, 4096, 4100, 8200})
            for (int x0 : {0, 3})
                QTest::addRow("%s, width %d from %d", wide ? "wide" : "sse2", w, x0) << w << x0 << wide;
}

// Works out count, sum, extremes and centroid with a plain loop over integers and expects
// wordStats() to agree to the last bit; only the standard deviation gets a tolerance.
void TestMeasure::kernelMatchesPlainLoop()
{
    QFETCH(int, width);
    QFETCH(int, x0);
    QFETCH(bool, wide);
    setWideStatsVectors(wide);
    // A failed QCOMPARE returns from the function at once, so the setting is put back by a
    // destructor; otherwise one failure here would leave the later tests on the other loop.
    struct Restore
    {
        ~Restore() { setWideStatsVectors(true); }
    } restore;
    // The stride leaves five words per row outside the rectangle, up to three before it and at
    // least two after it. They hold random values too, so reading one word too many changes the
    // sums.
    const int stride = width + 5, height = 3, y0 = 7;
    // Seeded from the data row, so a failure comes back with the same words on the next run; the
    // standard fixes the sequence of mt19937.
    std::mt19937 rng(width * 31 + x0);
    QVector<quint16> words(qsizetype(stride) * height);
    for (quint16& w : words)
        w = quint16(rng() & 0xFFFF);
    // The extremes, where the shifted squares of the fast path reach their limits.
    words[x0] = 0;
    // The last column of the rectangle's second row. At width 1 the two extremes still fall on
    // different words, one in row 0 and one in row 1.
    words[stride + x0 + width - 1] = 65535;

    quint64 sum = 0;
    unsigned __int128 squares = 0, sx = 0, sy = 0;
    quint16 lo = 65535, hi = 0;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const quint64 v = words[r * stride + x0 + c];
            sum += v;
            squares += v * v;
            // The weights are picture coordinates, not offsets inside the rectangle, so the
            // centroid comes out in columns and rows of the picture.
            sx += (unsigned __int128)(x0 + c) * v;
            sy += (unsigned __int128)(y0 + r) * v;
            lo = std::min<quint16>(lo, quint16(v));
            hi = std::max<quint16>(hi, quint16(v));
        }
    // The pointer is already at the rectangle's first word; x0 and y0 only tell which picture
    // coordinates that word has. Row 0 of the buffer therefore counts as row 7.
    const RectStats s = wordStats(words.constData() + x0, stride, width, height, x0, y0);
    const qint64 n = qint64(width) * height;
    QCOMPARE_EQ(s.count, n);
    QCOMPARE_EQ(s.sum, sum);
    QCOMPARE_EQ(s.min, lo);
    QCOMPARE_EQ(s.max, hi);
    QCOMPARE_EQ(s.rect, QRect(x0, y0, width, height));
    // The quotients are formed in long double from exact integer sums and rounded to double once,
    // at the comparison. Rounding earlier could change the last bit, and bits() would show it.
    const long double mean = (long double)sum / n;
    QCOMPARE_EQ(bits(s.mean), bits(double(mean)));
    QCOMPARE_EQ(bits(s.centroidX), bits(double((long double)sx / (long double)sum)));
    QCOMPARE_EQ(bits(s.centroidY), bits(double((long double)sy / (long double)sum)));
    // The sample deviation divides by n - 1 and needs at least two pixels.
    if (n > 1) {
        long double dev = 0;
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                const long double d = words[r * stride + x0 + c] - mean;
                dev += d * d;
            }
        // Two passes in long double against the exact sums: the same to well below the digits shown.
        QVERIFY(std::fabs(double(std::sqrt(dev / (n - 1))) - s.stdDev) <= 1e-12 * s.stdDev);
    }
}

void TestMeasure::wideRowsStayExact()
{
    // A row longer than the 65,536-column chunks of the weighted sum, all saturated.
    const int width = 70001;
    // With equal words the centroid is the middle column, (70001 - 1) / 2 = 35000, and the
    // deviation is exactly 0. Column numbers run up to 70000, more than 16 bits hold, so a weight
    // cut to 16 bits would move the centroid.
    QVector<quint16> words(width, 65535);
    for (bool wide : {false, true}) {
        setWideStatsVectors(wide);
        const RectStats s = wordStats(words.constData(), width, width, 1, 0, 0);
        // Put back before the checks, because a failing check leaves the function straight away.
        setWideStatsVectors(true);
        QCOMPARE_EQ(s.sum, quint64(width) * 65535);
        QCOMPARE_EQ(s.centroidX, 35000.0);
        QCOMPARE_EQ(s.stdDev, 0.0);
        QCOMPARE_EQ(s.mean, 65535.0);
    }
}

void TestMeasure::pixelRectClips()
{
    // The corners may come in any order and both belong to the rectangle: columns 1..3 and rows
    // 2..5 make 3 by 4.
    QCOMPARE_EQ(pixelRect(QPoint(3, 2), QPoint(1, 5), QSize(10, 10)), QRect(1, 2, 3, 4));
    // Columns -4..2 are cut to 0..2, which is 3 wide, and rows 8..12 to 8..9, which is 2 high.
    QCOMPARE_EQ(pixelRect(QPoint(-4, 8), QPoint(2, 12), QSize(10, 10)), QRect(0, 8, 3, 2));
    // Both corners lie to the right of the last column, 9, so nothing is left after clipping.
    QVERIFY(pixelRect(QPoint(11, 0), QPoint(14, 3), QSize(10, 10)).isEmpty());
}

void TestMeasure::rectangleStatistics_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QVector<quint16>>("pixels");
    // Both points are picture positions in units of pixels; the test turns them into screen points
    // with Bench::at().
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<quint64>("sum");
    QTest::addColumn<QString>("line");

    // Picture points in the middle of pixels unless they lie beyond the picture.
    QTest::newRow("one pixel") << 6 << 4 << tens(6, 4) << QPointF(2.5, 1.5) << QPointF(2.5, 1.5) << qint64(1)
                               << quint64(12)
                               << "Columns 2–2, rows 1–1: 1 pixel, min 12, max 12, mean 12, sample sd 0, sum 12, "
                                  "centroid (2, 1)";
    // 20..25: sum 135, sd sqrt(17.5 / 5), centroid column (20 * 15 + 55) / 135 = 2.629629...
    QTest::newRow("a whole row") << 6 << 4 << tens(6, 4) << QPointF(5.5, 2.5) << QPointF(0.5, 2.5) << qint64(6)
                                 << quint64(135)
                                 << "Columns 0–5, rows 2–2: 6 pixels, min 20, max 25, mean 22.5, sample sd 1.87083, "
                                    "sum 135, centroid (2.62963, 2)";
    // Rows of 0..5, 10..15, 20..25, 30..35: sum 420, sum of squares 10420, so the sd is
    // sqrt((24 * 10420 - 420^2) / (24 * 23)) = 11.5533; sum of column * value 10 * 6 * 15 + 4 * 55 = 1120
    // gives 2.66667, sum of row * value 60 * 14 + 15 * 6 = 930 gives 2.21429.
    QTest::newRow("the whole picture") << 6 << 4 << tens(6, 4) << QPointF(0.5, 0.5) << QPointF(5.5, 3.5)
                                       << qint64(24) << quint64(420)
                                       << "Columns 0–5, rows 0–3: 24 pixels, min 0, max 35, mean 17.5, "
                                          "sample sd 11.5533, sum 420, centroid (2.66667, 2.21429)";
    // From pixel (3, 2) to beyond the bottom-right corner: columns 3..5, rows 2..3, that is
    // 23, 24, 25, 33, 34, 35: sum 174, mean 29, sd sqrt((36 + 25 + 16 + 16 + 25 + 36) / 5) = sqrt(30.8);
    // centroid (3 * 56 + 4 * 58 + 5 * 60) / 174 = 700 / 174 and (2 * 72 + 3 * 102) / 174 = 450 / 174.
    QTest::newRow("reaching past the picture") << 6 << 4 << tens(6, 4) << QPointF(3.5, 2.5) << QPointF(7.9, 5.9)
                                               << qint64(6) << quint64(174)
                                               << "Columns 3–5, rows 2–3: 6 pixels, min 23, max 35, mean 29, "
                                                  "sample sd 5.54977, sum 174, centroid (4.02299, 2.58621)";
    // 0, 0, 0, 4: the sample deviation is 2; dividing by the count would give sqrt(3).
    QTest::newRow("sample deviation") << 2 << 2 << QVector<quint16>{0, 0, 0, 4} << QPointF(0.5, 0.5)
                                      << QPointF(1.5, 1.5) << qint64(4) << quint64(4)
                                      << "Columns 0–1, rows 0–1: 4 pixels, min 0, max 4, mean 1, sample sd 2, sum 4, "
                                         "centroid (1, 1)";
    // 300 x 300 words of 65535: the sum 5,898,150,000 needs more than 32 bits.
    QTest::newRow("saturated beyond 32 bits") << 300 << 300 << QVector<quint16>(90000, 65535) << QPointF(0.5, 0.5)
                                              << QPointF(299.5, 299.5) << qint64(90000) << quint64(5898150000)
                                              << "Columns 0–299, rows 0–299: 90000 pixels, min 65535, max 65535, "
                                                 "mean 65535, sample sd 0, sum 5898150000, centroid (149.5, 149.5)";
}

// Follows each case all the way from a file through the window and a Shift drag to the panel, and
// checks the text shown as well as the numbers behind it.
void TestMeasure::rectangleStatistics()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QVector<quint16>, pixels);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(qint64, count);
    QFETCH(quint64, sum);
    QFETCH(QString, line);
    Bench b;
    QVERIFY(b.show(ItexFile::picture(width, height, pixels).write(path("r.img"))));
    // The spies are made after the picture is shown, so signals from showing it are not counted as
    // coming from the drag.
    QSignalSpy points(&b.window, &ImgDisp::selectedAPoint);
    QSignalSpy views(&b.window, &ImgDisp::newS);
    b.drag(b.at(from.x(), from.y()), b.at(to.x(), to.y()), Qt::ShiftModifier);
    QCOMPARE(b.panel.StatsLine->text(), line);
    // The window's rectangle is the clipped one the numbers belong to.
    QCOMPARE_EQ(b.window.marks().rectangle(), b.panel.statistics().rect);
    QCOMPARE_EQ(b.panel.statistics().count, count);
    QCOMPARE_EQ(b.panel.statistics().sum, sum);
    // A Shift drag neither pans nor reports a point.
    QCOMPARE(points.count(), 0);
    QCOMPARE(views.count(), 0);
}

// The rectangle belongs to the window and not to a picture, so the panel has to measure again when
// the frame changes, without a new gesture.
void TestMeasure::statisticsFollowNewFrame()
{
    Bench b;
    QVERIFY(b.show(ItexFile::picture(6, 4, tens(6, 4)).write(path("a.img"))));
    b.drag(b.centre(1, 1), b.centre(2, 2), Qt::ShiftModifier);
    QCOMPARE(b.panel.statistics().sum, quint64(11 + 12 + 21 + 22));
    QVector<quint16> next = tens(6, 4);
    for (quint16& v : next)
        v = quint16(v * 3);
    b.load(ItexFile::picture(6, 4, next).write(path("b.img")));
    QCOMPARE_EQ(b.panel.statistics().sum, quint64(3 * (11 + 12 + 21 + 22)));
    // The words are 33, 36, 63, 66. The squared distances from 49.5 add up to 2 * 272.25 + 2 *
    // 182.25 = 909, and sqrt(909 / 3) = 17.4069. The centroid is (96 + 2 * 102) / 198 = 1.51515
    // across and (69 + 2 * 129) / 198 = 1.65152 down, the same as before the scaling.
    QCOMPARE(b.panel.StatsLine->text(), "Columns 1–2, rows 1–2: 4 pixels, min 33, max 66, mean 49.5, sample sd 17.4069, "
                                        "sum 198, centroid (1.51515, 1.65152)");
    // A smaller frame clips the rectangle to what is left of it.
    b.load(ItexFile::picture(2, 2, {1, 2, 3, 4}).write(path("c.img")));
    // Of columns 1..2 and rows 1..2 only pixel (1, 1) exists in a 2 by 2 picture, and it holds 4.
    QCOMPARE_EQ(b.panel.statistics().rect, QRect(1, 1, 1, 1));
    QCOMPARE_EQ(b.panel.statistics().sum, quint64(4));
}

void TestMeasure::cutsFollowCursorAndPin()
{
    Bench b;
    QVERIFY(b.show(ItexFile::picture(5, 4, tens(5, 4)).write(path("c.img"))));
    // No button is held: hovering is enough to move the cuts. At column 3 of row 2 the row cut is
    // 20..24 and the column cut 3, 13, 23, 33.
    moveTo(b.area, b.centre(3, 2));
    QCOMPARE(b.panel.RowCut->values(), (QVector<double>{20, 21, 22, 23, 24}));
    QCOMPARE(b.panel.ColumnCut->values(), (QVector<double>{3, 13, 23, 33}));
    QCOMPARE(b.panel.RowCut->marker(), 3.0);

    QSignalSpy points(&b.window, &ImgDisp::selectedAPoint);
    // Press and release at one point make a click, which pins the cross; with movement in between
    // the same keys draw a segment. Neither may report a selected point.
    pressAt(b.area, b.centre(1, 1), Qt::LeftButton, Qt::ControlModifier);
    releaseAt(b.area, b.centre(1, 1), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(points.count(), 0);
    QVERIFY(b.window.marks().crossPinned());
    QCOMPARE(b.panel.RowCut->values(), (QVector<double>{10, 11, 12, 13, 14}));
    QCOMPARE(b.panel.ColumnCut->values(), (QVector<double>{1, 11, 21, 31}));
    // Pinned: moving elsewhere keeps the cuts.
    moveTo(b.area, b.centre(4, 3));
    QCOMPARE(b.panel.RowCut->values(), (QVector<double>{10, 11, 12, 13, 14}));
    // The next Ctrl+click pins elsewhere.
    pressAt(b.area, b.centre(0, 3), Qt::LeftButton, Qt::ControlModifier);
    releaseAt(b.area, b.centre(0, 3), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(b.panel.ColumnCut->values(), (QVector<double>{0, 10, 20, 30}));
    QCOMPARE(b.panel.RowCut->title(), "Row 3 (pinned)");
}

void TestMeasure::cutUnderPinnedCrossIsDrawn()
{
    Bench b;
    // With every word 0 the picture is plain black, so whatever has a colour in the grab was drawn
    // on top of it.
    QVERIFY(b.show(ItexFile::picture(5, 4, QVector<quint16>(20, 0)).write(path("black.img"))));
    pressAt(b.area, b.centre(3, 1), Qt::LeftButton, Qt::ControlModifier);
    releaseAt(b.area, b.centre(3, 1), Qt::LeftButton, Qt::ControlModifier);
    const QImage shot = b.area->grab().toImage();
    const QPoint c = b.centre(3, 1).toPoint();
    // Black, white and greys have three equal channels. Looking for a difference between channels
    // finds the cross without fixing its colour here.
    auto coloured = [&](int x, int y) {
        const QColor k = shot.pixelColor(x, y);
        return k.red() != k.green() || k.green() != k.blue();
    };
    // The cross runs through the pinned pixel's centre across the whole area; elsewhere the picture is black.
    QVERIFY(coloured(2, c.y()) || coloured(2, c.y() - 1));
    // As above for the row, two neighbouring screen positions are accepted, since a line at the
    // edge between them may be painted on either.
    QVERIFY(coloured(c.x(), shot.height() - 3) || coloured(c.x() - 1, shot.height() - 3));
    // Half way from the corner to the cross, away from both of its lines, the picture has to show
    // unchanged.
    QVERIFY(!coloured(c.x() / 2, c.y() / 2));
    QTest::keyClick(&b.window, Qt::Key_Escape);
    const QImage after = b.area->grab().toImage();
    const QColor k = after.pixelColor(2, c.y());
    QCOMPARE(k, QColor(0, 0, 0));
}

void TestMeasure::valueAxisFollowsGreyWindowOrAuto()
{
    Bench b;
    // Words 10 * row + column, 0..47; the bar's ends follow the data.
    QVERIFY(b.show(ItexFile::picture(8, 5, tens(8, 5)).write(path("axis.img"))));
    moveTo(b.area, b.centre(2, 1));
    QCOMPARE(b.panel.RowCut->valueLo(), 0.0);
    QCOMPARE(b.panel.RowCut->valueHi(), 47.0);
    // Of the range 0..47 this leaves 11.75 to 23.5. Both cuts share that axis, so one end is
    // checked on the row cut and the other on the column cut.
    b.window.CBar->setFractions(0.25, 0.5);
    QCOMPARE(b.panel.RowCut->valueLo(), 47 * 0.25);
    QCOMPARE(b.panel.ColumnCut->valueHi(), 47 * 0.5);
    // "auto": each cut over its own values, row 1 = 10..17, column 2 = 2, 12, ..., 42.
    b.panel.AutoRange->setChecked(true);
    QCOMPARE(b.panel.RowCut->valueLo(), 10.0);
    QCOMPARE(b.panel.RowCut->valueHi(), 17.0);
    QCOMPARE(b.panel.ColumnCut->valueLo(), 2.0);
    QCOMPARE(b.panel.ColumnCut->valueHi(), 42.0);
}

void TestMeasure::profiles_data()
{
    // Pixel numbers, not positions: the test drags from the centre of one pixel to the centre of
    // the other.
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QVector<double>>("values");
    // Ramp: value = column + 100 * row.
    QTest::newRow("horizontal") << QPoint(1, 3) << QPoint(6, 3) << QVector<double>{301, 302, 303, 304, 305, 306};
    QTest::newRow("horizontal, backwards") << QPoint(6, 3) << QPoint(1, 3)
                                           << QVector<double>{306, 305, 304, 303, 302, 301};
    QTest::newRow("vertical") << QPoint(2, 0) << QPoint(2, 3) << QVector<double>{2, 102, 202, 302};
    // Length 3 sqrt 2 = 4.24: samples at 0..4 pixels along it, 0.5 + 0.707 k in both directions.
    QTest::newRow("diagonal") << QPoint(0, 0) << QPoint(3, 3) << QVector<double>{0, 101, 101, 202, 303};
    // Ending beyond the picture: the end is held at the last pixel.
    QTest::newRow("past the edge") << QPoint(5, 1) << QPoint(12, 1) << QVector<double>{105, 106, 107};
}

void TestMeasure::profiles()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QVector<double>, values);
    QVector<quint16> ramp;
    // The hundreds give the row and the ones the column, so each expected sample tells which pixel
    // it was read from.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            ramp << quint16(c + 100 * r);
    Bench b;
    QVERIFY(b.show(ItexFile::picture(8, 8, ramp).write(path("ramp.img"))));
    QSignalSpy points(&b.window, &ImgDisp::selectedAPoint);
    b.drag(b.centre(from.x(), from.y()), b.centre(to.x(), to.y()), Qt::ControlModifier);
    // In the diagonal case the samples lie at 0.5, 1.21, 1.91, 2.62 and 3.33 in both directions.
    // They fall in pixels 0, 1, 1, 2, 3, which is why 101 comes twice.
    QCOMPARE(b.panel.Profile->values(), values);
    // A Ctrl press that turns into a drag must not pin the cross as a Ctrl+click would.
    QVERIFY(!b.window.marks().crossPinned());
    QCOMPARE(points.count(), 0);
    QVERIFY(b.panel.ProfileNote->text().contains(QString("%1 samples, one per pixel of length").arg(values.size())));
}

void TestMeasure::profileSampleCount_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<int>("samples");
    // One sample at each whole distance from 0 up to the length.
    QTest::newRow("zero") << 0.0 << 1;
    QTest::newRow("three") << 3.0 << 4;
    // The closest double above 3. The extra bit must neither add a fifth sample nor lose the
    // fourth.
    QTest::newRow("just above three") << std::nextafter(3.0, 4.0) << 4;
    QTest::newRow("a billionth above three") << 3.000000001 << 4;
    QTest::newRow("three and a quarter") << 3.25 << 4;
    QTest::newRow("three and a half") << 3.5 << 4;
    QTest::newRow("three and three quarters") << 3.75 << 4;
    // The closest double below 4. Rounding down first and then adding one gives 3 + 1 = 4, whereas
    // length + 1 would already be rounded up to 5.
    QTest::newRow("just below four") << std::nextafter(4.0, 3.0) << 4;
    QTest::newRow("just above a thousand") << 1000.0000001 << 1001;
}

void TestMeasure::profileSampleCount()
{
    QFETCH(double, length);
    QFETCH(int, samples);
    // Along a row from the picture's corner, where the end's distance is the very length.
    QCOMPARE(profilePixels(QPointF(0, 0), QPointF(length, 0)).size(), samples);
    // The same length walked from right to left in another row: the number of samples must depend
    // neither on the direction nor on where the line lies.
    QCOMPARE(profilePixels(QPointF(length, 2), QPointF(0, 2)).size(), samples);
    // Along the slant of a 3-4-5 triangle, where the length comes out of a square root; a length
    // one rounding step from a whole number may not survive the slant.
    if (length == std::round(length) || std::abs(length - std::round(length)) > 1e-12)
        QCOMPARE(profilePixels(QPointF(0, 0), QPointF(length * 0.6, length * 0.8)).size(), samples);
}

void TestMeasure::escapeClearsMarks()
{
    Bench b;
    QVERIFY(b.show(ItexFile::picture(6, 4, tens(6, 4)).write(path("e.img"))));
    b.window.activateWindow();
    // Activation takes effect some time after the request, and a key bound as a shortcut works
    // only in the active window, so wait for it before sending Escape.
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    b.drag(b.centre(0, 0), b.centre(2, 2), Qt::ShiftModifier);
    b.drag(b.centre(0, 1), b.centre(4, 1), Qt::ControlModifier);
    pressAt(b.area, b.centre(1, 1), Qt::LeftButton, Qt::ControlModifier);
    releaseAt(b.area, b.centre(1, 1), Qt::LeftButton, Qt::ControlModifier);
    // All three marks exist side by side: making the segment and then the cross has not removed
    // the earlier ones.
    QVERIFY(!b.window.marks().rectangle().isEmpty());
    QVERIFY(b.window.marks().hasSegment());
    QVERIFY(b.window.marks().crossPinned());
    QSignalSpy cleared(&b.window, &ImgDisp::marksCleared);
    QTest::keyClick(&b.window, Qt::Key_Escape);
    // One signal for the whole clearing, not one for each of the three marks.
    QCOMPARE(cleared.count(), 1);
    QVERIFY(b.window.marks().rectangle().isEmpty());
    QVERIFY(!b.window.marks().hasSegment());
    QVERIFY(!b.window.marks().crossPinned());
    QCOMPARE(b.panel.statistics().count, 0);
    QVERIFY(b.panel.Profile->values().isEmpty());
    // The cuts follow the cursor again.
    moveTo(b.area, b.centre(5, 3));
    QCOMPARE(b.panel.RowCut->values(), (QVector<double>{30, 31, 32, 33, 34, 35}));
}

// Each change of the marks is announced once, with the marks as the display now holds them and the
// parts that changed, after the signal of that mark; the panel measures what the display holds.
void TestMeasure::marksAnnouncedOnceEach()
{
    Bench b;
    QVERIFY(b.show(ItexFile::picture(6, 4, tens(6, 4)).write(path("m.img"))));
    b.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    QList<QPair<MeasureMarks, MeasureMarks::Parts>> seen;
    QStringList order;
    // A failed check in here leaves only the lambda, not the test function, but the test still
    // counts as failed.
    connect(&b.window, &ImgDisp::marksChanged, &b.window, [&](const MeasureMarks& m, MeasureMarks::Parts parts) {
        // The value carried is the display's own at the time.
        QVERIFY(m == b.window.marks());
        seen << qMakePair(m, parts);
        order << "marks";
    });
    QSignalSpy rects(&b.window, &ImgDisp::rectangleChanged);
    QSignalSpy segments(&b.window, &ImgDisp::segmentChanged);
    // These connections run directly at the moment of each signal, so the list holds the names in
    // the order in which the signals were sent.
    connect(&b.window, &ImgDisp::rectangleChanged, &b.window, [&] { order << "rectangle"; });
    connect(&b.window, &ImgDisp::segmentChanged, &b.window, [&] { order << "segment"; });
    connect(&b.window, &ImgDisp::crossPinnedAt, &b.window, [&] { order << "cross"; });
    connect(&b.window, &ImgDisp::marksCleared, &b.window, [&] { order << "cleared"; });

    // A rectangle over three steps (press, two moves; the release ends where the last move did).
    b.drag(b.centre(0, 0), b.centre(2, 2), Qt::ShiftModifier);
    QCOMPARE(seen.size(), 3);
    QCOMPARE(rects.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(seen[i].second, MeasureMarks::Parts(MeasureMarks::Rectangle));
        QCOMPARE(seen[i].first.rectangle(), rects[i].at(0).toRect());
    }
    // Both end pixels are included: columns 0..2 and rows 0..2.
    QCOMPARE(seen.last().first.rectangle(), QRect(0, 0, 3, 3));
    QCOMPARE(order, (QStringList{"rectangle", "marks", "rectangle", "marks", "rectangle", "marks"}));
    QCOMPARE_EQ(b.panel.statistics().rect, QRect(0, 0, 3, 3));

    // A segment: the rectangle stays.
    seen.clear();
    b.drag(b.centre(0, 1), b.centre(4, 1), Qt::ControlModifier);
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.size(), segments.size());
    for (const auto& s : seen)
        QCOMPARE(s.second, MeasureMarks::Parts(MeasureMarks::Segment));
    // The segment is kept in picture coordinates and runs between pixel centres: columns 0 and 4
    // become 0.5 and 4.5, and row 1 becomes 1.5.
    QCOMPARE(seen.last().first.segment(), QLineF(0.5, 1.5, 4.5, 1.5));
    QCOMPARE(seen.last().first.rectangle(), QRect(0, 0, 3, 3));
    QVERIFY(!seen.last().first.crossPinned());

    // A pinned cross, once; pinning the same pixel again changes nothing.
    seen.clear();
    order.clear();
    for (int i = 0; i < 2; ++i) {
        pressAt(b.area, b.centre(1, 2), Qt::LeftButton, Qt::ControlModifier);
        releaseAt(b.area, b.centre(1, 2), Qt::LeftButton, Qt::ControlModifier);
    }
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].second, MeasureMarks::Parts(MeasureMarks::Cross));
    QVERIFY(seen[0].first.crossPinned());
    QCOMPARE(seen[0].first.cross(), QPoint(1, 2));
    QCOMPARE(order, (QStringList{"cross", "marks"}));
    QCOMPARE(b.panel.cutPixel(), QPoint(1, 2));
    QCOMPARE(b.panel.RowCut->title(), "Row 2 (pinned)");

    // A Shift press beside the picture starts no rectangle and leaves none: the panel measures none either.
    seen.clear();
    // The view is three times the picture in each direction, with the picture in its middle third.
    // A point at a twelfth of the area is at -6 + 18 / 12 = -4.5 and -4 + 12 / 12 = -3, well
    // outside it. Bench::at() can not be used here, as it takes the whole picture to fill the
    // area.
    b.window.viewRect = QRectF(-6, -4, 18, 12);
    const QPointF beside(b.area->width() / 12.0, b.area->height() / 12.0);
    pressAt(b.area, beside, Qt::LeftButton, Qt::ShiftModifier);
    releaseAt(b.area, beside, Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].second, MeasureMarks::Parts(MeasureMarks::Rectangle));
    QVERIFY(b.window.marks().rectangle().isEmpty());
    QCOMPARE(b.panel.statistics().count, 0);
    QCOMPARE(b.panel.StatsLine->text(), "Shift+drag in the picture: rectangle statistics");

    // Escape: cleared once, the cross and the segment named as changed.
    seen.clear();
    order.clear();
    QTest::keyClick(&b.window, Qt::Key_Escape);
    QCOMPARE(order, (QStringList{"cleared", "marks"}));
    // The rectangle is not named: the press beside the picture had already removed it.
    QCOMPARE(seen[0].second, MeasureMarks::Cross | MeasureMarks::Segment);
    QVERIFY(seen[0].first.isEmpty());
    QVERIFY(b.panel.Profile->values().isEmpty());
    QCOMPARE(b.panel.RowCut->title(), "Row 2");
    QTest::keyClick(&b.window, Qt::Key_Escape);
    // The count is still 1, as a second Escape finds nothing to clear and announces nothing.
    QCOMPARE(seen.size(), 1);
}

void TestMeasure::plainGesturesUnchanged()
{
    Bench b;
    QVERIFY(b.show(ItexFile::picture(100, 50).write(path("p.img"))));
    QSignalSpy points(&b.window, &ImgDisp::selectedAPoint);
    QSignalSpy rects(&b.window, &ImgDisp::rectangleChanged);
    QSignalSpy segments(&b.window, &ImgDisp::segmentChanged);
    const QRectF before = b.window.viewRect;
    b.drag(QPointF(100, 100), QPointF(180, 140), Qt::NoModifier);
    // The drag covers 80 by 40 screen pixels, converted here to picture pixels; in an area 500
    // wide, 80 of them are 16 columns. The view moves against the drag, so the picture follows the
    // mouse.
    const double dx = 80.0 * 100 / b.area->width(), dy = 40.0 * 50 / b.area->height();
    QCOMPARE(b.window.viewRect, before.translated(-dx, -dy));
    QCOMPARE(points.count(), 1);
    // The third argument of the signal names the button. Unlike the Shift and Ctrl drags, a plain
    // one does report a point.
    QCOMPARE(points.first().at(2).value<MouseC::MStat>(), MouseC::Left);
    QCOMPARE(rects.count(), 0);
    QCOMPARE(segments.count(), 0);
    QVERIFY(!b.window.marks().crossPinned());
}

void TestMeasure::keptAxesMatchFreshPlot_data()
{
    // The number of samples in the curve drawn first; the other columns describe the plot after
    // the change. Each of the next three rows changes one thing against the first row.
    QTest::addColumn<int>("before");
    QTest::addColumn<double>("hi");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QSize>("size");
    QTest::newRow("same axes") << 50 << 100.0 << 50 << QSize(300, 150);
    QTest::newRow("other value range") << 50 << 7000.0 << 50 << QSize(300, 150);
    QTest::newRow("other length") << 50 << 100.0 << 4000 << QSize(300, 150);
    QTest::newRow("other size") << 50 << 100.0 << 50 << QSize(420, 200);
    // One sample and none span the same positions; only the second has no ticks.
    QTest::newRow("emptied") << 1 << 100.0 << 0 << QSize(300, 150);
}

// Draws a plot, changes it and draws it again. The result must equal, pixel for pixel, a new plot
// that was given only the final state, so nothing left over from the first drawing may show.
void TestMeasure::keptAxesMatchFreshPlot()
{
    QFETCH(int, before);
    QFETCH(double, hi);
    QFETCH(int, samples);
    QFETCH(QSize, size);
    // A sine between 0.1 and 0.9 of the top value, so the curve stays inside the axis and moves
    // with its scale.
    auto series = [](int n, double top) {
        QVector<double> v;
        for (int i = 0; i < n; ++i)
            v << top * (0.5 + 0.4 * std::sin(i * 0.3));
        return v;
    };
    LinePlot kept;
    kept.resize(300, 150);
    kept.setSeries(series(before, 100));
    kept.setValueRange(0, 100);
    kept.setTitle("Row 1");
    // Forces a first painting with the old contents. Without it the plot would have nothing to
    // carry over, and the comparison at the end would prove nothing.
    kept.grab();
    kept.resize(size);
    kept.setSeries(series(samples, hi));
    kept.setValueRange(0, hi);
    kept.setTitle("Row 2");
    LinePlot fresh;
    fresh.resize(size);
    fresh.setSeries(series(samples, hi));
    fresh.setValueRange(0, hi);
    fresh.setTitle("Row 2");
    QCOMPARE(kept.grab().toImage(), fresh.grab().toImage());
}

void TestMeasure::lonelySamplesShow_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<int>("dots");
    // Not-a-number marks a gap in the curve; between such gaps each value stands alone.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("the cut of a picture one pixel wide") << QVector<double>{75} << 1;
    QTest::newRow("values between gaps") << QVector<double>{10, nan, 50, nan, 90} << 3;
}

// A sample with no neighbour to join is drawn as a dot of some pixels, also under the marker line.
void TestMeasure::lonelySamplesShow()
{
    QFETCH(QVector<double>, values);
    QFETCH(int, dots);
    LinePlot plot;
    plot.resize(300, 150);
    // The last argument puts the marker at position 0, on top of the first sample, which has to
    // stay visible there.
    plot.setCurve(values, 0, 100, 0.0);
    const QImage shot = plot.grab().toImage();
    int curve = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor k = shot.pixelColor(x, y);
            // Counts clearly blue pixels, which is how the curve is told from the axes, the text
            // and the marker.
            curve += k.blue() > 150 && k.red() < 100 && k.green() < 120;
        }
    // The total over the plot has to reach five pixels for each expected dot; a lone pixel per
    // sample would fail.
    QVERIFY2(curve >= 5 * dots, qPrintable(QString::number(curve)));
}

void TestMeasure::clipboardParsesBack()
{
    Bench b;
    QVERIFY(b.show(ItexFile::picture(300, 300, QVector<quint16>(90000, 65535)).write(path("sat.img"))));
    b.drag(b.centre(0, 0), b.centre(299, 299), Qt::ShiftModifier);
    b.panel.show();
    b.panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.panel));
    // Emptied first, so that text left from an earlier copy can not pass for the result of this
    // key.
    QApplication::clipboard()->clear();
    QTest::keyClick(&b.panel, Qt::Key_C, Qt::ControlModifier);
    const QList<QStringList> stats = tabRows(QApplication::clipboard()->text());
    QCOMPARE(stats.size(), 2);
    QCOMPARE(stats[0], (QStringList{"left", "top", "width", "height", "pixels", "min", "max", "mean", "sample sd", "sum",
                                    "centroid column", "centroid row"}));
    // Compared as text: the sum has to be written out in full, without an exponent. value() gives
    // an empty string for a missing cell, so a short row fails the check instead of stopping the
    // program.
    QCOMPARE(stats[1].value(9), "5898150000");
    QCOMPARE(stats[1].value(4).toLongLong(), 90000);
    QCOMPARE_EQ(bits(stats[1].value(7).toDouble()), bits(b.panel.statistics().mean));
    QCOMPARE_EQ(bits(stats[1].value(10).toDouble()), bits(149.5));

    // With the mouse over a plot, Ctrl+C copies that plot's values.
    b.load(ItexFile::picture(5, 4, tens(5, 4)).write(path("tens.img")));
    // The picture shrinks from 300 by 300 to 5 by 4. The view has to show all of it again, or
    // centre() would point at the wrong pixels.
    b.window.resetScale();
    moveTo(b.area, b.centre(2, 1));
    // Tells the plot that the mouse is over it without moving the real pointer, which may be
    // anywhere on the screen.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), b.panel.ColumnCut->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(b.panel.ColumnCut, &enter);
    QTest::keyClick(&b.panel, Qt::Key_C, Qt::ControlModifier);
    const QList<QStringList> cut = tabRows(QApplication::clipboard()->text());
    // A header and one line for each of the four rows.
    QCOMPARE(cut.size(), 5);
    QCOMPARE(cut[0], (QStringList{"row", "value in column 2 of " + path("tens.img")}));
    for (int r = 0; r < 4; ++r)
        QCOMPARE(cut[r + 1], (QStringList{QString::number(r), QString::number(10 * r + 2)}));
}

void TestMeasure::copiedNumbersKeepEveryBit()
{
    // 0, 0, 1 over 2, 7, 7: sum 17, so mean 17 / 6 and centroid (23 / 17, 16 / 17) have no short decimal form.
    Bench b;
    QVERIFY(b.show(ItexFile::picture(3, 2, {0, 0, 1, 2, 7, 7}).write(path("bits.img"))));
    b.drag(b.centre(0, 0), b.centre(2, 1), Qt::ShiftModifier);
    QCOMPARE_EQ(b.panel.statistics().count, qint64(6));
    b.panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.panel));
    QApplication::clipboard()->clear();
    QTest::keyClick(&b.panel, Qt::Key_C, Qt::ControlModifier);
    const QList<QStringList> rows = tabRows(QApplication::clipboard()->text());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1].value(9), "17");
    // A double may need 17 significant digits to read back as itself. The six digits of the line
    // on screen would fail here.
    QCOMPARE_EQ(bits(rows[1].value(7).toDouble()), bits(b.panel.statistics().mean));
    QCOMPARE_EQ(bits(rows[1].value(8).toDouble()), bits(b.panel.statistics().stdDev));
    QCOMPARE_EQ(bits(rows[1].value(10).toDouble()), bits(b.panel.statistics().centroidX));
    QCOMPARE_EQ(bits(rows[1].value(11).toDouble()), bits(b.panel.statistics().centroidY));
    // Column sums are 2, 7 and 8, so the weighted sum is 7 + 2 * 8 = 23; the lower row alone adds
    // up to 16. Checking against the quotients shows that the numbers are right and not just
    // copied faithfully.
    QCOMPARE_EQ(bits(b.panel.statistics().centroidX), bits(23.0 / 17));
    QCOMPARE_EQ(bits(b.panel.statistics().centroidY), bits(16.0 / 17));
}

void TestMeasure::csvOverLongerFile_data()
{
    // The number that writeCsv() takes to choose what is saved.
    QTest::addColumn<int>("which");
    QTest::newRow("row") << 0;
    QTest::newRow("column") << 1;
    QTest::newRow("profile") << 2;
    QTest::newRow("histogram") << 3;
}

void TestMeasure::csvOverLongerFile()
{
    // Written over an older, longer file, the file holds the new text and nothing after it.
    QFETCH(int, which);
    Bench b;
    QVector<quint16> ramp;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            ramp << quint16(c + 100 * r);
    QVERIFY(b.show(ItexFile::picture(8, 8, ramp).write(path("over.img"))));
    // One drag provides for all cases: the cursor ends at pixel (3, 3), which sets the row and
    // column cuts, and the segment gives the profile.
    b.drag(b.centre(0, 0), b.centre(3, 3), Qt::ControlModifier);
    const QString fresh = path(QString("fresh%1.csv").arg(which));
    const QString old = path(QString("old%1.csv").arg(which));
    // The reference has to be written to a new file, so that its bytes can not include the end of
    // an older one.
    QFile::remove(fresh);
    QVERIFY(b.panel.writeCsv(which, fresh));
    QFile f(fresh);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray expected = f.readAll();
    f.close();
    QVERIFY(!expected.isEmpty());
    // 4000 bytes longer than the new text, so any part of the old contents that is not cut off
    // shows in the comparison.
    ItexFile::writeBytes(old, QByteArray(expected.size() + 4000, 'x'));
    QVERIFY(b.panel.writeCsv(which, old));
    QFile g(old);
    QVERIFY(g.open(QIODevice::ReadOnly));
    QCOMPARE(g.readAll(), expected);
}

void TestMeasure::csvParsesBack()
{
    Bench b;
    QVERIFY(dir.path().size() > 0);
    // A comma in the file name must survive the header.
    const QString name = path("ramp, 2.img");
    QVector<quint16> ramp;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            ramp << quint16(c + 100 * r);
    QVERIFY(b.show(ItexFile::picture(8, 8, ramp).write(name)));
    // The cuts follow the cursor through the drag to its end.
    b.drag(b.centre(0, 0), b.centre(3, 3), Qt::ControlModifier);
    QVERIFY(b.panel.writeCsv(0, path("row.csv")));
    QVERIFY(b.panel.writeCsv(2, path("profile.csv")));
    // A file that can not be opened gives no rows, and the size check fails before any row is
    // looked up.
    auto read = [&](const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? csvRows(QString::fromUtf8(f.readAll())) : QList<QStringList>();
    };
    const QList<QStringList> row = read(path("row.csv"));
    QCOMPARE(row.size(), 9);
    QCOMPARE(row[0], (QStringList{"column", "value in row 3 of " + name}));
    for (int c = 0; c < 8; ++c)
        QCOMPARE(row[c + 1], (QStringList{QString::number(c), QString::number(c + 300)}));
    const QList<QStringList> profile = read(path("profile.csv"));
    // The header and five samples, for the whole distances 0 to 4 along a length of 4.24.
    QCOMPARE(profile.size(), 6);
    QCOMPARE(profile[0], (QStringList{"distance", "column", "row", "value along (0, 0)-(3, 3) of " + name}));
    // The second sample, at distance 1: 0.5 + 0.707 = 1.21 lies in pixel (1, 1), which holds 1 +
    // 100.
    QCOMPARE(profile[2], (QStringList{"1", "1", "1", "101"}));
    QCOMPARE(profile[5], (QStringList{"4", "3", "3", "303"}));

    MessageLog log;
    // A directory that does not exist makes the write fail; that must come back as false together
    // with one message naming the file.
    QVERIFY(!b.panel.writeCsv(0, path("no/such/dir/x.csv")));
    QCOMPARE(log.lines, QStringList{"Can not write CSV file \"" + path("no/such/dir/x.csv") + "\""});

    // A FIFO typed as the name is refused at once: opening it would wait for a reader.
    const QString fifo = path("pipe.csv");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // If the write did block on the FIFO, SIGALRM would end the program after 30 seconds instead
    // of leaving the run hanging. The alarm(0) after the call cancels it.
    alarm(30);
    log.lines.clear();
    QVERIFY(!b.panel.writeCsv(0, fifo));
    alarm(0);
    QCOMPARE(log.lines, QStringList{"Can not write CSV file \"" + fifo + "\""});
}

void TestMeasure::histogramCsvParsesBack()
{
    // Values 3, 5, 7 and 65535: one line for every value from the least to the largest, counts as integers.
    const QVector<quint16> words{7, 3, 7, 65535, 5, 7, 3, 65535};
    const QString name = path("hist, 1.img");
    Bench b;
    QVERIFY(b.show(ItexFile::picture(4, 2, words).write(name)));
    QVERIFY(b.panel.writeCsv(3, path("hist.csv")));
    QFile f(path("hist.csv"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = csvRows(QString::fromUtf8(f.readAll()));
    // 65535 - 3 + 1 = 65533 values and the header. Values that do not occur, such as 4, get a line
    // with the count 0.
    QCOMPARE(rows.size(), 1 + 65535 - 3 + 1);
    QCOMPARE(rows[0], (QStringList{"value", "count in " + name}));
    // Differences are counted and checked once, instead of running a comparison of its own for
    // each of the 65533 lines.
    int differing = 0;
    for (int v = 3; v <= 65535; ++v) {
        const QStringList expected{QString::number(v), QString::number(words.count(quint16(v)))};
        // Value 3 is in row 1, right after the header.
        if (rows[v - 3 + 1] != expected)
            ++differing;
    }
    QCOMPARE(differing, 0);
}

void TestMeasure::valueWithErrorDigits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("error");
    QTest::addColumn<QString>("shown");
    QTest::newRow("two digits") << 40.305072 << 0.0019623 << QString::fromUtf8("40.3051 ± 0.0020");
    QTest::newRow("ones") << 37649.08 << 45.76 << QString::fromUtf8("37649 ± 46");
    // Rounding carries over: 0.0996 to two digits is 0.10, whose second digit is the hundredths,
    // so the value stops at 120.15. The error 0.0994 below stays at 0.099 and keeps one more
    // place.
    QTest::newRow("up to a tenth") << 120.15256 << 0.0996 << QString::fromUtf8("120.15 ± 0.10");
    QTest::newRow("up to one") << 3.5331 << 0.996 << QString::fromUtf8("3.5 ± 1.0");
    QTest::newRow("just below") << 3.5331 << 0.0994 << QString::fromUtf8("3.533 ± 0.099");
    // Places before the decimal point are rounded too: 996 becomes 1000, its second digit is the
    // hundreds, and 123456 becomes 123500.
    QTest::newRow("up to a thousand") << 123456.0 << 996.0 << QString::fromUtf8("123500 ± 1000");
    QTest::newRow("hundreds") << 123456.0 << 432.0 << QString::fromUtf8("123460 ± 430");
    // Zero has no leading digit to count from, so the value is shown as it is.
    QTest::newRow("no error") << 2.5 << 0.0 << QString::fromUtf8("2.5 ± 0");
}

// The error to two significant digits and the value to its last place, as the fit's note shows them.
void TestMeasure::valueWithErrorDigits()
{
    QFETCH(double, value);
    QFETCH(double, error);
    QFETCH(QString, shown);
    QCOMPARE(valueWithError(value, error), shown);
}

// Expands to main(), which creates the application and runs the slots. The two functions defined
// after it still take part, because the slots are found through the class's meta-object and not by
// their place in the text.
QTEST_MAIN(TestMeasure)
// The headers of the saved values say which picture they are of: the file's name, the picture of a file of
// several, what computed a picture and the file it was made from.
void TestMeasure::csvNamesThePictureOnView_data()
{
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("picture");
    QTest::addColumn<bool>("computed");
    // For pictures read from the file, what follows the file name in the header; the computed case
    // leaves it empty and the test sets the whole text.
    QTest::addColumn<QString>("source");
    QTest::newRow("a file of one") << 1 << 0 << false << "";
    // Picture numbers count from 0 in the code and from 1 in the header.
    QTest::newRow("picture 2 of 3") << 3 << 1 << false << " (picture 2 of 3)";
    QTest::newRow("the last of 3") << 3 << 2 << false << " (picture 3 of 3)";
    QTest::newRow("computed") << 3 << 0 << true << "";
}

void TestMeasure::csvNamesThePictureOnView()
{
    QFETCH(int, pictures);
    QFETCH(int, picture);
    QFETCH(bool, computed);
    QFETCH(QString, source);
    const QString name = path("run, 1.img");
    ItexSeries::of(pictures, 6, 4).write(name);
    Bench b;
    QVERIFY(b.show(name));
    // The steps of Bench::load() by hand, since that function can neither choose a picture of a
    // series nor take a computed one.
    std::unique_ptr<ImgData> next;
    if (computed) {
        DerivedPicture d;
        d.width = 6;
        d.height = 4;
        // One value for each of the 6 * 4 pixels, and not a whole number, so a cut that drops the
        // fraction fails below.
        d.values.assign(24, 2.5f);
        d.name = "mean of run, 1 #1–#3";
        // The second argument is the file the picture was made from, which the header gives in
        // brackets after the name.
        next = std::make_unique<ImgDataDerived>(d, name);
        source = "mean of run, 1 #1–#3 (from " + name + ")";
    } else {
        next.reset(createImgData(detectFileType(name)));
        next->fileName = name;
        next->loaded = next->loadPicture(picture);
        source = name + source;
    }
    QVERIFY(next->loaded);
    next->renderImage(&b.window.image, b.window.CBar);
    b.window.newImage();
    b.panel.setImage(next.get());
    // Only now may the previous picture go, as the panel has just been given the new one.
    b.img = std::move(next);
    // Ends in row 2, so that is the row cut saved below.
    b.drag(b.centre(0, 0), b.centre(3, 2), Qt::ControlModifier);
    auto read = [&](int which) {
        const QString out = path(QString("out%1.csv").arg(which));
        QFile f(out);
        // The order matters: the file is opened only after writeCsv() has succeeded, and if either
        // fails there are no rows.
        return b.panel.writeCsv(which, out) && f.open(QIODevice::ReadOnly) ? csvRows(QString::fromUtf8(f.readAll()))
                                                                          : QList<QStringList>();
    };
    const QList<QStringList> row = read(0);
    QVERIFY(row.size() > 1);
    QCOMPARE(row[0], (QStringList{"column", "value in row 2 of " + source}));
    // Pixel (1, 2) has index 2 * 6 + 1 = 13. In the saved cut it is row[2], after the header and
    // column 0.
    const double expected = computed ? 2.5 : ItexSeries::value(picture, 2 * 6 + 1);
    QCOMPARE_EQ(row[2][1].toDouble(), expected);
    const QList<QStringList> hist = read(3);
    QVERIFY(hist.size() > 1);
    QCOMPARE(hist[0], (QStringList{"value", "count in " + source}));
}

#include "tst_measure.moc"
