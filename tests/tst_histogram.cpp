#include "histogram.h"
#include "imgdata.h"
#include "itexwriter.h"
#include "pixelstats.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A hand count: runs of (value, length) written in order; the expected counts follow from the runs.
struct Runs
{
    QVector<quint16> words;
    std::vector<quint64> counts = std::vector<quint64>(65536, 0);

    Runs& add(int value, int length)
    {
        for (int i = 0; i < length; ++i)
            words << quint16(value);
        counts[size_t(value)] += quint64(length);
        return *this;
    }
    // Sets the words from .. to - 1 to 65535 (after all adds), moving their counts.
    Runs& saturate(int from, int to)
    {
        for (int i = from; i < to; ++i) {
            --counts[words[i]];
            ++counts[65535];
            words[i] = 65535;
        }
        return *this;
    }
};

std::unique_ptr<ImgData> loadFile(const QString& path, bool inMemory)
{
    ImgData* img = loadImgData(path, nullptr);
    if (!img)
        return nullptr;
    if (!inMemory) {
        // The same file read in file mode: no word block, values come row by row.
        delete img;
        img = createImgData(detectFileType(path));
        img->inMemory = false;
        img->fileName = path;
        img->loaded = img->load();
    }
    return std::unique_ptr<ImgData>(img);
}

quint64 bits(double v)
{
    quint64 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

} // namespace

Q_DECLARE_METATYPE(Runs)

class TestHistogram : public QObject
{
    Q_OBJECT

private slots:
    void counts_data();
    void counts();
    void layoutByData();
    void figures_data();
    void figures();
    void quantile_data();
    void quantile();
    void countedOnceOnAsking();
    void figuresWithoutHistogram_data();
    void figuresWithoutHistogram();

private:
    QTemporaryDir dir;
};

void TestHistogram::counts_data()
{
    QTest::addColumn<Runs>("runs");
    QTest::addColumn<int>("width");

    Runs every;
    for (int v = 0; v < 65536; ++v)
        every.add(v, 1);
    every.add(65535, 1).add(0, 1).add(31000, 2);
    QTest::newRow("every value, three more") << every << 580;

    Runs one;
    one.add(12345, 4099);
    QTest::newRow("one value only") << one << 4099;

    // Equal words in runs that start and end at every offset of a group of four, and a tail.
    Runs runs;
    for (int length = 1; length <= 13; ++length)
        runs.add(1000 + length % 3, length).add(65535, length % 4).add(0, 5 - length % 5);
    runs.add(7, 3);
    QTest::newRow("runs of equal words") << runs << int(runs.words.size());

    Runs saturated;
    saturated.add(65535, 1).add(20, 6).add(65535, 2).add(20, 1).add(65535, 1);
    QTest::newRow("saturated at both ends") << saturated << 11;

    // Rows of 1000 words, blocks of 1024 counted at a time (8192 is one of their ends): runs
    // across row ends, across one and two block ends (a block saturated throughout), ending at
    // a block end, starting one after a block start, and the last word.
    Runs long_;
    for (int i = 0; i < 34000; ++i)
        long_.add(i % 4000, 1);
    long_.saturate(0, 1).saturate(999, 1001).saturate(8190, 8200).saturate(10000, 12288);
    long_.saturate(15000, 26000).saturate(30000, 32768).saturate(32769, 32771).saturate(33999, 34000);
    QTest::newRow("long saturated runs") << long_ << 1000;

    // Stretches of noise and of runs of equal words, each longer than the stretch the layout is
    // chosen for, with saturated words scattered and in a run across two stretches.
    Runs mixed;
    quint32 x = 777;
    for (int stretch = 0; stretch < 3; ++stretch) {
        for (int i = 0; i < 600000; ++i) {
            x = x * 1664525u + 1013904223u;
            if (stretch == 1)
                mixed.add(100 + i / 5000, 1);
            else
                mixed.add(i % 9973 == 5 ? 65535 : int(x >> 16), 1);
        }
    }
    mixed.saturate(1190000, 1250000);
    QTest::newRow("stretches of noise and of runs") << mixed << 1000;
}

void TestHistogram::counts()
{
    QFETCH(Runs, runs);
    QFETCH(int, width);
    const int height = int(runs.words.size() / width);
    QCOMPARE(qsizetype(width) * height, runs.words.size());
    const QString file = ItexFile::picture(width, height, runs.words).write(dir.filePath("h.img"));

    // The runs as long as they go, and the one-bit mask set pixel by pixel; rows with three
    // bytes to spare, which stay clear.
    std::vector<Histogram::SaturatedRun> saturated;
    const qsizetype stride = (width + 7) / 8 + 3;
    QByteArray mask(stride * height, 0);
    for (qsizetype i = 0; i < runs.words.size(); ++i) {
        if (runs.words[i] != 65535)
            continue;
        if (i == 0 || runs.words[i - 1] != 65535)
            saturated.push_back({quint32(i), 0});
        ++saturated.back().length;
        mask[i / width * stride + i % width / 8] |= char(1 << (i % width % 8));
    }

    auto check = [&](const Histogram& h) {
        int differing = 0;
        for (int v = 0; v < 65536; ++v)
            if (h.counts[size_t(v)] != runs.counts[size_t(v)])
                ++differing;
        QCOMPARE(differing, 0);
        QCOMPARE(h.pixels, quint64(runs.words.size()));
        QCOMPARE(h.saturatedRuns, saturated);
        QByteArray marked(mask.size(), 0);
        h.markSaturated(reinterpret_cast<uchar*>(marked.data()), stride, width);
        QCOMPARE(marked, mask);
    };

    for (bool inMemory : {true, false}) {
        std::unique_ptr<ImgData> img = loadFile(file, inMemory);
        QVERIFY(img);
        QCOMPARE(img->rawWords() != nullptr, inMemory);
        check(img->histogram());
        if (QTest::currentTestFailed())
            return;
    }

    // Every layout the counting can take, with the tables added to the counts after every
    // 2^32 - 1 words or after far fewer (runs of one word longer than that included).
    const Histogram::TestHooks kept = Histogram::testHooks;
    auto restore = qScopeGuard([&] { Histogram::testHooks = kept; });
    for (int tables : {1, 4, -1, 0}) {
        for (qint64 mergeWords : {qint64(0xFFFFFFFF), qint64(4096), qint64(1000), qint64(7)}) {
            if (mergeWords < 1000 && runs.words.size() > 100000)
                continue;
            Histogram::testHooks = Histogram::TestHooks{mergeWords, tables};
            Histogram::testRecord = Histogram::TestRecord();
            const auto h = Histogram::ofWords(runs.words.constData(), runs.words.size());
            const QByteArray where = QByteArray("tables ") + QByteArray::number(tables) + ", merged every "
                                     + QByteArray::number(mergeWords) + " words";
            check(*h);
            if (QTest::currentTestFailed())
                QFAIL(where.constData());
            if (tables > 0)
                QCOMPARE(Histogram::testRecord.layoutsUsed, tables == 4 ? 2 : 1);
            QCOMPARE_LE(Histogram::testRecord.mostUnmerged, mergeWords);
            QCOMPARE_EQ(Histogram::testRecord.mostUnmerged, std::min<qint64>(mergeWords, runs.words.size()));
        }
    }
}

// The layout follows the data: one table for words seldom equal to their neighbours, four
// where runs are common (when the processor counts runs faster that way), stretch by stretch.
void TestHistogram::layoutByData()
{
    const Histogram::TestHooks kept = Histogram::testHooks;
    auto restore = qScopeGuard([&] { Histogram::testHooks = kept; });
    Runs noise;
    quint32 x = 12345;
    for (int i = 0; i < 600000; ++i) {
        x = x * 1664525u + 1013904223u;
        noise.add(int(x >> 16), 1);
    }
    Histogram::testHooks = Histogram::TestHooks{};
    Histogram::testRecord = Histogram::TestRecord();
    Histogram::ofWords(noise.words.constData(), noise.words.size());
    QCOMPARE(Histogram::testRecord.layoutsUsed, 1);
    Runs flat = Runs().add(3, 600000);
    Histogram::testHooks.tables = -1;
    Histogram::testRecord = Histogram::TestRecord();
    Histogram::ofWords(flat.words.constData(), flat.words.size());
    QCOMPARE(Histogram::testRecord.layoutsUsed, 2);
}

void TestHistogram::figures_data()
{
    QTest::addColumn<Runs>("runs");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("spread");

    // 2, 4, 4, 4, 5, 5, 7, 9: mean 5, population spread 2.
    QTest::newRow("eight words") << Runs().add(4, 3).add(2, 1).add(5, 2).add(9, 1).add(7, 1) << 5.0 << 2.0;
    QTest::newRow("only 0") << Runs().add(0, 3000) << 0.0 << 0.0;
    QTest::newRow("only 65535") << Runs().add(65535, 3000) << 65535.0 << 0.0;
    QTest::newRow("0 and 65535") << Runs().add(0, 1500).add(65535, 1500) << 32767.5 << 32767.5;
    // The ends at the last and the first value of a group of eight.
    QTest::newRow("7 and 65528") << Runs().add(7, 2).add(65528, 2) << 32767.5 << 32760.5;
    // Noise, runs of equal words, and the extreme values (mean and spread from the test's own sums).
    Runs mixed;
    quint32 x = 4242;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1664525u + 1013904223u;
        mixed.add(i / 50000 == 1 ? 3000 + i / 700 : int(x >> 16), 1);
    }
    mixed.add(0, 5).add(65535, 77);
    QTest::newRow("noise, runs, both ends") << mixed << -1.0 << -1.0;
}

// The figures of every layout, whether summed as the tables are added once at the end or from
// the counts after several additions: the same bits, and the values of the words.
void TestHistogram::figures()
{
    QFETCH(Runs, runs);
    QFETCH(double, mean);
    QFETCH(double, spread);
    const std::vector<quint64>& counts = runs.counts;
    int lo = 0;
    while (!counts[size_t(lo)])
        ++lo;
    int hi = 65535;
    while (!counts[size_t(hi)])
        --hi;
    if (mean < 0) {
        long double sum = 0, squares = 0;
        for (quint16 w : runs.words)
            sum += w;
        const long double m = sum / runs.words.size();
        for (quint16 w : runs.words)
            squares += (w - m) * (w - m);
        mean = double(m);
        spread = double(std::sqrt(squares / runs.words.size()));
    }

    const Histogram::TestHooks kept = Histogram::testHooks;
    auto restore = qScopeGuard([&] { Histogram::testHooks = kept; });
    std::unique_ptr<Histogram> first;
    for (int tables : {1, 4, 0}) {
        for (qint64 mergeWords : {qint64(0xFFFFFFFF), qint64(runs.words.size() / 3 + 1)}) {
            Histogram::testHooks = Histogram::TestHooks{mergeWords, tables};
            auto h = Histogram::ofWords(runs.words.constData(), runs.words.size());
            const QByteArray where = QByteArray("tables ") + QByteArray::number(tables) + ", merged every "
                                     + QByteArray::number(mergeWords) + " words";
            QVERIFY2(h->minValue == lo && h->maxValue == hi, where.constData());
            QVERIFY2(h->largestCount == *std::max_element(counts.begin(), counts.end()), where.constData());
            QVERIFY2(h->pixels == quint64(runs.words.size()), where.constData());
            QVERIFY2(qFuzzyCompare(h->mean, mean), where.constData());
            QVERIFY2(qFuzzyCompare(1.0 + h->standardDeviation, 1.0 + spread), where.constData());
            if (!first)
                first = std::move(h);
            else
                QVERIFY2(bits(h->mean) == bits(first->mean)
                             && bits(h->standardDeviation) == bits(first->standardDeviation),
                         where.constData());
        }
    }
    if (runs.words.size() == 8) {
        QCOMPARE_EQ(first->mean, 5.0);
        QCOMPARE_EQ(first->standardDeviation, 2.0);
        QCOMPARE(first->median(), 4);
    }

    auto empty = Histogram::ofWords(nullptr, 0);
    QCOMPARE(empty->pixels, quint64(0));
    QCOMPARE(empty->quantile(1, 2), 0);
    QCOMPARE_EQ(empty->mean, 0.0);
    QCOMPARE(empty->minValue, 0);
    QCOMPARE(empty->maxValue, 0);
    QCOMPARE(empty->largestCount, quint64(0));
}

void TestHistogram::quantile_data()
{
    QTest::addColumn<Runs>("runs");
    QTest::addColumn<qint64>("parts");
    QTest::addColumn<int>("value");

    Runs hundred;
    for (int v = 0; v < 100; ++v)
        hundred.add(v, 1);
    QTest::newRow("0..99, 0.05 %") << hundred << qint64(5) << 0;
    QTest::newRow("0..99, 2.5 %") << hundred << qint64(250) << 2;
    QTest::newRow("0..99, 50 %") << hundred << qint64(5000) << 49;
    QTest::newRow("0..99, 97.5 %") << hundred << qint64(9750) << 97;
    QTest::newRow("0..99, 99.95 %") << hundred << qint64(9995) << 99;

    // 0.05 % of 2000 pixels is one pixel exactly, 99.5 % is 1990 pixels.
    Runs twoThousand;
    for (int v = 0; v < 2000; ++v)
        twoThousand.add(v * 3, 1);
    QTest::newRow("2000 pixels, 0.05 %") << twoThousand << qint64(5) << 0;
    QTest::newRow("2000 pixels, 99.5 %") << twoThousand << qint64(9950) << 1989 * 3;

    Runs ties = Runs().add(5, 4).add(9, 1);
    QTest::newRow("ties, 50 %") << ties << qint64(5000) << 5;
    QTest::newRow("ties, 80 %") << ties << qint64(8000) << 5;
    QTest::newRow("ties, 80.01 %") << ties << qint64(8001) << 9;
    QTest::newRow("ties, 0.5 %") << ties << qint64(50) << 5;

    Runs hot;
    for (int v = 100; v < 110; ++v)
        hot.add(v, v == 109 ? 99 : 100);
    hot.add(65535, 1);
    QTest::newRow("hot pixel, 99.5 %") << hot << qint64(9950) << 109;
    QTest::newRow("hot pixel, 99.9 %") << hot << qint64(9990) << 109;
    QTest::newRow("hot pixel, 99.95 %") << hot << qint64(9995) << 65535;
    QTest::newRow("hot pixel, 0.5 %") << hot << qint64(50) << 100;
}

void TestHistogram::quantile()
{
    QFETCH(Runs, runs);
    QFETCH(qint64, parts);
    QFETCH(int, value);
    auto h = Histogram::ofWords(runs.words.constData(), runs.words.size());
    QCOMPARE(h->quantile(parts, 10000), value);
}

void TestHistogram::countedOnceOnAsking()
{
    const QString file = ItexFile::picture(4, 2, {1, 2, 3, 4, 5, 6, 7, 8}).write(dir.filePath("k.img"));
    std::unique_ptr<ImgData> img(loadImgData(file, nullptr));
    QVERIFY(img);
    QVERIFY(!img->histogramKnown());
    const Histogram* first = &img->histogram();
    QVERIFY(img->histogramKnown());
    QCOMPARE(&img->histogram(), first);
    QCOMPARE(first->counts[8], quint64(1));
}

void TestHistogram::figuresWithoutHistogram_data()
{
    QTest::addColumn<Runs>("runs");
    QTest::addColumn<int>("width");
    Runs noise;
    quint32 x = 99;
    for (int i = 0; i < 250000; ++i) {
        x = x * 1664525u + 1013904223u;
        noise.add(int(x >> 16), 1);
    }
    QTest::newRow("noise") << noise << 500;
    Runs smooth;
    for (int y = 0; y < 300; ++y)
        for (int c = 0; c < 400; ++c)
            smooth.add(20000 + int(8000 * std::sin(c * 0.015) * std::cos(y * 0.02)), 1);
    QTest::newRow("smooth") << smooth << 400;
    QTest::newRow("saturated") << Runs().add(65535, 999).add(3, 1) << 100;
    QTest::newRow("one pixel") << Runs().add(4321, 1) << 1;
}

// The figures of itexinfo without a histogram: the same bits as the histogram's (the mean as the
// exact sum divided once, the spread from exact sums), the same text as the figures summed
// over the counts in floating point, and the percentiles where they are asked for.
void TestHistogram::figuresWithoutHistogram()
{
    QFETCH(Runs, runs);
    QFETCH(int, width);
    const int height = int(runs.words.size() / width);
    const QString file = ItexFile::picture(width, height, runs.words).write(dir.filePath("f.img"));
    std::unique_ptr<ImgData> img(loadImgData(file, nullptr));
    QVERIFY(img && img->rawWords());
    const PixelStats figures(img.get());
    QVERIFY(!img->histogramKnown());
    const auto h = Histogram::ofWords(runs.words.constData(), runs.words.size());
    QCOMPARE_EQ(figures.count, qint64(h->pixels));
    QCOMPARE_EQ(figures.min, double(h->minValue));
    QCOMPARE_EQ(figures.max, double(h->maxValue));
    QCOMPARE_EQ(bits(figures.mean), bits(h->mean));
    QCOMPARE_EQ(bits(figures.stdDev), bits(h->standardDeviation));

    double sum = 0;
    for (int v = 0; v < 65536; ++v)
        sum += double(runs.counts[size_t(v)]) * v;
    const double mean = sum / double(runs.words.size());
    double squares = 0;
    for (int v = 0; v < 65536; ++v)
        squares += double(runs.counts[size_t(v)]) * (v - mean) * (v - mean);
    const double sd = std::sqrt(squares / double(runs.words.size()));
    QCOMPARE_EQ(bits(figures.mean), bits(mean));
    QCOMPARE(QString::number(figures.stdDev, 'g', 6), QString::number(sd, 'g', 6));

    const PixelStats withPercentiles(img.get(), PixelStats::Percentiles);
    for (double p : {0.0, 0.5, 50.0, 99.5, 100.0})
        QCOMPARE_EQ(withPercentiles.percentile(p), double(h->quantile(qint64(p * 100), 10000)));
}

QTEST_MAIN(TestHistogram)
#include "tst_histogram.moc"
