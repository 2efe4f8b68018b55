/*
 * Exercises the loading, reading and rendering of ITEX and TIFF pictures on small files that each
 * test writes for itself into one shared temporary folder. Most tests follow the same path: build
 * the bytes, write them, load them with a message log in place, then compare the resulting
 * picture, the failure value and the exact log lines. Many run twice, with the pixels held in
 * memory and with rows read from the file, since both modes must give the same answers. The tests
 * of very large pictures load in a forked child under a lowered address-space limit and report
 * back through the child's exit code. Other tests watch the folder for opens, or change what a
 * path names while it is being loaded.
 */
#include "colorscale.h"
#include "exportinfo.h"
#include "imgdata.h"
#include "imgdataitex.h"
#include "imgdatas.h"
#include "imgdatatiff.h"
#include "itexwriter.h"
#include "messagelog.h"
#include "openevents.h"
#include "procstatus.h"
#include "tiffwriter.h"

#include <QImage>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

// QTest::addColumn and QFETCH carry their values in a QVariant, which needs the type made known to
// Qt's meta-type system. The macro has to stand outside any namespace and ahead of the first use
// as a column.
Q_DECLARE_METATYPE(ItexFile)

namespace {

// Puts the path between double quotes, as the expected log lines show it. Nothing inside the path
// is escaped.
QString quoted(const QString& path)
{
    return "\"" + path + "\"";
}

// The loaders' sequence: detect, create, load; null when it fails.
std::unique_ptr<ImgData> loadFile(const QString& path, bool inMemory = true)
{
    // The type number goes straight from detection to the factory. For a type without a loader,
    // such as 2 for an unknown file, the factory gives null and the sequence ends here.
    std::unique_ptr<ImgData> img(createImgData(detectFileType(path)));
    if (!img)
        return nullptr;
    // Mode and name go in before load(), which takes no arguments and can find them only in the
    // object. This is the reason for a helper beside loadImgData(), which offers no choice of
    // mode.
    img->inMemory = inMemory;
    img->fileName = path;
    img->loaded = img->load();
    // Returning null destroys the picture, so a test that wants to look at what a failed load
    // leaves behind has to build the object itself, as failedDataKeepsHeaderSize() does.
    if (!img->loaded)
        return nullptr;
    return img;
}

// Values that tell 0 and the largest word from the rest, and rows from columns.
const QVector<quint16> words16{0, 1, 2, 300, 65535, 7};
// The 8-bit counterpart of words16: 255 is the largest value, and 100 stands where 300 would not
// fit in a byte.
const QVector<quint16> words8{0, 1, 2, 100, 255, 7};

// Has Qt write the image as a TIFF and reads the file back, so that a data row can carry the bytes
// and each test can write them under a name of its own. If the file cannot be opened the result is
// empty; tiffPages() and tiffRefused() check for that before they use the bytes.
QByteArray qtTiff(const QString& path, const QImage& image)
{
    QFile file(TiffFile::writeQt(path, image));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot ending in
// _data first, to fill the table for the slot of the same name. The test object and its folder
// live through the whole run, so files of earlier tests and rows are still there: a plain write
// may reuse a name, but mkfifo() fails on one that exists.
class TestImgData : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row. A failed check
    // here keeps that test from running.
    void init();

    void detectFileType_data();
    void detectFileType();
    void unopenablePathGivesThreeLines();
    void debugLinesCarryNoContext();
    void nonRegularPathIsNeverOpened_data();
    void nonRegularPathIsNeverOpened();
    void pathSwappedForFifoNeverBlocks();
    void headerAndPixelsFromOneFile_data();
    void headerAndPixelsFromOneFile();
    void loadOpensTheFileTwice_data();
    void loadOpensTheFileTwice();
    void createImgData_data();
    void createImgData();
    void tiffPages_data();
    void tiffPages();
    void tiffRefused_data();
    void tiffRefused();
    void failuresAsValues_data();
    void failuresAsValues();
    void onePictureAFile_data();
    void onePictureAFile();
    void loadKeepsFirstReason();

    void headerRules_data();
    void headerRules();
    void listingLines();
    void shortFixedHeaderListsZero();
    void headerFailures_data();
    void headerFailures();
    void failedDataKeepsHeaderSize();
    void readHeaderOnMissingFile();
    void readDataOnMissingFile();

    void fullWordRange();
    void exportInfoKeepsEveryDigit_data();
    void exportInfoKeepsEveryDigit();
    void renderThroughScaleAlone_data();
    void renderThroughScaleAlone();
    void rowsAndColumns_data();
    void rowsAndColumns();

    void malformedFiles_data();
    void malformedFiles();
    void hugeDeclaredSizesDoNotAllocate_data();
    void hugeDeclaredSizesDoNotAllocate();
    void buffersBeyondAddressSpaceFailLoad();
    void columnBeyondAddressSpaceReadsFromFile();
    void memoryImagesHoldNoOpenFile();

private:
    // Only builds the name inside the folder; the file need not exist, which the tests of missing
    // files rely on.
    QString path(const QString& name) const { return dir.filePath(name); }
    // The folder and what it holds are removed when the test object is destroyed.
    QTemporaryDir dir;
};

void TestImgData::init()
{
    QVERIFY(dir.isValid());
}

void TestImgData::detectFileType_data()
{
    // The type numbers are 0 for ITEX, 1 for TIFF and 2 for anything else. The first two bytes
    // decide, so "IM" alone is enough, while a single "I" or an empty file is unknown.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("type");

    // The length is given because the bytes include a zero. Without it the array would end there,
    // and "MM\x00*" below would shrink to "MM".
    QTest::newRow("IM is ITEX") << QByteArray("IM\x05\x00", 4) << 0;
    QTest::newRow("IM alone") << QByteArray("IM") << 0;
    QTest::newRow("II is TIFF") << QByteArray("II*\x00", 4) << 1;
    QTest::newRow("MM is TIFF") << QByteArray("MM\x00*", 4) << 1;
    // The letters of the known marks in other combinations: both bytes have to match in order, and
    // in upper case.
    QTest::newRow("MI") << QByteArray("MI..") << 2;
    QTest::newRow("IX") << QByteArray("IX..") << 2;
    QTest::newRow("lower-case mm") << QByteArray("mm..") << 2;
    QTest::newRow("one byte I") << QByteArray("I") << 2;
    QTest::newRow("empty file") << QByteArray() << 2;
}

void TestImgData::detectFileType()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, type);
    const QString file = ItexFile::writeBytes(path("t.bin"), bytes);
    MessageLog log;
    // The leading :: is needed: inside the class the plain name finds the test slot, which hides
    // the free function. The same holds for createImgData().
    QCOMPARE(::detectFileType(file), type);
    // A recognised type logs nothing; an unknown one gives exactly one line, since the file itself
    // could be opened.
    const QStringList expected = type == 2 ? QStringList{"Unknown file type :  " + quoted(file)} : QStringList();
    QCOMPARE(log.lines, expected);
}

void TestImgData::unopenablePathGivesThreeLines()
{
    const QString missing = path("no such file.img");
    MessageLog log;
    QCOMPARE(::detectFileType(missing), 2);
    // Both signature checks try the path and complain in turn, TIFF before ITEX, and the verdict
    // comes last. The extra parentheses keep the preprocessor from taking the commas inside the
    // braces as separators of macro arguments; they recur wherever a braced list has several
    // items.
    QCOMPARE(log.lines, (QStringList{
                            "Check File Type (TIFF):: Can not open " + quoted(missing),
                            "Check File Type (ITEX):: Can not open " + quoted(missing),
                            "Unknown file type :  " + quoted(missing),
                        }));
}

void TestImgData::debugLinesCarryNoContext()
{
    MessageLog log;
    ::detectFileType(path("missing.img"));
    // The count comes first because a log that received nothing would also have seen no context,
    // and the next check would pass without showing anything.
    QCOMPARE(log.lines.size(), 3);
    QVERIFY(!log.sawContext);
}

void TestImgData::nonRegularPathIsNeverOpened_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("FIFO") << false;
    QTest::newRow("symlink to a FIFO") << true;
}

void TestImgData::nonRegularPathIsNeverOpened()
{
    // An open of a FIFO returns at once when it does not wait, but even that is more than a
    // look at the path: the folder's open events show whether anything opened it.
    QFETCH(bool, throughLink);
    // Each row needs its own name: the FIFO of the first row is still in the folder when the
    // second runs, and mkfifo() would fail on it.
    const QString fifoName = throughLink ? "linked.fifo" : "never.fifo";
    const QString fifo = path(fifoName);
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString chosen = fifo;
    if (throughLink) {
        // The link is an ordinary name whose target is the FIFO, so a check of the path has to
        // follow the link to find out what it would open.
        chosen = path("link.img");
        QVERIFY(QFile::link(fifo, chosen));
    }
    // The watch starts once the FIFO and the link exist, so the list holds just the opens made
    // from here on.
    OpenEvents events(dir.path());
    QVERIFY(events.valid());
    MessageLog log;
    QCOMPARE(::detectFileType(chosen), 2);
    QVERIFY(!loadImgData(chosen, nullptr));
    // detectFileType() and loadImgData() each go through detection, and each run gives the three
    // lines for a path that cannot be opened.
    QCOMPARE(log.lines.size(), 6);
    // An open made on purpose shows that the events arrive.
    QFile probe(path("probe.img"));
    QVERIFY(probe.open(QIODevice::WriteOnly));
    probe.close();
    // Reading the events after the probe makes an empty list impossible if the watch works, so the
    // missing FIFO name below means something.
    const QStringList opened = events.opened();
    QVERIFY2(opened.contains("probe.img"), qPrintable(opened.join(' ')));
    // An open through the link is reported under the name of the file it reaches, so in both rows
    // the FIFO's own name is the one to look for.
    QVERIFY2(!opened.contains(fifoName), qPrintable(opened.join(' ')));
}

void TestImgData::pathSwappedForFifoNeverBlocks()
{
    // Between the type check and each open the path keeps changing between a picture
    // and a FIFO: an open that reaches the FIFO must not wait for a writer.
    const QString target = path("swapped.img");
    // The names are encoded for the system calls once, before the thread starts, and are only read
    // from then on.
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray fifoName = QFile::encodeName(path("next.fifo"));
    const QString pictureName = path("next.img");
    const QByteArray picture = ItexFile::picture(3, 2).bytes();
    // The target has to exist before the loop starts, so that the first loads find a file there.
    ItexFile::writeBytes(target, picture);
    std::atomic<bool> stop(false);
    // Each round puts a FIFO and then a picture at the target. Both are made under another name
    // and moved over it with rename(), which replaces the old entry in one step: the loader finds
    // the one or the other, but no missing name and no half-written picture.
    std::thread swapper([&] {
        while (!stop) {
            // The rename frees next.fifo again, so the next round can create it. If mkfifo() fails
            // there is nothing to move, and the round goes on to the picture.
            if (mkfifo(fifoName.constData(), 0600) == 0)
                rename(fifoName.constData(), targetName.constData());
            ItexFile::writeBytes(pictureName, picture);
            rename(QFile::encodeName(pictureName).constData(), targetName.constData());
        }
    });
    alarm(60); // a blocked open ends the test here instead of hanging it
    // Loads that meet the FIFO log their failure, and thousands of such lines would bury the
    // test's output. The handler is put back after the loop.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The results are dropped on purpose: a picture and a null are both right here, depending on
    // what stood at the path. What counts is that every call returns.
    for (int i = 0; i < 3000; ++i)
        loadFile(target);
    qInstallMessageHandler(previous);
    alarm(0);
    // The thread is stopped and joined before the first check that follows, because a failing
    // QVERIFY returns from the function, and destroying a std::thread that is still joinable ends
    // the program.
    stop = true;
    swapper.join();
    // Each round of the swapper ends with the picture in place.
    auto img = loadFile(target);
    // With the swapper gone the path is stable again, so this load must succeed: it shows that the
    // loop ran against a file that can be loaded.
    QVERIFY(img);
    QCOMPARE(img->width, 3);
}

void TestImgData::headerAndPixelsFromOneFile_data()
{
    QTest::addColumn<bool>("inMemory");
    QTest::addColumn<bool>("replaced"); // another file takes the name; otherwise the name goes
    QTest::newRow("in memory, name taken by another file") << true << true;
    QTest::newRow("in memory, name removed") << true << false;
    QTest::newRow("from file, name taken by another file") << false << true;
    QTest::newRow("from file, name removed") << false << false;
}

void TestImgData::headerAndPixelsFromOneFile()
{
    // Between the header and the pixels the name changes hands: the pixels are still those of the
    // file whose header was read, and no open of the name fails.
    QFETCH(bool, inMemory);
    QFETCH(bool, replaced);
    // Both pictures are 3 x 2, so the second would fit the header of the first without an error.
    // Only the values, 1 to 6 against 60 down to 10, tell which file the pixels came from.
    const QString name = ItexFile::picture(3, 2, {1, 2, 3, 4, 5, 6}).write(path("one.img"));
    const QString other = ItexFile::picture(3, 2, {60, 50, 40, 30, 20, 10}).write(path("other.img"));
    // The loader is driven by hand, readHeader() and then readData(), because load() would leave
    // no point between the two at which to change the name.
    ImgDataITEX img;
    img.inMemory = inMemory;
    img.fileName = name;
    MessageLog log;
    QVERIFY(img.readHeader(name, &img.width, &img.height));
    // On Linux an open file outlives its name: after the rename or the removal its contents can
    // still be reached through the descriptor, but no longer through the path.
    QVERIFY(replaced ? ::rename(QFile::encodeName(other).constData(), QFile::encodeName(name).constData()) == 0
                     : QFile::remove(name));
    // This can only give the right pixels if it goes on with the file opened for the header. An
    // open by name would find the other picture in one case and nothing in the other.
    QVERIFY(img.readData());
    QCOMPARE(log.lines, QStringList());
    // Three doubles are enough for both reads: a row has three values and a column two.
    double buffer[3];
    // Row 1 is the second row, words 3 to 5 of the file, which hold 4, 5 and 6; column 2 then
    // takes the last word of each row, 3 and 6.
    QCOMPARE(QVector<double>(img.readRow(1, buffer), buffer + 3), (QVector<double>{4, 5, 6}));
    QCOMPARE(QVector<double>(img.readColumn(2, buffer), buffer + 2), (QVector<double>{3, 6}));
}

void TestImgData::loadOpensTheFileTwice_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("opens");
    ItexFile cut = ItexFile::picture(6, 4);
    // The picture needs 6 x 4 x 2 = 48 bytes of pixels after the 64-byte fixed header and the
    // text. Keeping 10 of them leaves the header whole and makes the pixels the part that fails.
    cut.truncateAt = 64 + cut.text.size() + 10;
    ItexFile noText = ItexFile::picture(6, 4);
    noText.text.clear();
    // One open for the type, one for header and pixels together.
    QTest::newRow("ITEX") << ItexFile::picture(6, 4).bytes() << true << 2;
    QTest::newRow("ITEX cut short") << cut.bytes() << false << 2;
    QTest::newRow("ITEX without header text") << noText.bytes() << false << 2;
    QTest::newRow("TIFF") << qtTiff(path("opens.tif"), TiffFile::grey(3, 2, 16, words16)) << true << 2;
    QTest::newRow("not a TIFF") << QByteArray("II*\x00rest", 8) << false << 2;
    // With an unknown type no loader is created, so the open for detection is the only one.
    QTest::newRow("unknown type") << QByteArray("PK\x03\x04") << false << 1;
}

void TestImgData::loadOpensTheFileTwice()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loads);
    QFETCH(int, opens);
    const QString name = ItexFile::writeBytes(path("counted.img"), bytes);
    // Started after the file is written, as writing it opens it too and would add to the count.
    OpenEvents events(dir.path());
    QVERIFY(events.valid());
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const LoadResult result = loadImgFile(name);
    qInstallMessageHandler(previous);
    QCOMPARE(bool(result.img), loads);
    // The folder holds files of other tests as well, so the opens are counted for this one name. A
    // failed load has to keep to the same number as a good one, which rules out a second try by
    // name.
    QCOMPARE(events.opened().count("counted.img"), opens);
}

void TestImgData::createImgData_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("kind");
    QTest::newRow("0 ITEX") << 0 << "itex";
    QTest::newRow("1 TIFF") << 1 << "tiff";
    QTest::newRow("2 none") << 2 << "";
    // Numbers outside the known types, negative ones included, give null and not some default
    // loader.
    QTest::newRow("-1 none") << -1 << "";
}

void TestImgData::createImgData()
{
    QFETCH(int, type);
    QFETCH(QString, kind);
    std::unique_ptr<ImgData> img(::createImgData(type));
    QCOMPARE(img == nullptr, kind.isEmpty());
    // dynamic_cast on a null pointer gives null, so in the rows without a loader both sides of
    // these two checks are false and no special case is needed.
    QCOMPARE(dynamic_cast<ImgDataITEX*>(img.get()) != nullptr, kind == "itex");
    QCOMPARE(dynamic_cast<ImgDataTiff*>(img.get()) != nullptr, kind == "tiff");
    if (img) {
        QCOMPARE(img->loaded, false);
        QCOMPARE(img->inMemory, true);
        QCOMPARE(img->exposureTime, 1.0);
        // The range starts crossed over, with the minimum at the largest double and the maximum at
        // its negative, so that the first finite value compared with them replaces both.
        QCOMPARE(img->minValue, 1.7976931348623157e308);
        QCOMPARE(img->maxValue, -1.7976931348623157e308);
        QVERIFY(!img->rowBuffer && !img->columnBuffer);
    }
}

void TestImgData::loadKeepsFirstReason()
{
    // Text left from before shows that a successful load empties the string, and does not just
    // leave it alone.
    QString reason = "stale";
    std::unique_ptr<ImgData> good(loadImgData(ItexFile::picture(3, 2).write(path("g.img")), &reason));
    QVERIFY(good && good->loaded);
    QCOMPARE(good->width, 3);
    QVERIFY(reason.isEmpty());

    // Two failure lines; the first one is the reason, without its path.
    ItexFile cut = ItexFile::picture(30, 20);
    // 30 x 20 words need 1200 bytes, so a file of 300 bytes is short of its picture whatever the
    // length of the text.
    cut.truncateAt = 300;
    const QString broken = cut.write(path("cut.img"));
    MessageLog log;
    QVERIFY(!loadImgData(broken, &reason));
    QCOMPARE(log.lines.size(), 2);
    QCOMPARE(reason, QString("ITEX file is shorter than its picture"));
    // The same file through load() alone, without detection: the picture's own failure() has to
    // hold the text that loadImgData() hands out.
    std::unique_ptr<ImgData> direct(::createImgData(0));
    direct->fileName = broken;
    QVERIFY(!direct->load());
    QCOMPARE(direct->failure().text, reason);

    QVERIFY(!loadImgData(path("missing.img"), &reason));
    // Three lines are logged for a missing file, and the reason is again the first of them, not
    // the final one about an unknown type.
    QCOMPARE(reason, QString("Check File Type (TIFF):: Can not open"));
    // detectFileType() also fills a failure value when given one; the other calls in these tests
    // leave that argument out.
    LoadFailure unknown;
    QCOMPARE(::detectFileType(ItexFile::writeBytes(path("z.bin"), "PK.."), &unknown), 2);
    QCOMPARE(unknown.text, QString("Unknown file type"));
}

void TestImgData::failuresAsValues_data()
{
    // Each row gives the failure in three forms that have to agree: the reason as a number, the
    // text without the path, and the log lines with it. An empty list of lines means that the
    // failure is reported in the value and nothing is logged.
    QTest::addColumn<QString>("kind"); // what stands at the path: "bytes", "missing", "fifo", "not UTF-8"
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines"); // %1 is the quoted path

    // Shared by the missing file and the FIFO, since a path that is not a regular file is reported
    // just like one that does not exist.
    const QStringList notOpened{"Check File Type (TIFF):: Can not open %1", "Check File Type (ITEX):: Can not open %1",
                                "Unknown file type :  %1"};
    QTest::newRow("missing") << "missing" << QByteArray() << int(LoadFailure::NotOpened)
                             << "Check File Type (TIFF):: Can not open" << notOpened;
    QTest::newRow("FIFO") << "fifo" << QByteArray() << int(LoadFailure::NotOpened)
                          << "Check File Type (TIFF):: Can not open" << notOpened;
    QTest::newRow("name not UTF-8") << "not UTF-8" << ItexFile::picture(2, 2).bytes() << int(LoadFailure::NameNotUtf8)
                                    << "the file name is not valid UTF-8"
                                    << QStringList{"the file name is not valid UTF-8 :  %1"};
    QTest::newRow("unknown type") << "bytes" << QByteArray("PK\x03\x04") << int(LoadFailure::UnknownType)
                                  << "Unknown file type" << QStringList{"Unknown file type :  %1"};
    // Nine bytes are enough to recognise the type but not to read the fixed header, so the failure
    // comes from the loader and not from detection.
    ItexFile nine = ItexFile::picture(3, 2);
    nine.truncateAt = 9;
    QTest::newRow("nine bytes") << "bytes" << nine.bytes() << int(LoadFailure::Truncated)
                                << "Error on reading ITEX file props." << QStringList{"Error on reading ITEX file props. %1"};
    // The header announces 5000 bytes of text while the file ends after its short real text. The
    // pixels are cleared as well, so there is little after the text that could be taken for more
    // of it.
    ItexFile longText = ItexFile::picture(3, 2);
    longText.textLength = 5000;
    longText.pixels.clear();
    QTest::newRow("text longer than the file") << "bytes" << longText.bytes() << int(LoadFailure::Truncated)
                                               << "The file ends within its header text" << QStringList();
    ItexFile noText = ItexFile::picture(3, 2);
    noText.text.clear();
    QTest::newRow("no header text") << "bytes" << noText.bytes() << int(LoadFailure::BadHeader)
                                    << "The header text is empty" << QStringList();
    // The fixed words carry no size here and the text names none, so the size stays at zero and is
    // refused.
    ItexFile noSize;
    noSize.text = "A=1,";
    QTest::newRow("no size") << "bytes" << noSize.bytes() << int(LoadFailure::BadHeader)
                             << "The picture size is not positive" << QStringList();
    ItexFile cut = ItexFile::picture(30, 20);
    cut.truncateAt = 300;
    QTest::newRow("pixels cut") << "bytes" << cut.bytes() << int(LoadFailure::Truncated)
                                << "ITEX file is shorter than its picture"
                                << QStringList{"ITEX file is shorter than its picture %1", "Can not open ImgData %1"};
}

void TestImgData::failuresAsValues()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(int, reason);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    // Naming the file after the row keeps the paths apart. The row "missing" relies on it, as it
    // creates nothing and needs a name that no other row has written.
    QString name = path(QString("%1.img").arg(QTest::currentDataTag()));
    if (kind == "bytes") {
        ItexFile::writeBytes(name, bytes);
    } else if (kind == "fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    } else if (kind == "not UTF-8") {
        // A lone byte E9 followed by a dot is not valid UTF-8. The file is made with the system
        // calls, because a QString could not carry that byte to the file system unchanged.
        const QByteArray raw = QFile::encodeName(dir.path()) + "/named\xe9.img";
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
        // The loader is given the name as Qt decodes it, which no longer encodes back to the bytes
        // on disk. That has to be reported as a bad name and not as a missing file.
        name = QFile::decodeName(raw);
    }
    MessageLog log;
    const LoadResult result = loadImgFile(name);
    QVERIFY(!result.img);
    QCOMPARE(int(result.failure.reason), reason);
    QCOMPARE(result.failure.text, text);
    QStringList expected;
    // as_const keeps the loop from detaching the shared list, as a range-for over a non-const Qt
    // container may do.
    for (const QString& line : std::as_const(lines))
        expected.append(line.arg(quoted(name)));
    QCOMPARE(log.lines, expected);
    // The older form gives the same text.
    QString older = "stale";
    // The same file is loaded again through the form that returns a pointer and a string, so that
    // the two interfaces cannot drift apart.
    QVERIFY(!loadImgData(name, &older));
    QCOMPARE(older, text);
}

void TestImgData::onePictureAFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ITEX") << ItexFile::picture(3, 2, {1, 2, 3, 4, 5, 6}).bytes();
    QTest::newRow("TIFF") << qtTiff(path("one.tif"), TiffFile::grey(3, 2, 16, {1, 2, 3, 4, 5, 6}));
}

void TestImgData::onePictureAFile()
{
    QFETCH(QByteArray, bytes);
    const QString name = ItexFile::writeBytes(path("first.img"), bytes);
    const QString next = ItexFile::writeBytes(path("next.img"), bytes);
    // This picture stands for the one on view and is offered to the later loads, which may take
    // its block of words over instead of allocating a new one.
    const LoadResult first = loadImgFile(name);
    QVERIFY(first.img);
    QCOMPARE(first.img->pictureCount(), 1);
    QCOMPARE(first.img->picture(), 0);
    QVERIFY(!first.failure.failed());
    const quint16* words = first.img->rawWords();
    // One past the end, a negative number and one further out: with a single picture, 0 is the
    // only number that is accepted.
    for (int number : {1, -1, 2}) {
        MessageLog log;
        // The picture on view offers its block: a refused number takes nothing of it.
        const LoadResult other = loadImgFile(next, number, first.img.get());
        QVERIFY(!other.img);
        QCOMPARE(other.failure.reason, LoadFailure::NoSuchPicture);
        // Numbers count from 0 in the code and from 1 in the text, so asking for 1 names picture
        // 2, and -1 names picture 0.
        QCOMPARE(other.failure.text, QString("There is no picture %1 in the file (it holds 1)").arg(number + 1));
        QCOMPARE(log.lines, QStringList{other.failure.text + " " + quoted(next)});
        QVERIFY(first.img->loaded);
        // An unchanged pointer shows that the block was not handed over. That its contents were
        // left alone as well is checked after the loop.
        QCOMPARE(first.img->rawWords(), words);
    }
    if (words)
        QCOMPARE(QVector<quint16>(words, words + 6), (QVector<quint16>{1, 2, 3, 4, 5, 6}));
    // Now the number is valid, so the block of the first picture may move to the new one. The
    // first picture is not looked at after this.
    const LoadResult again = loadImgFile(next, 0, first.img.get());
    QVERIFY(again.img);
    QCOMPARE(again.img->picture(), 0);
}

void TestImgData::tiffPages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("picture");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QVector<quint16>>("words");
    QTest::newRow("16-bit, Qt's writer") << qtTiff(path("q16.tif"), TiffFile::grey(3, 2, 16, words16)) << 1 << 0 << 3
                                         << 2 << 16 << words16;
    QTest::newRow("8-bit, Qt's writer") << qtTiff(path("q8.tif"), TiffFile::grey(3, 2, 8, words8)) << 1 << 0 << 3 << 2
                                        << 8 << words8;
    // Pages of other sizes and depths in one file; each is read as it stands.
    const QByteArray three = TiffFile::pages({{3, 2, 16, 1, words16}, {2, 3, 8, 1, words8}, {1, 1, 16, 1, {4242}}});
    QTest::newRow("page 1 of 3") << three << 3 << 0 << 3 << 2 << 16 << words16;
    QTest::newRow("page 2 of 3") << three << 3 << 1 << 2 << 3 << 8 << words8;
    QTest::newRow("page 3 of 3") << three << 3 << 2 << 1 << 1 << 16 << QVector<quint16>{4242};
}

void TestImgData::tiffPages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, pages);
    QFETCH(int, picture);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bits);
    QFETCH(QVector<quint16>, words);
    // Empty bytes mean that the TIFF could not be written or read back while the table was filled.
    // Stopping here keeps that apart from a failure of the loader.
    QVERIFY(!bytes.isEmpty());
    const QString file = ItexFile::writeBytes(path("a.tif"), bytes);
    MessageLog log;
    const LoadResult result = loadImgFile(file, picture);
    QVERIFY2(result.img, qPrintable(result.failure.text));
    QCOMPARE(log.lines, QStringList());
    ImgData* img = result.img.get();
    QCOMPARE(img->fileType(), 1);
    QCOMPARE(img->pictureCount(), pages);
    QCOMPARE(img->picture(), picture);
    QCOMPARE(img->width, width);
    QCOMPARE(img->height, height);
    QCOMPARE(img->exposureTime, 1.0);
    // The listing counts pages from 1, while picture() counts from 0. The depth shown is that of
    // the page in the file.
    QCOMPARE(img->properties(), (QStringList{"[TIFF]", QString("Page=%1 of %2").arg(picture + 1).arg(pages),
                                             QString("Pixels=%1-bit grey").arg(bits)}));
    QVERIFY(img->rawWords());
    // Pages of 8 bits are held as 16-bit words too, with their values unscaled: 255 stays 255 and
    // is not stretched to 65535.
    QCOMPARE(QVector<quint16>(img->rawWords(), img->rawWords() + words.size()), words);
    // One buffer is sized by the width and the other by the height. On the 2 x 3 page a mix-up of
    // the two would show.
    QVector<double> row(width), column(height);
    // The words lie row by row, so the value at row r and column j is word r * width + j; on the 2
    // x 3 page row 1 starts at word 2.
    for (int r = 0; r < height; ++r) {
        img->readRow(r, row.data());
        for (int j = 0; j < width; ++j)
            QCOMPARE_EQ(row[j], double(words[r * width + j]));
    }
    for (int j = 0; j < width; ++j) {
        img->readColumn(j, column.data());
        for (int r = 0; r < height; ++r)
            QCOMPARE_EQ(column[r], double(words[r * width + j]));
    }
    double lo = 0, hi = 0;
    // The range has to be that of the values present in the page, 0 to 65535 for words16, and not
    // that of its depth: the page with the single value 4242 has both ends there.
    img->getRange(&lo, &hi);
    QCOMPARE_EQ(lo, double(*std::min_element(words.begin(), words.end())));
    QCOMPARE_EQ(hi, double(*std::max_element(words.begin(), words.end())));
    // The next page of a size takes the block of the one on view, as frames do.
    const LoadResult again = loadImgFile(file, picture, img);
    // From here on the picture loaded first is not read any more, as its block may belong to the
    // new one. The comparison uses the test's own list of words.
    QVERIFY(again.img);
    QCOMPARE(QVector<quint16>(again.img->rawWords(), again.img->rawWords() + words.size()), words);
}

void TestImgData::tiffRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("picture");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("text");
    // The common end of the refusal texts. What varies in front of it is the kind of picture and,
    // in brackets, the name of Qt's image format.
    const QString grey = ", not one grey channel of 8 or 16 bits";
    QImage rgb(3, 2, QImage::Format_RGB32);
    rgb.fill(qRgb(10, 20, 30));
    QTest::newRow("colour, Qt's writer") << qtTiff(path("rgb.tif"), rgb) << 0 << int(LoadFailure::UnsupportedKind)
                                         << "The TIFF picture is colour (RGB32)" + grey;
    QImage rgb16(3, 2, QImage::Format_RGBX64);
    rgb16.fill(qRgb(10, 20, 30));
    QTest::newRow("16-bit colour") << qtTiff(path("rgb16.tif"), rgb16) << 0 << int(LoadFailure::UnsupportedKind)
                                   << "The TIFF picture is colour (RGBX64)" + grey;
    // A palette picture also has 8 bits a pixel, but its bytes are indices into a table of colours
    // and not brightness, so the depth alone is not enough to accept it.
    QImage indexed(3, 2, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0)});
    indexed.fill(1);
    QTest::newRow("palette") << qtTiff(path("pal.tif"), indexed) << 0 << int(LoadFailure::UnsupportedKind)
                             << "The TIFF picture is indexed (a palette or white-is-zero grey) (Indexed8)" + grey;
    QImage mono(3, 2, QImage::Format_Mono);
    mono.fill(1);
    QTest::newRow("one bit") << qtTiff(path("mono.tif"), mono) << 0 << int(LoadFailure::UnsupportedKind)
                             << "The TIFF picture is of one bit a pixel (Mono)" + grey;
    QImage floats(3, 2, QImage::Format_RGBA32FPx4);
    floats.fill(Qt::gray);
    QTest::newRow("floating point") << qtTiff(path("float.tif"), floats) << 0 << int(LoadFailure::UnsupportedKind)
                                    << "The TIFF picture is floating point (RGBA32FPx4)" + grey;
    // A colour page after a grey one: the grey page is read, the colour one refused.
    const QByteArray mixed = TiffFile::pages({{3, 2, 16, 1, words16}, {1, 1, 8, 3, {1, 2, 3}}});
    QTest::newRow("colour second page") << mixed << 1 << int(LoadFailure::UnsupportedKind)
                                        << "The TIFF picture is colour (RGB32)" + grey;
    QTest::newRow("no page 3") << mixed << 2 << int(LoadFailure::NoSuchPicture)
                               << "There is no picture 3 in the file (it holds 2)";
    // What Qt's reader cannot read is refused with its own words.
    QTest::newRow("not a TIFF") << QByteArray("II*\x00garbage", 11) << 0 << int(LoadFailure::Unreadable)
                                << "The TIFF file can not be read: Unable to read image data";
}

void TestImgData::tiffRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, picture);
    QFETCH(int, reason);
    QFETCH(QString, text);
    QVERIFY(!bytes.isEmpty());
    const QString file = ItexFile::writeBytes(path("r.tif"), bytes);
    // Rows that ask for a later page first load page 0, which shows that the file itself is sound
    // and that the refusal is due to the number asked for. It happens before the log is set up, so
    // the lines counted come from the second load alone.
    if (picture > 0)
        QVERIFY(loadImgFile(file, 0).img);
    MessageLog log;
    const LoadResult result = loadImgFile(file, picture);
    QVERIFY(!result.img);
    QCOMPARE(result.failure.text, text);
    QCOMPARE(int(result.failure.reason), reason);
    // Refused from the page's directory, before its pixels are read: one line.
    QCOMPARE(log.lines, QStringList{text + " " + quoted(file)});
}

void TestImgData::headerRules_data()
{
    QTest::addColumn<QByteArray>("text");
    // Words 2 and 3 of the fixed header give width and height unless the text says otherwise. Most
    // rows choose them different from the sizes in the text, so that the result tells which source
    // was used.
    QTest::addColumn<int>("word2");
    QTest::addColumn<int>("word3");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("exposure");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("both properties") << QByteArray("Prop_ImageWidth=6,Prop_ImageHeight=4,") << 2 << 3 << 6 << 4 << 1.0
                                     << QStringList{"Prop_ImageWidth=6", "Prop_ImageHeight=4"};
    // Items end with a comma, so the height of 4 is not read and the height falls back to 3 from
    // the fixed header.
    QTest::newRow("last item without comma is dropped")
        << QByteArray("Prop_ImageWidth=6,Prop_ImageHeight=4") << 2 << 3 << 6 << 3 << 1.0 << QStringList{"Prop_ImageWidth=6"};
    // The name has to start the item. With a blank before it the item is listed as it stands but
    // sets nothing, and the width stays at 2.
    QTest::newRow("space before prefix") << QByteArray(" Prop_ImageWidth=6,") << 2 << 3 << 2 << 3 << 1.0
                                         << QStringList{" Prop_ImageWidth=6"};
    QTest::newRow("non-numeric width") << QByteArray("Prop_ImageWidth=abc,") << 2 << 3 << 2 << 3 << 1.0
                                       << QStringList{"Prop_ImageWidth=abc"};
    QTest::newRow("prefix alone") << QByteArray("Prop_ImageWidth=,Prop_ImageHeight=,") << 2 << 3 << 2 << 3 << 1.0
                                  << QStringList{"Prop_ImageWidth=", "Prop_ImageHeight="};
    // A width that is not positive counts as not given: the fixed word 2 is used, and the load
    // succeeds.
    QTest::newRow("negative width") << QByteArray("Prop_ImageWidth=-5,") << 2 << 3 << 2 << 3 << 1.0
                                    << QStringList{"Prop_ImageWidth=-5"};
    // The area holds left, top, right and bottom: 15 - 10 = 5 gives the width and 23 - 20 = 3 the
    // height. Its commas stand between quotes and do not end the item.
    QTest::newRow("source area") << QByteArray("areSource=\"10,20,15,23\",") << 2 << 3 << 5 << 3 << 1.0
                                 << QStringList{"areSource=\"10,20,15,23\""};
    // All three sources at once: the area gives 5 x 3, the property then sets the height to 2, and
    // the 9 x 9 of the fixed words is not used.
    QTest::newRow("property beats area") << QByteArray("areSource=\"10,20,15,23\",Prop_ImageHeight=2,") << 9 << 9 << 5
                                         << 2 << 1.0 << QStringList{"areSource=\"10,20,15,23\"", "Prop_ImageHeight=2"};
    QTest::newRow("later width wins") << QByteArray("Prop_ImageWidth=6,Prop_ImageWidth=4,") << 2 << 3 << 4 << 3 << 1.0
                                      << QStringList{"Prop_ImageWidth=6", "Prop_ImageWidth=4"};
    QTest::newRow("later height wins") << QByteArray("Prop_ImageHeight=1,Prop_ImageHeight=2,") << 3 << 4 << 3 << 2
                                       << 1.0 << QStringList{"Prop_ImageHeight=1", "Prop_ImageHeight=2"};
    // The last item counts even when its value is useless: 0 replaces 6 and is then discarded as a
    // size, so the result is 2 from the fixed word and not the earlier 6.
    QTest::newRow("later zero width falls back") << QByteArray("Prop_ImageWidth=6,Prop_ImageWidth=0,") << 2 << 3 << 2
                                                 << 3 << 1.0 << QStringList{"Prop_ImageWidth=6", "Prop_ImageWidth=0"};
    // The second area gives 13 - 10 = 3 and 22 - 20 = 2, where the first would have given 5 x 5.
    QTest::newRow("later area wins") << QByteArray("areSource=\"0,0,5,5\",areSource=\"10,20,13,22\",") << 2 << 3 << 3
                                     << 2 << 1.0 << QStringList{"areSource=\"0,0,5,5\"", "areSource=\"10,20,13,22\""};
    // The order in the text decides and not the digit in the name: ExposureTime1 stands last here
    // and wins with 0.25, and in the next row ExposureTime2 does.
    QTest::newRow("later exposure wins")
        << QByteArray("Prop_ExposureTime2=0.5,Prop_ExposureTime1=0.25,") << 2 << 2 << 2 << 2 << 0.25
        << QStringList{"Prop_ExposureTime2=0.5", "Prop_ExposureTime1=0.25"};
    QTest::newRow("exposure 2 after 1") << QByteArray("Prop_ExposureTime1=3,Prop_ExposureTime2=7e-3,") << 2 << 2 << 2
                                        << 2 << 7e-3 << QStringList{"Prop_ExposureTime1=3", "Prop_ExposureTime2=7e-3"};
    // A comma between quotes belongs to the value. Splitting there would cut the note in two and
    // list three items.
    QTest::newRow("quoted comma") << QByteArray("Note=\"a,b\",Prop_ImageWidth=3,") << 2 << 2 << 3 << 2 << 1.0
                                  << QStringList{"Note=\"a,b\"", "Prop_ImageWidth=3"};
    QTest::newRow("no comma at all") << QByteArray("just a remark") << 4 << 1 << 4 << 1 << 1.0 << QStringList();
    // Line feeds around an item stay in its listed text, where the carriage returns two rows
    // further on are dropped.
    QTest::newRow("line breaks kept") << QByteArray("\nA=1\n,B=2,") << 1 << 1 << 1 << 1 << 1.0
                                      << QStringList{"\nA=1\n", "B=2"};
    // Each comma closes an item, even one without text, so two commas list two empty strings.
    QTest::newRow("empty items") << QByteArray(",,") << 1 << 1 << 1 << 1 << 1.0 << QStringList{"", ""};
    // Word 1 counts bytes, not characters: carriage returns and multi-byte characters
    // neither end the text early nor let it run into the pixels.
    QTest::newRow("CR LF line ends") << QByteArray("Prop_ImageWidth=1\r\n,Prop_ImageHeight=1\r\n,\r\n") << 5 << 5
                                     << 1 << 1 << 1.0
                                     << QStringList{"Prop_ImageWidth=1\n", "Prop_ImageHeight=1\n"};
    QTest::newRow("UTF-8 text") << QByteArray("Note=Z\xc3\xbcrich \xe2\x82\xac,Prop_ImageWidth=2,Prop_ImageHeight=2,") << 1
                                << 1 << 2 << 2 << 1.0
                                << QStringList{QString::fromUtf8("Note=Z\xc3\xbcrich \xe2\x82\xac"), "Prop_ImageWidth=2",
                                               "Prop_ImageHeight=2"};
    // Text after the last comma is no item, but its four bytes still count towards the length, so
    // the pixels start after them.
    QTest::newRow("UTF-8 in the last item") << QByteArray("Prop_ImageWidth=2,Prop_ImageHeight=2,\xc3\xa9\xc3\xa9") << 1
                                            << 1 << 2 << 2 << 1.0
                                            << QStringList{"Prop_ImageWidth=2", "Prop_ImageHeight=2"};
}

void TestImgData::headerRules()
{
    QFETCH(QByteArray, text);
    QFETCH(int, word2);
    QFETCH(int, word3);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, exposure);
    QFETCH(QStringList, items);

    ItexFile f;
    f.words[2] = quint16(word2);
    f.words[3] = quint16(word3);
    f.text = text;
    // Pixels that read as commas show a text reader that strays into the pixel block.
    f.pixels.fill(quint16(',' | (',' << 8)), width * height);
    // Loaded in memory, with a file that holds exactly width x height words of the expected size:
    // had the loader settled on a larger size, it would find the file too short.
    auto img = loadFile(f.write(path("h.img")));
    QVERIFY(img);
    QCOMPARE(img->width, width);
    QCOMPARE(img->height, height);
    QCOMPARE(img->exposureTime, exposure);
    const QStringList props = img->properties();
    // The listing opens with 20 lines, a heading and one line for each of the words 1 to 19. The
    // items of the text follow from index 20.
    QCOMPARE(props.size(), 20 + items.size());
    QCOMPARE(props.first(), QString("[Pre Header]"));
    QCOMPARE(props.mid(20), items);
}

void TestImgData::listingLines()
{
    ItexFile f = ItexFile::picture(2, 1);
    // With -1 the header carries the text's real length, as the first line checked below shows.
    // Other tests put a false length here.
    f.textLength = -1;
    // The largest word shows that the listing prints words without a sign: read as a signed value
    // it would appear as -1.
    f.words[4] = 65535;
    f.words[6] = 4;
    f.words[8] = 7;
    // Word 19 is the last one listed, so it must appear at index 19, and index 20 must already be
    // the first item of the text.
    f.words[19] = 12;
    f.words[20] = 99; // beyond the listing
    auto img = loadFile(f.write(path("l.img")));
    QVERIFY(img);
    const QStringList props = img->properties();
    const QString tab("\t");
    // Word n occupies bytes 2n and 2n + 1 and is listed as Pos(2n+1,2n), high byte first: word 1
    // is Pos(3,2) and word 6 is Pos(13,12). Values are padded on the left to six places.
    QCOMPARE(props.at(1), "Pos(3,2) = " + QString("%1").arg(f.text.size(), 6) + " " + tab + " Header Size");
    QCOMPARE(props.at(2), QString("Pos(5,4) =      2 \t Image Width"));
    QCOMPARE(props.at(3), QString("Pos(7,6) =      1 \t Image Height"));
    QCOMPARE(props.at(4), QString("Pos(9,8) =  65535 \t Image Offset X"));
    QCOMPARE(props.at(5), QString("Pos(11,10) =      0 \t Image Offset Y"));
    QCOMPARE(props.at(6), QString("Pos(13,12) =      4 \t Image Type ( 0: char, 1: int16, 2: uint16, 3: int32, 4: float32 )"));
    QCOMPARE(props.at(7), QString("Pos(15,14) =      0 \t Image Numbers"));
    // Words without a known meaning keep the tab and the blank after it, with nothing behind.
    QCOMPARE(props.at(8), QString("Pos(17,16) =      7 \t "));
    QCOMPARE(props.at(19), QString("Pos(39,38) =     12 \t "));
    QCOMPARE(props.at(20), QString("Prop_ImageWidth=2"));
}

void TestImgData::shortFixedHeaderListsZero()
{
    // 12 bytes: words 0 to 5 are there, the rest of the listing shows 0.
    ItexFile f;
    f.words[1] = 3;
    // Word 5 fills bytes 10 and 11, the last two that are kept. Word 7 is given a value as well,
    // but it lies beyond the cut and has to be listed as 0.
    f.words[5] = 321;
    f.words[7] = 9;
    f.truncateAt = 12;
    ImgDataITEX img;
    int w = -1, h = -1;
    // The header is refused, as its text is missing, but the listing is filled in before that and
    // can still be looked at.
    QVERIFY(!img.readHeader(f.write(path("s.img")), &w, &h));
    QCOMPARE(img.propList.size(), 20);
    QCOMPARE(img.propList.at(5), QString("Pos(11,10) =    321 \t Image Offset Y"));
    QCOMPARE(img.propList.at(7), QString("Pos(15,14) =      0 \t Image Numbers"));
}

void TestImgData::headerFailures_data()
{
    QTest::addColumn<ItexFile>("file");
    QTest::addColumn<bool>("errorLine");
    // The size of the listing tells how far the reader came: 0 when it stopped in the fixed
    // header, 20 for the fixed lines alone, and one more for each item of the text. The width is
    // the one the object is left with.
    QTest::addColumn<int>("listed");
    QTest::addColumn<int>("width");

    // The text is empty, so the width of 3 that remains can only come from the fixed header.
    ItexFile zeroText = ItexFile::picture(3, 2);
    zeroText.text.clear();
    QTest::newRow("text length 0") << zeroText << false << 20 << 3;

    // The two items that are there get listed, hence 22, but the size is not taken over and the
    // width stays 0.
    ItexFile longText = ItexFile::picture(3, 2);
    longText.textLength = 5000;
    longText.pixels.clear();
    QTest::newRow("text longer than file") << longText << false << 22 << 0;

    ItexFile noSize;
    noSize.text = "A=1,";
    QTest::newRow("no size anywhere") << noSize << false << 21 << 0;

    // The area replaces the fixed words; a difference beyond int is no size at all.
    ItexFile overflowingArea = ItexFile::picture(3, 2);
    // 2147483647 - (-5) is 2147483652, and 3 - (-2147483647) is 2147483650; both lie above
    // 2147483647, the largest int. The result is a width of 0, not a wrapped number and not the 3
    // of the fixed word.
    overflowingArea.text = "areSource=\"-5,-2147483647,2147483647,3\",";
    QTest::newRow("area difference beyond int") << overflowingArea << false << 21 << 0;

    ItexFile tiny = ItexFile::picture(3, 2);
    tiny.truncateAt = 9;
    QTest::newRow("nine bytes") << tiny << true << 0 << 0;
}

void TestImgData::headerFailures()
{
    QFETCH(ItexFile, file);
    QFETCH(bool, errorLine);
    QFETCH(int, listed);
    QFETCH(int, width);
    const QString name = file.write(path("f.img"));
    ImgDataITEX img;
    img.fileName = name;
    MessageLog log;
    // load() is called on the object itself, since loadFile() would drop it on failure and there
    // would be nothing left to examine.
    QVERIFY(!img.load());
    QCOMPARE(log.lines, errorLine ? QStringList{"Error on reading ITEX file props. " + quoted(name)} : QStringList());
    QCOMPARE(img.propList.size(), listed);
    QVERIFY(!img.loaded);
    // A load that stops at the header must not have created buffers or a block of pixels.
    QVERIFY(!img.rowBuffer && !img.pixels);
    QCOMPARE(img.width, width);
}

void TestImgData::failedDataKeepsHeaderSize()
{
    ItexFile f = ItexFile::picture(3, 2);
    // One word is missing: the file has 10 of the 12 bytes of pixels it needs.
    f.pixels.removeLast();
    const QString name = f.write(path("short.img"));
    for (bool inMemory : {true, false}) {
        MessageLog log;
        // This call and the load() below fail on the same file while one log listens, which is why
        // each pair of lines is expected twice.
        QVERIFY(!loadFile(name, inMemory));
        ImgDataITEX img;
        img.inMemory = inMemory;
        img.fileName = name;
        QVERIFY(!img.load());
        QCOMPARE(img.width, 3);
        QCOMPARE(img.height, 2);
        // Neither mode may keep a buffer after the failure, though the size stays set: anyone who
        // goes by the width alone would take the picture for a loaded one.
        QVERIFY(!img.rowBuffer && !img.columnBuffer && !img.pixels && !img.rowRaw);
        const QStringList once{"ITEX file is shorter than its picture " + quoted(name), "Can not open ImgData " + quoted(name)};
        QCOMPARE(log.lines, once + once);
    }
}

void TestImgData::readHeaderOnMissingFile()
{
    ImgDataITEX img;
    // Values other than 0 show that a failing readHeader() resets both sizes and does not leave
    // them as they were.
    int w = 5, h = 5;
    const QString missing = path("gone.img");
    MessageLog log;
    QVERIFY(!img.readHeader(missing, &w, &h));
    QCOMPARE(log.lines, QStringList{"Can not open ITEX file to read props. " + quoted(missing)});
    QCOMPARE(w, 0);
    QCOMPARE(h, 0);
    QVERIFY(img.propList.isEmpty());
}

void TestImgData::readDataOnMissingFile()
{
    ImgDataITEX img;
    img.fileName = path("gone.img");
    // The header is skipped and the size set by hand, so readData() has no file at hand from an
    // earlier step and must open the name itself. The single line expected is its own; the line
    // "Can not open ImgData" belongs to load().
    img.width = 2;
    img.height = 2;
    MessageLog log;
    QVERIFY(!img.readData());
    QCOMPARE(log.lines, QStringList{"Can not open ITEX file " + quoted(img.fileName)});
}

void TestImgData::fullWordRange()
{
    // Read as signed 16-bit values the first two words would be -1 and -32768. They have to arrive
    // as 65535 and 32768 in both modes.
    ItexFile f = ItexFile::picture(3, 1, {0xFFFF, 0x8000, 0});
    f.words[6] = 1; // the "Image Type" word says int16: ignored
    for (bool inMemory : {true, false}) {
        auto img = loadFile(f.write(path("w.img")), inMemory);
        QVERIFY(img);
        const double* row = img->readRow(0, img->rowBuffer);
        QCOMPARE(row[0], 65535.0);
        QCOMPARE(row[1], 32768.0);
        QCOMPARE(row[2], 0.0);
    }
}

void TestImgData::exportInfoKeepsEveryDigit_data()
{
    QTest::addColumn<int>("stretch");
    QTest::addColumn<double>("gamma");
    QTest::addColumn<bool>("outOfRange");
    QTest::addColumn<QString>("map");
    QTest::newRow("linear, grey") << int(ColorScale::Linear) << 1.0 << false << QString();
    QTest::newRow("linear, out of range") << int(ColorScale::Linear) << 1.0 << true << QString();
    QTest::newRow("sqrt, magma") << int(ColorScale::Sqrt) << 1.0 << false << QString("magma");
    QTest::newRow("log, out of range") << int(ColorScale::Log) << 1.0 << true << QString();
    QTest::newRow("asinh, inverted viridis") << int(ColorScale::Asinh) << 1.0 << false << QString("viridis (inverted)");
    // 1/3 has no finite binary form, so the gamma survives the way through text only if enough
    // digits are written.
    QTest::newRow("gamma 1/3, out of range, turbo") << int(ColorScale::Gamma) << 1.0 / 3 << true << QString("turbo");
}

void TestImgData::exportInfoKeepsEveryDigit()
{
    QFETCH(int, stretch);
    QFETCH(double, gamma);
    QFETCH(bool, outOfRange);
    QFETCH(QString, map);
    ExportInfo info;
    // The blanks and the comma have to come back as they are: nothing may split or trim the path.
    info.sourcePath = "/data/run 1/a,b.img";
    info.sourceSize = 8388672;
    // The sum is 0.30000000000000004 as a double; written with fewer than 17 significant digits it
    // would come back as 0.3. The upper end, -1e-300, tests a tiny negative number with an
    // exponent, and lies below the lower one: the ends are stored as given and not sorted.
    info.scale.minV = 0.1 + 0.2;
    info.scale.maxV = -1e-300;
    info.scale.lowerFrac = 1.0 / 3;
    info.scale.upperFrac = 0.7711670480549199;
    info.scale.stretch = ColorScale::Stretch(stretch);
    info.scale.gamma = gamma;
    info.scale.outOfRange = outOfRange;
    info.mapName = map;
    // A view may start left of the picture, so a negative coordinate has to survive too.
    info.view = QRect(-3, 4, 20, 11);
    info.software = "itexviewer 9.9";
    QImage picture(2, 2, QImage::Format_Grayscale8);
    info.writeTo(&picture);
    // Saving as PNG and reading the file again takes the values through the text stored with the
    // image, as for a real export.
    QVERIFY(picture.save(path("i.png")));
    ExportInfo read;
    QVERIFY(read.readFrom(QImage(path("i.png"))));
    QCOMPARE(read.sourcePath, info.sourcePath);
    QCOMPARE(read.sourceSize, info.sourceSize);
    // QCOMPARE_EQ compares with ==. Plain QCOMPARE treats doubles as equal when they are merely
    // close, and would let a lost last digit pass.
    QCOMPARE_EQ(read.scale.minV, info.scale.minV);
    QCOMPARE_EQ(read.scale.maxV, info.scale.maxV);
    QCOMPARE_EQ(read.scale.lowerFrac, info.scale.lowerFrac);
    QCOMPARE_EQ(read.scale.upperFrac, info.scale.upperFrac);
    QCOMPARE(int(read.scale.stretch), stretch);
    QCOMPARE_EQ(read.scale.gamma, gamma);
    QCOMPARE(read.scale.outOfRange, outOfRange);
    QCOMPARE(read.mapName, map);
    QCOMPARE(read.view, info.view);
    // rawWords was not set before writing and has to read back as false.
    QVERIFY(!read.rawWords);
    QCOMPARE(read.software, info.software);
    // An image without any of these texts is no export and has to be refused.
    QVERIFY(!ExportInfo().readFrom(QImage(2, 2, QImage::Format_Grayscale8)));
    // A stretch that is none of ours is no scale of ours.
    QImage unknown = picture;
    // Starts from the image with the complete set of texts, so the one changed entry is the only
    // ground for refusing it.
    unknown.setText("Stretch", "cube root");
    QVERIFY(!ExportInfo().readFrom(unknown));
}

void TestImgData::renderThroughScaleAlone_data()
{
    QTest::addColumn<double>("minV");
    QTest::addColumn<double>("maxV");
    // lo and hi are fractions of the way from minV to maxV and bound the part of the scale that is
    // spread over the 256 grey levels.
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<QVector<int>>("indices");
    // Words 500, 3, 4, 996, 997, 1000, 2000, 250, 748, 749: the bin edges on either side.
    for (bool inMemory : {true, false}) {
        const char* how = inMemory ? "in memory" : "from file";
        // The index is the whole part of 256 times the fraction, held to 0 to 255. The word 3
        // gives 0.768 and so 0, 4 gives 1.024 and so 1, 996 gives 254.976 and so 254, and 997
        // gives 255. Both 1000 and 2000 end at 255.
        QTest::addRow("whole scale, %s", how)
            << 0.0 << 1000.0 << 0.0 << 1.0 << QVector<int>{128, 0, 1, 254, 255, 255, 255, 64, 191, 191};
        // The window runs from 250 to 750: 748 gives 498 / 500 x 256 = 254.976 and so 254, while
        // 749 gives 255. Words at 250 or below are 0, and those above 750 are 255.
        QTest::addRow("window, %s", how)
            << 0.0 << 1000.0 << 0.25 << 0.75 << QVector<int>{128, 0, 0, 255, 255, 255, 255, 0, 254, 255};
        // The scale runs downwards: 4 lies 996/1000 of the way from 1000 to 0 and becomes 254, and
        // 996 becomes 1. The word 2000 lies before the start and is held at 0.
        QTest::addRow("reversed ends, %s", how)
            << 1000.0 << 0.0 << 0.0 << 1.0 << QVector<int>{128, 255, 254, 1, 0, 0, 0, 192, 64, 64};
        // A scale without width has nothing to divide by and acts as a threshold: 996 itself and
        // the words below it give 0, the words above give 255.
        QTest::addRow("equal ends, %s", how)
            << 996.0 << 996.0 << 0.0 << 1.0 << QVector<int>{0, 0, 0, 0, 255, 255, 255, 0, 0, 0};
    }
}

void TestImgData::renderThroughScaleAlone()
{
    // This test links no widget library: the grey levels come from the data code alone.
    QFETCH(double, minV);
    QFETCH(double, maxV);
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(QVector<int>, indices);
    // The mode is read from the end of the row's name, so the names in the table must go on ending
    // in "in memory" for that case; any other ending means reading from the file.
    const bool inMemory = QByteArray(QTest::currentDataTag()).endsWith("in memory");
    auto img = loadFile(ItexFile::picture(5, 2, {500, 3, 4, 996, 997, 1000, 2000, 250, 748, 749}).write(path("s.img")),
                        inMemory);
    QVERIFY(img);
    ColorScale scale;
    scale.minV = minV;
    scale.maxV = maxV;
    scale.lowerFrac = lo;
    scale.upperFrac = hi;
    QImage picture;
    img->renderPixels(&picture, scale);
    QCOMPARE(picture.format(), QImage::Format_Grayscale8);
    QCOMPARE(picture.size(), QSize(5, 2));
    QVector<int> got;
    // Read through constScanLine(), as QImage may pad its rows: with a width of 5, the second row
    // does not start at byte 5.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 5; ++c)
            got << picture.constScanLine(r)[c];
    QCOMPARE(got, indices);
    // The same words one at a time through valueToIndex(): rendering whole rows and asking for a
    // single value must agree. Position k is row k / 5 and column k % 5, so k = 7 is row 1, column
    // 2, the word 250.
    for (int k = 0; k < indices.size(); ++k)
        QCOMPARE(scale.valueToIndex(img->readRow(k / 5, img->rowBuffer)[k % 5]), indices[k]);
}

void TestImgData::rowsAndColumns_data()
{
    QTest::addColumn<bool>("inMemory");
    QTest::newRow("in memory") << true;
    QTest::newRow("from file") << false;
}

void TestImgData::rowsAndColumns()
{
    QFETCH(bool, inMemory);
    auto img = loadFile(ItexFile::picture(3, 2, {10, 11, 12, 13, 14, 15}).write(path("rc.img")), inMemory);
    QVERIFY(img);
    QCOMPARE(img->inMemory, inMemory);
    double* row = img->readRow(1, img->rowBuffer);
    // The values are put into the buffer passed in, and that same pointer is returned, in memory
    // as well as from the file.
    QCOMPARE(row, img->rowBuffer);
    QCOMPARE(QVector<double>(row, row + 3), (QVector<double>{13, 14, 15}));
    // Going back from row 1 to row 0 shows that a read does not depend on where the one before
    // left the file.
    row = img->readRow(0, img->rowBuffer);
    QCOMPARE(QVector<double>(row, row + 3), (QVector<double>{10, 11, 12}));
    // A column takes one word from each row: column 2 is 12 from row 0 and 15 from row 1.
    double* column = img->readColumn(2, img->columnBuffer);
    QCOMPARE(column, img->columnBuffer);
    QCOMPARE(QVector<double>(column, column + 2), (QVector<double>{12, 15}));
    column = img->readColumn(0, img->columnBuffer);
    QCOMPARE(QVector<double>(column, column + 2), (QVector<double>{10, 13}));
    // With the words in memory a later change of the file does not matter, so the rest concerns
    // the other mode.
    if (inMemory)
        return;
    // Read from a file cut short after the load, the missing words read as 0, not as what the buffers held.
    auto cut = loadFile(ItexFile::picture(3, 2, {10, 11, 12, 13, 14, 15}).write(path("cut.img")), false);
    // The load has to come first, as it would refuse a short file. Then the last four bytes go,
    // which are the words 14 and 15 at the end of row 1.
    QVERIFY(cut && QFile::resize(cut->fileName, QFileInfo(cut->fileName).size() - 4));
    row = cut->readRow(0, cut->rowBuffer);
    QCOMPARE(QVector<double>(row, row + 3), (QVector<double>{10, 11, 12}));
    // Row 0 was read just before, so the buffers still hold 10, 11 and 12. Stale contents would
    // give 13, 11, 12 instead of 13, 0, 0.
    row = cut->readRow(1, cut->rowBuffer);
    QCOMPARE(QVector<double>(row, row + 3), (QVector<double>{13, 0, 0}));
    column = cut->readColumn(1, cut->columnBuffer);
    QCOMPARE(QVector<double>(column, column + 2), (QVector<double>{11, 0}));
}

void TestImgData::malformedFiles_data()
{
    QTest::addColumn<ItexFile>("file");
    QTest::addColumn<QString>("firstLine"); // %1 is the quoted path

    const ItexFile good = ItexFile::picture(4, 3);
    // The pixels start here, after 64 bytes of fixed header and the text. The 4 x 3 picture needs
    // 24 bytes from this point on.
    const qint64 textEnd = 64 + good.text.size();
    for (qint64 at : {qint64(0), qint64(1), qint64(9)}) {
        ItexFile f = good;
        f.truncateAt = at;
        // With fewer than two bytes the type cannot be told; with nine it can, and the fixed
        // header is what fails.
        QTest::addRow("cut at %lld", at) << f << (at < 2 ? "Unknown file type :  %1" : "Error on reading ITEX file props. %1");
    }
    // From ten bytes up to one byte short of the whole text, the header is refused without a log
    // line, hence the empty string.
    for (qint64 at : {qint64(10), qint64(39), qint64(63), qint64(64), textEnd - 1}) {
        ItexFile f = good;
        f.truncateAt = at;
        QTest::addRow("cut at %lld", at) << f << QString();
    }
    // From the end of the text up to one byte short of the 24 bytes of pixels: the header is good
    // and the size of the file is what fails.
    for (qint64 at : {textEnd, textEnd + 1, textEnd + 23}) {
        ItexFile f = good;
        f.truncateAt = at;
        QTest::addRow("cut at %lld", at) << f << "ITEX file is shorter than its picture %1";
    }
    // 65535 x 65535 words are more than 8 GB, a number of bytes that does not fit in 32 bits,
    // while the file holds 400 words.
    ItexFile huge;
    huge.words[2] = 65535;
    huge.words[3] = 65535;
    huge.text = "Comment=big,";
    huge.pixels.resize(400);
    QTest::newRow("65535 x 65535 in 1 KB") << huge << "ITEX file is shorter than its picture %1";
    // The width is the largest int, so width times height already overflows one, and so does a row
    // counted in bytes.
    ItexFile wide = ItexFile::picture(1, 1);
    wide.text = "Prop_ImageWidth=2147483647,Prop_ImageHeight=3,";
    QTest::newRow("width 2147483647") << wide << "ITEX file is shorter than its picture %1";
    // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits. A size worked out that way would seem to
    // need no pixels at all, and the file would pass as long enough.
    ItexFile overflow = ItexFile::picture(1, 1);
    overflow.text = "Prop_ImageWidth=65536,Prop_ImageHeight=65536,";
    QTest::newRow("product overflows int") << overflow << "ITEX file is shorter than its picture %1";
}

void TestImgData::malformedFiles()
{
    QFETCH(ItexFile, file);
    QFETCH(QString, firstLine);
    const QString name = file.write(path("bad.img"));
    for (bool inMemory : {true, false}) {
        MessageLog log;
        QVERIFY(!loadFile(name, inMemory));
        // An empty expectation means that nothing may be logged, not that the log goes unchecked.
        if (firstLine.isEmpty()) {
            QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join('|')));
        } else {
            QVERIFY(!log.lines.isEmpty());
            QCOMPARE(log.lines.first(), firstLine.arg(quoted(name)));
            // For a file that is too short the complete log is compared: the reason and then the
            // general line from load(), nothing more.
            if (firstLine.startsWith("ITEX"))
                QCOMPARE(log.lines, (QStringList{firstLine.arg(quoted(name)), "Can not open ImgData " + quoted(name)}));
        }
    }
}

void TestImgData::hugeDeclaredSizesDoNotAllocate_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("word2");
    QTest::addColumn<int>("word3");
    // When set, the file really has the declared length, so the check of the size passes and the
    // load has to fail on memory instead.
    QTest::addColumn<bool>("wholeFile"); // the (sparse) file holds every pixel it declares
    QTest::newRow("65535 x 65535") << QByteArray("Comment=big,") << 65535 << 65535 << false;
    QTest::newRow("width 2147483647") << QByteArray("Prop_ImageWidth=2147483647,Prop_ImageHeight=1,") << 1 << 1
                                      << false;
    QTest::newRow("height 2147483647") << QByteArray("Prop_ImageHeight=2147483647,") << 1 << 1 << false;
    // Read from the file, the first block asked for is the row of words (2 GiB).
    QTest::newRow("one row of 2^30 in a file that holds it")
        << QByteArray("Prop_ImageWidth=1073741824,Prop_ImageHeight=1,") << 1 << 1 << true;
}

void TestImgData::hugeDeclaredSizesDoNotAllocate()
{
#ifdef ITEX_SANITIZED
    QSKIP("the address-space limit cannot be combined with the sanitizers' shadow memory");
#else
    QFETCH(QByteArray, text);
    QFETCH(int, word2);
    QFETCH(int, word3);
    QFETCH(bool, wholeFile);
    ItexFile f;
    f.words[2] = quint16(word2);
    f.words[3] = quint16(word3);
    f.text = text;
    f.pixels.resize(300);
    const QString name = f.write(path("huge.img"));
    if (wholeFile) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Lengthening the file leaves a hole that takes no disk space: 2^31 bytes are exactly the
        // 2^30 words of the one row.
        QVERIFY(file.resize(64 + text.size() + (qint64(1) << 31)));
    }

    // Load in a child whose address space is far below what the header declares:
    // any allocation of the declared size would fail there.
    const long baseKiB = procStatusKiB("VmSize");
    // The limit set in the child covers what is already mapped, so it has to be put on top of the
    // present size. Without a real figure it would mean nothing.
    QVERIFY(baseKiB > 0);
    // The limit is set in a child because it also lowers the hard limit, which an ordinary process
    // cannot raise again; the parent and the tests after this one keep theirs.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        rlimit limit;
        // Leaves 64 MiB above what the process already uses: room for ordinary work, but not for
        // the sizes declared.
        limit.rlim_cur = limit.rlim_max = rlim_t(baseKiB + 64 * 1024) * 1024;
        setrlimit(RLIMIT_AS, &limit);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        // The child never returns into the test framework, whatever happens in the load.
        try {
            // The child reports through its exit code: 2 for a load that should have failed, 3 for
            // an exception, 4 for a wrong message, 5 when the tall file could not be prepared, 6
            // to 8 for its loads, and 0 when all went as expected.
            for (bool inMemory : {true, false}) {
                MessageLog log;
                auto img = loadFile(name, inMemory);
                if (img)
                    _exit(2);
                // A file too short for its sizes is refused for that, before anything of those sizes is
                // asked for.
                if (!wholeFile && log.lines.value(0) != "ITEX file is shorter than its picture " + quoted(name))
                    _exit(4);
            }
            // A block of 1 GiB is more than the limit leaves: in memory the load fails for it,
            // read from the file it needs no block and loads.
            ItexFile tall;
            // 65535 x 8192 words come to 1,073,725,440 bytes, while a single row of doubles takes
            // about half a MiB and fits under the limit easily.
            tall.words[2] = 65535;
            tall.words[3] = 8192;
            tall.text = "big,";
            const QString tallName = tall.write(path("tall.img"));
            QFile file(tallName);
            if (!file.open(QIODevice::ReadWrite) || !file.resize(64 + tall.text.size() + qint64(65535) * 8192 * 2))
                _exit(5);
            // Closed before the load, so that the loader meets a finished file of full length.
            file.close();
            MessageLog log;
            if (loadFile(tallName, true))
                _exit(6);
            // The file is long enough, so the complaint must not be that it is too short: the
            // lines are those of readData() failing, followed by the one from load().
            if (log.lines != QStringList{"Can not open ITEX file " + quoted(tallName), "Can not open ImgData " + quoted(tallName)})
                _exit(7);
            if (!loadFile(tallName, false))
                _exit(8);
        } catch (...) {
            // An allocation that throws out of the load ends up here, so it is told apart from a
            // load that fails in the proper way.
            _exit(3);
        }
        // _exit() skips destructors and exit handlers. The child is a copy of the test process,
        // and an ordinary exit would also run the clean-up that belongs to the parent.
        _exit(0);
    }
    int status = 0;
    // Waits for this very child, so that the status below is its own and no finished process is
    // left behind.
    QCOMPARE(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this is checked before the code is read.
    QVERIFY2(WIFEXITED(status), "the load crashed under the address-space limit");
    QCOMPARE(WEXITSTATUS(status), 0);
#endif
}

void TestImgData::buffersBeyondAddressSpaceFailLoad()
{
#ifdef ITEX_SANITIZED
    QSKIP("the address-space limit cannot be combined with the sanitizers' shadow memory");
#else
    // One row of 134,217,728 pixels: the 256 MiB block fits under the limit, the row
    // buffer of doubles (1 GiB) does not. The file is sparse, so it costs no disk.
    const int width = 134217728;
    ItexFile f;
    f.words[2] = 1;
    f.words[3] = 1;
    // The width does not fit in a 16-bit word of the fixed header, so it is given in the text,
    // which takes precedence over the 1 in word 2.
    f.text = "Prop_ImageWidth=" + QByteArray::number(width) + ",Prop_ImageHeight=1,";
    const QString name = f.write(path("wide.img"));
    {
        // The inner block closes the file before the child is forked and loads it.
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(64 + f.text.size() + qint64(width) * 2));
    }

    const long baseKiB = procStatusKiB("VmSize");
    QVERIFY(baseKiB > 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        rlimit limit;
        // 640 MiB of headroom lies between the two needs: 134,217,728 words take 256 MiB, the same
        // number of doubles 1024 MiB.
        limit.rlim_cur = limit.rlim_max = rlim_t(baseKiB + 640 * 1024) * 1024;
        setrlimit(RLIMIT_AS, &limit);
        // The child never returns into the test framework, whatever happens in the load.
        try {
            for (bool inMemory : {true, false}) {
                MessageLog log;
                auto img = loadFile(name, inMemory);
                if (img)
                    _exit(2);
                // Only the line from load() is expected. A line about the ITEX file would mean
                // that the load stopped at the pixels, before it came to the buffers this test is
                // about.
                if (log.lines != QStringList{"Can not open ImgData " + quoted(name)})
                    _exit(4);
            }
            // A block of 1 GiB is more than the limit leaves: in memory the load fails for it,
            // read from the file it needs no block and loads.
            ItexFile tall;
            // The tall picture needs nearly 1 GiB in one block, which is beyond this larger
            // headroom too, so the same two outcomes are expected here as under the tighter limit.
            tall.words[2] = 65535;
            tall.words[3] = 8192;
            tall.text = "big,";
            const QString tallName = tall.write(path("tall.img"));
            QFile file(tallName);
            if (!file.open(QIODevice::ReadWrite) || !file.resize(64 + tall.text.size() + qint64(65535) * 8192 * 2))
                _exit(5);
            file.close();
            MessageLog log;
            if (loadFile(tallName, true))
                _exit(6);
            if (log.lines != QStringList{"Can not open ITEX file " + quoted(tallName), "Can not open ImgData " + quoted(tallName)})
                _exit(7);
            if (!loadFile(tallName, false))
                _exit(8);
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), "the load crashed under the address-space limit");
    QCOMPARE(WEXITSTATUS(status), 0);
#endif
}

void TestImgData::columnBeyondAddressSpaceReadsFromFile()
{
#ifdef ITEX_SANITIZED
    QSKIP("the address-space limit cannot be combined with the sanitizers' shadow memory");
#else
    // 16384 x 16384 read from the file: rows and buffers are small, but a column in file
    // mode reads through a temporary block of the whole picture (512 MiB), which the child
    // cannot have. The column must come out right all the same.
    const int side = 16384;
    ItexFile f;
    // Word 2 gives the width directly; the height of 1 in word 3 is overruled by the text.
    f.words[2] = quint16(side);
    f.words[3] = 1;
    f.text = "Prop_ImageHeight=16384,";
    const QString name = f.write(path("square.img"));
    const qint64 offset = 64 + f.text.size();
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(offset + qint64(side) * side * 2));
        // The first row, one near it and the last get a marked word in column 7. The rest of the
        // file is a hole and reads as 0.
        for (int row : {0, 5, side - 1}) {
            // Row 5, column 7 is word 5 x 16384 + 7 = 81927 of the picture, 163854 bytes after the
            // start of the pixels. The cast to qint64 keeps the product from being formed in int.
            QVERIFY(file.seek(offset + (qint64(row) * side + 7) * 2));
            const quint16 word = quint16(1000 + row);
            // Words are stored low byte first. The largest one written is 1000 + 16383 = 17383, so
            // none is cut by the 16 bits.
            const char bytes[2] = {char(word & 0xff), char(word >> 8)};
            QCOMPARE(file.write(bytes, 2), qint64(2));
        }
    }

    const long baseKiB = procStatusKiB("VmSize");
    QVERIFY(baseKiB > 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        rlimit limit;
        // 256 MiB is half of the 512 MiB a block of the whole picture would take, but ample for
        // the row and column buffers of 128 KiB each.
        limit.rlim_cur = limit.rlim_max = rlim_t(baseKiB + 256 * 1024) * 1024;
        setrlimit(RLIMIT_AS, &limit);
        // The child never returns into the test framework, whatever happens in the read.
        try {
            auto img = loadFile(name, false);
            if (!img)
                _exit(2);
            // Column 7 holds the marks: 1000 in row 0, 1005 in row 5 and 17383 in the last row.
            // Row 1 was not written and must give 0, which shows that the marks are not smeared
            // over other rows.
            const double* column = img->readColumn(7, img->columnBuffer);
            if (column[0] != 1000 || column[5] != 1005 || column[side - 1] != 1000 + side - 1 || column[1] != 0)
                _exit(4);
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), "the column read crashed under the address-space limit");
    QCOMPARE(WEXITSTATUS(status), 0);
#endif
}

void TestImgData::memoryImagesHoldNoOpenFile()
{
    // 1,100 pictures in one collection under the common limit of 1,024 open files.
    rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // The soft limit may not exceed the hard one, so the smaller of the two is taken. Where the
    // hard limit is below 1024 the test just runs under a tighter bound.
    lowered.rlim_cur = std::min<rlim_t>(1024, saved.rlim_max);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // The bytes are made once and written under 1,100 names, since the number of files is what
    // matters and not their contents.
    const QByteArray picture = ItexFile::picture(4, 3).bytes();
    ImgDatas images;
    int added = 0;
    MessageLog log;
    for (int i = 0; i < 1100; ++i)
        added += images.addFile(ItexFile::writeBytes(path(QString("many%1.img").arg(i)), picture));
    // Put back before the first check, because a failing QCOMPARE returns at once and would leave
    // the lower limit to the tests that follow.
    setrlimit(RLIMIT_NOFILE, &saved);
    QCOMPARE(log.lines, QStringList());
    // addFile() counts as 1 for each picture taken in. If each kept its file open, the adding
    // would run into the limit before the end.
    QCOMPARE(added, 1100);
    QCOMPARE(images.images.size(), 1100);
    // The picture added last is read to show that its pixels are there without the file. Its words
    // count up from 0, so row 2, column 3 holds 2 x 4 + 3 = 11.
    double* row = images.images.last()->readRow(2, images.images.last()->rowBuffer);
    QCOMPARE(row[3], 11.0);
}

// Starts the tests with a QCoreApplication, so no display is needed; QImage works without one. The
// include below brings in the code that moc generates for the class, which has to be compiled here
// because the class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestImgData)
#include "tst_imgdata.moc"
