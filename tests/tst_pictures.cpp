// Files that hold several pictures: the index of an ITEX file, each picture's own header, the count
// its header claims, and a watched file that grows by whole pictures.

#include "body.h"
#include "imgdata.h"
#include "imgdataitex.h"
#include "infoline.h"
#include "itexindex.h"
#include "itexwriter.h"
#include "messagelog.h"
#include "selectaimgfile.h"
#include "tiffwriter.h"

#include <QCheckBox>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

// Needed for the column of onlyWholePicturesCount_data that holds a complete series.
Q_DECLARE_METATYPE(ItexSeries)

namespace {

// Bytes this process has read from files so far.
qint64 bytesRead()
{
    // Linux keeps these counters; where the file cannot be opened the result is -1.
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // The rchar counter takes in what read calls return, even from the page cache, so a cached
    // file does not hide the reading. The six characters cut off are the label itself.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

QStringList infoTexts(const QString& path, ImgData* img)
{
    QStringList texts;
    for (const InfoLine& line : infoLines(path, img))
        texts.append(line.text);
    return texts;
}

// Returns a list rather than a yes or no, so a comparison catches a missing line and a doubled one
// alike.
QStringList picturesLines(const QStringList& texts)
{
    return texts.filter("Pictures in file");
}

// Whether the loaded picture holds the words of picture k of a series made by ItexSeries::of.
bool holdsPicture(const ImgData& img, int k)
{
    const quint16* words = img.rawWords();
    if (!words)
        return false;
    // The cast comes before the multiplication, so the product is formed in qsizetype and not in
    // int.
    for (qsizetype i = 0; i < qsizetype(img.width) * img.height; ++i)
        if (words[i] != ItexSeries::value(k, i))
            return false;
    return true;
}

// A failed check here returns from this helper only: the test is marked as failed, but its next
// lines still run. The file closes on return, so the caller finds the bytes written.
void appendBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// The tests share one temporary directory, which lives as long as the object, and keep apart by
// file name. Rows of one table write the same name again, which is why init drops the indexes in
// between.
class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void everyPictureReadAsWritten_data();
    void everyPictureReadAsWritten();
    void openingReadsHeadersOnly();
    void picturesOfOwnSizesAndTexts();
    void claimedCountIsAHint_data();
    void claimedCountIsAHint();
    void onlyWholePicturesCount_data();
    void onlyWholePicturesCount();
    void indexKeptForUnchangedFile();
    void grownFileIndexedOnFromItsEnd();
    void rewrittenFileIndexedAgain();
    void mainWindowWritesTheCountOnce();
    void watchedFileGrowsByPictures_data();
    void watchedFileGrowsByPictures();
    void watchedTiffGivenMorePages_data();
    void watchedTiffGivenMorePages();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// Runs before each test function and each data row. Without the forgetting, a row could meet the
// index of an earlier file at the same path, and the header counts would not start from nothing.
void TestPictures::init()
{
    QVERIFY(dir.isValid());
    forgetItexIndexes();
}

void TestPictures::everyPictureReadAsWritten_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
    QTest::newRow("1000") << 1000;
}

void TestPictures::everyPictureReadAsWritten()
{
    QFETCH(int, count);
    const QString file = ItexSeries::of(count, 5, 3).write(path("run.img"));
    // First, middle and last: 0, 500 and 999 for a thousand pictures, 0, 1 and 1 for two, and
    // three times 0 for one.
    for (int k : {0, count / 2, count - 1}) {
        const LoadResult r = loadImgFile(file, k);
        QVERIFY2(r.img, qPrintable(r.failure.text));
        QCOMPARE(r.img->pictureCount(), count);
        QCOMPARE(r.img->picture(), k);
        QCOMPARE(r.img->width, 5);
        QCOMPARE(r.img->height, 3);
        QVERIFY(holdsPicture(*r.img, k));
        // The exposure time differs per picture, so a header taken from a neighbour shows: picture
        // 500 has 50.1.
        QCOMPARE_EQ(r.img->exposureTime, (k + 1) / 10.0);
        QVERIFY(r.img->properties().contains(QString("Prop_Comment=picture %1").arg(k + 1)));
    }
    MessageLog log;
    // Pictures are indexed from 0, so count is the first index past the end. With 2 pictures the
    // text speaks of picture 3.
    const LoadResult beyond = loadImgFile(file, count);
    QVERIFY(!beyond.img);
    QCOMPARE(beyond.failure.reason, LoadFailure::NoSuchPicture);
    // Named as the viewer numbers pictures, from 1.
    QCOMPARE(beyond.failure.text, QString("There is no picture %1 in the file (it holds %2)").arg(count + 1).arg(count));
}

void TestPictures::openingReadsHeadersOnly()
{
    // 1,000 pictures of 64 x 64: the opening reads the first picture and the headers, not 8 MB of pixels.
    const QString file = ItexSeries::of(1000, 64, 64).write(path("long.img"));
    const qint64 size = QFileInfo(file).size();
    const qint64 headersBefore = itexHeadersRead();
    // Taken last before the load, so that writing the file and asking its size stay out of the
    // difference.
    const qint64 before = bytesRead();
    const LoadResult r = loadImgFile(file);
    const qint64 read = bytesRead() - before;
    QVERIFY(r.img);
    QCOMPARE(r.img->pictureCount(), 1000);
    // The pixels alone are 1000 * 64 * 64 * 2 = 8,192,000 bytes, so the bound is a little over 400
    // KB: ample for one picture of 8 KB and the headers, far too small for the rest of the pixels.
    QVERIFY2(read < size / 20, qPrintable(QString("%1 of %2 bytes read").arg(read).arg(size)));
    QCOMPARE(itexHeadersRead() - headersBefore, 999); // the first picture's headers were read by the load
}

// Mixes three ways of stating a size and an exposure time in one file, to show that nothing
// carries over from one picture to the next.
void TestPictures::picturesOfOwnSizesAndTexts()
{
    ItexSeries s;
    s.pictures.append(ItexFile::picture(5, 4, {}, "Prop_ExposureTime1=0.5,"));
    // The second takes its size from its source area, its fixed words lying.
    ItexFile area;
    area.words[2] = 99;
    area.words[3] = 99;
    // The area gives left, top, right and bottom, the far edges not included: 13 - 10 = 3 wide and
    // 22 - 20 = 2 high, which fits the six pixels below.
    area.text = "areSource=\"10,20,13,22\",Prop_ExposureTime2=7,Name=second,";
    area.pixels = {11, 12, 13, 14, 15, 16};
    s.pictures.append(area);
    // The third from its fixed words alone, without an exposure time: the reader's default stays.
    ItexFile words;
    words.words[2] = 7;
    words.words[3] = 1;
    words.text = "Name=third,";
    words.pixels = {1, 2, 3, 4, 5, 6, 7};
    s.pictures.append(words);
    const QString file = s.write(path("mixed.img"));

    struct Expected { int width, height; double exposure; QString item; quint16 firstWord; };
    // Sizes, exposure time, one text item and the first pixel word, in file order. The 1.0 of the
    // third is the reader's default.
    const Expected expected[] = {{5, 4, 0.5, "Prop_ExposureTime1=0.5", 0}, {3, 2, 7.0, "Name=second", 11},
                                 {7, 1, 1.0, "Name=third", 1}};
    for (int k = 0; k < 3; ++k) {
        const LoadResult r = loadImgFile(file, k);
        QVERIFY(r.img);
        QCOMPARE(r.img->pictureCount(), 3);
        QCOMPARE(r.img->width, expected[k].width);
        QCOMPARE(r.img->height, expected[k].height);
        QCOMPARE_EQ(r.img->exposureTime, expected[k].exposure);
        QCOMPARE(r.img->rawWords()[0], expected[k].firstWord);
        const QStringList props = r.img->properties();
        // The list's contains matches a complete item, not a part of one.
        QVERIFY(props.contains(expected[k].item));
        // Another picture's items are not this one's.
        for (int other = 0; other < 3; ++other)
            if (other != k)
                QVERIFY(!props.contains(expected[other].item));
        // The listing's fixed words are the picture's own.
        QCOMPARE(props.at(2), QString("Pos(5,4) = %1 \t Image Width").arg(s.pictures[k].words[2], 6));
    }
}

// An empty line stands for no line at all. The header's count is mentioned only where it exceeds
// what the file holds, and a single picture gets a line only in that case.
void TestPictures::claimedCountIsAHint_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("counted");
    QTest::addColumn<QString>("line");
    QTest::newRow("fewer than counted") << 7 << 10 << "Pictures in file: 7 of the 10 that the header counts";
    QTest::newRow("one of three") << 1 << 3 << "Pictures in file: 1 of the 3 that the header counts";
    QTest::newRow("more than counted") << 5 << 2 << "Pictures in file: 5";
    QTest::newRow("none counted") << 4 << 0 << "Pictures in file: 4";
    QTest::newRow("as counted") << 3 << 3 << "Pictures in file: 3";
    QTest::newRow("single, counted 1") << 1 << 1 << "";
    QTest::newRow("single, counted 0") << 1 << 0 << "";
}

void TestPictures::claimedCountIsAHint()
{
    QFETCH(int, held);
    QFETCH(int, counted);
    QFETCH(QString, line);
    ItexSeries s = ItexSeries::of(held, 4, 2);
    // Changes the claim in the header and leaves the pictures as they are.
    s.counted = counted;
    const QString file = s.write(path("claim.img"));
    // Asks for the last picture really there. With 5 held and 2 counted that is index 4, which a
    // reader trusting the header would refuse.
    const LoadResult last = loadImgFile(file, held - 1);
    QVERIFY(last.img);
    QVERIFY(holdsPicture(*last.img, held - 1));
    QCOMPARE(last.img->pictureCount(), held);
    QCOMPARE(picturesLines(infoTexts(file, last.img.get())), line.isEmpty() ? QStringList() : QStringList{line});
}

// Each row is a file whose tail is not a whole picture, or ends exactly on one. The series is
// copied into the row, so the same variable can be altered for the next.
void TestPictures::onlyWholePicturesCount_data()
{
    QTest::addColumn<ItexSeries>("series");
    QTest::addColumn<int>("held");

    const ItexSeries five = ItexSeries::of(5, 6, 4);
    const qint64 third = five.offsetOf(2);
    // A picture is laid out as a fixed header of 64 bytes, then its text, then its pixels.
    const qint64 pixelsOfThird = third + 64 + five.pictures[2].text.size();
    const qint64 fourth = five.offsetOf(3);
    ItexSeries cut = five;
    // The pixels take 6 * 4 * 2 = 48 bytes, so 38 of them are missing.
    cut.truncateAt = pixelsOfThird + 10;
    QTest::newRow("cut in the third's pixels") << cut << 2;
    // One byte short is still no picture. The row that cuts exactly at the fourth's start is the
    // other side of this limit and counts 3.
    cut.truncateAt = fourth - 1;
    QTest::newRow("third short by one byte") << cut << 2;
    cut.truncateAt = third + 64 + 3;
    QTest::newRow("cut in the third's text") << cut << 2;
    cut.truncateAt = third + 30;
    QTest::newRow("cut in the third's fixed header") << cut << 2;
    cut.truncateAt = fourth;
    QTest::newRow("cut after the third") << cut << 3;

    ItexSeries garbage = ItexSeries::of(1, 6, 4);
    garbage.counted = 0;
    // Padded to 200 bytes, more than a fixed header, so that the content and not the mere length
    // has to rule it out.
    garbage.trailing = QByteArray("trailing bytes that are no picture at all, long enough for a header")
                           .leftJustified(200, '.');
    QTest::newRow("trailing garbage") << garbage << 1;
    ItexFile next = ItexFile::picture(6, 4);
    // Keeps the header and the text whole and 20 of the 48 pixel bytes.
    garbage.trailing = next.bytes().left(64 + next.text.size() + 20);
    QTest::newRow("a header whose pixels do not fit") << garbage << 1;
    // The header now claims a text longer than all the bytes that follow it.
    next.textLength = 5000;
    garbage.trailing = next.bytes();
    QTest::newRow("a header whose text does not fit") << garbage << 1;
    // Built afresh, so that the false text length does not carry over and the signature is the one
    // thing wrong.
    next = ItexFile::picture(6, 4);
    next.words[0] = quint16('I' | ('X' << 8));
    garbage.trailing = next.bytes();
    QTest::newRow("a picture without the signature") << garbage << 1;
    next = ItexFile::picture(6, 4);
    next.text.clear();
    garbage.trailing = next.bytes();
    QTest::newRow("a header without text") << garbage << 1;
    // Puts back a text after the row before cleared it, so that the zero width alone is under
    // test.
    next.text = "Prop_ImageWidth=0,";
    next.words[2] = 0;
    garbage.trailing = next.bytes();
    QTest::newRow("a header without size") << garbage << 1;
}

void TestPictures::onlyWholePicturesCount()
{
    QFETCH(ItexSeries, series);
    QFETCH(int, held);
    const QString file = series.write(path("cut.img"));
    const LoadResult first = loadImgFile(file);
    QVERIFY(first.img);
    QCOMPARE(first.img->pictureCount(), held);
    // The first picture reads as it does without what follows.
    QVERIFY(holdsPicture(*first.img, 0));
    const LoadResult last = loadImgFile(file, held - 1);
    QVERIFY(last.img);
    QVERIFY(holdsPicture(*last.img, held - 1));
    MessageLog log;
    // Index held is where the unfinished or foreign bytes begin. They must count as no picture,
    // not as a picture that fails to read.
    const LoadResult beyond = loadImgFile(file, held);
    QVERIFY(!beyond.img);
    QCOMPARE(beyond.failure.reason, LoadFailure::NoSuchPicture);
}

// The first load builds the index. Later loads, in whatever order, must find their place from it
// without reading any header again, as the zero at the end demands.
void TestPictures::indexKeptForUnchangedFile()
{
    const QString file = ItexSeries::of(300, 4, 4).write(path("kept.img"));
    QVERIFY(loadImgFile(file).img);
    const qint64 before = itexHeadersRead();
    for (int k : {150, 299, 0, 1}) {
        const LoadResult r = loadImgFile(file, k);
        QVERIFY(r.img);
        QVERIFY(holdsPicture(*r.img, k));
    }
    QCOMPARE(itexHeadersRead() - before, 0);
}

void TestPictures::grownFileIndexedOnFromItsEnd()
{
    const ItexSeries all = ItexSeries::of(300, 4, 4);
    ItexSeries first = all;
    first.pictures.resize(200);
    // The short file already claims the full count, so that its bytes can serve as the beginning
    // of the complete series.
    first.counted = 300;
    const QString file = first.write(path("grow.img"));
    const LoadResult r = loadImgFile(file, 199);
    QVERIFY(r.img);
    QCOMPARE(r.img->pictureCount(), 200);
    const QByteArray whole = [&] { ItexSeries s = all; return s.bytes(); }();
    // The short file's length, which is also where picture 200 starts in the complete bytes.
    const qint64 at = first.bytes().size();
    // Half a picture more: it is not one yet.
    appendBytes(file, whole.mid(at, 40));
    // Grown speaks of the file's length, not of its pictures: 40 bytes are less than a fixed
    // header, so the count stays at 200.
    QCOMPARE(r.img->checkGrowth(), ImgData::Growth::Grown);
    QCOMPARE(r.img->pictureCount(), 200);
    // Read after the first check, so that only the headers looked at for the second growth are
    // counted.
    const qint64 before = itexHeadersRead();
    appendBytes(file, whole.mid(at + 40));
    QCOMPARE(r.img->checkGrowth(), ImgData::Growth::Grown);
    QCOMPARE(r.img->pictureCount(), 300);
    // The last known picture's headers to see they are kept, then the hundred new ones and the look past
    // the end.
    QVERIFY2(itexHeadersRead() - before <= 102, qPrintable(QString::number(itexHeadersRead() - before)));
    // A check takes note of the state it found, so a second one on an untouched file reports no
    // change.
    QCOMPARE(r.img->checkGrowth(), ImgData::Growth::Same);
    // A load of a new picture uses the index made on.
    const qint64 loadsBefore = itexHeadersRead();
    const LoadResult newest = loadImgFile(file, 299);
    QVERIFY(newest.img);
    QVERIFY(holdsPicture(*newest.img, 299));
    QCOMPARE(itexHeadersRead() - loadsBefore, 0);
}

void TestPictures::rewrittenFileIndexedAgain()
{
    const QString file = ItexSeries::of(4, 3, 3).write(path("again.img"));
    const LoadResult r = loadImgFile(file);
    QVERIFY(r.img);
    QCOMPARE(r.img->pictureCount(), 4);
    // Another series of the same length over it: earlier pictures changed, not grown.
    ItexSeries other = ItexSeries::of(2, 3, 7);
    // Pads the text until both files are equally long, so that length alone cannot tell them
    // apart. The 5 stands for the four characters of the item's name and equals sign and its
    // closing comma: a gap of 100 bytes takes 95 letters.
    other.pictures[1].text += "Pad=" + QByteArray(other.bytes().size() < QFileInfo(file).size()
                                                       ? QFileInfo(file).size() - other.bytes().size() - 5
                                                       : 0, 'x') + ",";
    other.write(file);
    QCOMPARE(r.img->checkGrowth(), ImgData::Growth::Changed);
    // Loads from the same path, so an index still held for the old series would give the wrong
    // count and height.
    const LoadResult again = loadImgFile(file, 1);
    QVERIFY(again.img);
    QCOMPARE(again.img->pictureCount(), 2);
    QCOMPARE(again.img->height, 7);
    // Longer, with the last picture's header changed: also read again.
    ItexSeries longer = ItexSeries::of(3, 3, 7);
    // Picture 1 is the last one the earlier load knew. The file is longer now, and its altered
    // header is what tells a rewrite from an append.
    longer.pictures[1].text += "Changed=1,";
    longer.write(file);
    QCOMPARE(again.img->checkGrowth(), ImgData::Growth::Changed);
    QCOMPARE(loadImgFile(file, 2).img->pictureCount(), 3);
}

void TestPictures::mainWindowWritesTheCountOnce()
{
    ItexSeries s = ItexSeries::of(7, 4, 3);
    s.counted = 10;
    const QString file = s.write(path("seven.img"));
    Body body;
    auto* sel = body.findChild<SelectAImgFile*>("SelImgFile");
    // Goes through the main window's own selection, so the text checked below is what a user would
    // see.
    sel->choose(file);
    QVERIFY(sel->imgData);
    const QString shown = body.findChild<QTextEdit*>("InfoDisp")->toPlainText();
    // Counts over the full text, so a second mention anywhere fails, whatever its wording.
    QCOMPARE(shown.count("Pictures in file"), 1);
    QVERIFY(shown.split('\n').contains("Pictures in file: 7 of the 10 that the header counts"));
}

void TestPictures::watchedFileGrowsByPictures_data()
{
    QTest::addColumn<bool>("follow");
    QTest::newRow("Follow on") << true;
    QTest::newRow("Follow off") << false;
}

void TestPictures::watchedFileGrowsByPictures()
{
    QFETCH(bool, follow);
    const ItexSeries all = ItexSeries::of(4, 8, 6);
    ItexSeries start = all;
    // Starts with two of the four pictures; the rest is appended from the complete bytes.
    start.pictures.resize(2);
    const QString file = start.write(path("live.img"));
    const QByteArray whole = all.bytes();

    Body body;
    auto* sel = body.findChild<SelectAImgFile*>("SelImgFile");
    sel->choose(file);
    QVERIFY(sel->imgData);
    QCOMPARE(sel->session.data()->pictureCount(), 2);
    sel->findChild<QCheckBox*>("Watch")->setChecked(true);
    sel->findChild<QCheckBox*>("Follow")->setChecked(follow);
    // The spies are made after the file is opened and the boxes are set, so opening leaves no
    // signals in them.
    QSignalSpy counts(&sel->session, &ImageSession::pictureCountChanged);
    QSignalSpy frames(&sel->session, &ImageSession::frameChanged);

    // The third picture arrives in two writes; the first leaves it unfinished.
    qint64 at = start.bytes().size();
    // The length of the third picture alone, from the end of the short file to the start of the
    // fourth.
    const qint64 third = all.offsetOf(3) - at;
    QSignalSpy settled(&sel->fileWatch, &FileWatch::settled);
    appendBytes(file, whole.mid(at, third / 2));
    // Waiting for the watch to settle gives the two zeros below their meaning: checked sooner,
    // they would hold simply because nothing had looked at the file yet.
    QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, 5000);
    QCOMPARE(counts.size(), 0);
    QCOMPARE(frames.size(), 0);
    // The second half is the remainder, not third / 2 again, so that an odd length loses no byte.
    appendBytes(file, whole.mid(at + third / 2, third - third / 2));
    // The fourth picture is appended only after this signal, so the two arrivals cannot merge into
    // one change from 2 to 4.
    QTRY_COMPARE_WITH_TIMEOUT(counts.size(), 1, 5000);
    QCOMPARE(counts.at(0).at(0).toInt(), 3);
    appendBytes(file, whole.mid(all.offsetOf(3)));
    QTRY_COMPARE_WITH_TIMEOUT(counts.size(), 2, 5000);
    QCOMPARE(counts.at(1).at(0).toInt(), 4);
    QCOMPARE(sel->session.data()->pictureCount(), 4);
    if (follow) {
        // Each newest picture on view as it came, read once.
        QTRY_COMPARE(frames.size(), 2);
        // Index 3 is the fourth picture, which its own comment text calls picture 4.
        QCOMPARE(sel->session.data()->picture(), 3);
        QVERIFY(holdsPicture(*sel->session.data(), 3));
        QVERIFY(body.findChild<QTextEdit*>("InfoDisp")->toPlainText().contains("picture 4"));
    } else {
        // The picture on view stays, not read again.
        QCOMPARE(frames.size(), 0);
        QCOMPARE(sel->session.data()->picture(), 0);
        QVERIFY(holdsPicture(*sel->session.data(), 0));
    }
}

void TestPictures::watchedTiffGivenMorePages_data()
{
    QTest::addColumn<bool>("follow");
    QTest::newRow("Follow on") << true;
    QTest::newRow("Follow off") << false;
}

void TestPictures::watchedTiffGivenMorePages()
{
    QFETCH(bool, follow);
    // A TIFF is read again whole when it changes: two pages, then three, each page's values its own.
    auto pagesOf = [](int count) {
        QVector<TiffFile::Page> list;
        for (int k = 0; k < count; ++k)
            list << TiffFile::Page{4, 3, 16, 1, QVector<quint16>(12, quint16(100 * (k + 1)))};
        return TiffFile::pages(list);
    };
    const QString file = ItexFile::writeBytes(path("live.tif"), pagesOf(2));
    Body body;
    auto* sel = body.findChild<SelectAImgFile*>("SelImgFile");
    sel->choose(file);
    QCOMPARE(sel->session.pictureCount(), 2);
    sel->findChild<QCheckBox*>("Watch")->setChecked(true);
    sel->findChild<QCheckBox*>("Follow")->setChecked(follow);
    QSignalSpy counts(&sel->session, &ImageSession::pictureCountChanged);
    // Replaces the complete file, where the ITEX test appends to it.
    ItexFile::writeBytes(file, pagesOf(3));
    QTRY_COMPARE_WITH_TIMEOUT(counts.size(), 1, 5000);
    QCOMPARE(sel->session.pictureCount(), 3);
    // With Follow the newest page, index 2, comes on view; without it the first one stays.
    const int shown = follow ? 2 : 0;
    // Retried, as the new page may come on view later than the count is announced.
    QTRY_COMPARE(sel->session.pictureOnView(), shown);
    double value = 0;
    QVERIFY(sel->session.valueAt(1, 1, &value));
    QCOMPARE_EQ(value, 100.0 * (shown + 1));
    // The title numbers pages from 1 and takes up the new total even when the page on view stays:
    // [3/3] with Follow, [1/3] without.
    QVERIFY(sel->imgWindow.windowTitle().startsWith(QString("live.tif [%1/3]").arg(shown + 1)));
}

// Creates a QApplication, which the widgets under test need.
QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
