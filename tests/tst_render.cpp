#include "colorscale.h"
#include "deferredrender.h"
#include "imgdata.h"
#include "itexwriter.h"
#include "workerpool.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Every one of the 65,536 words at least once, in an order where neighbours differ.
QVector<quint16> allWords(int width, int height, int seed)
{
    QVector<quint16> words(qsizetype(width) * height);
    for (qsizetype i = 0; i < words.size(); ++i)
        words[i] = quint16((i * 40503 + seed) & 0xFFFF);
    return words;
}

QByteArray pictureBytes(const QImage& img)
{
    QByteArray out;
    for (int y = 0; y < img.height(); ++y)
        out.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width());
    return out;
}

} // namespace

class TestRender : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        WorkerPool::setCoresForTesting(0);
        WorkerPool::setMostPiecesForTesting(0);
    }
    void parallelSameBytes_data();
    void parallelSameBytes();
    void framesOfOneSizeReuseMemory();

private:
    std::unique_ptr<ImgData> load(const ItexFile& f, const QString& name);
    QTemporaryDir dir;
};

std::unique_ptr<ImgData> TestRender::load(const ItexFile& f, const QString& name)
{
    std::unique_ptr<ImgData> img(loadImgData(f.write(dir.filePath(name)), nullptr));
    return img;
}

void TestRender::parallelSameBytes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("most");
    // Odd widths give scan lines with padding (split by rows), multiples of 4 one run of bytes (split by pixels);
    // counts that no number of pieces divides evenly.
    for (int cores : {3, 4, 16}) {
        QTest::addRow("1031x1029 on %d", cores) << 1031 << 1029 << cores << 4;
        QTest::addRow("1024x1027 on %d", cores) << 1024 << 1027 << cores << 4;
        QTest::addRow("1048583x1 on %d", cores) << 1048583 << 1 << cores << 4;
        QTest::addRow("3x349529 on %d", cores) << 3 << 349529 << cores << 4;
    }
    // A pool of more pieces than the program's: every piece's results have their place.
    QTest::addRow("1031x1029 on 16, pool of 8") << 1031 << 1029 << 16 << 8;
    QTest::addRow("1048583x1 on 16, pool of 7") << 1048583 << 1 << 16 << 7;
}

// The pass split over the workers writes the very bytes the single thread writes, and finds the same range.
void TestRender::parallelSameBytes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, cores);
    QFETCH(int, most);
    WorkerPool::setMostPiecesForTesting(most);
    QCOMPARE(WorkerPool::mostPieces(), most);
    QVERIFY(dir.isValid());
    auto img = load(ItexFile::picture(width, height, allWords(width, height, cores)), "p.img");
    QVERIFY(img && img->loaded);
    ColorScale scale;
    scale.minV = 65535.0 * 0.3 + 0.25;
    scale.maxV = 17.5;
    scale.lowerFrac = -0.1;
    scale.upperFrac = 0.77;

    WorkerPool::setCoresForTesting(1);
    QCOMPARE(WorkerPool::pieces(), 1);
    img->computeRange();
    const double lo = img->minValue, hi = img->maxValue;
    QImage single;
    img->renderPixels(&single, scale);

    WorkerPool::setCoresForTesting(cores);
    QCOMPARE(WorkerPool::pieces(), qMin(cores, most));
    img->computeRange();
    QCOMPARE_EQ(img->minValue, lo);
    QCOMPARE_EQ(img->maxValue, hi);
    QImage split;
    img->renderPixels(&split, scale);
    QCOMPARE(split.size(), single.size());
    QVERIFY(pictureBytes(split) == pictureBytes(single));

    // Left for later, then a few rows in any order, then the rest: the same bytes again, into a picture that
    // held other bytes.
    QImage later(width, height, QImage::Format_Grayscale8);
    later.fill(7);
    DeferredRender rest;
    img->renderPixels(&later, scale, &rest);
    QCOMPARE(rest.rowsLeft(), height);
    QVERIFY(rest.pendingIn(later));
    rest.renderRows(&later, {height - 1, height / 2, height / 2, -1, height});
    QCOMPARE(rest.rowsLeft(), height == 1 ? 0 : height - 2);
    if (height > 4) {
        // The next two rows from the top (a budget of two rows and a bit).
        rest.renderNext(&later, qint64(width) * 2 + 1);
        QCOMPARE(rest.rowsLeft(), height - 4);
    }
    rest.finish(&later);
    QCOMPARE(rest.rowsLeft(), 0);
    QVERIFY(!rest.pendingIn(later));
    QVERIFY(pictureBytes(later) == pictureBytes(single));

    // A range whose ends lie in the last and in a middle piece only.
    QVector<quint16> flat(qsizetype(width) * height, 30000);
    flat.last() = 7;
    flat[flat.size() / 2] = 60001;
    auto ends = load(ItexFile::picture(width, height, flat), "ends.img");
    ends->computeRange();
    QCOMPARE_EQ(ends->minValue, 7.0);
    QCOMPARE_EQ(ends->maxValue, 60001.0);

    // And both are the formula's bytes, pixel by pixel.
    const QVector<quint16> words = allWords(width, height, cores);
    const QByteArray bytes = pictureBytes(split);
    for (qsizetype i = 0; i < words.size(); ++i)
        if (uchar(bytes[i]) != scale.valueToIndex(words[i]))
            QFAIL(qPrintable(QString("pixel %1 word %2").arg(i).arg(words[i])));
}

// A series of frames of one size: each new frame takes the memory a freed one left, and shows its own
// words, never the old frame's, whatever its header length.
void TestRender::framesOfOneSizeReuseMemory()
{
    QVERIFY(dir.isValid());
    const int width = 2048, height = 1024; // 4 MiB of words: big enough to be kept
    auto frame = [&](int k) {
        ItexFile f = ItexFile::picture(width, height, allWords(width, height, 1000 * k));
        f.text += QByteArray(k * 1011 % 4096, ' ');
        return load(f, QString("frame%1.img").arg(k));
    };
    auto pageOf = [](const ImgData* img) { return quintptr(img->rawWords()) & ~quintptr(4095); };
    ColorScale scale;
    scale.minV = 100;
    scale.maxV = 60000;
    auto showsItsWords = [&](ImgData* img, int k) {
        QImage picture;
        img->renderPixels(&picture, scale);
        const QVector<quint16> words = allWords(width, height, 1000 * k);
        for (int y = 0; y < height; y += 97)
            for (int x = 0; x < width; x += 31) {
                const quint16 w = words[qsizetype(y) * width + x];
                if (picture.constScanLine(y)[x] != scale.valueToIndex(w) || img->readRow(y, img->rowBuffer)[x] != w)
                    return false;
            }
        return true;
    };

    std::unique_ptr<ImgData> a = frame(1);
    std::unique_ptr<ImgData> b = frame(2);
    const quintptr pageA = pageOf(a.get());
    const quintptr pageB = pageOf(b.get());
    a.reset();
    std::unique_ptr<ImgData> c = frame(3);
    QCOMPARE(pageOf(c.get()), pageA);
    b.reset();
    std::unique_ptr<ImgData> d = frame(4);
    QCOMPARE(pageOf(d.get()), pageB);
    QVERIFY(showsItsWords(c.get(), 3));
    QVERIFY(showsItsWords(d.get(), 4));
    // The first word lies at the file offset's place in its page.
    const qsizetype textLength = ItexFile::picture(width, height).text.size() + 4 * 1011 % 4096;
    QCOMPARE(quintptr(d->rawWords()) & 4095, quintptr(64 + textLength) & 4094);
}

QTEST_MAIN(TestRender)
#include "tst_render.moc"
