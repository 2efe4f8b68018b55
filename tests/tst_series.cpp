// The series strip: every picture's mean and count of pixels at 65535, measured in the background, and the
// strip that shows them in the image window.

#include "imagesession.h"
#include "itexwriter.h"
#include "imgdata.h"
#include "seriesstats.h"
#include "selectaimgfile.h"
#include "seriesstrip.h"
#include "tiffwriter.h"

#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

using TiffFile::Page;

namespace {

// A grey page whose values come from a small generator, with some pixels at 65535 (16 bits).
Page page(int width, int height, int bits, quint32 seed, int saturated)
{
    // The page is grey as built: samples is left as it is, and a colour page is made by the
    // caller, who then triples the values.
    Page p;
    p.width = width;
    p.height = height;
    p.bits = bits;
    p.values.resize(width * height);
    // Unsigned arithmetic wraps modulo 2^32, so one seed gives the same page on every run and a
    // failure can be repeated.
    quint32 x = seed * 2654435761u + 1;
    // The remainder below keeps 16-bit values in 0 to 65534. The generator can therefore never
    // make a 65535 itself, and those on the page are just the ones the last loop puts there.
    const quint32 top = bits == 8 ? 255 : 65534;
    for (quint16& v : p.values) {
        x = x * 1664525u + 1013904223u;
        v = quint16((x >> 8) % (top + 1));
    }
    // The stride scatters the pixels over the page: with 64 × 48 = 3072 values, k = 0, 1, 2 hit
    // the indices 0, 1775 and 478. A clash would merely write one pixel twice, since expectedOf
    // counts what is really there. An 8-bit page must be asked for with 0, as 65535 does not fit
    // its samples.
    for (int k = 0; k < saturated; ++k)
        p.values[(k * 7919) % p.values.size()] = 65535;
    return p;
}

QString writeTiff(const QString& path, const QVector<Page>& list)
{
    // An empty path tells the caller of a failure. The file is closed when this object goes out of
    // scope, so its bytes are out before a test opens it for reading.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(TiffFile::pages(list)) < 0)
        return QString();
    return path;
}

// The values a picture must have, from the words the test wrote.
struct Expected
{
    // A mean of NaN together with a count of -1 stands for a picture that was tried but could not
    // be read. That differs from one not yet measured, which sameAs refuses.
    double mean = std::numeric_limits<double>::quiet_NaN();
    qint64 saturated = -1;
};

Expected expectedOf(const Page& p)
{
    if (p.samples != 1)
        return Expected();
    // The sum needs 64 bits: 1100 × 1000 pixels of up to 65535 can reach about 7.2e10, far over
    // the 4.29e9 that 32 bits hold.
    quint64 sum = 0;
    for (quint16 v : p.values)
        sum += v;
    // Sums of this size are exact in a double, so the division is the one step that rounds. That
    // is what lets sameAs ask for equal means without a tolerance.
    return {double(sum) / double(p.values.size()), qint64(std::count(p.values.begin(), p.values.end(), quint16(65535)))};
}

bool sameAs(const SeriesStats::Entry& e, const Expected& x)
{
    // An entry still waiting for its values matches nothing, not even an unreadable picture.
    if (!e.measured)
        return false;
    // NaN is unequal to itself, so the comparison at the end would fail for an unreadable picture
    // that was reported rightly.
    if (std::isnan(x.mean))
        return std::isnan(e.mean) && e.saturated == -1;
    return e.mean == x.mean && e.saturated == x.saturated;
}

} // namespace

// The hook set through setMeasuredHookForTesting is static and captures locals of a test by
// reference, so each test that sets it clears it with nullptr once the calls it expects have come.
class TestSeries : public QObject
{
    Q_OBJECT

private slots:
    void valuesOfEveryPicture_data();
    void valuesOfEveryPicture();
    void newFileDropsOldValues();
    void sameFileIsNotMeasuredAgain();
    void stripFollowsSessionAndClicks();
    void clickShowsThePicture();
    void grownFileMeasuresOnlyTheNewPictures();
};

void TestSeries::valuesOfEveryPicture_data()
{
    QTest::addColumn<QVector<Page>>("pages");
    QTest::newRow("three 16-bit pages") << QVector<Page>{page(64, 48, 16, 1, 5), page(64, 48, 16, 2, 0),
                                                          page(64, 48, 16, 3, 300)};
    // The 1 × 1 page has its single pixel set to 65535, so its mean is 65535 and its count 1.
    QTest::newRow("pages of different sizes") << QVector<Page>{page(7, 3, 16, 4, 1), page(300, 200, 16, 5, 77),
                                                                page(1, 1, 16, 6, 1), page(129, 65, 16, 7, 0)};
    QTest::newRow("8-bit pages, nothing at 65535") << QVector<Page>{page(40, 30, 8, 8, 0), page(40, 30, 8, 9, 0)};
    QTest::newRow("over a million pixels") << QVector<Page>{page(1100, 1000, 16, 10, 4000), page(1100, 1000, 16, 11, 1)};
    Page colour = page(8, 8, 16, 12, 0);
    colour.samples = 3;
    // Three samples a pixel need 8 × 8 × 3 = 192 values, and page made 64.
    colour.values = colour.values + colour.values + colour.values;
    // The colour page stands in the middle to show that a picture which can't be read does not
    // stop the measuring of the one after it.
    QTest::newRow("a colour page between grey ones is unreadable")
        << QVector<Page>{page(20, 10, 16, 13, 3), colour, page(20, 10, 16, 14, 2)};
}

void TestSeries::valuesOfEveryPicture()
{
    QFETCH(QVector<Page>, pages);
    QTemporaryDir dir;
    const QString path = writeTiff(dir.filePath("series.tif"), pages);
    QVERIFY(!path.isEmpty());
    SeriesStats stats;
    // The spy is made before follow, so a finished that comes early is counted too.
    QSignalSpy finished(&stats, &SeriesStats::finished);
    // Registered for rows with a colour page alone: QtTest fails a test whose ignored message
    // never comes. It has to stand before follow, which sets off the reading that logs it.
    if (std::any_of(pages.begin(), pages.end(), [](const Page& p) { return p.samples != 1; }))
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^The TIFF picture is colour .*"));
    stats.follow(path, int(pages.size()));
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(stats.complete());
    QCOMPARE(stats.pictureCount(), int(pages.size()));
    for (int n = 0; n < pages.size(); ++n) {
        const Expected x = expectedOf(pages[n]);
        const SeriesStats::Entry& e = stats.entries()[size_t(n)];
        // 17 significant digits tell any two doubles apart, so a mean wrong in its last bit shows
        // in the message.
        QVERIFY2(sameAs(e, x), qPrintable(QString("picture %1: mean %2 (want %3), at 65535 %4 (want %5)")
                                              .arg(n).arg(e.mean, 0, 'g', 17).arg(x.mean, 0, 'g', 17)
                                              .arg(e.saturated).arg(x.saturated)));
    }
}

void TestSeries::newFileDropsOldValues()
{
    QTemporaryDir dir;
    QVector<Page> longSeries, shortSeries;
    // The two series use different seeds, so a value of the first file left at the same index
    // can't pass for one of the second.
    for (int n = 0; n < 40; ++n)
        longSeries.append(page(128, 128, 16, 100 + n, 50 + n));
    for (int n = 0; n < 5; ++n)
        shortSeries.append(page(128, 128, 16, 200 + n, n));
    const QString first = writeTiff(dir.filePath("first.tif"), longSeries);
    const QString second = writeTiff(dir.filePath("second.tif"), shortSeries);
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    // The first file's measuring is held after its second picture, its values handed on and not yet taken.
    QSemaphore handedOn, goOn;
    // The hook runs on the measuring thread while the test reads these counts from its own, hence
    // atomics.
    std::atomic<int> firstMeasured{0};
    std::atomic<int> calls{0};
    SeriesStats::setMeasuredHookForTesting([&](const QString& path, int n) {
        ++calls;
        // The second file's pictures are counted in calls and then pass without being held.
        if (path != first)
            return;
        firstMeasured = std::max(firstMeasured.load(), n + 1);
        // At the second picture the measuring thread reports that it got here and sleeps until
        // goOn is released. This fixes the moment at which the file is changed, whatever the
        // machine's speed.
        if (n == 1) {
            handedOn.release();
            goOn.acquire();
        }
    });
    SeriesStats stats;
    QStringList stale;
    // Looks at the values at each change, not just at the end, so a stale value shown for a moment
    // is caught too. The test of the path comes first: it keeps shortSeries from being indexed
    // while the longer first file is followed.
    connect(&stats, &SeriesStats::changed, this, [&] {
        for (int n = 0; n < stats.pictureCount(); ++n) {
            const SeriesStats::Entry& e = stats.entries()[size_t(n)];
            if (e.measured && (stats.path() != second || !sameAs(e, expectedOf(shortSeries[n]))))
                stale << QString("picture %1").arg(n);
        }
    });
    QSignalSpy finished(&stats, &SeriesStats::finished);
    stats.follow(first, int(longSeries.size()));
    // Blocks the test's thread without running its event loop.
    QVERIFY(handedOn.tryAcquire(1, 20000));
    // Must return while the first file's measuring is still held. Were follow to wait for that
    // thread, the test would hang, as goOn is released just after it.
    stats.follow(second, int(shortSeries.size()));
    goOn.release();
    QVERIFY(finished.wait(20000));
    // Two pictures of the first file, all of the second.
    QTRY_COMPARE(calls.load(), 2 + int(shortSeries.size()));
    SeriesStats::setMeasuredHookForTesting(nullptr);
    QCOMPARE(stale, QStringList());
    QCOMPARE(stats.path(), second);
    QCOMPARE(stats.pictureCount(), int(shortSeries.size()));
    for (int n = 0; n < shortSeries.size(); ++n)
        QVERIFY(sameAs(stats.entries()[size_t(n)], expectedOf(shortSeries[n])));
    // The first file was read no further once the second was followed.
    QCOMPARE(firstMeasured.load(), 2);
}

void TestSeries::sameFileIsNotMeasuredAgain()
{
    QTemporaryDir dir;
    const QVector<Page> pages{page(30, 20, 16, 1, 1), page(30, 20, 16, 2, 2), page(30, 20, 16, 3, 3)};
    const QString path = writeTiff(dir.filePath("series.tif"), pages);
    std::atomic<int> measured{0};
    SeriesStats::setMeasuredHookForTesting([&](const QString&, int) { ++measured; });
    SeriesStats stats;
    QSignalSpy finished(&stats, &SeriesStats::finished);
    stats.follow(path, 3);
    QVERIFY(finished.wait(20000));
    // The hook counts on another thread and may lag behind the signal, so the count is waited for.
    QTRY_COMPARE(measured.load(), 3);
    // Stepping to another picture of the same file follows it again: its values stay.
    stats.follow(path, 3);
    // Asked at once, with no waiting: values that had been dropped could not be back yet. The
    // total of 5 further down, 3 + 2, confirms that nothing was measured a second time.
    QVERIFY(stats.complete());
    // The same name written anew is another file.
    const QVector<Page> other{page(30, 20, 16, 9, 9), page(30, 20, 16, 8, 8)};
    QFile::remove(path);
    QVERIFY(!writeTiff(path, other).isEmpty());
    // The new file has two pictures where the old one had three, so the count changes along with
    // the values.
    stats.follow(path, 2);
    QVERIFY(finished.wait(20000));
    QTRY_COMPARE(measured.load(), 5);
    SeriesStats::setMeasuredHookForTesting(nullptr);
    for (int n = 0; n < 2; ++n)
        QVERIFY(sameAs(stats.entries()[size_t(n)], expectedOf(other[n])));
}

void TestSeries::stripFollowsSessionAndClicks()
{
    QTemporaryDir dir;
    QVector<Page> pages;
    for (int n = 0; n < 6; ++n)
        pages.append(page(50, 40, 16, 30 + n, n * 10));
    const QString several = writeTiff(dir.filePath("several.tif"), pages);
    const QString one = writeTiff(dir.filePath("one.tif"), {page(50, 40, 16, 99, 3)});

    QWidget window;
    auto* strip = new SeriesStrip(&window);
    // 303 columns for six pictures make 50.5 each, so the borders between pictures fall on half
    // columns and the rounding is put to the test.
    strip->setGeometry(0, 0, 303, 56);
    window.resize(303, 56);
    window.show();
    // isVisible is true for a child just when its window is shown too, so the window must be up
    // before the strip's visibility means anything.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ImageSession session;
    strip->attach(&session);
    QVERIFY(!strip->isVisible());

    QSignalSpy finished(&strip->stats(), &SeriesStats::finished);
    QVERIFY(session.load(several));
    QVERIFY(strip->isVisible());
    QCOMPARE(strip->pictureOnView(), 0);
    QVERIFY(finished.wait(20000));
    for (int n = 0; n < pages.size(); ++n)
        QVERIFY(sameAs(strip->stats().entries()[size_t(n)], expectedOf(pages[n])));

    // A click anywhere over a picture's columns chooses it, the first and last column too.
    QSignalSpy chosen(strip, &SeriesStrip::pictureChosen);
    for (int n = 0; n < pages.size(); ++n) {
        int first = 0, last = 0;
        // Both ends belong to the picture. Clicking on them checks that columnsOf and pictureAt
        // agree at each border, where an error of one column would choose the neighbour.
        strip->columnsOf(n, &first, &last);
        QVERIFY(first <= last);
        for (int x : {first, last}) {
            QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(x, 30));
            QCOMPARE(chosen.count(), 1);
            // Taking the signal out empties the spy, so the count is 1 again after the next click.
            QCOMPARE(chosen.takeFirst().at(0).toInt(), n);
            QCOMPARE(strip->pictureAt(x), n);
        }
    }
    QTest::mouseClick(strip, Qt::RightButton, Qt::NoModifier, QPoint(10, 30));
    QCOMPARE(chosen.count(), 0);

    // A file of one picture has no strip, nor values.
    QVERIFY(session.load(one));
    QVERIFY(!strip->isVisible());
    // The values of the file before are gone as well, not just hidden with the strip.
    QCOMPARE(strip->stats().pictureCount(), 0);
}

void TestSeries::clickShowsThePicture()
{
    QTemporaryDir dir;
    QVector<Page> pages;
    for (int n = 0; n < 5; ++n)
        pages.append(page(40, 30, 16, 50 + n, n));
    const QString path = writeTiff(dir.filePath("five.tif"), pages);
    SelectAImgFile selector;
    selector.imgWindow.resize(600, 500);
    selector.imgWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector.imgWindow));
    selector.choose(path);
    SeriesStrip* strip = selector.imgWindow.seriesStrip;
    QTRY_VERIFY(strip->isVisible());
    QCOMPARE(selector.session.data()->picture(), 0);
    int first = 0, last = 0;
    strip->columnsOf(3, &first, &last);
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint((first + last) / 2, strip->height() / 2));
    // Checked without waiting: the click has to change the session's picture before mouseClick
    // returns.
    QCOMPARE(selector.session.data()->picture(), 3);
    QCOMPARE(selector.fileOnView(), path);
    QCOMPARE(strip->pictureOnView(), 3);
    // The words on view are the fourth page's.
    QCOMPARE(selector.session.data()->rawWords()[0], pages[3].values[0]);
}

void TestSeries::grownFileMeasuresOnlyTheNewPictures()
{
    QTemporaryDir dir;
    const ItexSeries all = ItexSeries::of(5, 16, 8);
    ItexSeries first = all;
    // The file starts as the first three of the five pictures, so that the missing bytes can be
    // appended to it later.
    first.pictures.resize(3);
    const QString file = first.write(dir.filePath("grow.img"));
    QStringList measured;
    std::atomic<int> calls{0};
    SeriesStats::setMeasuredHookForTesting([&](const QString&, int n) {
        // The list has no lock. It is written before calls is raised, so once the test sees the
        // count it waits for, the entries up to there are complete.
        measured << QString::number(n); // only ever one measuring thread
        ++calls;
    });
    ImageSession session;
    SeriesStrip strip;
    strip.attach(&session);
    QSignalSpy finished(&strip.stats(), &SeriesStats::finished);
    QVERIFY(session.load(file));
    QVERIFY(finished.wait(20000));
    QTRY_COMPARE(calls.load(), 3);
    const QByteArray whole = all.bytes();
    {
        // The inner block closes the file, and so writes out its buffer, before checkGrowth looks
        // at it.
        QFile f(file);
        QVERIFY(f.open(QIODevice::Append));
        // Skips as many bytes as the three-picture file has, which leaves the fourth and fifth
        // pictures.
        f.write(whole.mid(first.bytes().size()));
    }
    QCOMPARE(session.checkGrowth(), ImgData::Growth::Grown);
    // The new count is there as soon as checkGrowth returns, before the new pictures are measured.
    QCOMPARE(strip.stats().pictureCount(), 5);
    QVERIFY(finished.wait(20000));
    QTRY_COMPARE(calls.load(), 5);
    SeriesStats::setMeasuredHookForTesting(nullptr);
    // Each index once and in order: the growth kept the values of pictures 0 to 2 and measured
    // just 3 and 4.
    QCOMPARE(measured, QStringList({"0", "1", "2", "3", "4"}));
    for (int k = 0; k < 5; ++k) {
        quint64 sum = 0;
        for (qsizetype i = 0; i < 16 * 8; ++i)
            sum += ItexSeries::value(k, i);
        // QCOMPARE_EQ compares with ==, where QCOMPARE would let two nearly equal doubles pass.
        QCOMPARE_EQ(strip.stats().entries()[size_t(k)].mean, double(sum) / (16 * 8));
        QCOMPARE_EQ(strip.stats().entries()[size_t(k)].saturated, qint64(0));
    }
}

// Widgets are shown and clicked here, so the full application object is needed, not the one
// without a GUI.
QTEST_MAIN(TestSeries)
#include "tst_series.moc"
