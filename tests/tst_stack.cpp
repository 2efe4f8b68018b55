// Frames stacked per pixel, checked against values worked out here from the frames' own words; the files
// a derived picture is written to, read back bit for bit; itexstack against the library it runs.

#include "derivedstats.h"
#include "floatfiles.h"
#include "itexwriter.h"
#include "stackrun.h"
#include "tiffwriter.h"
#include "workerpool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Frame = QVector<quint16>;

quint32 bits(float v)
{
    // Copying the bytes is the defined way to see a float's bit pattern; reading it through a cast
    // pointer would break the aliasing rules.
    quint32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

// Compares float pictures by their bit patterns: every NaN, -0 and last digit must be the same.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b, QString* where = nullptr)
{
    // Sizes first: the loop below indexes both vectors by the length of a.
    if (a.size() != b.size()) {
        if (where)
            *where = QString("sizes %1 and %2").arg(a.size()).arg(b.size());
        return false;
    }
    // Stops at the first pixel that differs and names it. A plain == would not do here, as it
    // calls a NaN different from itself and -0 equal to 0.
    for (size_t i = 0; i < a.size(); ++i)
        if (bits(a[i]) != bits(b[i])) {
            if (where)
                *where = QString("pixel %1: %2 and %3").arg(i).arg(double(a[i]), 0, 'g', 10).arg(double(b[i]), 0, 'g', 10);
            return false;
        }
    return true;
}

// Words spread over the whole range, both ends included, different in every frame and pixel.
Frame frameWords(int width, int height, int seed)
{
    Frame f(qsizetype(width) * height);
    // The seed and the steps wrap modulo 2^32, so a frame is the same on every run and different
    // for each seed.
    quint32 s = quint32(seed) * 2654435761u + 12345u;
    for (qsizetype i = 0; i < f.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        // The upper 16 bits can come out as 65535, the word that counts as saturated. A test that
        // places its own saturated words has to lower these first, as stripsEqualFrameByFrame
        // does.
        f[i] = quint16(s >> 16);
    }
    // Needs at least one pixel. A 1 × 1 frame is therefore 0 whatever its seed, and larger ones
    // begin with 0 and 65534.
    f[0] = 0;
    if (f.size() > 1)
        f[1] = 65534;
    return f;
}

// The exposure goes into the header text, 0.25 as "Prop_ExposureTime1=0.25,". The tests with a
// dark folder rely on it to pair frames with darks.
QString writeFrame(const QString& path, int width, int height, const Frame& words, double exposure = 1.0)
{
    return ItexFile::picture(width, height, words, "Prop_ExposureTime1=" + QByteArray::number(exposure) + ",")
        .write(path);
}

// Takes picture 0 of each file, in the order of the paths. Darks, flats, clipping and limits stay
// at their defaults for the caller to set.
StackRequest requestFor(const QStringList& paths, StackOperation op)
{
    StackRequest r;
    r.operation = op;
    for (const QString& p : paths)
        r.inputs.push_back({p, 0});
    return r;
}

std::vector<float> constant(int count, float v)
{
    return std::vector<float>(size_t(count), v);
}

// A file that can't be opened gives the same empty array as an empty one.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString python3WithNumpy()
{
    // Tries the name on the search path first, then the fixed place. A program that can't be
    // started makes waitForFinished return false, which leads on to the next one.
    for (const QString& candidate : {QString("python3"), QString("/usr/bin/python3")}) {
        QProcess p;
        // Importing numpy is the whole trial: the interpreter exits with 0 if the module is there
        // and with an error if not.
        p.start(candidate, {"-c", "import numpy"});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return candidate;
    }
    return QString();
}

} // namespace

class TestStack : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each of its data rows. Every row thus gets an empty
    // folder, so equal file names never meet and writing with Existing::Refuse finds its place
    // free.
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
    }

    void operations_data();
    void operations();
    void threadsGiveTheSameBytes();
    void stripsEqualFrameByFrame_data();
    void stripsEqualFrameByFrame();
    void picturesOfAMultiPageTiff();
    void seriesHeadersReadOnce();
    void clippingLeavesOutOnce();
    void darkGoesNegative();
    void zeroFlatGivesNaN();
    void darksMatchedByExposure();
    void unmatchedExposureRefused();
    void saturationCarried();
    void unequalSizesRefused();
    void cancelHalfWayLeavesNothing();
    void medianStripsAgree();
    void floatTiffBitForBit();
    void floatTiffRefusesOthers();
    void npyBitForBit();
    void npyReadByNumpy();
    void csvReadsBack();
    void itexstackEqualsTheLibrary_data();
    void itexstackEqualsTheLibrary();
    void itexstackStatuses_data();
    void itexstackStatuses();
    void itexinfoReadsFloatTiff();
    void itexinfoOfNoFiniteValue();

private:
    QString path(const QString& name) const { return tmp->filePath(name); }
    // Replacing the pointer in init deletes the folder of the row before, with its files.
    std::unique_ptr<QTemporaryDir> tmp;
};

void TestStack::operations_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    const StackOperation ops[] = {StackOperation::Mean, StackOperation::Sum, StackOperation::Min, StackOperation::Max,
                                  StackOperation::Median};
    for (StackOperation op : ops) {
        // One frame, the smallest even count and a larger odd one, so that the median is taken
        // both from a single middle value and from two.
        for (int count : {1, 2, 37}) {
            const int width = count == 1 ? 1 : count == 2 ? 7 : 13;
            const int height = count == 1 ? 1 : count == 2 ? 5 : 3;
            QTest::addRow("%s of %d, %d x %d", qPrintable(operationName(op)), count, width, height)
                << int(op) << count << width << height;
        }
    }
    // An even count above two, with words repeated: the two middle values of many.
    QTest::newRow("median of 36, 13 x 3") << int(StackOperation::Median) << 36 << 13 << 3;
}

void TestStack::operations()
{
    QFETCH(int, op);
    QFETCH(int, count);
    QFETCH(int, width);
    QFETCH(int, height);
    QStringList paths;
    QVector<Frame> frames;
    for (int k = 0; k < count; ++k) {
        // With 36 frames just five seeds are used: seed 0 comes eight times, the others seven.
        // Each pixel then has at most five different words, and the two middle ones, at the sorted
        // places 17 and 18, are often equal.
        frames.append(frameWords(width, height, count == 36 ? k % 5 : k));
        paths.append(writeFrame(path(QString("f%1.img").arg(k)), width, height, frames.last()));
    }
    const StackResult r = runStack(requestFor(paths, StackOperation(op)));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.picture.width, width);
    QCOMPARE(r.picture.height, height);

    std::vector<float> expected(size_t(width) * height);
    for (int i = 0; i < width * height; ++i) {
        // 64 bits wide, so neither the sum nor the two middle words added for the median can
        // overflow.
        QVector<qint64> v;
        for (const Frame& f : frames)
            v.append(f[i]);
        std::sort(v.begin(), v.end());
        qint64 sum = 0;
        for (qint64 x : v)
            sum += x;
        switch (StackOperation(op)) {
        case StackOperation::Sum:
            // 37 words of at most 65535 add up to 2,424,795 at most, below 2^24, so a float holds
            // each sum exactly.
            expected[size_t(i)] = float(sum);
            break;
        case StackOperation::Mean:
            // Divided in double and rounded to float once. The library must round the same way,
            // since the results are compared bit for bit.
            expected[size_t(i)] = float(double(sum) / count);
            break;
        case StackOperation::Min:
            expected[size_t(i)] = float(v.first());
            break;
        case StackOperation::Max:
            expected[size_t(i)] = float(v.last());
            break;
        case StackOperation::Median:
            // Dividing by 2.0 keeps the half: middle words 3 and 4 give 3.5, where a whole-number
            // division would give 3.
            expected[size_t(i)] = count % 2 ? float(v[count / 2]) : float((v[count / 2 - 1] + v[count / 2]) / 2.0);
            break;
        }
    }
    QString where;
    QVERIFY2(sameBits(r.picture.values, expected, &where), qPrintable(where));
    QVERIFY(r.picture.saturated.empty());
    QCOMPARE(r.picture.provenance["operation"].toString(), operationName(StackOperation(op)));
    QCOMPARE(r.picture.provenance["inputs"].toArray().size(), count);
    QCOMPARE(r.picture.provenance["inputs"].toArray()[0].toObject()["width"].toInt(), width);
}

void TestStack::threadsGiveTheSameBytes()
{
    // Big enough for the passes to be split over the workers.
    const int width = 1031, height = 1029;
    QStringList paths;
    for (int k = 0; k < 3; ++k)
        paths.append(writeFrame(path(QString("big%1.img").arg(k)), width, height, frameWords(width, height, k)));
    // Sets four cores whatever the machine has, so that the work is split on a small one too. The
    // setting is static and would reach the tests that follow, hence the call with 0 at the end.
    WorkerPool::setCoresForTesting(4);
    for (StackOperation op : {StackOperation::Mean, StackOperation::Median}) {
        StackRequest one = requestFor(paths, op);
        one.threads = 1;
        StackRequest many = requestFor(paths, op);
        // A row of all three frames takes 1031 × 3 × 2 = 6186 bytes, so 1 MiB holds about 169 of
        // the 1029 rows, which makes some seven strips.
        many.medianBytes = 1 << 20; // several strips
        const StackResult a = runStack(one);
        const StackResult b = runStack(many);
        QVERIFY(a.ok && b.ok);
        QVERIFY(sameBits(a.picture.values, b.picture.values));
    }
    WorkerPool::setCoresForTesting(0);
}

void TestStack::stripsEqualFrameByFrame_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<double>("kappa");
    QTest::addColumn<bool>("dark");
    const StackOperation ops[] = {StackOperation::Mean, StackOperation::Sum, StackOperation::Min, StackOperation::Max,
                                  StackOperation::Median};
    // Twelve rows in all: five operations and the clipped mean, each without and with a dark.
    for (bool dark : {false, true}) {
        for (StackOperation op : ops)
            QTest::addRow("%s%s", qPrintable(operationName(op)), dark ? " - dark" : "") << int(op) << 0.0 << dark;
        // A kappa above 0 is paired with the mean alone; the other rows pass 0, which leaves
        // clipping off.
        QTest::addRow("clipped mean%s", dark ? " - dark" : "") << int(StackOperation::Mean) << 1.0 << dark;
    }
}

void TestStack::stripsEqualFrameByFrame()
{
    // The pictures of one ITEX file are read a strip of rows at a time straight from the file, the strips
    // shared among four threads; the same pages in a TIFF file are read whole, frame after frame. Big
    // enough for many strips on every thread; saturated words in the first and the last strip.
    QFETCH(int, op);
    QFETCH(double, kappa);
    QFETCH(bool, dark);
    const int width = 517, height = 1031, count = 5;
    ItexSeries series;
    QVector<TiffFile::Page> pages;
    for (int k = 0; k < count; ++k) {
        Frame f = frameWords(width, height, k + 40);
        // Lowers any 65535 the generator made, so that the two set below are the only ones and the
        // expected marks are known.
        for (quint16& w : f)
            w = std::min(w, quint16(65534));
        // Column 3 of the second row, which lies in the first strip. The other one is the last
        // pixel of the frame, in the last strip, and each is in a different frame.
        if (k == 1)
            f[width + 3] = 65535;
        if (k == 3)
            f[f.size() - 1] = 65535;
        series.pictures.append(ItexFile::picture(width, height, f, "Prop_ExposureTime1=1,"));
        // The same words go into both files, so any difference in the results comes from the way
        // they are read.
        pages.append(TiffFile::Page{width, height, 16, 1, f});
    }
    const QString itex = series.write(path("series.img"));
    const QString tiff = ItexFile::writeBytes(path("series.tif"), TiffFile::pages(pages));
    const QString darkFile = writeFrame(path("strip-dark.img"), width, height, frameWords(width, height, 99));
    auto request = [&](const QString& file) {
        StackRequest r;
        r.operation = StackOperation(op);
        r.kappa = kappa;
        // The words of 40 rows from all five frames take 517 × 5 × 2 × 40 = 206,800 bytes. The
        // 1031 rows then make 25 full strips and a last one of 31 rows.
        r.medianBytes = qint64(width) * count * 2 * 40; // 40 rows a strip
        for (int k = 0; k < count; ++k)
            r.inputs.push_back({file, k});
        if (dark)
            r.darks = {{darkFile, 0}};
        return r;
    };
    WorkerPool::setCoresForTesting(4);
    int reads = 0;
    int total = 0;
    StackRequest strips = request(itex);
    // The count has to rise with each call although several threads do the reading. Both variables
    // are plain ints, so the calls must not overlap. A QVERIFY that fails here leaves just the
    // lambda, but the test is still marked as failed.
    strips.progress = [&](int d, int t) {
        QVERIFY(d > reads);
        reads = d;
        total = t;
    };
    const StackResult a = runStack(strips);
    const StackResult b = runStack(request(tiff));
    WorkerPool::setCoresForTesting(0);
    QVERIFY2(a.ok && b.ok, qPrintable(a.error + b.error));
    QString where;
    QVERIFY2(sameBits(a.picture.values, b.picture.values, &where), qPrintable(where));
    // The last report must have reached the total, so no strip was left out of the count.
    QCOMPARE(reads, total);
    // One mark a pixel, set if any of the frames had 65535 there, although each of the two words
    // is in a single frame.
    std::vector<std::uint8_t> marks(size_t(width) * height, 0);
    marks[size_t(width + 3)] = 1;
    marks.back() = 1;
    QCOMPARE(a.picture.saturated, marks);
    QCOMPARE(a.picture.provenance["saturated"].toInt(), 2);
    // Without a dark the sums are whole numbers of at most 5 × 65535 = 327,675. Floats add these
    // exactly, so the order of adding can't change a bit.
    if (StackOperation(op) == StackOperation::Sum && !dark) {
        // And against sums made here.
        std::vector<float> expected(marks.size());
        for (int k = 0; k < count; ++k)
            for (size_t i = 0; i < expected.size(); ++i)
                expected[i] += float(series.pictures[k].pixels[qsizetype(i)]);
        QVERIFY2(sameBits(a.picture.values, expected, &where), qPrintable(where));
    }
}

void TestStack::picturesOfAMultiPageTiff()
{
    TiffFile::Page p1{3, 2, 16, 1, {1, 2, 3, 4, 5, 6}};
    TiffFile::Page p2{3, 2, 16, 1, {11, 12, 13, 14, 15, 16}};
    // Left out of the sum below. Its 30s would show at once if the page were taken in: 42 in the
    // first pixel in place of 12.
    TiffFile::Page p3{3, 2, 16, 1, {30, 30, 30, 30, 30, 30}};
    const QString file = ItexFile::writeBytes(path("pages.tif"), TiffFile::pages({p1, p2, p3}));
    QString why;
    // One input for each page, numbered from 0 within the file.
    const std::vector<StackInput> pictures = picturesOf(file, &why);
    QCOMPARE(int(pictures.size()), 3);
    StackRequest r;
    r.operation = StackOperation::Sum;
    r.inputs = {pictures[0], pictures[1]};
    const StackResult s = runStack(r);
    QVERIFY2(s.ok, qPrintable(s.error));
    QVERIFY(sameBits(s.picture.values, {12, 14, 16, 18, 20, 22}));
    // The name counts pages from 1, so the inputs 0 and 1 read as #1 and #2.
    QCOMPARE(s.picture.name, QString("sum of pages #1–#2"));
}

void TestStack::seriesHeadersReadOnce()
{
    // A series of many pictures: each picture's header is read for its own input, not those of all the
    // pictures after it too, which made a stack of a few thousand pictures take minutes.
    const int count = 1500;
    QByteArray series;
    double sum = 0;
    for (int k = 0; k < count; ++k) {
        // Whole one-picture files set end to end make the series, so the place of a header is
        // known once the one before it has been read.
        series += ItexFile::picture(2, 1, {quint16(k), 7}, "Prop_ExposureTime1=1,").bytes();
        sum += k;
    }
    const QString file = ItexFile::writeBytes(path("series.his"), series);
    QString why;
    StackRequest r;
    r.operation = StackOperation::Mean;
    r.inputs = picturesOf(file, &why);
    QCOMPARE(int(r.inputs.size()), count);
    // Gives -1 where the counter can't be read, which skips the test below instead of failing it.
    auto bytesRead = [] {
        // What the process has read through read() and its kin, cached or not.
        QFile io("/proc/self/io");
        if (!io.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray& line : io.readAll().split('\n'))
            if (line.startsWith("rchar:"))
                return line.mid(6).trimmed().toLongLong();
        return qint64(-1);
    };
    // Taken after picturesOf, so the listing of the pictures is not part of the measured amount.
    const qint64 before = bytesRead();
    if (before < 0)
        QSKIP("no /proc/self/io here");
    // Were each picture to read all the headers after it as well, that would be about 750 headers
    // a picture on average, far beyond the 64 times the file size allowed below.
    const StackResult s = runStack(r);
    const qint64 read = bytesRead() - before;
    QVERIFY2(s.ok, qPrintable(s.error));
    // The first words run from 0 to 1499, with a sum of 1,124,250 and a mean of 749.5. The second
    // word is 7 in each picture.
    QVERIFY(sameBits(s.picture.values, {float(sum / count), 7.0f}));
    // Every header and picture a few times over is some hundreds of kilobytes; all the later headers
    // for each picture would be over a hundred megabytes.
    QVERIFY2(read < 64 * series.size(), qPrintable(QString("%1 bytes read of a file of %2").arg(read).arg(series.size())));
}

void TestStack::clippingLeavesOutOnce()
{
    // Pixel 0: 28 × 100, one 110 and one 5000. The 5000 is out at κ = 3 (mean 263.7, sd 879.5); with it
    // gone, 110 would be out too, but the values are left out once: the mean of the 29 others.
    // Pixel 1: 0 … 29, none farther than 3 sd from the mean: the plain mean.
    const int count = 30;
    QStringList paths;
    for (int k = 0; k < count; ++k) {
        // The outlier is in the very first frame, so the frames can't be judged as they come in:
        // its deviation is known just when all of them have been read.
        const quint16 a = k == 0 ? 5000 : k == 1 ? 110 : 100;
        paths.append(writeFrame(path(QString("c%1.img").arg(k)), 2, 1, {a, quint16(k)}));
    }
    StackRequest r = requestFor(paths, StackOperation::Mean);
    r.kappa = StackRequest::defaultKappa;
    int reads = 0;
    r.progress = [&](int done, int total) {
        reads = done;
        // Clipping reads each frame twice, 60 readings for 30 frames: once for the mean and the
        // standard deviation, and again to add up the values that stay.
        QCOMPARE(total, 2 * count);
    };
    const StackResult s = runStack(r);
    QVERIFY2(s.ok, qPrintable(s.error));
    // The sum without the 5000 is 28 × 100 + 110 = 2910, over 29 values. Clipping a second time
    // would drop the 110 as well and give exactly 100.
    QVERIFY(sameBits(s.picture.values, {float(2910.0 / 29), float(435.0 / 30)}));
    QCOMPARE(reads, 2 * count);
    QCOMPARE(s.picture.provenance["kappa"].toDouble(), 3.0);
}

void TestStack::darkGoesNegative()
{
    const QString a = writeFrame(path("a.img"), 3, 1, {10, 20, 65535});
    const QString b = writeFrame(path("b.img"), 3, 1, {12, 20, 65535});
    const QString d1 = writeFrame(path("d1.img"), 3, 1, {12, 25, 0});
    const QString d2 = writeFrame(path("d2.img"), 3, 1, {14, 26, 1});
    StackRequest r = requestFor({a, b}, StackOperation::Mean);
    // Several darks are averaged into one before they are subtracted. The mean is kept with its
    // fraction: 25 and 26 give 25.5.
    r.darks = {{d1, 0}, {d2, 0}};
    const StackResult s = runStack(r);
    QVERIFY2(s.ok, qPrintable(s.error));
    // master dark 13, 25.5, 0.5
    QVERIFY(sameBits(s.picture.values, {-2.0f, -5.5f, 65534.5f}));
    // The name tells of the dark too, so a corrected picture can be told from a plain one.
    QVERIFY(s.picture.name.endsWith("− dark"));
    QCOMPARE(s.picture.provenance["dark"].toObject()["inputs"].toArray().size(), 2);

    // A dark given as a picture of its own.
    StackRequest p = requestFor({a}, StackOperation::Max);
    auto dark = std::make_shared<DerivedPicture>();
    dark->width = 3;
    dark->height = 1;
    // The -1 raises 65535 to 65536: results are held neither to the range of a word nor above 0.
    dark->values = {10.5f, 30, -1};
    dark->name = "master";
    p.darkPicture = dark;
    const StackResult t = runStack(p);
    QVERIFY2(t.ok, qPrintable(t.error));
    QVERIFY(sameBits(t.picture.values, {-0.5f, -10.0f, 65536.0f}));
}

void TestStack::zeroFlatGivesNaN()
{
    const QString in = writeFrame(path("in.img"), 4, 1, {100, 100, 100, 100});
    // Flats minus their dark (5): 0, 3, 6, 3 and 0, 3, 6, 3 → mean 3 → 0, 1, 2, 1.
    const QString f1 = writeFrame(path("f1.img"), 4, 1, {5, 8, 11, 8});
    const QString f2 = writeFrame(path("f2.img"), 4, 1, {5, 8, 11, 8});
    const QString dk = writeFrame(path("dk.img"), 4, 1, {5, 5, 5, 5});
    StackRequest r = requestFor({in}, StackOperation::Mean);
    // The one dark serves twice: it is taken from the input and from the flats before they are
    // averaged.
    r.darks = {{dk, 0}};
    r.flats = {{f1, 0}, {f2, 0}};
    const StackResult s = runStack(r);
    QVERIFY2(s.ok, qPrintable(s.error));
    // The first pixel would be 95 divided by 0. It has to come out as NaN, not as infinity.
    QVERIFY(std::isnan(s.picture.values[0]));
    QCOMPARE_EQ(s.picture.values[1], 95.0f);
    // 100 − 5 = 95, divided by a flat of 2.
    QCOMPARE_EQ(s.picture.values[2], 47.5f);
    QCOMPARE_EQ(s.picture.values[3], 95.0f);
    // The NaN is counted apart from the three finite values.
    const DerivedStats st = derivedStats(s.picture);
    QCOMPARE(st.notFinite, qint64(1));
    QCOMPARE(st.finite, qint64(3));
    QCOMPARE(s.picture.provenance["flat"].toObject()["inputs"].toArray().size(), 2);
}

void TestStack::darksMatchedByExposure()
{
    QVERIFY(QDir(tmp->path()).mkpath("darks"));
    // The two darks of 0.5 average to 101 and 102, and the one of 2 stays at 300. Taking the mean
    // of all three for both frames would give another sum.
    writeFrame(path("darks/d1.img"), 2, 1, {100, 100}, 0.5);
    writeFrame(path("darks/d2.img"), 2, 1, {102, 104}, 0.5);
    writeFrame(path("darks/d3.img"), 2, 1, {300, 300}, 2);
    const QString a = writeFrame(path("e1.img"), 2, 1, {1000, 1000}, 0.5);
    const QString b = writeFrame(path("e2.img"), 2, 1, {1000, 1001}, 2);
    StackRequest r = requestFor({a, b}, StackOperation::Sum);
    // A folder in place of a list: each input gets the mean of the darks with its own exposure.
    r.darkFolder = path("darks");
    const StackResult s = runStack(r);
    QVERIFY2(s.ok, qPrintable(s.error));
    // (1000 − 101) + (1000 − 300), (1000 − 102) + (1001 − 300)
    QVERIFY(sameBits(s.picture.values, {1599.0f, 1599.0f}));
}

void TestStack::unmatchedExposureRefused()
{
    QVERIFY(QDir(tmp->path()).mkpath("darks"));
    writeFrame(path("darks/d1.img"), 2, 1, {100, 100}, 0.5);
    const QString a = writeFrame(path("e1.img"), 2, 1, {1000, 1000}, 0.5);
    // The folder has no dark of 0.25. The other frame has a match, yet the whole run is refused
    // instead of stacking that frame alone.
    const QString b = writeFrame(path("odd.img"), 2, 1, {1000, 1000}, 0.25);
    StackRequest r = requestFor({a, b}, StackOperation::Mean);
    r.darkFolder = path("darks");
    const StackResult s = runStack(r);
    QVERIFY(!s.ok);
    QVERIFY(!s.cancelled);
    QVERIFY(s.picture.isEmpty());
    // The message has to name both the file and its exposure, so that the user can see which dark
    // is wanting.
    QVERIFY2(s.error.contains("odd.img") && s.error.contains("0.25"), qPrintable(s.error));
}

void TestStack::saturationCarried()
{
    const QString a = writeFrame(path("s1.img"), 3, 2, {1, 65535, 3, 4, 5, 6});
    const QString b = writeFrame(path("s2.img"), 3, 2, {1, 2, 3, 4, 5, 65535});
    const QString c = writeFrame(path("s3.img"), 3, 2, {1, 2, 3, 4, 5, 6});
    // The minimum and the median at pixel 1 are both 2, so the value alone doesn't tell that one
    // frame was saturated there. The mark must come from the input words, not from the result.
    for (StackOperation op : {StackOperation::Mean, StackOperation::Min, StackOperation::Median}) {
        const StackResult s = runStack(requestFor({a, b, c}, op));
        QVERIFY(s.ok);
        QCOMPARE(s.picture.saturated, (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 1}));
        QCOMPARE(s.picture.provenance["saturated"].toInt(), 2);
    }
    // With no word at 65535 the marks are an empty vector, not one full of zeros. Code that reads
    // them has to allow for that.
    const StackResult none = runStack(requestFor({c}, StackOperation::Mean));
    QVERIFY(none.picture.saturated.empty());
}

void TestStack::unequalSizesRefused()
{
    const QString a = writeFrame(path("run001.img"), 11, 12, frameWords(11, 12, 1));
    const QString b = writeFrame(path("run002.img"), 10, 12, frameWords(10, 12, 2));
    const StackResult s = runStack(requestFor({a, b}, StackOperation::Sum));
    QVERIFY(!s.ok);
    QVERIFY(s.picture.isEmpty());
    // The first input sets the size, and the message names the file that differs before it,
    // without their folders.
    QCOMPARE(s.error, QString("run002.img is 10 × 12, run001.img is 11 × 12"));
}

void TestStack::cancelHalfWayLeavesNothing()
{
    QStringList paths;
    for (int k = 0; k < 10; ++k)
        paths.append(writeFrame(path(QString("k%1.img").arg(k)), 5, 3, frameWords(5, 3, k)));
    for (StackOperation op : {StackOperation::Mean, StackOperation::Median}) {
        // The run reads the flag through a pointer, so it has to outlive runStack.
        std::atomic<bool> cancel{false};
        int last = 0;
        StackRequest r = requestFor(paths, op);
        // A row of five words from ten frames is 100 bytes, so the three rows make three strips
        // and 3 × 10 = 30 readings in all. The mean makes one pass of 10.
        r.medianBytes = 5 * 10 * 2; // one row of words a strip: three readings of every frame
        r.cancel = &cancel;
        r.progress = [&](int done, int total) {
            last = done;
            // Raised from within the progress call, after reading 5 of 10 or 15 of 30. That puts
            // the median's stop in the middle of its second strip.
            if (done == total / 2)
                cancel = true;
        };
        const StackResult s = runStack(r);
        QVERIFY(!s.ok);
        QVERIFY(s.cancelled);
        // Half a sum must not pass for a result, so neither values nor provenance may be left.
        QVERIFY(s.picture.isEmpty());
        QVERIFY(s.picture.provenance.isEmpty());
        // No frame read after the one during which cancel came.
        QCOMPARE(last, op == StackOperation::Median ? 15 : 5);
    }
}

void TestStack::medianStripsAgree()
{
    // One row a strip and the whole picture in one strip give the same median.
    QStringList paths;
    for (int k = 0; k < 6; ++k)
        paths.append(writeFrame(path(QString("m%1.img").arg(k)), 9, 7, frameWords(9, 7, k)));
    StackRequest one = requestFor(paths, StackOperation::Median);
    // One byte is less than a row needs, 9 × 6 × 2 = 108, so the strip is held at its least height
    // of one row.
    one.medianBytes = 1;
    int total = 0;
    one.progress = [&](int, int t) { total = t; };
    const StackResult a = runStack(one);
    const StackResult b = runStack(requestFor(paths, StackOperation::Median));
    QVERIFY(a.ok && b.ok);
    // Seven strips of one row, each reading all six frames: 42. This shows that the small limit
    // really was followed.
    QCOMPARE(total, 6 * 7);
    QVERIFY(sameBits(a.picture.values, b.picture.values));

    // Words selected bit by bit (no dark) and floats selected by value (a dark of zeros) agree, for an odd
    // and an even count.
    for (int count : {5, 6}) {
        StackRequest words = requestFor(paths.mid(0, count), StackOperation::Median);
        // A copy of the request, so the two differ in the dark alone.
        StackRequest floats = words;
        auto zero = std::make_shared<DerivedPicture>();
        zero->width = 9;
        zero->height = 7;
        // Subtracting 0 changes no value, but having a dark at all moves the median from words to
        // floats.
        zero->values = constant(63, 0.0f);
        floats.darkPicture = zero;
        const StackResult w = runStack(words);
        const StackResult f = runStack(floats);
        QVERIFY(w.ok && f.ok);
        QVERIFY(sameBits(w.picture.values, f.picture.values));
    }
}

void TestStack::floatTiffBitForBit()
{
    DerivedPicture p;
    p.width = 5;
    p.height = 3;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values that a detour through text or a careless conversion would spoil: a fraction with no
    // exact binary form, the negative zero, NaN, infinity, the smallest denormal and one near the
    // end of the range.
    p.values = {0.1f, -0.0f, nan, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
                -3.25e38f, 65535.0f, 1.0f / 3, -2, 7, 8, 9, 10, 11, 1e-30f};
    // The dashes here and the ä in the path below are outside ASCII, so the text stored in the
    // file has to keep such characters as well.
    p.name = "mean of run001–run100 − dark";
    p.provenance = QJsonObject{{"name", p.name}, {"operation", "mean"}, {"software", stackSoftware()},
                               {"inputs", QJsonArray{QJsonObject{{"path", "/x/ä.img"}, {"width", 5}}}}};
    const QString file = path("p.tif");
    QString reason;
    QVERIFY2(writeDerivedPicture(file, p, Existing::Refuse, &reason), qPrintable(reason));
    QVERIFY(isFloatTiffFile(file));
    DerivedPicture back;
    QVERIFY2(readFloatTiff(file, &back, &reason), qPrintable(reason));
    QCOMPARE(back.width, 5);
    QCOMPARE(back.height, 3);
    QVERIFY(sameBits(back.values, p.values));
    // The provenance comes back as the same JSON object, nested inputs included.
    QCOMPARE(back.provenance, p.provenance);
    QCOMPARE(back.name, p.name);
    // The same picture gives the same bytes.
    QCOMPARE(encodeFloatTiff(p, &reason), encodeFloatTiff(back, &reason));
}

void TestStack::floatTiffRefusesOthers()
{
    TiffFile::Page grey{3, 2, 16, 1, {1, 2, 3, 4, 5, 6}};
    const QString file = ItexFile::writeBytes(path("grey.tif"), TiffFile::pages({grey}));
    // An ordinary grey TIFF is a valid TIFF, so the check has to look at the kind of samples and
    // not just at the start of the file.
    QVERIFY(!isFloatTiffFile(file));
    DerivedPicture back;
    QString reason;
    QVERIFY(!readFloatTiff(file, &back, &reason));
    QVERIFY2(reason.contains("not a float TIFF"), qPrintable(reason));
    QVERIFY(!readFloatTiff(ItexFile::writeBytes(path("junk.tif"), "II*\0junk"), &back, &reason));
    // Neither refusal may leave anything in the picture handed in.
    QVERIFY(back.isEmpty());
}

void TestStack::npyBitForBit()
{
    DerivedPicture p;
    p.width = 3;
    p.height = 2;
    p.values = {1.5f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 1e-40f, 3, 4};
    const QByteArray b = encodeNpy(p);
    // The length of 8 is given because the literal holds a zero byte, at which it would otherwise
    // end.
    QVERIFY(b.startsWith(QByteArray("\x93NUMPY\x01\x00", 8)));
    // The length of the header stands in two bytes, the low one first, right after the eight
    // checked above.
    const int headerLength = quint8(b[8]) | (quint8(b[9]) << 8);
    // The header is padded so that the floats begin at a multiple of 64, as the format asks.
    QCOMPARE((10 + headerLength) % 64, 0);
    const QByteArray header = b.mid(10, headerLength);
    // The shape gives rows before columns, so a picture 3 wide and 2 high is (2, 3).
    QVERIFY(header.startsWith("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 3), }"));
    QVERIFY(header.endsWith('\n'));
    QCOMPARE(b.size(), 10 + headerLength + 6 * 4);
    std::vector<float> back(6);
    // Copied straight from behind the header: 6 floats of 4 bytes, with nothing between them.
    std::memcpy(back.data(), b.constData() + 10 + headerLength, 24);
    QVERIFY(sameBits(back, p.values));
}

void TestStack::npyReadByNumpy()
{
    const QString python = python3WithNumpy();
    if (python.isEmpty())
        QSKIP("no python3 with numpy");
    DerivedPicture p;
    p.width = 4;
    p.height = 3;
    // Sevenths have no exact binary form, so most of these values use the float's digits to the
    // last.
    for (int i = 0; i < 12; ++i)
        p.values.push_back(float(i) / 7 - 0.5f);
    p.values[5] = std::numeric_limits<float>::quiet_NaN();
    const QString file = path("p.npy");
    QString reason;
    QVERIFY(writeDerivedPicture(file, p, Existing::Refuse, &reason));
    QProcess py;
    // An assertion that fails ends the script with a status other than 0. What it prints is the
    // array's bytes in hex and one element, read by row and column to check the order as well.
    py.start(python, {"-c", "import sys, numpy as np\n"
                            "a = np.load(sys.argv[1])\n"
                            "assert a.dtype == np.dtype('<f4') and a.shape == (3, 4) and a.flags.c_contiguous\n"
                            "sys.stdout.write(a.tobytes().hex() + ' ' + repr(float(a[2, 1])))\n",
                      file});
    QVERIFY(py.waitForFinished(60000));
    QCOMPARE(py.exitCode(), 0);
    // 12 floats of 4 bytes. Element [2, 1] of the array is row 2, column 1, thus 2 × 4 + 1 = 9 in
    // the picture's own order.
    const QByteArray raw(reinterpret_cast<const char*>(p.values.data()), 48);
    QCOMPARE(QString::fromLatin1(py.readAllStandardOutput()),
             QString::fromLatin1(raw.toHex()) + " " + QString::number(double(p.values[9]), 'g', QLocale::FloatingPointShortest));
}

void TestStack::csvReadsBack()
{
    DerivedPicture p;
    p.width = 3;
    p.height = 2;
    // 2^24 + 1 is not a float, so 16777217 is already stored as 16777216. The test compares with
    // what is stored, not with the literal.
    p.values = {1.0f / 3, -2.5e-7f, std::numeric_limits<float>::quiet_NaN(), 16777217.0f, -0.0f, 3.4028235e38f};
    const QByteArray csv = encodeCsv(p);
    const QList<QByteArray> rows = csv.split('\n');
    // Two rows of the picture and the empty piece after the last line break.
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows[2].isEmpty());
    std::vector<float> back;
    for (int r = 0; r < 2; ++r)
        for (const QByteArray& cell : rows[r].split(','))
            back.push_back(std::strtof(cell.constData(), nullptr));
    QCOMPARE(rows[0].split(',')[2], QByteArray("nan"));
    QCOMPARE(int(back.size()), 6);
    // Pixel 2 is left out: it is written as the bare word nan, which needn't read back as the same
    // bit pattern. Comparing bits checks the sign of -0 too, which == would miss.
    for (int i : {0, 1, 3, 4, 5})
        QCOMPARE_EQ(bits(back[size_t(i)]), bits(p.values[size_t(i)]));
}

void TestStack::itexstackEqualsTheLibrary_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QStringList>("options");
    // The operation must stay the second option of each row, as the test reads it by its place.
    QTest::newRow("mean tif") << "tif" << QStringList{"--op", "mean"};
    QTest::newRow("clipped mean with dark, npy") << "npy" << QStringList{"--op", "mean", "--sigma", "2.5"};
    QTest::newRow("median csv, one job") << "csv" << QStringList{"--op", "median", "--jobs", "1"};
    // The command line counts pictures from 1: 2-3 are the pictures 1 and 2 of the request made in
    // the test.
    QTest::newRow("max of pictures 2-3") << "tif" << QStringList{"--op", "max", "--pictures", "2-3"};
    // Ranges that overlap or come out of order name each picture once, in the file's order.
    QTest::newRow("mean of pictures 2-3 given as 2-3,3") << "tif" << QStringList{"--op", "mean", "--pictures", "2-3,3"};
    QTest::newRow("sum of pictures 2-3 given as 3,2-3") << "npy" << QStringList{"--op", "sum", "--pictures", "3,2-3"};
}

void TestStack::itexstackEqualsTheLibrary()
{
    QFETCH(QString, suffix);
    QFETCH(QStringList, options);
    TiffFile::Page p1{3, 2, 16, 1, {1, 2, 3, 4, 5, 6}};
    // The last word is saturated, so the marks and their count take part in the comparison too.
    TiffFile::Page p2{3, 2, 16, 1, {11, 12, 13, 14, 15, 65535}};
    TiffFile::Page p3{3, 2, 16, 1, {30, 31, 32, 33, 34, 35}};
    const QString a = ItexFile::writeBytes(path("pages.tif"), TiffFile::pages({p1, p2, p3}));
    const QString b = writeFrame(path("one.img"), 3, 2, {7, 7, 7, 7, 7, 7});
    const QString d = writeFrame(path("dark.img"), 3, 2, {1, 1, 2, 2, 3, 3});
    StackRequest r;
    parseOperation(options[1], &r.operation);
    QString why;
    // Rows that choose pictures use the TIFF file alone. The others stack all its pages and the
    // single frame after them, in the same order as the command line below.
    if (options.contains("--pictures")) {
        r.inputs = {{a, 1}, {a, 2}};
    } else {
        r.inputs = picturesOf(a, &why);
        r.inputs.push_back({b, 0});
    }
    // The clipped row also takes a dark. It is added here and not in the data, because the
    // temporary folder differs for each row.
    if (options.contains("--sigma")) {
        r.kappa = 2.5;
        r.darks = {{d, 0}};
        options << "--dark" << d;
    }
    const StackResult s = runStack(r);
    QVERIFY2(s.ok, qPrintable(s.error));
    const QString viewerFile = path("viewer." + suffix);
    // The library's own result goes through the same writer and suffix, so whole files can be
    // compared byte by byte.
    QVERIFY(writeDerivedPicture(viewerFile, s.picture, Existing::Refuse, &why));

    const QString out = path("cli." + suffix);
    QProcess p;
    // Relative names, from another working folder: the provenance names the files as the viewer does.
    p.setWorkingDirectory(tmp->path());
    QStringList args = options;
    args << "--out" << out << "pages.tif";
    if (!options.contains("--pictures"))
        args << "one.img";
    // The path of the program comes from a macro that the build has to define.
    p.start(ITEXSTACK_PATH, args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QFile x(viewerFile), y(out);
    QVERIFY(x.open(QIODevice::ReadOnly) && y.open(QIODevice::ReadOnly));
    const QByteArray viewerBytes = x.readAll();
    // Keeps two empty files from passing as equal.
    QVERIFY(!viewerBytes.isEmpty());
    QCOMPARE(y.readAll(), viewerBytes);
}

void TestStack::itexstackStatuses_data()
{
    QTest::addColumn<QStringList>("args");
    // In these rows 2 stands for a command line that can't be used, and 1 for a run that fails on
    // its files. The text is looked for within the error output.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::newRow("no op") << QStringList{"--out", "r.tif", "a.img"} << 2 << "--op is needed";
    QTest::newRow("unknown op") << QStringList{"--op", "mode", "--out", "r.tif", "a.img"} << 2 << "unknown operation";
    QTest::newRow("bad suffix") << QStringList{"--op", "sum", "--out", "r.png", "a.img"} << 2 << ".npy";
    // Clipping goes with the mean, so asking for it with a sum is an error and is not silently
    // ignored.
    QTest::newRow("sigma on sum") << QStringList{"--op", "sum", "--sigma", "3", "--out", "r.tif", "a.img"} << 2
                                  << "--sigma";
    QTest::newRow("no file") << QStringList{"--op", "sum", "--out", "r.tif"} << 2 << "no file";
    QTest::newRow("sizes differ") << QStringList{"--op", "sum", "--out", "r.tif", "a.img", "b.img"} << 1
                                  << "b.img is 2 × 1, a.img is 3 × 1";
    QTest::newRow("output is an input") << QStringList{"--op", "sum", "--out", "g.tif", "g.tif"} << 1
                                        << "the result g.tif would replace the input g.tif";
    // The two names are spelled differently but lead to one file, so comparing the strings would
    // not find it. The message keeps each name as it was given.
    QTest::newRow("output is the dark") << QStringList{"--op", "sum", "--dark", "g.tif", "--out", "./g.tif", "h.tif"}
                                        << 1 << "the result ./g.tif would replace the dark g.tif";
    // The result's name matches the second flat, so all the flats have to be looked at, not just
    // the first.
    QTest::newRow("output is a flat") << QStringList{"--op", "sum", "--flat", "h.tif", "--flat", "g.tif", "--out", "g.tif",
                                                     "h.tif"}
                                      << 1 << "the result g.tif would replace the flat g.tif";
    // darks/g.img leads to g.tif: the folder's frame is read as a dark, so g.tif is no result's to replace.
    QTest::newRow("output is a frame of the dark folder")
        << QStringList{"--op", "sum", "--dark-dir", "darks", "--out", "g.tif", "--overwrite", "h.tif"} << 1
        << "the result g.tif would replace the dark darks/g.img";
    QTest::newRow("missing file") << QStringList{"--op", "sum", "--out", "r.tif", "none.img"} << 1 << "none.img";
    QTest::newRow("result's folder missing") << QStringList{"--op", "sum", "--out", "none/r.tif", "a.img", "b.img"} << 1
                                             << "itexstack: no folder none for the result none/r.tif\n";
}

void TestStack::itexstackStatuses()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, says);
    writeFrame(path("a.img"), 3, 1, {1, 2, 3});
    writeFrame(path("b.img"), 2, 1, {1, 2});
    ItexFile::writeBytes(path("g.tif"), TiffFile::pages({TiffFile::Page{2, 1, 16, 1, {1, 2}}}));
    ItexFile::writeBytes(path("h.tif"), TiffFile::pages({TiffFile::Page{2, 1, 16, 1, {3, 4}}}));
    // The folder with the link is made for every row, though one row alone names it.
    QVERIFY(QDir(tmp->path()).mkdir("darks"));
    // The target of a link is taken from the link's own folder, so ../g.tif leads from darks back
    // to the file beside it.
    QVERIFY(QFile::link("../g.tif", path("darks/g.img")));
    QProcess p;
    p.setWorkingDirectory(tmp->path());
    p.start(ITEXSTACK_PATH, args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), status);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(says), qPrintable(err));
    // No row may leave a result behind, whichever step it failed at.
    QVERIFY(!QFile::exists(path("r.tif")));
    // Several rows aim the result at g.tif, one of them with --overwrite, and its bytes have to
    // come through unchanged.
    QCOMPARE(fileBytes(path("g.tif")), TiffFile::pages({TiffFile::Page{2, 1, 16, 1, {1, 2}}}));
}

void TestStack::itexinfoReadsFloatTiff()
{
    const QString a = writeFrame(path("a.img"), 3, 1, {1, 2, 3});
    // The means are 2, 3 and (3 + 65535) / 2 = 32769, which are the numbers looked for below.
    const QString b = writeFrame(path("b.img"), 3, 1, {3, 4, 65535});
    StackRequest r = requestFor({a, b}, StackOperation::Mean);
    const StackResult s = runStack(r);
    QVERIFY(s.ok);
    QString why;
    QVERIFY(writeDerivedPicture(path("m.tif"), s.picture, Existing::Refuse, &why));
    QProcess p;
    p.start(ITEXINFO_PATH, {"--stats", "--json", path("m.tif")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    QCOMPARE(o["type"].toString(), QString("float TIFF"));
    QCOMPARE(o["width"].toInt(), 3);
    // The name uses the first and the last input without their suffixes.
    QCOMPARE(o["name"].toString(), QString("mean of a–b"));
    // Compared as objects, so the order of the keys and the spacing in the output don't matter.
    QCOMPARE(o["provenance"].toObject(), s.picture.provenance);
    const QJsonObject st = o["stats"].toObject();
    QCOMPARE_EQ(st["min"].toDouble(), 2.0);
    QCOMPARE_EQ(st["max"].toDouble(), 32769.0);
    QCOMPARE_EQ(st["mean"].toDouble(), (2.0 + 3.0 + 32769.0) / 3);

    QProcess text;
    text.start(ITEXINFO_PATH, {"--stats", path("m.tif")});
    QVERIFY(text.waitForFinished(60000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(out.contains("32-bit float TIFF") && out.contains("\"operation\":\"mean\"") && out.contains("Maximum"),
             qPrintable(out));
}

void TestStack::itexinfoOfNoFiniteValue()
{
    // A flat that is its dark everywhere: every value NaN, so there is no minimum, maximum or mean to give.
    const QString in = writeFrame(path("in.img"), 3, 1, {100, 100, 100});
    const QString dk = writeFrame(path("dk.img"), 3, 1, {5, 5, 5});
    StackRequest r = requestFor({in}, StackOperation::Mean);
    r.darks = {{dk, 0}};
    // Using one file as both dark and flat leaves 0 at each pixel of the flat, so every division
    // gives NaN.
    r.flats = {{dk, 0}};
    const StackResult s = runStack(r);
    QVERIFY2(s.ok, qPrintable(s.error));
    QString why;
    QVERIFY(writeDerivedPicture(path("nan.tif"), s.picture, Existing::Refuse, &why));
    QProcess p;
    p.start(ITEXINFO_PATH, {"--stats", "--json", path("nan.tif")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QJsonObject st = QJsonDocument::fromJson(p.readAllStandardOutput()).object()["stats"].toObject();
    // JSON has no NaN. The keys must still be there, with null for their value, so that a reader
    // can tell no value from a missing field.
    for (const char* key : {"min", "max", "mean", "stddev"})
        QVERIFY2(st.contains(key) && st[key].isNull(), key);
    QCOMPARE_EQ(st["notFinite"].toDouble(), 3.0);

    QProcess text;
    text.start(ITEXINFO_PATH, {"--stats", path("nan.tif")});
    QVERIFY(text.waitForFinished(60000));
    // Split into lines so that each is compared whole: a number after the name would not match.
    const QStringList lines = QString::fromUtf8(text.readAllStandardOutput()).split('\n');
    for (const QString& name : {"Minimum", "Maximum", "Mean", "Standard deviation"})
        QVERIFY2(lines.contains(name + "\t :\t nan"), qPrintable(lines.join('\n')));
    QVERIFY(lines.contains("Not finite\t :\t 3"));
}

// Works without a window system, as nothing here draws or shows anything.
QTEST_GUILESS_MAIN(TestStack)
#include "tst_stack.moc"
