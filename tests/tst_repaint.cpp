#include "colormap.h"
#include "events.h"
#include "imagesession.h"
#include "imgdata.h"
#include "imgdisp.h"
#include "itexwriter.h"
#include "messagelog.h"
#include "picturesampling.h"
#include "views.h"
#include "wholepicture.h"

#include <QPainter>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

DispA* areaOf(QWidget* w)
{
    return w->findChild<DispA*>("dispA");
}

// A picture whose neighbouring pixels all differ, so that a pixel drawn one column or row off shows.
QImage pattern(QSize size, int seed = 0)
{
    QImage img(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.scanLine(y)[x] = uchar((x * 37 + y * 101 + seed) % 253 + 1);
    return img;
}

// Marks (colour 1 red, colour 0 transparent) on a picture: neighbouring pixels of a marked one unmarked, some
// rows marked over a long run, every other pixel of the last column, none in the bottom quarter but that column.
QImage markPattern(QSize size)
{
    QImage mask(size, QImage::Format_MonoLSB);
    mask.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 0, 0)});
    mask.fill(0);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if ((y < size.height() * 3 / 4 && ((x * 3 + y * 7) % 5 == 0 || (y % 61 == 7 && x % 7 != 3)))
                || (x == size.width() - 1 && y % 2 == 0))
                mask.setPixel(x, y, 1);
    return mask;
}

// The drawing area painted the plain way: white, then the view rectangle of the picture stretched over it.
QImage freshDrawing(const QImage& picture, QRectF view, QSize area, const QImage& overlay = QImage())
{
    QImage out(area, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(area)), picture, view, Qt::AutoColor);
    if (!overlay.isNull())
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(area)), overlay, view, Qt::AutoColor);
    return out;
}

QImage onScreen(ImgDisp& d)
{
    return areaOf(&d)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The first pixel where two pictures differ, for a readable failure.
QString firstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QString("size %1x%2 vs %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QString("pixel (%1, %2): %3 vs %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
    return QString();
}

#define COMPARE_SCREEN(d, picture, view)                                                                          \
    do {                                                                                                           \
        const QImage shown_ = onScreen(d);                                                                         \
        const QString diff_ = firstDifference(shown_, freshDrawing(picture, view, areaOf(&d)->size(), d.overlayImage()));         \
        QVERIFY2(diff_.isEmpty(), qPrintable(diff_));                                                              \
    } while (0)

} // namespace

class TestRepaint : public QObject
{
    Q_OBJECT

private slots:
    void sameAsFreshDrawing_data();
    void sameAsFreshDrawing();
    void everyChangeShows();
    void highZoomsLikeQt();
    void samplingLikeQt_data();
    void samplingLikeQt();
    void randomViewsOnScreen_data();
    void randomViewsOnScreen();
    void unscaledMarksLikeQt_data();
    void unscaledMarksLikeQt();
    void rowsDrawnAreAllItReads_data();
    void rowsDrawnAreAllItReads();
    void deferredRowsOnScreen();
    void deferredRowsLeaveOtherPicturesAlone();
    void fenceFallsBackToQt_data();
    void fenceFallsBackToQt();
    void fenceStaysOn();
    void scaledPainterSamplesPicture_data();
    void scaledPainterSamplesPicture();
};

void TestRepaint::sameAsFreshDrawing_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<double>("zoom"); // area pixels per picture pixel
    QTest::addColumn<QPointF>("centre"); // picture point in the middle of the area

    const QList<double> zooms = {1.0 / 64, 0.3, 1, 1.7, 4, 20, 100, 255, 256, 257, 274, 301, 420, 777, 1000,
                                 1521, 1700, 4000, 10000};
    const QList<QPair<const char*, QPointF>> places = {
        {"inside", QPointF(97.31, 61.77)},     {"left edge", QPointF(0.13, 40.5)},
        {"top-left corner", QPointF(0.4, 0.6)}, {"bottom-right", QPointF(159.9, 119.95)},
        {"pixel border", QPointF(50, 50)},      {"far outside", QPointF(-3000.2, 90)},
    };
    for (QSize area : {QSize(200, 100), QSize(157, 93), QSize(2100, 30)})
        for (double zoom : zooms)
            for (const auto& place : places)
                QTest::addRow("%dx%d zoom %g %s", area.width(), area.height(), zoom, place.first)
                    << area << QSize(160, 120) << zoom << place.second;
}

void TestRepaint::sameAsFreshDrawing()
{
    QFETCH(QSize, area);
    QFETCH(QSize, picture);
    QFETCH(double, zoom);
    QFETCH(QPointF, centre);
    ImgDisp d;
    d.resize(area);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.image = pattern(picture);
    d.newImage();
    QCOMPARE(areaOf(&d)->size(), area);
    const QSizeF viewSize(area.width() / zoom, area.height() / zoom * 1.03);
    d.viewRect = QRectF(centre - QPointF(viewSize.width() / 2, viewSize.height() / 2), viewSize);
    COMPARE_SCREEN(d, d.image, d.viewRect);
    // The second paint of the same view shows what the first one kept.
    COMPARE_SCREEN(d, d.image, d.viewRect);
}

// After each kind of change the area shows the new state, never the kept drawing of the old one.
void TestRepaint::everyChangeShows()
{
    ImgDisp d;
    d.resize(200, 100);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.image = pattern(QSize(64, 48));
    d.newImage();
    COMPARE_SCREEN(d, d.image, d.viewRect);

    // New words in the same picture, written in place.
    d.image.scanLine(10)[20] = 0;
    d.newImage();
    COMPARE_SCREEN(d, d.image, d.viewRect);

    // A pan far out in a wide picture by less than QRectF's fuzzy comparison notices (1e-12 of the
    // position), which at a zoom of a million still moves a column border by two pixels. Qt's raster engine
    // samples 1/65536 of a picture pixel left of the exact point.
    const QImage shownBefore = d.image;
    d.image = pattern(QSize(2000100, 2));
    d.newImage();
    d.viewRect = QRectF(2e6 + 1.0 / 65536 - 1e-4, 0.5, 2e-4, 1e-4);
    COMPARE_SCREEN(d, d.image, d.viewRect);
    const QImage beforePan = onScreen(d);
    d.viewRect.moveLeft(d.viewRect.x() + 1.9e-6);
    COMPARE_SCREEN(d, d.image, d.viewRect);
    QVERIFY(onScreen(d) != beforePan);
    d.image = shownBefore;
    d.newImage();

    // A pan by dragging, a wheel step and a reset.
    d.viewRect = QRectF(0, 0, 32, 16);
    COMPARE_SCREEN(d, d.image, d.viewRect);
    // A mask over the picture, another one, none.
    QImage mask(d.image.size(), QImage::Format_MonoLSB);
    mask.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 0, 0)});
    mask.fill(0);
    mask.setPixel(5, 5, 1);
    d.setOverlay(mask);
    COMPARE_SCREEN(d, d.image, d.viewRect);
    mask.setPixel(6, 5, 1);
    d.setOverlay(mask);
    COMPARE_SCREEN(d, d.image, d.viewRect);
    d.setOverlay(QImage());
    COMPARE_SCREEN(d, d.image, d.viewRect);

    pressAt(areaOf(&d), QPointF(50, 50));
    moveTo(areaOf(&d), QPointF(57, 52), Qt::NoModifier, Qt::LeftButton);
    releaseAt(areaOf(&d), QPointF(57, 52));
    COMPARE_SCREEN(d, d.image, d.viewRect);
    wheelAt(areaOf(&d), QPointF(30, 40), 120);
    COMPARE_SCREEN(d, d.image, d.viewRect);
    d.resetScale();
    COMPARE_SCREEN(d, d.image, d.viewRect);

    // Another picture of the same size, and one of another size.
    d.image = pattern(QSize(64, 48), 7);
    d.newImage();
    COMPARE_SCREEN(d, d.image, d.viewRect);
    d.image = pattern(QSize(30, 70), 3);
    d.newImage();
    COMPARE_SCREEN(d, d.image, d.viewRect);

    // A new size of the area.
    d.resize(173, 131);
    QCOMPARE(areaOf(&d)->size(), QSize(173, 131));
    COMPARE_SCREEN(d, d.image, d.viewRect);
}

// Zoomed in 256 × and more, where the area is drawn without Qt's slow sampling: the same pixels as Qt's
// drawing for views anywhere in the picture, at independent zooms across and down.
void TestRepaint::highZoomsLikeQt()
{
    ImgDisp d;
    d.resize(300, 170);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.image = pattern(QSize(4096, 3000));
    d.newImage();
    std::mt19937_64 rng(18);
    std::uniform_real_distribution<double> logZoom(std::log(200.0), std::log(20000.0));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 400; ++i) {
        const double zx = std::exp(logZoom(rng));
        const double zy = i % 3 == 0 ? zx : std::exp(logZoom(rng));
        const QSizeF size(300 / zx, 170 / zy);
        d.viewRect = QRectF(QPointF(unit(rng) * (4096 - size.width()), unit(rng) * (3000 - size.height())), size);
        if (i % 5 == 0) // on a pixel border
            d.viewRect.moveLeft(std::floor(d.viewRect.x()) + 1 - size.width() / 2);
        const QImage shown = onScreen(d);
        const QString diff = firstDifference(shown, freshDrawing(d.image, d.viewRect, areaOf(&d)->size()));
        QVERIFY2(diff.isEmpty(), qPrintable(QString("view %1 %2 %3 %4: ")
                                                .arg(d.viewRect.x(), 0, 'g', 17)
                                                .arg(d.viewRect.y(), 0, 'g', 17)
                                                .arg(d.viewRect.width(), 0, 'g', 17)
                                                .arg(d.viewRect.height(), 0, 'g', 17)
                                            + diff));
    }
}

void TestRepaint::samplingLikeQt_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("views");
    QTest::addColumn<bool>("marks");
    QTest::newRow("small picture, odd area") << QSize(157, 93) << QSize(160, 120) << 3000 << false;
    QTest::newRow("large picture") << QSize(300, 170) << QSize(4096, 3000) << 3000 << false;
    QTest::newRow("area wider than a span") << QSize(2100, 30) << QSize(640, 480) << 600 << false;
    QTest::newRow("picture wider than 10^4") << QSize(211, 57) << QSize(20001, 5) << 1500 << false;
    QTest::newRow("wide area, picture wider than 2^15") << QSize(2100, 30) << QSize(40000, 3) << 1000 << false;
    QTest::newRow("picture taller than 2^15") << QSize(600, 800) << QSize(50, 40000) << 400 << false;
    QTest::newRow("one row") << QSize(123, 45) << QSize(300, 1) << 1000 << false;
    QTest::newRow("one column") << QSize(64, 33) << QSize(1, 300) << 1000 << false;
    QTest::newRow("area of the image window") << QSize(969, 972) << QSize(1024, 1024) << 60 << false;
    QTest::newRow("marks, small picture, odd area") << QSize(157, 93) << QSize(160, 120) << 3000 << true;
    QTest::newRow("marks, large picture") << QSize(300, 170) << QSize(4096, 3000) << 2000 << true;
    QTest::newRow("marks, area wider than a span") << QSize(2100, 30) << QSize(640, 480) << 600 << true;
    QTest::newRow("marks, wide area, picture wider than 2^15") << QSize(2100, 30) << QSize(40000, 3) << 1000 << true;
    QTest::newRow("marks, picture taller than 2^15") << QSize(600, 800) << QSize(50, 40000) << 300 << true;
    QTest::newRow("marks, one row") << QSize(123, 45) << QSize(300, 1) << 1000 << true;
    QTest::newRow("marks, one column") << QSize(64, 33) << QSize(1, 300) << 1000 << true;
    QTest::newRow("marks, area of the image window") << QSize(969, 972) << QSize(1024, 1024) << 60 << true;
}

// The display's own sampling against Qt's drawing of the same view on white, at random views of every zoom.
void TestRepaint::samplingLikeQt()
{
    QFETCH(QSize, area);
    QFETCH(QSize, picture);
    QFETCH(int, views);
    QFETCH(bool, marks);
    const QImage img = pattern(picture, 5);
    // With marks: Qt's drawing of the mask over the picture.
    const QImage mask = marks ? markPattern(picture) : QImage();
    std::mt19937_64 rng(quint64(area.width()) * 7919 + quint64(picture.width()) + (marks ? 1 : 0));
    // The same picture not rendered yet: words whose high byte is the grey level's complement, the low byte
    // different in neighbours, and the table that gives the grey level.
    std::vector<quint16> words(size_t(picture.width()) * size_t(picture.height()));
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            words[size_t(y) * size_t(picture.width()) + size_t(x)] = quint16((255 - img.constScanLine(y)[x]) << 8 | ((x * 3 + y) & 255));
    std::vector<uchar> table(65536);
    for (int v = 0; v < 65536; ++v)
        table[size_t(v)] = uchar(255 - (v >> 8));
    int sampled = 0;
    QImage mine(area, QImage::Format_RGB32), fromWords(area, QImage::Format_RGB32);
    for (int i = 0; i < views; ++i) {
        const QRectF view = randomView(rng, picture, area);
        mine.fill(Qt::white);
        fromWords.fill(Qt::white);
        const bool drawn = drawSampledLikeQt(&fromWords, picture, words.data(), table.data(), view, mask);
        // A view left to Qt draws nothing here.
        if (!drawSampledLikeQt(&mine, img, view, mask)) {
            QVERIFY(!drawn);
            QCOMPARE(mine.pixel(0, 0), qRgb(255, 255, 255));
            continue;
        }
        ++sampled;
        const QImage qt = freshDrawing(img, view, area, mask);
        if (mine != qt)
            QFAIL(qPrintable(viewText(view) + firstDifference(mine, qt)));
        if (!drawn || fromWords != mine)
            QFAIL(qPrintable("from the words: " + viewText(view) + firstDifference(fromWords, mine)));
    }
    // Most views are sampled here (fewer of a picture one pixel wide); the rest (a single picture pixel, 1:1, nothing in view) are left to Qt.
    QVERIFY2(sampled >= views * 4 / 10, qPrintable(QString("%1 of %2 views sampled").arg(sampled).arg(views)));
}

void TestRepaint::randomViewsOnScreen_data()
{
    QTest::addColumn<bool>("marks");
    QTest::newRow("picture") << false;
    QTest::newRow("picture and marks") << true;
}

// The same on screen: random views of every zoom, through the display's paint and its kept drawing; with marks
// also where Qt draws the picture and the marks (1:1, a single picture pixel in view).
void TestRepaint::randomViewsOnScreen()
{
    QFETCH(bool, marks);
    ImgDisp d;
    d.resize(301, 171);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.image = pattern(QSize(1500, 997), 9);
    d.newImage();
    if (marks)
        d.setOverlay(markPattern(d.image.size()));
    std::mt19937_64 rng(marks ? 15 : 14);
    for (int i = 0; i < 300; ++i) {
        d.viewRect = randomView(rng, d.image.size(), areaOf(&d)->size());
        const QString diff
            = firstDifference(onScreen(d), freshDrawing(d.image, d.viewRect, areaOf(&d)->size(), d.overlayImage()));
        QVERIFY2(diff.isEmpty(), qPrintable(viewText(d.viewRect) + diff));
    }
    // Unscaled at whole and fractional offsets, where Qt copies the picture and the marks are set over its copy.
    for (int i = 0; i < 150; ++i) {
        d.viewRect = randomUnscaledView(rng, d.image.size(), areaOf(&d)->size());
        const QString diff
            = firstDifference(onScreen(d), freshDrawing(d.image, d.viewRect, areaOf(&d)->size(), d.overlayImage()));
        QVERIFY2(diff.isEmpty(), qPrintable(viewText(d.viewRect) + diff));
    }
}

void TestRepaint::unscaledMarksLikeQt_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("views");
    QTest::newRow("odd area, larger picture") << QSize(157, 93) << QSize(300, 211) << 3000;
    QTest::newRow("area larger than the picture") << QSize(301, 171) << QSize(97, 63) << 2000;
    QTest::newRow("area of the image window") << QSize(969, 972) << QSize(1024, 1024) << 100;
    QTest::newRow("one row") << QSize(123, 45) << QSize(300, 1) << 1000;
    QTest::newRow("one column") << QSize(64, 33) << QSize(1, 300) << 1000;
    QTest::newRow("area of one row") << QSize(211, 1) << QSize(400, 50) << 1000;
}

// The marks set over Qt's unscaled copy of the picture against Qt's drawing of the mask over it, at whole and
// fractional offsets, inside the picture and over and beyond its edges.
void TestRepaint::unscaledMarksLikeQt()
{
    QFETCH(QSize, area);
    QFETCH(QSize, picture);
    QFETCH(int, views);
    const QImage img = pattern(picture, 7);
    const QImage mask = markPattern(picture);
    std::mt19937_64 rng(quint64(area.width()) * 104729 + quint64(picture.height()));
    int drawn = 0;
    for (int i = 0; i < views; ++i) {
        const QRectF view = randomUnscaledView(rng, picture, area);
        const QImage qtPicture = freshDrawing(img, view, area);
        QImage mine = qtPicture;
        if (!drawMarksUnscaledLikeQt(&mine, mask, view)) {
            // Left to Qt: nothing drawn here.
            QVERIFY2(mine == qtPicture, qPrintable(viewText(view)));
            continue;
        }
        ++drawn;
        const QImage qt = freshDrawing(img, view, area, mask);
        if (mine != qt)
            QFAIL(qPrintable(viewText(view) + firstDifference(mine, qt)));
    }
    // Left to Qt: views beyond the picture, a single picture pixel in view, and those Qt's cut to the picture
    // leaves scaled by a rounding (the display's own sampling draws them).
    QVERIFY2(drawn >= views * 3 / 4, qPrintable(QString("%1 of %2 views drawn").arg(drawn).arg(views)));
    // A scaled view is not this one's.
    QImage untouched = freshDrawing(img, QRectF(3, 2, area.width() * 0.5, area.height() * 0.5), area);
    QVERIFY(!drawMarksUnscaledLikeQt(&untouched, mask, QRectF(3, 2, area.width() * 0.5, area.height() * 0.5)));
}

void TestRepaint::rowsDrawnAreAllItReads_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("views");
    QTest::newRow("small picture, odd area") << QSize(157, 93) << QSize(160, 120) << 1500;
    QTest::newRow("large picture") << QSize(300, 170) << QSize(4096, 3000) << 150;
    QTest::newRow("area wider than a span") << QSize(2100, 30) << QSize(640, 480) << 300;
    QTest::newRow("picture taller than 2^15") << QSize(600, 800) << QSize(50, 40000) << 80;
    QTest::newRow("one row") << QSize(123, 45) << QSize(300, 1) << 300;
    QTest::newRow("one column") << QSize(64, 33) << QSize(1, 300) << 300;
}

// Qt's drawing of a view, and the display's own, show the same when every row the view is said not to read holds
// other bytes; where the display samples, the rows are no more than the area's samples down.
void TestRepaint::rowsDrawnAreAllItReads()
{
    QFETCH(QSize, area);
    QFETCH(QSize, picture);
    QFETCH(int, views);
    const QImage img = pattern(picture, 2);
    std::mt19937_64 rng(quint64(picture.height()) * 31 + quint64(area.width()));
    QImage mine(area, QImage::Format_RGB32), poisonedMine(area, QImage::Format_RGB32);
    for (int i = 0; i < views; ++i) {
        const QRectF view = i % 4 == 3 ? randomUnscaledView(rng, picture, area) : randomView(rng, picture, area);
        const std::vector<int> rows = pictureRowsDrawn(area, picture, view);
        QVERIFY(std::is_sorted(rows.begin(), rows.end()));
        QImage poisoned = img;
        std::vector<bool> listed(size_t(picture.height()), false);
        for (int r : rows)
            listed[size_t(r)] = true;
        for (int y = 0; y < picture.height(); ++y)
            if (!listed[size_t(y)])
                std::memset(poisoned.scanLine(y), 0, size_t(picture.width())); // the pattern has no 0
        const QString qtDiff = firstDifference(freshDrawing(poisoned, view, area), freshDrawing(img, view, area));
        QVERIFY2(qtDiff.isEmpty(), qPrintable(viewText(view) + qtDiff));
        mine.fill(Qt::white);
        poisonedMine.fill(Qt::white);
        if (drawSampledLikeQt(&mine, img, view)) {
            QVERIFY(drawSampledLikeQt(&poisonedMine, poisoned, view));
            QVERIFY2(mine == poisonedMine, qPrintable(viewText(view)));
            if (area.width() <= 2048)
                QVERIFY2(int(rows.size()) <= area.height(), qPrintable(viewText(view)));
        }
    }
}

namespace {

// A frame file, and the picture it makes when every row is rendered at once.
struct DeferredPicture {
    QString path;
    QImage whole;

    DeferredPicture(const QTemporaryDir& dir, QSize size, int seed)
    {
        QVector<quint16> words(qsizetype(size.width()) * size.height());
        for (qsizetype i = 0; i < words.size(); ++i)
            words[i] = quint16((i * 40503 + seed * 977) & 0xFFFF);
        path = ItexFile::picture(size.width(), size.height(), words).write(dir.filePath(QString("f%1.img").arg(seed)));
        whole = wholePicture(path);
    }
    // Loads the frame into the session d shows, which leaves every row of its picture for later.
    void deferInto(ImageSession& s)
    {
        QVERIFY(s.load(path));
    }
};

} // namespace

// A picture whose rows are left for later shows on screen as the whole picture would, at views of every zoom,
// with and without marks, while the rows a view has not read stay undone; picture() and the pause after the
// last drawing render the rest, with the same bytes.
void TestRepaint::deferredRowsOnScreen()
{
    QTemporaryDir dir;
    ImgDisp d;
    ImageSession s;
    d.attach(&s);
    d.resize(301, 171);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QSize size(1500, 997);
    DeferredPicture a(dir, size, 1), b(dir, size, 2);
    std::mt19937_64 rng(21);
    for (int i = 0; i < 120; ++i) {
        DeferredPicture& p = i % 2 ? b : a;
        p.deferInto(s);
        d.setOverlay(i % 3 == 0 ? markPattern(size) : QImage());
        for (int k = 0; k < 3; ++k) {
            d.viewRect = k == 2 ? randomUnscaledView(rng, size, areaOf(&d)->size())
                                : randomView(rng, size, areaOf(&d)->size());
            const QString diff = firstDifference(onScreen(d), freshDrawing(p.whole, d.viewRect, areaOf(&d)->size(), d.overlayImage()));
            QVERIFY2(diff.isEmpty(), qPrintable(viewText(d.viewRect) + diff));
        }
        if (i == 0) {
            // Zoomed in, most rows are not read yet.
            d.viewRect = QRectF(700, 400, 30, 17);
            onScreen(d);
            QVERIFY(s.rowsLeft() > size.height() / 2);
        }
    }
    QVERIFY(d.picture() == b.whole);
    QCOMPARE(s.rowsLeft(), 0);

    // Left alone, the picture is finished once drawings pause, without anyone asking, in pieces (more pixels
    // than one piece takes).
    DeferredPicture tall(dir, QSize(1000, 4500), 3);
    tall.deferInto(s);
    d.viewRect = QRectF(10, 10, 40, 20);
    const QImage shown = onScreen(d);
    QVERIFY(s.rowsLeft() > 0);
    QTRY_COMPARE(s.rowsLeft(), 0);
    QVERIFY(d.image == tall.whole);
    QVERIFY(onScreen(d) == shown);
}

// A picture put in the display's place from outside is taken as it is; a write into the picture's own bytes
// leaves the rows left to be rendered still; a copy taken while rows are left keeps its bytes.
void TestRepaint::deferredRowsLeaveOtherPicturesAlone()
{
    QTemporaryDir dir;
    ImgDisp d;
    ImageSession s;
    d.attach(&s);
    d.resize(120, 80);
    const QSize size(64, 48);
    DeferredPicture a(dir, size, 4);
    a.deferInto(s);
    QVERIFY(s.rowsPending());
    const QImage other = pattern(size, 3);
    d.image = other;
    d.finishPicture();
    QVERIFY(d.image == other);
    QCOMPARE(s.rowsLeft(), 0);

    a.deferInto(s);
    d.image.scanLine(5)[6] = 99;
    QVERIFY(s.rowsPending());
    QVERIFY(d.picture() == a.whole);

    a.deferInto(s);
    const QImage copy = d.image;
    d.finishPicture();
    QVERIFY(d.image == a.whole);
    QCOMPARE(copy.constScanLine(20)[6], uchar(0));
}

namespace {

QString fallbackLine()
{
    return QString("Qt %1 draws pictures another way than this program expects; drawing through Qt").arg(qVersion());
}

// Takes a planted difference out again, and what the check found with it.
struct Unplant {
    ~Unplant()
    {
        plantDifferenceForTesting(PlantedDifference::None);
        forgetSamplingCheckForTesting();
    }
};

} // namespace

void TestRepaint::fenceFallsBackToQt_data()
{
    QTest::addColumn<int>("difference");
    QTest::newRow("a sample of each span one column over") << int(PlantedDifference::Sample);
    QTest::newRow("the marks over the unscaled copy one column over") << int(PlantedDifference::UnscaledMark);
}

// Where the display's own drawing differs from this Qt's, the check at the first drawing says so in one line, and
// from then on every drawing is Qt's, also of views where the display's own would differ, with marks, and of a
// picture whose rows are left for later.
void TestRepaint::fenceFallsBackToQt()
{
    QFETCH(int, difference);
    const auto planted = PlantedDifference(difference);
    const Unplant unplant;
    plantDifferenceForTesting(planted);
    forgetSamplingCheckForTesting();
    MessageLog log;
    ImgDisp d;
    d.resize(971, 403);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QSize size(301, 203);
    const QImage picture = pattern(size, 9);
    const QImage marks = markPattern(size);
    d.image = picture;
    d.newImage();
    const QSize area = areaOf(&d)->size();
    std::mt19937_64 rng(difference * 31 + 5);
    int differing = 0;
    const int views = 200;
    for (int i = 0; i < views; ++i) {
        const bool unscaled = planted == PlantedDifference::UnscaledMark;
        // The whole picture first, with marks.
        const QRectF view = i == 1 ? QRectF(QPointF(0, 0), QSizeF(size))
            : unscaled             ? randomUnscaledView(rng, size, area)
                                   : randomView(rng, size, area);
        d.setOverlay(unscaled || i % 2 ? marks : QImage());
        const QImage qt = freshDrawing(picture, view, area, d.overlayImage());
        // What the display's own drawing would show.
        QImage own = unscaled ? freshDrawing(picture, view, area) : QImage(area, QImage::Format_RGB32);
        if (!unscaled)
            own.fill(Qt::white);
        const bool ownDraws = unscaled ? drawMarksUnscaledLikeQt(&own, d.overlayImage(), view)
                                       : drawSampledLikeQt(&own, picture, view, d.overlayImage());
        if (ownDraws)
            differing += own != qt;
        d.viewRect = view;
        const QString diff = firstDifference(onScreen(d), qt);
        QVERIFY2(diff.isEmpty(), qPrintable(viewText(view) + diff));
    }
    QVERIFY2(differing >= views / 3, qPrintable(QString("%1 of %2 views differ").arg(differing).arg(views)));

    // Another display of the process neither checks nor writes the line again.
    ImgDisp e;
    e.resize(200, 120);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    e.image = pattern(QSize(64, 48), 2);
    e.newImage();
    e.viewRect = QRectF(3.3, 2.7, 17.1, 9.9);
    const QString diff = firstDifference(onScreen(e), freshDrawing(e.image, e.viewRect, areaOf(&e)->size()));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QCOMPARE(log.lines, QStringList{fallbackLine()});

    // Rows left for later are rendered for Qt's drawing, never sampled from the words.
    QTemporaryDir dir;
    ImageSession session;
    ImgDisp l;
    l.attach(&session);
    l.resize(971, 403);
    l.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l));
    DeferredPicture later(dir, size, 6);
    for (int i = 0; i < 20; ++i) {
        later.deferInto(session);
        l.setOverlay(i % 2 ? marks : QImage());
        l.viewRect = i % 3 == 2 ? randomUnscaledView(rng, size, area) : randomView(rng, size, area);
        const QString diff
            = firstDifference(onScreen(l), freshDrawing(later.whole, l.viewRect, area, l.overlayImage()));
        QVERIFY2(diff.isEmpty(), qPrintable(viewText(l.viewRect) + diff));
    }
    QCOMPARE(log.lines.count(fallbackLine()), 1);
    QVERIFY(!samplingLikeQtHolds());
}

// Where the display draws as this Qt does, the check writes nothing and the display's own sampling draws: a
// difference planted after the check shows on screen.
void TestRepaint::fenceStaysOn()
{
    const Unplant unplant;
    forgetSamplingCheckForTesting();
    MessageLog log;
    ImgDisp d;
    d.resize(301, 171);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QSize size(1500, 997);
    d.image = pattern(size, 9);
    d.newImage();
    d.setOverlay(markPattern(size));
    const QSize area = areaOf(&d)->size();
    d.viewRect = QRectF(10.37, 7.81, 70.1, 40.3);
    QVERIFY(onScreen(d) == freshDrawing(d.image, d.viewRect, area, d.overlayImage()));
    QVERIFY(samplingLikeQtHolds());

    const struct {
        PlantedDifference difference;
        QRectF view;
    } planted[] = {{PlantedDifference::Sample, QRectF(200.6, 100.2, 150.3, 80.7)},
                   {PlantedDifference::Sample, QRectF(300.4, 200.9, 301 / 400.0, 171 / 400.0)},
                   {PlantedDifference::UnscaledMark, QRectF(20.5, 10.5, 301, 171)}};
    for (const auto& p : planted) {
        plantDifferenceForTesting(p.difference);
        d.viewRect = p.view;
        const QImage shown = onScreen(d);
        QImage own = p.difference == PlantedDifference::Sample ? QImage(area, QImage::Format_RGB32)
                                                               : freshDrawing(d.image, p.view, area);
        if (p.difference == PlantedDifference::Sample) {
            own.fill(Qt::white);
            QVERIFY(drawSampledLikeQt(&own, d.image, p.view, d.overlayImage()));
        } else {
            QVERIFY(drawMarksUnscaledLikeQt(&own, d.overlayImage(), p.view));
        }
        QVERIFY2(shown != freshDrawing(d.image, p.view, area, d.overlayImage()), qPrintable(viewText(p.view)));
        const QString diff = firstDifference(shown, own);
        QVERIFY2(diff.isEmpty(), qPrintable(viewText(p.view) + diff));
    }
    QVERIFY(samplingLikeQtHolds());
    QCOMPARE(log.lines, QStringList());
}

void TestRepaint::scaledPainterSamplesPicture_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("map");
    QTest::addColumn<bool>("marks");
    for (double scale : {2.0, 3.0, 0.5})
        for (int k = 0; k < 3; ++k)
            QTest::addRow("%g x%s", scale, k == 0 ? "" : k == 1 ? ", turbo" : ", marks")
                << scale << (k == 1) << (k == 2);
}

// The display rendered through a painter scaled by 2, 3 or 0.5 (as for a figure or a print) shows the picture as
// Qt's drawImage of the view over the scaled area draws it: sampled for the painter's own pixels, not the screen's
// drawing scaled. At random views of every zoom, with a colour map, with marks.
void TestRepaint::scaledPainterSamplesPicture()
{
    QFETCH(double, scale);
    QFETCH(bool, map);
    QFETCH(bool, marks);
    ImgDisp d;
    d.resize(302, 172);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    DispA* area = areaOf(&d);
    // An area of even sides, so that half of it is whole pixels too.
    d.resize(d.size() + QSize(area->width() % 2, area->height() % 2));
    QTRY_VERIFY(area->width() % 2 == 0 && area->height() % 2 == 0);
    d.image = pattern(QSize(700, 450), 3);
    d.newImage();
    ColorMap turbo;
    turbo.kind = ColorMap::Turbo;
    if (map)
        d.setColorMap(turbo);
    if (marks)
        d.setOverlay(markPattern(d.image.size()));
    // The picture as Qt draws it in the map: its bytes as indices into the map's colours.
    QImage inMap(d.image.constBits(), d.image.width(), d.image.height(), d.image.bytesPerLine(), QImage::Format_Indexed8);
    inMap.setColorTable(turbo.levelColours());
    const QSize scaled = (QSizeF(area->size()) * scale).toSize();
    QCOMPARE(QSizeF(scaled), QSizeF(area->size()) * scale);
    std::mt19937_64 rng(quint64(scale * 10) + (map ? 1 : 0));
    for (int i = 0; i < 120; ++i) {
        // The whole picture; unscaled for the painter's pixels, at a fractional offset, and a single picture pixel,
        // which Qt draws; then random views.
        const QRectF fixed[] = {QRectF(0, 0, d.image.width(), d.image.height()),
                                QRectF(QPointF(20.5, 7.25), QSizeF(scaled)), QRectF(3.2, 0.1, 0.5, 0.4)};
        d.viewRect = i < 3 ? fixed[i] : randomView(rng, d.image.size(), area->size());
        QImage through(scaled, QImage::Format_RGB32);
        through.fill(Qt::black);
        QPainter p(&through);
        p.scale(scale, scale);
        area->render(&p);
        p.end();
        const QImage qt = freshDrawing(map ? inMap : d.image, d.viewRect, scaled, d.overlayImage());
        const QString diff = firstDifference(through, qt);
        QVERIFY2(diff.isEmpty(), qPrintable(viewText(d.viewRect) + diff));
        // The same drawing of a picture through any scaled painter, as a figure takes it.
        QImage figure(scaled, QImage::Format_RGB32);
        figure.fill(Qt::black);
        QPainter f(&figure);
        f.scale(scale, scale);
        QVERIFY(drawSampledThrough(&f, QSizeF(area->size()), d.image, d.viewRect, d.overlayImage(),
                                   map ? turbo.levelColours().constData() : nullptr));
        f.end();
        const QString figureDiff = firstDifference(figure, qt);
        QVERIFY2(figureDiff.isEmpty(), qPrintable("drawSampledThrough: " + viewText(d.viewRect) + figureDiff));
    }
}

QTEST_MAIN(TestRepaint)
#include "tst_repaint.moc"
