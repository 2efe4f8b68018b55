#include "imagesession.h"
#include "imgdata.h"
#include "itexwriter.h"
#include "messagelog.h"
#include "wholepicture.h"
#include "wordscan.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A frame whose words run from base up, one word more per pixel, with a step of step.
QString writeFrame(const QString& path, int width, int height, int base, int step = 7)
{
    QVector<quint16> words(qsizetype(width) * height);
    for (qsizetype i = 0; i < words.size(); ++i)
        words[i] = quint16((base + i * step) & 0xffff);
    return ItexFile::picture(width, height, words).write(path);
}

// What a session looks like from outside, to see that nothing changed.
struct Seen {
    ImgData* data;
    QSize size;
    QString file;
    int rowsLeft;
    const uchar* bits;
    double minV, maxV, lowerFrac, upperFrac;
    qint64 key;
};

Seen seen(ImageSession& s, const QImage& place)
{
    const ColorScale c = s.renderedScale();
    return {s.data(), s.frameSize(), s.fileOnView(), s.rowsLeft(), place.constBits(),
            c.minV, c.maxV, c.lowerFrac, c.upperFrac, place.cacheKey()};
}

void compareSeen(const Seen& a, const Seen& b)
{
    QCOMPARE(a.data, b.data);
    QCOMPARE(a.size, b.size);
    QCOMPARE(a.file, b.file);
    QCOMPARE(a.rowsLeft, b.rowsLeft);
    QCOMPARE(a.bits, b.bits);
    QCOMPARE_EQ(a.minV, b.minV);
    QCOMPARE_EQ(a.maxV, b.maxV);
    QCOMPARE_EQ(a.lowerFrac, b.lowerFrac);
    QCOMPARE_EQ(a.upperFrac, b.upperFrac);
    QCOMPARE(a.key, b.key);
}

// Every signal of a session, counted.
struct Spies {
    QSignalSpy refused, leaving, arriving, picture, frame, scale, cleared;
    explicit Spies(ImageSession* s)
        : refused(s, &ImageSession::refused)
        , leaving(s, &ImageSession::frameLeaving)
        , arriving(s, &ImageSession::frameArriving)
        , picture(s, &ImageSession::pictureChanged)
        , frame(s, &ImageSession::frameChanged)
        , scale(s, &ImageSession::scaleChanged)
        , cleared(s, &ImageSession::cleared)
    {
    }
    QList<int> counts() const
    {
        return {int(refused.count()), int(leaving.count()), int(arriving.count()), int(picture.count()),
                int(frame.count()), int(scale.count()), int(cleared.count())};
    }
};

} // namespace

class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    void refusedLoadChangesNothing_data();
    void refusedLoadChangesNothing();
    void signalsOfALoad();
    void signalsOfARender();
    void clearThenLoad();
    void newFrameBlanksRowsLeft();

private:
    QString path(const QString& name) const { return dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> dir;
};

void TestSession::refusedLoadChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no file") << QByteArray() << "Check File Type (TIFF):: Can not open";
    QTest::newRow("unknown type") << QByteArray("XY not a picture") << "Unknown file type";
    // Of the frame's own size, its words cut short: refused after the header, when the block could be lent.
    ItexFile cut = ItexFile::picture(1500, 1400);
    cut.truncateAt = 64 + cut.text.size() + 1000;
    QTest::newRow("same size, words cut short") << cut.bytes() << "";
}

// A refused choice leaves the frame, its picture (the very block and bytes), the scale and the rows left as they
// were, and says why, once.
void TestSession::refusedLoadChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    ImageSession s;
    QImage place;
    s.keepPictureIn(&place);
    const QString a = writeFrame(path("a.img"), 1500, 1400, 100);
    QVERIFY(s.load(a));
    QVERIFY(s.rowsLeft() > 0);
    const Seen before = seen(s, place);
    const QImage bytesBefore = place.copy();
    const QString refusedPath = path("r.img");
    if (!bytes.isEmpty())
        ItexFile::writeBytes(refusedPath, bytes);
    Spies spies(&s);
    MessageLog log;
    QVERIFY(!s.load(refusedPath));
    QCOMPARE(spies.counts(), QList<int>({1, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(spies.refused.at(0).at(0).toString(), refusedPath);
    QCOMPARE(spies.refused.at(0).at(1).toString(), s.refusalReason());
    QVERIFY(!s.refusalReason().isEmpty());
    if (!reason.isEmpty())
        QCOMPARE(s.refusalReason(), reason);
    compareSeen(seen(s, place), before);
    QVERIFY(place == bytesBefore);
    QVERIFY(s.data()->loaded);
    QVERIFY(s.picture() == wholePicture(a));
}

// A load says once each what changed, in order, with the values of the new frame; the frame before is still
// whole when it is let go, and the new one is held before its picture is rendered.
void TestSession::signalsOfALoad()
{
    ImageSession s;
    QImage place;
    s.keepPictureIn(&place);
    const QString a = writeFrame(path("a.img"), 40, 30, 1000);
    const QString b = writeFrame(path("b.img"), 50, 20, 3000, 3);
    QStringList order;
    QString onView;
    connect(&s, &ImageSession::frameLeaving, this, [&] {
        order << "leaving";
        QVERIFY(s.data() && s.data()->loaded && s.data()->fileName == onView);
    });
    connect(&s, &ImageSession::frameArriving, this, [&](ImgData* img) {
        order << "arriving";
        QCOMPARE(s.data(), img);
        QCOMPARE(img->fileName, s.fileOnView());
    });
    connect(&s, &ImageSession::pictureChanged, this, [&](QSize size) {
        order << "picture";
        QCOMPARE(place.size(), size);
    });
    connect(&s, &ImageSession::scaleChanged, this, [&] { order << "scale"; });
    connect(&s, &ImageSession::frameChanged, this, [&] { order << "frame"; });
    Spies spies(&s);
    QVERIFY(s.load(a));
    QCOMPARE(spies.counts(), QList<int>({0, 0, 1, 1, 1, 1, 0}));
    QCOMPARE(order, QStringList({"arriving", "scale", "picture", "frame"}));
    QCOMPARE(spies.picture.at(0).at(0).toSize(), QSize(40, 30));
    QCOMPARE(spies.frame.at(0).at(0).toSize(), QSize(40, 30));
    const QList<QVariant> scale = spies.scale.at(0);
    QCOMPARE_EQ(scale.at(0).toDouble(), 1000.0);
    QCOMPARE_EQ(scale.at(1).toDouble(), 1000.0 + 7 * (40 * 30 - 1));
    QCOMPARE_EQ(scale.at(2).toDouble(), 0.0);
    QCOMPARE_EQ(scale.at(3).toDouble(), 1.0);

    order.clear();
    onView = a;
    QVERIFY(s.load(b));
    QCOMPARE(spies.counts(), QList<int>({0, 1, 2, 2, 2, 2, 0}));
    QCOMPARE(order, QStringList({"leaving", "arriving", "scale", "picture", "frame"}));
    QCOMPARE(spies.frame.at(1).at(0).toSize(), QSize(50, 20));
    QCOMPARE_EQ(spies.scale.at(1).at(0).toDouble(), 3000.0);
    QCOMPARE_EQ(spies.scale.at(1).at(1).toDouble(), 3000.0 + 3 * (50 * 20 - 1));
    QCOMPARE(s.exportInfo().sourcePath, QFileInfo(b).absoluteFilePath());
    QCOMPARE_EQ(s.exportInfo().scale.maxV, 3000.0 + 3 * (50 * 20 - 1));
    QVERIFY(s.picture() == wholePicture(b));

    // The same frame again: a new frame and picture, the same scale, so no word of it.
    onView = b;
    QVERIFY(s.reload());
    QCOMPARE(spies.counts(), QList<int>({0, 2, 3, 3, 3, 2, 0}));
}

// A render through a changed scale says so once, with the new scale; one through the same scale only brings
// a new picture.
void TestSession::signalsOfARender()
{
    struct Holder : ColorScaleHolder {
        ColorScale scale;
        bool fixed = false;
        ColorScale colorScale() const override { return scale; }
        bool endsFixed() const override { return fixed; }
        void setEnds(double lo, double hi) override
        {
            scale.minV = lo;
            scale.maxV = hi;
        }
    } bar;
    ImageSession s;
    s.setScaleHolder(&bar);
    const QString a = writeFrame(path("a.img"), 40, 30, 1000);
    QVERIFY(s.load(a));
    Spies spies(&s);
    bar.scale.lowerFrac = 0.25;
    s.render();
    QCOMPARE(spies.counts(), QList<int>({0, 0, 0, 1, 0, 1, 0}));
    QCOMPARE_EQ(spies.scale.at(0).at(2).toDouble(), 0.25);
    QCOMPARE_EQ(s.renderedScale().lowerFrac, 0.25);
    s.render();
    QCOMPARE(spies.counts(), QList<int>({0, 0, 0, 2, 0, 1, 0}));
    // Fixed ends stay through the next frame.
    bar.fixed = true;
    bar.scale.minV = 0;
    bar.scale.maxV = 65535;
    QVERIFY(s.load(writeFrame(path("b.img"), 40, 30, 5000)));
    QCOMPARE(spies.counts(), QList<int>({0, 1, 1, 3, 1, 2, 0}));
    QCOMPARE_EQ(spies.scale.at(1).at(0).toDouble(), 0.0);
    QCOMPARE_EQ(spies.scale.at(1).at(1).toDouble(), 65535.0);
}

// Clear finishes the picture before the data goes, says so once and keeps the picture; the next load starts
// afresh, and lets the followers go of the frame before it is deleted.
void TestSession::clearThenLoad()
{
    ImageSession s;
    QImage place;
    s.keepPictureIn(&place);
    const int width = 2048, height = 1100; // words in a block of their own
    const QString a = writeFrame(path("a.img"), width, height, 10);
    QVERIFY(s.load(a));
    QVERIFY(s.rowsLeft() > 0);
    // With a spare of their size kept already, the frame's words go back to the system the moment they are freed.
    quint16* spare = allocateWords(qint64(width) * height);
    QVERIFY(spare);
    freeWords(spare);
    QVERIFY(spareWordBytes() > 0);
    Spies spies(&s);
    bool finishedWhenLeft = false;
    connect(&s, &ImageSession::cleared, this, [&] { finishedWhenLeft = s.rowsLeft() == 0 && !s.data(); });
    s.clear();
    QCOMPARE(spies.counts(), QList<int>({0, 1, 0, 0, 0, 0, 1}));
    QVERIFY(finishedWhenLeft);
    QVERIFY(!s.data());
    QCOMPARE(s.fileOnView(), QString());
    QVERIFY(place == wholePicture(a));
    QVERIFY(s.picture() == wholePicture(a));

    const QString b = writeFrame(path("b.img"), width, height, 9000, 0);
    QVERIFY(s.load(b));
    QCOMPARE(spies.counts(), QList<int>({0, 1, 1, 1, 1, 1, 1}));
    QCOMPARE(s.fileOnView(), b);
    QVERIFY(s.picture() == wholePicture(b));

    // Told that the frame goes, its followers can still read it: its words go back to the system only after.
    bool readable = false;
    connect(&s, &ImageSession::frameLeaving, this, [&] {
        double v = 0;
        readable = s.valueAt(width - 1, height - 1, &v) && v == 9000;
    });
    spare = allocateWords(qint64(width) * height);
    freeWords(spare);
    QVERIFY(s.load(writeFrame(path("c.img"), 16, 16, 1)));
    QVERIFY(readable);
}

// A frame rendered over the picture of the frame before (one size, the block lent) leaves no row of the
// earlier frame's levels among the rows left, at any size (blocks of their own and pictures on the heap).
void TestSession::newFrameBlanksRowsLeft()
{
    for (const QSize size : {QSize(300, 200), QSize(2048, 2048)}) {
        ImageSession s;
        QImage place;
        s.keepPictureIn(&place);
        const QString a = writeFrame(path("a.img"), size.width(), size.height(), 10, 1);
        const QString b = writeFrame(path("b.img"), size.width(), size.height(), 30000, 3);
        QVERIFY(s.load(a));
        s.finishPicture();
        const uchar* block = place.constBits();
        QVERIFY(s.load(b));
        QCOMPARE(place.constBits(), block);
        QCOMPARE(s.rowsLeft(), size.height());
        for (int y = 0; y < size.height(); ++y) {
            const uchar* row = place.constScanLine(y);
            QVERIFY2(std::all_of(row, row + size.width(), [](uchar v) { return v == 0; }), qPrintable(QString::number(y)));
        }
        QVERIFY(s.picture() == wholePicture(b));
    }
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
