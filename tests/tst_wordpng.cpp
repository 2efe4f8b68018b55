// PNGs of 16-bit words: every choice of filter and level decodes to the words exactly, and every chunk
// but the pixel data is the one Qt's own writer gives the picture.

#include "wordpng.h"

#include <QImage>
#include <QImageWriter>
#include <QBuffer>
#include <QTest>
#include <QtEndian>

#include <cmath>

namespace {

// Builds a 16-bit grey picture by calling word for each pixel and storing the result in the
// machine's own byte order. The three texts, one with a non-ASCII letter and one 300 characters
// long, give the comparison with Qt's writer some text chunks to cover.
QImage wordPicture(int width, int height, const std::function<quint16(int x, int y)>& word)
{
    QImage picture(width, height, QImage::Format_Grayscale16);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint16*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = word(x, y);
    }
    picture.setText("Source File", "/data/run 7/é.img");
    picture.setText("Pixels", "16-bit words of the file");
    picture.setText("Long", QString(300, 'x'));
    return picture;
}

struct Chunk
{
    QByteArray type;
    QByteArray data;
};

// Walks the chunks after the 8-byte PNG signature. A chunk is a 4-byte big-endian length, a 4-byte
// type, the data and a 4-byte CRC, so it takes 12 bytes more than its data: the header chunk at 8
// holds 13 bytes and the next one starts at 33. The CRC is stepped over, not checked.
QList<Chunk> chunksOf(const QByteArray& png)
{
    QList<Chunk> chunks;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        chunks.append({png.mid(at + 4, 4), png.mid(at + 8, length)});
        at += 12 + qsizetype(length);
    }
    return chunks;
}

// The chunks but the pixel data, type and bytes, in order.
QByteArrayList otherChunks(const QByteArray& png)
{
    QByteArrayList list;
    for (const Chunk& c : chunksOf(png))
        if (c.type != "IDAT")
            list << c.type + ":" + c.data.toHex();
    return list;
}

// The filtered rows the IDAT chunks hold, unpacked.
QByteArray filteredRows(const QByteArray& png, qsizetype size)
{
    // The IDAT chunks are pieces of one zlib stream, so they must be joined in order before
    // unpacking.
    QByteArray stream;
    for (const Chunk& c : chunksOf(png))
        if (c.type == "IDAT")
            stream += c.data;
    // qUncompress wants the expected size as 4 big-endian bytes ahead of the zlib data. It returns
    // an empty array on bad data, which the caller's size check then catches.
    QByteArray sized(4, 0);
    qToBigEndian<quint32>(quint32(size), sized.data());
    return qUncompress(sized + stream);
}

QByteArray qtPng(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(50);
    return writer.write(picture) ? bytes : QByteArray();
}

} // namespace

class TestWordPng : public QObject
{
    Q_OBJECT

private slots:
    void decodesToTheWords_data();
    void decodesToTheWords();
};

void TestWordPng::decodesToTheWords_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<bool>("noisy");
    // A hash of the position rather than a random generator, so each run gets the same
    // hard-to-compress picture.
    const auto noise = [](int x, int y) {
        quint32 v = quint32(x) * 2654435761u ^ quint32(y) * 40503u;
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        return quint16(v >> 16);
    };
    // Stays between 12000 and 28000, so the cast to 16 bits never overflows.
    const auto smooth = [](int x, int y) { return quint16(20000 + 8000 * std::sin(x * 0.02) * std::cos(y * 0.03)); };
    const auto ends = [](int x, int y) { return quint16((x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 65535 : 0x00ff); };
    QTest::newRow("noise") << wordPicture(300, 200, noise) << true;
    QTest::newRow("smooth") << wordPicture(300, 200, smooth) << false;
    QTest::newRow("0, 65535 and 255 in turn") << wordPicture(31, 17, ends) << false;
    QTest::newRow("one row") << wordPicture(1000, 1, noise) << true;
    QTest::newRow("one column") << wordPicture(1, 777, smooth) << false;
    QTest::newRow("one pixel") << wordPicture(1, 1, ends) << false;
    // 1024 x 700 words are 1,433,600 bytes of pixels before the filter bytes.
    QTest::newRow("over a megabyte a chunk") << wordPicture(1024, 700, noise) << true;
}

void TestWordPng::decodesToTheWords()
{
    QFETCH(QImage, picture);
    QFETCH(bool, noisy);
    // At 1000 pixels or fewer the choice is not tested, so the noisy column counts only for the
    // 300 x 200 and 1024 x 700 pictures.
    if (picture.width() * picture.height() > 1000)
        QCOMPARE(WordPng::choose(picture), noisy ? WordPng::Choice::Stored : WordPng::Choice::Compressed);
    const QByteArray qt = qtPng(picture);
    QVERIFY(!qt.isEmpty());
    // Both choices are forced on each picture, whichever one choose() would pick.
    for (WordPng::Choice choice : {WordPng::Choice::Stored, WordPng::Choice::Compressed}) {
        QString why;
        const QByteArray png = WordPng::encode(picture, choice, &why);
        QVERIFY2(!png.isEmpty(), qPrintable(why));
        QImage back;
        QVERIFY(back.loadFromData(png, "png"));
        QCOMPARE(back.format(), QImage::Format_Grayscale16);
        QCOMPARE(back.size(), picture.size());
        // Compared row by row over the pixel bytes alone: QImage pads rows to 4 bytes, so a row 31
        // wide has 62 bytes of words and 2 of padding.
        for (int y = 0; y < picture.height(); ++y)
            QVERIFY2(std::memcmp(back.constScanLine(y), picture.constScanLine(y), size_t(picture.width()) * 2) == 0,
                     qPrintable(QString("row %1").arg(y)));
        QCOMPARE(back.text("Source File"), picture.text("Source File"));
        // The header, the density and the text are Qt's writer's, byte for byte.
        QCOMPARE(otherChunks(png), otherChunks(qt));
        // Each row starts with one byte naming its filter; a row 31 wide takes 63 bytes, and 17 of
        // them 1071.
        const qsizetype rowBytes = 1 + qsizetype(picture.width()) * 2;
        const QByteArray rows = filteredRows(png, rowBytes * picture.height());
        QCOMPARE(rows.size(), rowBytes * picture.height());
        if (choice == WordPng::Choice::Stored) {
            // Every row unfiltered, its words big-endian as they are, and zlib's level 0.
            for (int y = 0; y < picture.height(); ++y) {
                QCOMPARE(int(rows[y * rowBytes]), 0);
                const auto* line = reinterpret_cast<const quint16*>(picture.constScanLine(y));
                // Samples columns across the row, every 42nd at width 300. The lower bound of 1
                // keeps the loop moving when the width is under 7.
                for (int x = 0; x < picture.width(); x += std::max(1, picture.width() / 7))
                    QCOMPARE(qFromBigEndian<quint16>(rows.constData() + y * rowBytes + 1 + 2 * x), line[x]);
            }
        } else {
            // The very stream Qt's writer makes at the middle quality, in fewer chunks.
            QCOMPARE(filteredRows(png, rows.size()), filteredRows(qt, rows.size()));
            // Equal rows could still be packed differently, so the compressed bytes are compared
            // too, joined so that chunk boundaries do not matter.
            QByteArray ours, theirs;
            for (const Chunk& c : chunksOf(png))
                ours += c.type == "IDAT" ? c.data : QByteArray();
            for (const Chunk& c : chunksOf(qt))
                theirs += c.type == "IDAT" ? c.data : QByteArray();
            QCOMPARE(ours, theirs);
            QVERIFY(png.size() <= qt.size());
        }
    }
}

QTEST_MAIN(TestWordPng)
#include "tst_wordpng.moc"
