/*
 * Runs the command-line programs itexinfo and itexconvert as child processes and compares their
 * exit status, output and files with known data or with what the viewer's own classes give. A test
 * usually writes small synthetic pictures into a temporary folder, starts a program through info()
 * or convert(), and then reads the results back. The statuses have fixed meanings here: 0 for
 * success, 1 when a file or the output failed, 2 for a wrong command line. Many tests share one
 * folder, so their file names must not collide unless overwriting is asked for.
 */
#include "axiscalibration.h"
#include "body.h"
#include "colorscale.h"
#include "exportinfo.h"
#include "imgdata.h"
#include "infowriter.h"
#include "itexversion.h"
#include "itexwriter.h"
#include "tiffwriter.h"
#include "openevents.h"
#include "selectaimgfile.h"
#include "sizelimit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtEndian>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace {

// The status stays -1 when the program did not start, crashed or ran out of time. No expected
// status is negative, so such a run fails the first comparison of a test.
struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program as a batch job would: no display, no platform asked for; under a file size limit
// of that many bytes when it is not negative.
Run run(const QString& program, const QStringList& args, qint64 fileSizeLimit = -1)
{
    QProcess p;
    // The modifier runs in the child between fork and exec, so the limit binds the program alone
    // and the test can still write files of its own.
    if (fileSizeLimit >= 0)
        p.setChildProcessModifier([fileSizeLimit] { limitFileSize(fileSizeLimit); });
    // With these variables gone, a program that needs a display fails at its start. A passing test
    // thus also shows that the programs work without one, whatever the session the tests run in.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    // Also true for a program that could not be started. The output is then dropped and the status
    // left at -1, so a crash can not pass for an ordinary exit status.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Runs a program with its standard streams on a pseudo-terminal, as in a terminal window,
// without a display; what the terminal received is in err.
Run runOnTerminal(const QString& program, const QStringList& args)
{
    // These byte arrays own the text that argv points into, so they must live until execve() has
    // been called. Everything is prepared before the fork: the child then has no memory to
    // allocate, only the call to make.
    std::vector<QByteArray> argBytes{QFile::encodeName(program)};
    for (const QString& a : args)
        argBytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    // A loop of its own, after the vector is complete, so that the pointers are taken from strings
    // that no longer move. The array must end in a null pointer, which is how execve() finds its
    // length.
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    std::vector<QByteArray> envBytes;
    for (const QString& e : env.toStringList())
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    Run r;
    int master = -1;
    // Gives the child a new pseudo-terminal as standard input, output and error, and the parent
    // the other end in master. Because the three are one terminal, the output and the errors can
    // not be told apart here.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return r;
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        // Reached when execve() fails. _exit() skips the exit handlers and stream buffers copied
        // from the test program, which exit() would run a second time; 127 is the shell's usual
        // status for a program that can not be run.
        _exit(127);
    }
    char buffer[4096];
    // The terminal must be emptied while the program runs: its buffer is small, and a program that
    // fills it would block and never exit. So the waiting for the exit status comes after this
    // loop.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        const int ready = ::poll(&p, 1, 120000);
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means that nothing came for two minutes. Closing the master afterwards hangs up the
        // terminal, so that a program stuck there gets a signal before it is waited for.
        if (ready <= 0)
            break;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // EIO: the program has closed the terminal
        r.err.append(buffer, n);
    }
    ::close(master);
    int st = 0;
    // A program ended by a signal has no exit status, and r.status stays -1.
    if (::waitpid(pid, &st, 0) == pid && WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    return r;
}

Run info(const QStringList& args)
{
    return run(ITEXINFO_PATH, args);
}

Run convert(const QStringList& args, qint64 fileSizeLimit = -1)
{
    return run(ITEXCONVERT_PATH, args, fileSizeLimit);
}

// A file that can not be opened gives the same empty array as an empty one. Where the difference
// matters, the tests ask for the file's existence as well.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A header as a camera writes it: quoted items with commas, dates, comments.
const QByteArray cameraText = "Prop_ExposureTime1=0.05,areSource=\"0,0,480,360\",Prop_Camera=\"Synthetic, 16 bit\","
                              "Prop_Date=2026/12/31,Prop_Comment=sample = test,LoneItem,";

// Words that look random but depend on the size and the seed alone, so each run has the same
// files. The products are unsigned and wrap at 2^32, which is well defined. The first word is set
// to 0 and the last to 65535, so that both ends of the 16-bit range are there and the data's range
// is known.
QVector<quint16> someWords(int width, int height, int seed)
{
    QVector<quint16> w(width * height);
    for (int i = 0; i < w.size(); ++i)
        w[i] = quint16((i * 2654435761u + seed * 40503u) >> 7);
    w[0] = 0;
    w[w.size() - 1] = 65535;
    return w;
}

// Goes the way of the programs, from the bytes to the type to the loader. The caller owns the
// result. The path must lead to a type that createImgData() knows, as its result is used at once.
std::unique_ptr<ImgData> loadSource(const QString& path)
{
    std::unique_ptr<ImgData> img(createImgData(detectFileType(path)));
    img->fileName = path;
    img->loaded = img->load();
    return img;
}

// Copied row by row because QImage pads each row to a multiple of 4 bytes: a row of 13 words takes
// 28 bytes, not 26. The image must have 16 bits a pixel.
QVector<quint16> picturewords(const QImage& image)
{
    QVector<quint16> words;
    for (int r = 0; r < image.height(); ++r) {
        const auto* line = reinterpret_cast<const quint16*>(image.constScanLine(r));
        words.append(QVector<quint16>(line, line + image.width()));
    }
    return words;
}

// The picture the chunks of a written PNG describe, rendered again from its source.
QImage reproduce(const QImage& written)
{
    // Everything needed comes from the PNG itself: the path of the source, the grey scale and the
    // rectangle shown. An image without these texts gives a null image, which equals no written
    // picture.
    ExportInfo how;
    if (!how.readFrom(written))
        return QImage();
    auto img = loadSource(how.sourcePath);
    QImage picture;
    img->renderPixels(&picture, how.scale);
    // A null rectangle stands for the whole picture; otherwise the part that was visible is cut
    // out after rendering.
    return how.view.isNull() ? picture : picture.copy(how.view);
}

// Compares width() bytes a row, which is right for 8-bit grey. The padding after them is left out,
// as its content is not defined: a row of 37 pixels is followed by 3 such bytes.
bool sameBytes(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int r = 0; r < a.height(); ++r)
        if (memcmp(a.constScanLine(r), b.constScanLine(r), size_t(a.width())) != 0)
            return false;
    return true;
}

} // namespace

// Runs its slots in the order of their declaration, all on one object and so in one folder. The
// tests that list a folder's files or need a calibration therefore make a folder of their own.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before each test and before each row of a test's data, not once for the
    // class.
    void init();

    void infoIsTheMainWindowsText();
    void refusedFilesSayWhy();
    void fifoIsRefusedAtOnce();
    void pngSwappedForFifoNeverBlocks();
    void infoOpensEachFileOnceForTheType_data();
    void infoOpensEachFileOnceForTheType();
    void usageErrors_data();
    void usageErrors();
    void jsonParsesBack();
    void jsonOfRefusedFiles();
    void controlBytesWrittenAsText();
    void nameNotValidUtf8();

    void png8IsTheViewersPicture_data();
    void png8IsTheViewersPicture();
    void percentilesSetTheEnds_data();
    void percentilesSetTheEnds();
    void wordsKept_data();
    void wordsKept();
    void csvParsesBack();
    void calibratedAxes();
    void parallelGivesTheSameBytes();
    void threadsThatCannotBeHad_data();
    void threadsThatCannotBeHad();
    void existingOutputIsRefused();
    void outputWrittenWholeOrNotAtAll_data();
    void outputWrittenWholeOrNotAtAll();
    void linkAtOutputIsReplacedNeverFollowed_data();
    void linkAtOutputIsReplacedNeverFollowed();
    void outputsMeetThroughLinkedFolder();
    void outputThatIsAnInputIsRefused_data();
    void outputThatIsAnInputIsRefused();
    void savedViewReproducesItsBytes();
    void outputNames_data();
    void outputNames();
    void progressOnTerminal_data();
    void progressOnTerminal();
    void savedGreyWindow_data();
    void savedGreyWindow();
    void writtenOverLongerFile_data();
    void writtenOverLongerFile();
    void infoCountsPictures();
    void statsOfEveryPicture_data();
    void statsOfEveryPicture();
    void infoOutputNotWrittenFails_data();
    void tiffLibraryLinesOnlyWhenVerbose_data();
    void tiffLibraryLinesOnlyWhenVerbose();
    void infoOutputNotWrittenFails();
    void infoHandsPngAndTiffToTheFullProgram_data();
    void infoHandsPngAndTiffToTheFullProgram();
    void infoStartsWithQtCoreAlone();
    void infoWithoutItsFullProgramSaysSo();
    void convertsEveryPicture_data();
    void convertsEveryPicture();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Made with the test object and removed with it, so files of earlier tests are still there for
    // later ones.
    QTemporaryDir dir;
};

void TestCli::init()
{
    QVERIFY(dir.isValid());
}

void TestCli::infoIsTheMainWindowsText()
{
    ItexFile f = ItexFile::picture(6, 4, someWords(6, 4, 1), cameraText);
    f.words[6] = 2;
    const QString file = f.write(path("run1.img"));
    const Run r = info({file});
    QCOMPARE(r.status, 0);
    QVERIFY(r.err.isEmpty());
    const QString out = QString::fromUtf8(r.out);
    const QStringList lines = out.split('\n');
    QCOMPARE(lines.at(0), "File Name\t :\t " + file);
    QCOMPARE(lines.at(1), "File Size\t :\t " + QString::number(QFileInfo(file).size()));
    QVERIFY(lines.contains("\tareSource\t\"0,0,480,360\""));
    QVERIFY(lines.contains("\tProp_Comment\tsample = test"));
    QVERIFY(lines.contains("LoneItem"));

    // The same file is opened in the main window. Emitting the file dialog's signal stands for the
    // user's choice, so the text comes from the viewer's normal path of loading and showing.
    Body body;
    auto* sel = body.findChild<SelectAImgFile*>("SelImgFile");
    emit sel->fileDialog.fileSelected(file);
    const QString shown = body.findChild<QTextEdit*>("InfoDisp")->toPlainText();
    // The box's HTML lines fold runs of white space; line by line the words are the same.
    auto folded = [](const QString& text) {
        QStringList lines = text.split('\n');
        for (QString& line : lines)
            line = line.simplified();
        return lines;
    };
    QCOMPARE(folded(out), folded(shown));
}

void TestCli::infoOutputNotWrittenFails_data()
{
    QTest::addColumn<QStringList>("args");
    // The words @itex and @tiff stand for files that do not exist yet when the rows are made; the
    // test puts the paths in.
    QTest::newRow("listing") << QStringList{"@itex"};
    QTest::newRow("listing with statistics, two files") << QStringList{"--stats", "@itex", "@itex"};
    QTest::newRow("JSON") << QStringList{"--json", "@itex"};
    QTest::newRow("a TIFF, through the full program") << QStringList{"@tiff"};
    QTest::newRow("help") << QStringList{"--help"};
    QTest::newRow("version") << QStringList{"--version"};
}

void TestCli::infoOutputNotWrittenFails()
{
    // Standard output on a full disk: what was asked for never arrives, and the run must say so.
    QFETCH(QStringList, args);
    // Each write to /dev/full fails with "No space left on device", which gives a full disk
    // without filling one.
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        QSKIP("no /dev/full here");
    const QString itex = ItexFile::picture(6, 4, someWords(6, 4, 1), cameraText).write(path("full.img"));
    const QString tiff = path("full.tif");
    ItexFile::writeBytes(tiff, TiffFile::pages({TiffFile::Page{2, 1, 16, 1, {1, 2}}}));
    // The anchors make the pattern match a whole argument, so an option or a path that happens to
    // contain the word is left as it is.
    args.replaceInStrings(QRegularExpression("^@itex$"), itex);
    args.replaceInStrings(QRegularExpression("^@tiff$"), tiff);
    // Started here instead of through info(), because the standard output has to go to the device
    // and not into a pipe.
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(ITEXINFO_PATH, args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // The files themselves are fine, and help and version need no file at all, yet each run has to
    // end in 1: a script that relies on the status must not take a lost listing for a good one.
    QCOMPARE(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.startsWith("itexinfo: can not write the output: No space left on device"), err.constData());
}

void TestCli::tiffLibraryLinesOnlyWhenVerbose_data()
{
    QTest::addColumn<bool>("isInfo");
    QTest::addColumn<bool>("verbose");
    QTest::newRow("itexinfo") << true << false;
    QTest::newRow("itexinfo --verbose") << true << true;
    QTest::newRow("itexconvert") << false << false;
    QTest::newRow("itexconvert --verbose") << false << true;
}

void TestCli::tiffLibraryLinesOnlyWhenVerbose()
{
    // A TIFF cut within its directory: libtiff has its own words for it, which are debug lines naming the
    // file; without --verbose the refusal alone, "FILE: reason".
    QFETCH(bool, isInfo);
    QFETCH(bool, verbose);
    const QString file = path("cut.tif");
    ItexFile::writeBytes(file, TiffFile::pages({TiffFile::Page{4, 3, 16, 1, QVector<quint16>(12, 9)}}).left(30));
    // itexinfo has no --out, so its arguments are set anew below. --verbose is put in front
    // afterwards, where it suits both programs.
    QStringList args{"--out", path("out"), file};
    if (isInfo)
        args = QStringList{file};
    if (verbose)
        args.prepend("--verbose");
    const Run r = isInfo ? info(args) : convert(args);
    QCOMPARE(r.status, 1);
    const QStringList lines = QString::fromUtf8(r.err).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(!r.err.contains("foo"), r.err.constData());
    QVERIFY2(lines.contains(file + ": The TIFF file can not be read: Unable to read image data"), r.err.constData());
    if (verbose) {
        QVERIFY2(r.err.contains("libtiff: TIFFReadDirectory: ") && r.err.contains('"' + file.toUtf8() + '"'),
                 r.err.constData());
    } else {
        // Without --verbose the refusal is the whole of standard error. A line of the library's
        // own would make it two.
        QCOMPARE(lines.size(), 1);
    }
}

void TestCli::fifoIsRefusedAtOnce()
{
    // Opening a FIFO to look for a PNG signature would wait for a writer for good.
    const QString fifo = path("pipe.img");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // No writer ever opens this FIFO. Were it opened for reading in the ordinary way, the program
    // would hang until run() gives up after 120 seconds and returns -1 instead of the 1 expected
    // below.
    const Run r = info({fifo});
    QCOMPARE(r.status, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith(fifo.toUtf8() + ": "), r.err.constData());
}

void TestCli::pngSwappedForFifoNeverBlocks()
{
    // Between the look at the signature and the read of the PNG the path keeps changing
    // between a PNG and a FIFO: a read that reaches the FIFO must not wait for a writer.
    const QString target = path("swapped.png");
    const QByteArray targetName = QFile::encodeName(target);
    // Both replacements are made under names of their own and then renamed over the target. A
    // rename is atomic, so the path exists throughout and leads either to a whole PNG or to the
    // FIFO, not to a half-written file.
    const QByteArray fifoName = QFile::encodeName(path("next.fifo"));
    const QByteArray pngName = QFile::encodeName(path("next.png"));
    QImage picture(3, 2, QImage::Format_Grayscale8);
    picture.fill(7);
    QVERIFY(picture.save(target));
    const QByteArray png = fileBytes(target);
    // Written by the test and read by the swapper thread; being atomic, it needs no lock.
    std::atomic<bool> stop(false);
    std::thread swapper([&] {
        while (!stop) {
            if (mkfifo(fifoName.constData(), 0600) == 0)
                rename(fifoName.constData(), targetName.constData());
            ItexFile::writeBytes(QFile::decodeName(pngName), png);
            rename(pngName.constData(), targetName.constData());
        }
    });
    alarm(60); // a blocked open ends the test here instead of hanging it
    InfoWriter writer;
    // Many rounds, because the swap has to fall into the short time between two looks at the path.
    // The result of a round is not checked: a description and a refusal are both right, depending
    // on what was there. Only coming back matters.
    for (int i = 0; i < 3000; ++i) {
        QByteArray text;
        QString reason;
        writer.describe(target, &text, &reason);
    }
    alarm(0);
    stop = true;
    // The thread must have ended before the final check, or it could put a FIFO in place once
    // more.
    swapper.join();
    // Each round of the swapper ends with the PNG in place.
    QByteArray text;
    QString reason;
    // The writer that met thousands of swaps still describes a plain PNG, so none of the refusals
    // left it in a bad state.
    QVERIFY2(writer.describe(target, &text, &reason), qPrintable(reason));
    QVERIFY(text.startsWith("File Name\t :\t " + targetName));
}

void TestCli::infoOpensEachFileOnceForTheType_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("described");
    QTest::addColumn<int>("opens");
    // The first bytes looked at for a PNG are the type detection's; header and pixels take one more.
    QTest::newRow("ITEX") << "itex" << true << 2;
    QTest::newRow("ITEX cut short") << "cut" << false << 2;
    QTest::newRow("PNG") << "png" << true << 1;
    QTest::newRow("unknown type") << "text" << false << 1;
}

void TestCli::infoOpensEachFileOnceForTheType()
{
    QFETCH(QString, kind);
    QFETCH(bool, described);
    QFETCH(int, opens);
    const QString name = path("looked.at");
    if (kind == "itex") {
        ItexFile::picture(4, 3).write(name);
    } else if (kind == "cut") {
        ItexFile cut = ItexFile::picture(4, 3);
        // The cut keeps the header and its text whole and falls within the pixels, so the file is
        // recognised as ITEX and fails later, when the picture is read.
        cut.truncateAt = 64 + cut.text.size() + 5;
        cut.write(name);
    } else if (kind == "png") {
        QImage picture(4, 3, QImage::Format_Grayscale8);
        picture.fill(7);
        QVERIFY(picture.save(name, "png"));
    } else {
        ItexFile::writeBytes(name, "just some text");
    }
    // Watching starts after the file is written, so the opens needed to make it are not counted.
    OpenEvents events(dir.path());
    QVERIFY(events.valid());
    InfoWriter writer;
    writer.json = true;
    QByteArray text;
    QString reason;
    // Keeps the messages about the refused files out of the test's log. The handler must be a
    // plain function pointer, so the lambda captures nothing; the earlier handler is put back
    // after the call.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCOMPARE(writer.describe(name, &text, &reason), described);
    qInstallMessageHandler(previous);
    // Counts the opens of this one name, so other files used by the reader do not matter. An extra
    // look at the signature anywhere would raise the number by one.
    QCOMPARE(events.opened().count("looked.at"), opens);
}

void TestCli::refusedFilesSayWhy()
{
    ItexFile cut = ItexFile::picture(8, 8);
    cut.truncateAt = 64 + cut.text.size() + 10;
    const QString shortFile = cut.write(path("short.img"));
    const QString unknown = ItexFile::writeBytes(path("notes.img"), "just some text");
    const QString good = ItexFile::picture(2, 2).write(path("good.img"));

    // The good file stands between two refused ones: the run has to go on after the first refusal,
    // and one refused file is enough for the status 1.
    const Run r = info({shortFile, good, unknown});
    QCOMPARE(r.status, 1);
    QVERIFY(r.out.startsWith("File Name\t :\t " + good.toUtf8() + "\n"));
    QVERIFY(!r.out.contains("short.img"));
    const QStringList err = QString::fromUtf8(r.err).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(err.size(), 2);
    QVERIFY(err[0].startsWith(shortFile + ": "));
    QVERIFY(err[1].startsWith(unknown + ": "));
    QCOMPARE(err[1], unknown + ": Unknown file type");

    // The reasons are those of the main window's refusal lines.
    Body body;
    auto* sel = body.findChild<SelectAImgFile*>("SelImgFile");
    const auto* box = body.findChild<QTextEdit*>("InfoDisp");
    for (int i : {0, 1}) {
        const QString file = i == 0 ? shortFile : unknown;
        emit sel->fileDialog.fileSelected(file);
        // The box ends with the refusal just added. Empty lines are dropped first, as otherwise
        // the last piece could be an empty one.
        const QString last = box->toPlainText().split(QChar(10), Qt::SkipEmptyParts).last();
        // mid() takes off the file name and the ": " after it, two characters, so that the bare
        // reason is compared with the window's.
        QCOMPARE(last, "Not loaded: " + err[i].mid(file.size() + 2));
    }

    // itexconvert refuses the same file with the same words, still converts the other one, and
    // leaves no output under the refused file's name.
    const Run c = convert({"--out", path("out"), shortFile, good});
    QCOMPARE(c.status, 1);
    QCOMPARE(QString::fromUtf8(c.err).trimmed(), err[0]);
    QVERIFY(QFileInfo::exists(path("out/good.png")));
    QVERIFY(!QFileInfo::exists(path("out/short.png")));
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<bool>("isInfo");
    QTest::addColumn<QStringList>("args");
    // What the message must name; empty where any message will do.
    QTest::addColumn<QString>("named");
    QTest::newRow("info without a file") << true << QStringList{} << "";
    // Most of these rows name x.img, which does not exist. The status 2 shows that the command
    // line is judged before a file is opened; a missing file would give 1.
    QTest::newRow("info, unknown option") << true << QStringList{"--bogus", "x.img"} << "bogus";
    QTest::newRow("convert without a file") << false << QStringList{"--format", "csv"} << "";
    QTest::newRow("unknown format") << false << QStringList{"--format", "bmp", "x.img"} << "bmp";
    QTest::newRow("no jobs") << false << QStringList{"--jobs", "0", "x.img"} << "--jobs";
    QTest::newRow("one limit") << false << QStringList{"--limits", "5", "x.img"} << "--limits";
    QTest::newRow("limits and percentiles") << false << QStringList{"--limits", "1,2", "--percentile", "1,99", "x.img"}
                                            << "--percentile";
    QTest::newRow("percentile above 100") << false << QStringList{"--percentile", "1,101", "x.img"} << "--percentile";
    // The rows below name a file that converts: without the refusal they would write it.
    QTest::newRow("limits inverted") << false << QStringList{"--limits", "500,100", "@"} << "--limits";
    QTest::newRow("limits equal") << false << QStringList{"--limits", "7,7", "@"} << "--limits";
    QTest::newRow("limits to infinity") << false << QStringList{"--limits", "0,inf", "@"} << "--limits";
    QTest::newRow("limits from minus infinity") << false << QStringList{"--limits", "-inf,100", "@"} << "--limits";
    QTest::newRow("limits spanning more than a double") << false << QStringList{"--limits", "-1e308,1e308", "@"}
                                                        << "--limits";
    // Comparisons with NaN are false, so a test such as "below 0 or above 100" would let it
    // through. It has to be refused in either place.
    QTest::newRow("percentile not a number, low") << false << QStringList{"--percentile", "nan,50", "@"}
                                                  << "--percentile";
    QTest::newRow("percentile not a number, high") << false << QStringList{"--percentile", "50,nan", "@"}
                                                   << "--percentile";
    // These formats hold the file's words as they are and have no grey scale. A range given with
    // them would have no effect, so it is refused, not ignored.
    QTest::newRow("limits, png16") << false << QStringList{"--format", "png16", "--limits", "1,2", "@"} << "--limits";
    QTest::newRow("limits, tiff16") << false << QStringList{"--format", "tiff16", "--limits", "1,2", "@"} << "--limits";
    QTest::newRow("limits, csv") << false << QStringList{"--format", "csv", "--limits", "1,2", "@"} << "--limits";
    QTest::newRow("percentile, png16") << false << QStringList{"--format", "png16", "--percentile", "1,99", "@"}
                                       << "--percentile";
    QTest::newRow("percentile, csv") << false << QStringList{"--format", "csv", "--percentile", "1,99", "@"}
                                     << "--percentile";
    // The axes go into the first row and column of a CSV; a picture has no place for them.
    QTest::newRow("axes, png8") << false << QStringList{"--axes", "@"} << "--axes";
}

void TestCli::usageErrors()
{
    QFETCH(bool, isInfo);
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    // A folder for each row of the data, so that the listing at the end shows exactly what this
    // one command line left behind.
    const QString folder = path(QString("usage-") + QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder));
    const QString file = ItexFile::picture(2, 2, {1, 2, 3, 4}).write(folder + "/u.img");
    // "@" stands for a real picture, so that a command line wrongly accepted would go through and
    // write a file next to it.
    args.replaceInStrings(QRegularExpression("^@$"), file);
    const Run r = isInfo ? info(args) : convert(args);
    QCOMPARE(r.status, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY(!r.err.isEmpty());
    // An empty string is contained in each text, so the rows that name nothing pass here with any
    // message.
    QVERIFY2(QString::fromUtf8(r.err).contains(named), r.err.constData());
    // Only the input is there: the refusal came before any output was made.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"u.img"});
}

void TestCli::jsonParsesBack()
{
    // Small numbers with round figures: 1 + 2 + 3 + 10 = 16 gives the mean 4, and the squared
    // distances 9, 4, 1 and 36 add up to 50, which makes the variance 12.5.
    const ItexFile fa = ItexFile::picture(2, 2, {1, 2, 3, 10}, cameraText);
    const QString a = fa.write(path("a.img"));
    const QString b = ItexFile::picture(3, 1, {7, 7, 7}).write(path("b.img"));
    const Run r = info({"--json", "--stats", a, b});
    QCOMPARE(r.status, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    // Two objects, each ended by a line break, split into three pieces of which the last is empty.
    // A line break within an object would make it more, and a reader that goes line by line would
    // fail.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[2].isEmpty());

    QJsonParseError error;
    const QJsonObject first = QJsonDocument::fromJson(lines[0], &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(first["path"].toString(), a);
    QCOMPARE(first["size"].toDouble(), double(QFileInfo(a).size()));
    QCOMPARE(first["type"].toString(), QString("ITEX"));
    QCOMPARE(first["width"].toInt(), 2);
    QCOMPARE(first["height"].toInt(), 2);
    QCOMPARE(first["exposureTime"].toDouble(), 0.05);
    // The folder has no calibration.
    QVERIFY(first.contains("axes"));
    QVERIFY(first["axes"].isNull());
    // The fixed-header words as numbers with their names, word 1 first, and nothing else of the listing.
    const QJsonArray words = first["words"].toArray();
    QCOMPARE(words.size(), 19);
    QCOMPARE(words[0].toObject(), (QJsonObject{{"word", 1}, {"label", "Header Size"}, {"value", fa.text.size()}}));
    QCOMPARE(words[1].toObject(), (QJsonObject{{"word", 2}, {"label", "Image Width"}, {"value", 2}}));
    QCOMPARE(words[2].toObject(), (QJsonObject{{"word", 3}, {"label", "Image Height"}, {"value", 2}}));
    QCOMPARE(words[18].toObject(), (QJsonObject{{"word", 19}, {"label", ""}, {"value", 0}}));
    for (int i = 0; i < words.size(); ++i) {
        QCOMPARE(words[i].toObject().keys(), (QStringList{"label", "value", "word"}));
        QVERIFY(words[i].toObject()["value"].isDouble());
    }
    const QJsonArray props = first["properties"].toArray();
    QCOMPARE(props.first().toObject(), (QJsonObject{{"key", "Prop_ImageWidth"}, {"value", "2"}}));
    // The plain listing also has entries that describe positions and the fixed header. They are
    // not properties of the picture and must not appear here.
    for (const QJsonValue& p : props)
        QVERIFY2(!p.toObject()["key"].toString().startsWith("Pos(")
                     && p.toObject()["key"].toString() != "[Pre Header]",
                 qPrintable(p.toObject()["key"].toString()));
    // An item without "=" has a null value, which tells it from an item whose value is an empty
    // text.
    QVERIFY(props.contains(QJsonObject{{"key", "LoneItem"}, {"value", QJsonValue()}}));
    QVERIFY(props.contains(QJsonObject{{"key", "Prop_Camera"}, {"value", "\"Synthetic, 16 bit\""}}));
    // The item is split at its first "=" alone: the text "sample = test" keeps the second one. In
    // the line above, the quotes stay and the comma within them does not end the item.
    QVERIFY(props.contains(QJsonObject{{"key", "Prop_Comment"}, {"value", "sample = test"}}));
    const QJsonObject stats = first["stats"].toObject();
    QCOMPARE_EQ(stats["min"].toDouble(), 1.0);
    QCOMPARE_EQ(stats["max"].toDouble(), 10.0);
    QCOMPARE_EQ(stats["mean"].toDouble(), 4.0);
    // Of the whole population: sqrt((9 + 4 + 1 + 36) / 4).
    QCOMPARE_EQ(stats["stddev"].toDouble(), std::sqrt(12.5));

    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    QCOMPARE(second["stats"].toObject()["stddev"].toDouble(), 0.0);
    QCOMPARE(second["exposureTime"].toDouble(), 1.0);

    // A TIFF's pixels are read: 8-bit values as they are.
    const QVector<quint16> values{0, 255, 1, 4, 200, 9};
    const QString tiff = TiffFile::writeQt(path("t.tif"), TiffFile::grey(3, 2, 8, values));
    const QJsonObject third = QJsonDocument::fromJson(info({"--json", "--stats", tiff}).out).object();
    QCOMPARE(third["type"].toString(), QString("TIFF"));
    QCOMPARE(third["width"].toInt(), 3);
    QCOMPARE(third["height"].toInt(), 2);
    const QJsonObject tiffStats = third["stats"].toObject();
    double sum = 0;
    for (quint16 v : values)
        sum += v;
    // The expected figures are worked out here in the plainest way, as a check that does not use
    // the programs' own code: 0 + 255 + 1 + 4 + 200 + 9 = 469, divided by 6.
    const double mean = sum / values.size();
    double squares = 0;
    for (quint16 v : values)
        squares += (v - mean) * (v - mean);
    QCOMPARE_EQ(tiffStats["min"].toDouble(), 0.0);
    QCOMPARE_EQ(tiffStats["max"].toDouble(), 255.0);
    QCOMPARE_EQ(tiffStats["mean"].toDouble(), mean);
    // The figures above must agree exactly. This one is compared with the small tolerance QCOMPARE
    // allows for doubles, as the squares may be summed in another order and so be rounded
    // differently.
    QCOMPARE(tiffStats["stddev"].toDouble(), std::sqrt(squares / values.size()));
    QCOMPARE(third["properties"].toArray().size(), 3);
    // The fixed-header words are a matter of ITEX files. For a TIFF the key is left out
    // altogether.
    QVERIFY(!third.contains("words"));
}

void TestCli::jsonOfRefusedFiles()
{
    ItexFile cut = ItexFile::picture(8, 8);
    cut.truncateAt = 64 + cut.text.size() + 10;
    const QString shortFile = cut.write(path("jshort.img"));
    const QString unknown = ItexFile::writeBytes(path("jnotes.img"), "just some text");
    const QString good = ItexFile::picture(2, 2).write(path("jgood.img"));
    // The signature is that of a PNG, so the type is recognised and the failure comes from reading
    // the rest. This way both kinds of refusal are met, by type and by content.
    const QString fakePng = ItexFile::writeBytes(path("jfake.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + "garbage");
    const QString missing = path("jmissing.img");
    const QStringList files{shortFile, good, unknown, fakePng, missing};
    const Run r = info(QStringList{"--json", "--stats"} + files);
    QCOMPARE(r.status, 1);
    // One JSON value a file, in the order given, whatever happened to it.
    const QList<QByteArray> lines = r.out.split('\n');
    // Each file has its line, also the one that does not exist, so a reader can match the lines
    // with the arguments by position. The extra piece is the empty one after the last line break.
    QCOMPARE(lines.size(), files.size() + 1);
    QVERIFY(lines.last().isEmpty());
    const QStringList err = QString::fromUtf8(r.err).split('\n', Qt::SkipEmptyParts);
    for (int i = 0; i < files.size(); ++i) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i], &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(doc.isObject());
        const QJsonObject o = doc.object();
        QCOMPARE(o["path"].toString(), files[i]);
        if (files[i] == good) {
            QVERIFY(!o.contains("error"));
            QCOMPARE(o["width"].toInt(), 2);
            continue;
        }
        // The reason of the line on standard error.
        QCOMPARE(o.keys(), (QStringList{"error", "path"}));
        // A refused file has these two keys and no others: no half-read size or type that could be
        // taken for good. QJsonObject gives its keys sorted, so the order of the list is fixed.
        QVERIFY(!o["error"].toString().isEmpty());
        QVERIFY(err.contains(files[i] + ": " + o["error"].toString()));
    }
}

void TestCli::controlBytesWrittenAsText()
{
    // Escape sequences, a bell, a NUL, line breaks and DEL in a header: raw, they would act on the terminal.
    static const char raw[] = "\x1b[2J\x1b]0;owned\x07" "a\0b\nc\td\x7f\x1f" "\xc3\xa9";
    // The length is given because the text holds a NUL, at which a plain C string would end; the 1
    // taken off is the literal's own terminator. The literal is written in pieces so that an
    // escape ends where it should: "\x07a" in one piece would be read as the single byte 0x7a.
    const QByteArray value(raw, sizeof raw - 1);
    const QString file = ItexFile::picture(2, 2, {}, "Prop_Comment=" + value + ",").write(path("esc.img"));
    const Run r = info({file});
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.contains("\n\tProp_Comment\t\\x1b[2J\\x1b]0;owned\\x07a\\x00b\\x0ac\td\\x7f\\x1f\xc3\xa9\n"));
    // Goes through the whole output, not the one property alone: apart from tab and line break, no
    // byte below 0x20 and no 0x7f may be left. Bytes from 0x80 up pass, as they belong to UTF-8
    // letters.
    for (const char c : r.out)
        QVERIFY2(uchar(c) >= 0x20 ? c != 0x7f : c == '\t' || c == '\n', qPrintable(QString::number(uchar(c))));

    // JSON has escapes of its own: there the value stays as the header has it.
    const QJsonObject object = QJsonDocument::fromJson(info({"--json", file}).out).object();
    // The value is compared with its NUL and line break in place, so nothing was cut off or
    // replaced on the way into the JSON.
    QVERIFY(object["properties"].toArray().contains(QJsonObject{{"key", "Prop_Comment"}, {"value", QString::fromUtf8(value)}}));
}

void TestCli::nameNotValidUtf8()
{
    // "f2\xe9.img" as the system has it, handed to the programs as those bytes by a shell.
    const QByteArray raw = QFile::encodeName(path("f2")) + "\xe9.img";
    const QByteArray bytes = ItexFile::picture(4, 4).bytes();
    // Made with the system's own calls, because a QFile takes its name as a QString, and this name
    // does not survive the way through one.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    QCOMPARE(::close(fd), 0);
    // What is left of the name after decoding, with a replacement for the bad byte. This is the
    // form in which the programs can print it, not a name that leads back to the file.
    const QString lost = QFile::decodeName(raw);
    const QString ok = ItexFile::picture(4, 4).write(path("ok.img"));
    // The program's arguments, then the name made of the prefix's bytes and the byte 0xE9.
    const QString shell = "p=$1; shift; exec \"$0\" \"$@\" \"$(printf '%s\\351.img' \"$p\")\"";

    // After -c and the script, the first argument becomes $0, here the program to run, and the
    // next $1, here the prefix. The shell adds the bad name at the end, so it follows the good
    // file in the program's arguments; octal 351 is 0xE9.
    const Run listed = run("/bin/sh", {"-c", shell, ITEXINFO_PATH, path("f2"), ok});
    QCOMPARE(listed.status, 1);
    QVERIFY(listed.out.startsWith("File Name\t :\t " + ok.toUtf8() + "\n"));
    QCOMPARE(QString::fromUtf8(listed.err), lost + ": the file name is not valid UTF-8\n");

    const QString out = path("converted");
    const Run converted = run("/bin/sh", {"-c", shell, ITEXCONVERT_PATH, path("f2"), "--out", out, ok});
    QCOMPARE(converted.status, 1);
    QCOMPARE(QString::fromUtf8(converted.err), lost + ": the file name is not valid UTF-8\n");
    // The bad name costs the run its status 0 but not the other file's output.
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{"ok.png"});
}

void TestCli::png8IsTheViewersPicture_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<double>("minV");
    QTest::addColumn<double>("maxV");
    QTest::newRow("the data's range") << QStringList{} << false << 0.0 << 0.0;
    // Both ends cut into the data, which run from 1000 to 1199, so pixels below and above the
    // scale are covered too.
    QTest::newRow("limits") << QStringList{"--limits", "1100,1200"} << true << 1100.0 << 1200.0;
    QTest::newRow("limits below zero") << QStringList{"--limits", "-3.5,1250"} << true << -3.5 << 1250.0;
}

void TestCli::png8IsTheViewersPicture()
{
    QFETCH(QStringList, options);
    QFETCH(bool, fixed);
    QFETCH(double, minV);
    QFETCH(double, maxV);
    // A narrow range of words, one grey level or less apart, so that any other end shows in the bytes.
    QVector<quint16> words(37 * 23);
    // 7919 and 200 have no common factor and there are 851 pixels, so each value from 1000 to 1199
    // occurs. i = 1, for example, gives 1000 + 119. Neighbouring pixels differ widely, which also
    // shows rows or columns that are shifted.
    for (int i = 0; i < words.size(); ++i)
        words[i] = quint16(1000 + (i * 7919) % 200);
    const QString file = ItexFile::picture(37, 23, words).write(path("v.img"));
    const QString out = path(QTest::currentDataTag());
    const Run r = convert(QStringList{"--out", out} + options + QStringList{file});
    QCOMPARE(r.status, 0);
    QVERIFY(r.err.isEmpty());
    const QImage written(out + "/v.png");

    SelectAImgFile sel;
    // The scale is fixed before the file is loaded; otherwise loading would set the ends to the
    // range of the data.
    if (fixed) {
        sel.imgWindow.CBar->setFixColorScale(true);
        sel.imgWindow.CBar->setMinV(minV);
        sel.imgWindow.CBar->setMaxV(maxV);
    }
    sel.loadImg(file);
    const QImage& shown = sel.imgWindow.picture();
    QCOMPARE(written.format(), QImage::Format_Grayscale8);
    // The picture held by the viewer's window has to equal the written file in every pixel, so
    // both must round to grey levels in the same way.
    QVERIFY(sameBytes(written, shown));
    QCOMPARE(written.text("Software"), QString("itexconvert ") + ITEX_VERSION);
    // The file's own texts are enough to make the picture again: its source is read from the path
    // stored in it and rendered with the ends stored in it.
    QVERIFY(sameBytes(reproduce(written), shown));
}

void TestCli::percentilesSetTheEnds_data()
{
    QTest::addColumn<QString>("percentiles");
    QTest::addColumn<double>("minV"); // of the values 1 .. 100, the value k is the k-th smallest
    QTest::addColumn<double>("maxV");
    // With 100 values the percentile is the rank itself, rounded up to a whole one: 10 takes the
    // 10th smallest value and 90.5 the 91st.
    QTest::newRow("10, 90.5") << "10,90.5" << 10.0 << 91.0;
    // 7 / 100 * 100 and 56 / 100 * 100 come out a little above 7 and 56.
    QTest::newRow("7, 56") << "7,56" << 7.0 << 56.0;
    // Rank 0 would lie before the first value; percentile 0 takes the smallest, so the rank is at
    // least 1.
    QTest::newRow("0, 100") << "0,100" << 1.0 << 100.0;
    // Ranks a little above a whole number take the next value.
    QTest::newRow("just above 10 and 56") << "10.0000001,56.000001" << 11.0 << 57.0;
    // The excess of 1e-11 is meant and has to lead to rank 8, while the rounding error of 7 / 100
    // * 100, about 1e-15, must not. Any allowance made for the error has to lie between the two.
    QTest::newRow("a hair above 7 and 90") << "7.00000000001,90.0000000001" << 8.0 << 91.0;
    QTest::newRow("just above 0 and 99") << "0.0000001,99.00001" << 1.0 << 100.0;
}

void TestCli::percentilesSetTheEnds()
{
    QFETCH(QString, percentiles);
    QFETCH(double, minV);
    QFETCH(double, maxV);
    QVector<quint16> words(100);
    for (int i = 0; i < 100; ++i)
        words[i] = quint16(100 - i); // 100 .. 1, so the ranks are not the positions
    const QString file = ItexFile::picture(10, 10, words).write(path("p.img"));
    // The output has the same name in each row of the data, so it has to be overwritten from the
    // second row on.
    QCOMPARE(convert({"--overwrite", "--percentile", percentiles, file}).status, 0);
    ExportInfo how;
    QVERIFY(how.readFrom(QImage(path("p.png"))));
    // The ends are read from the PNG's texts and compared exactly. They are words of the picture,
    // with nothing interpolated between two of them.
    QCOMPARE_EQ(how.scale.minV, minV);
    QCOMPARE_EQ(how.scale.maxV, maxV);
    const Run r = info({path("p.png")});
    QVERIFY(r.out.contains(QString("\tScale Ends\t%1,%2\n").arg(minV).arg(maxV).toUtf8()));
    QVERIFY(r.out.contains("\tSource File\t" + QFileInfo(file).absoluteFilePath().toUtf8() + "\n"));
}

namespace {

// The zlib level of a PNG's first IDAT stream as its header tells it: 0 for the fastest levels
// and stored, 1 for levels 2 to 5, 2 the default, 3 the strongest; -1 without IDAT.
int pngZlibLevel(const QByteArray& png)
{
    // A PNG begins with 8 bytes of signature. Each chunk then has 4 bytes of length, 4 of type,
    // the data and 4 of checksum, so 12 bytes come on top of the length, and the condition keeps a
    // whole chunk head within the array.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        // The data begin at at + 8 with the two bytes of the zlib header. The top two bits of the
        // second one tell the level: 0x01 gives 0, 0x5e gives 1, 0x9c gives 2 and 0xda gives 3. A
        // first chunk shorter than 2 bytes does not hold them and is passed over.
        if (png.mid(at + 4, 4) == "IDAT" && length >= 2)
            return quint8(png[at + 9]) >> 6;
        at += 12 + qsizetype(length);
    }
    return -1;
}

} // namespace

void TestCli::wordsKept_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("width");
    QTest::addColumn<QVector<quint16>>("words");
    QTest::addColumn<int>("zlibLevel");
    QVector<quint16> small = someWords(13, 5, 9);
    // These three words show mistakes of sign and of byte order: 0x00ff and 0xff00 turn into each
    // other when the bytes are swapped, and 0x8000 is negative as a signed number.
    small[1] = 0x8000;
    small[2] = 0x00ff;
    small[3] = 0xff00;
    // Noise, which no level makes smaller, is stored; a smooth picture is compressed at the
    // middle level.
    QVector<quint16> noise(300 * 200);
    // A linear congruential generator: the multiplication wraps at 2^32, and the upper 16 bits are
    // used, since the lower ones repeat after a short time and might be compressed after all.
    quint32 x = 5;
    for (quint16& w : noise) {
        x = x * 1664525u + 1013904223u;
        w = quint16(x >> 16);
    }
    noise[7] = 0;
    noise[8] = 65535;
    QVector<quint16> smooth(300 * 200);
    // i % 300 is the column and i / 300 the row. The values stay between 12000 and 28000 and
    // change little from pixel to pixel, which a PNG compresses well.
    for (int i = 0; i < smooth.size(); ++i)
        smooth[i] = quint16(20000 + 8000 * std::sin(i % 300 * 0.02) * std::cos(i / 300 * 0.03));
    for (const auto& [format, suffix] : {std::pair("png16", "png"), std::pair("tiff16", "tif")}) {
        const bool png = QByteArray(format) == "png16";
        // The level -1 means that it is not checked: it is a matter of PNG alone, and the small
        // picture leaves it open.
        QTest::addRow("%s, small", format) << format << suffix << 13 << small << -1;
        QTest::addRow("%s, noise", format) << format << suffix << 300 << noise << (png ? 0 : -1);
        QTest::addRow("%s, smooth", format) << format << suffix << 300 << smooth << (png ? 1 : -1);
    }
}

void TestCli::wordsKept()
{
    QFETCH(QString, format);
    QFETCH(QString, suffix);
    QFETCH(int, width);
    QFETCH(QVector<quint16>, words);
    QFETCH(int, zlibLevel);
    // The height follows from the number of words, so a row of the data gives the width alone.
    const int height = int(words.size() / width);
    const QString file = ItexFile::picture(width, height, words).write(path("w.img"));
    const Run r = convert({"--format", format, "--overwrite", file});
    QCOMPARE(r.status, 0);
    const QImage written(path("w." + suffix));
    // The format is checked before the words are compared, as picturewords() reads two bytes a
    // pixel whatever the image holds.
    QCOMPARE(written.format(), QImage::Format_Grayscale16);
    QCOMPARE(written.size(), QSize(width, height));
    QCOMPARE(picturewords(written), words);
    if (format == "tiff16") {
        // The program's own TIFF is read as the words it holds: converted again, it gives them once more.
        const Run again = convert({"--format", "tiff16", "--overwrite", "--out", path("again"), path("w.tif")});
        QVERIFY2(again.status == 0, again.err.constData());
        const QImage back(path("again/w.tif"));
        QCOMPARE(back.format(), QImage::Format_Grayscale16);
        QCOMPARE(picturewords(back), words);
    }
    if (format == "png16") {
        // A PNG says how it was made, also when it holds the file's own words.
        QCOMPARE(written.text("Source File"), QFileInfo(file).absoluteFilePath());
        QCOMPARE(written.text("Source Size"), QString::number(QFileInfo(file).size()));
        QCOMPARE(written.text("Pixels"), QString("16-bit words of the file"));
        QCOMPARE(written.text("Software"), QString("itexconvert ") + ITEX_VERSION);
        // The picture has passed the comparison above at whatever level was used; this looks at
        // the speed and size of the file, not at its content.
        if (zlibLevel >= 0)
            QCOMPARE(pngZlibLevel(fileBytes(path("w.png"))), zlibLevel);
    }
}

void TestCli::csvParsesBack()
{
    const QVector<quint16> words = someWords(7, 3, 5);
    const QString file = ItexFile::picture(7, 3, words).write(path("c.img"));
    QCOMPARE(convert({"--format", "csv", file}).status, 0);
    const QList<QByteArray> rows = fileBytes(path("c.csv")).split('\n');
    // Three rows, each ended by a line break, leave an empty fourth piece. There is no heading:
    // without --axes the file holds the words and nothing else.
    QCOMPARE(rows.size(), 4);
    QVERIFY(rows[3].isEmpty());
    QVector<quint16> read;
    for (int r = 0; r < 3; ++r) {
        const QList<QByteArray> cells = rows[r].split(',');
        QCOMPARE(cells.size(), 7);
        for (const QByteArray& cell : cells) {
            bool ok = false;
            read << quint16(cell.toUInt(&ok));
            // Checked for each cell, because toUInt() gives 0 for text that is no number and 0 is
            // also a word of the picture.
            QVERIFY(ok);
        }
    }
    QCOMPARE(read, words);
}

void TestCli::calibratedAxes()
{
    // A calibration holds for all files of its folder. In the shared folder it would reach the
    // pictures of other tests, which expect to have none.
    QVERIFY(QDir().mkpath(path("axes")));
    const QVector<quint16> words = someWords(4, 3, 2);
    const QString file = ItexFile::picture(4, 3, words).write(path("axes/s.img"));
    FolderCalibration axes;
    axes.columns = AxisCalibration::linear("nm", 400, 0.5);
    // 1 + 0·i + 2i² gives the times 1, 3 and 9 for the three rows. Their uneven steps show an axis
    // written with a constant step.
    axes.rows = AxisCalibration::polynomial("ps", {1, 0, 2});
    QString error;
    QVERIFY2(axes.write(path("axes"), &error), qPrintable(error));

    // itexinfo gives the folder's calibration as it is stored.
    const QJsonObject described = QJsonDocument::fromJson(info({"--json", file}).out).object();
    // Reads the JSON with the same function that reads the stored file, so equality here means
    // that itexinfo loses no digit of the coefficients.
    FolderCalibration read;
    QVERIFY2(FolderCalibration::fromJson(described["axes"].toObject(), &read, &error), qPrintable(error));
    QVERIFY(read.columns == axes.columns);
    QVERIFY(read.rows == axes.rows);

    // The CSV with axes: the columns' wavelengths as a first row, the rows' times as a first column.
    QCOMPARE(convert({"--format", "csv", "--axes", file}).status, 0);
    const QList<QByteArray> rows = fileBytes(path("axes/s.csv")).split('\n');
    // One heading row, three rows of the picture and the empty piece after the last line break.
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[0], QByteArray("rows (ps) \\ columns (nm),400,400.5,401,401.5"));
    QVector<quint16> cells;
    for (int r = 0; r < 3; ++r) {
        const QList<QByteArray> line = rows[r + 1].split(',');
        QCOMPARE(line.size(), 5);
        QCOMPARE_EQ(line[0].toDouble(), 1.0 + 2.0 * r * r);
        // Cell 0 is the row's time, so the words begin at cell 1.
        for (int j = 1; j < 5; ++j)
            cells << quint16(line[j].toUInt());
    }
    QCOMPARE(cells, words);

    // A calibration that cannot be used refuses the file rather than write pixel numbers as if calibrated.
    QFile broken(path("axes/" + FolderCalibration::fileName()));
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{\"columns\": {\"kind\": \"linear\", \"unit\": \"nm\", \"offset\": 0, \"step\": 0}}");
    broken.close();
    const Run refused = convert({"--format", "csv", "--axes", "--overwrite", file});
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains("calibration can not be used"), refused.err.constData());
    QVERIFY(QDir(path("axes")).entryList({"*.csv"}, QDir::Files).contains("s.csv"));
    // The refusal comes before the output is touched, even with --overwrite: the file still has
    // the heading of the first, successful run.
    QCOMPARE(fileBytes(path("axes/s.csv")).split('\n')[0], rows[0]);
    // itexinfo does not refuse the picture for this. It describes the file as usual and puts the
    // reason in place of the axes, where a reader expecting axes will find it.
    const QJsonObject withBroken = QJsonDocument::fromJson(info({"--json", file}).out).object();
    QVERIFY(withBroken["axes"].toObject()["error"].toString().contains("step other than 0"));
}

void TestCli::parallelGivesTheSameBytes()
{
    // The widths differ, from 64 to 83, so the pictures take different times, and an output given
    // to the wrong file would have the wrong size.
    QStringList files;
    for (int i = 0; i < 20; ++i)
        files << ItexFile::picture(64 + i, 40, someWords(64 + i, 40, i)).write(path(QString("f%1.img").arg(i)));
    for (const QString& format : {"png8", "tiff16"}) {
        // One job is the reference: the files are converted one after the other, and with four
        // jobs neither their order nor shared state may show in the bytes.
        QCOMPARE(convert(QStringList{"--format", format, "--jobs", "1", "--out", path("one")} + files).status, 0);
        QCOMPARE(convert(QStringList{"--format", format, "--jobs", "4", "--out", path("four")} + files).status, 0);
    }
    const QStringList outputs = QDir(path("one")).entryList(QDir::Files, QDir::Name);
    // Twenty files in two formats. The names differ in their suffix, .png and .tif, so both sets
    // fit into one folder.
    QCOMPARE(outputs.size(), 40);
    QCOMPARE(QDir(path("four")).entryList(QDir::Files, QDir::Name), outputs);
    for (const QString& name : outputs)
        QVERIFY2(fileBytes(path("one/" + name)) == fileBytes(path("four/" + name)), qPrintable(name));
}

void TestCli::threadsThatCannotBeHad_data()
{
    // Each thread asks for a stack of 1 GiB (the stack limit at the program's start), so the
    // address-space limit leaves room for the program and none, or a few, of its threads.
    QTest::addColumn<qint64>("addressSpaceMiB");
    QTest::addColumn<bool>("someThreads");
    // 1000 MiB is less than a single stack of 1024 MiB, so no thread can start. 3000 MiB has room
    // for two stacks at the very most, far fewer than the 30 threads wanted.
    QTest::newRow("the calling thread alone") << qint64(1000) << false;
    QTest::newRow("a few of them") << qint64(3000) << true;
}

void TestCli::threadsThatCannotBeHad()
{
#ifdef ITEX_SANITIZED
    QSKIP("the address-space limit cannot be combined with the sanitizers' shadow memory");
#else
    rlimit stackLimit;
    QCOMPARE(getrlimit(RLIMIT_STACK, &stackLimit), 0);
    // An ordinary process may lower its hard limit but not raise it. With less than 1 GiB allowed,
    // the setting in the child would fail and the test would prove nothing.
    if (stackLimit.rlim_max != RLIM_INFINITY && stackLimit.rlim_max < (rlim_t(1) << 30))
        QSKIP("the stack limit cannot be raised to 1 GiB here");
    QFETCH(qint64, addressSpaceMiB);
    QFETCH(bool, someThreads);
    QStringList files;
    for (int i = 0; i < 30; ++i)
        files << ItexFile::picture(40 + i, 30, someWords(40 + i, 30, i)).write(path(QString("t%1.img").arg(i)));
    const QString free = path(QTest::currentDataTag() + QString(".free"));
    const QString limited = path(QTest::currentDataTag() + QString(".limited"));
    // The same files converted without any limit give the bytes to compare with.
    QCOMPARE(convert(QStringList{"--jobs", "4", "--out", free} + files).status, 0);

    QProcess p;
    // Runs in the child before the program is loaded. This matters for the stack limit: the size
    // of a new thread's stack is taken from it when the program starts.
    p.setChildProcessModifier([addressSpaceMiB] {
        rlimit stack{rlim_t(1) << 30, rlim_t(1) << 30};
        rlimit space{rlim_t(addressSpaceMiB) << 20, rlim_t(addressSpaceMiB) << 20};
        setrlimit(RLIMIT_STACK, &stack);
        setrlimit(RLIMIT_AS, &space);
    });
    // 200 jobs for 30 files: the message is expected to speak of 30 threads, as there is no use
    // for more workers than files.
    p.start(ITEXCONVERT_PATH, QStringList{"--verbose", "--jobs", "200", "--out", limited} + files);
    QVERIFY(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // Threads that can not be had are no error. The calling thread works as well, so all files are
    // converted even when it is left alone.
    QVERIFY2(p.exitCode() == 0, qPrintable(err));
    // One line says so, on standard error with --verbose; the pass over a picture's values may say
    // the same of its own few threads.
    static const QRegularExpression said("^Only (\\d+) of (\\d+) worker threads could be started: .+$");
    int started = -1;
    const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = said.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        // The total of 30 tells the workers for the files from the threads used within a picture.
        // The comparison with -1 makes sure that the line about the files comes once.
        if (m.captured(2) == "30") {
            QCOMPARE(started, -1);
            started = m.captured(1).toInt();
        }
    }
    // started is still -1 if the line did not come at all, which fails both cases.
    QVERIFY2(lines.size() <= 2 && (someThreads ? started > 0 && started < 30 : started == 0), qPrintable(err));

    const QStringList outputs = QDir(free).entryList(QDir::Files, QDir::Name);
    QCOMPARE(outputs.size(), 30);
    QCOMPARE(QDir(limited).entryList(QDir::Files, QDir::Name), outputs);
    for (const QString& name : outputs)
        QVERIFY2(fileBytes(free + "/" + name) == fileBytes(limited + "/" + name), qPrintable(name));
#endif
}

void TestCli::existingOutputIsRefused()
{
    const QString file = ItexFile::picture(4, 4).write(path("e.img"));
    ItexFile::writeBytes(path("e.png"), "precious");
    // Without --overwrite. The refusal must come before the output is opened for writing, as
    // opening it would already have emptied it.
    const Run r = convert({file});
    QCOMPARE(r.status, 1);
    QCOMPARE(QString::fromUtf8(r.err), file + ": The output file exists already: " + path("e.png") + "\n");
    QCOMPARE(fileBytes(path("e.png")), QByteArray("precious"));
    // Two inputs that would write one output: the second is refused before anything is written.
    const QString twin = ItexFile::picture(4, 4).write(path("e.his"));
    // e.img and e.his both lead to e.png. Here --overwrite is about files of earlier runs; it does
    // not let one input of a run replace the output of another.
    const Run both = convert({"--overwrite", file, twin});
    QCOMPARE(both.status, 1);
    QVERIFY(both.err.startsWith(twin.toUtf8() + ": "));
    QVERIFY(!QImage(path("e.png")).isNull());
}

void TestCli::outputWrittenWholeOrNotAtAll_data()
{
    QTest::addColumn<QString>("format");
    // The limit on the size of any file the program writes: the output's size times factor, plus extra.
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("extra");
    for (const char* format : {"csv", "png8", "png16", "tiff16"}) {
        QTest::addRow("%s, no byte", format) << format << 0.0 << 0;
        QTest::addRow("%s, half", format) << format << 0.5 << 0;
        // Off by a single byte: the failure then comes with the very last write, or when the file
        // is closed, which is easy to leave unchecked.
        QTest::addRow("%s, one byte short", format) << format << 1.0 << -1;
        QTest::addRow("%s, just enough", format) << format << 1.0 << 0;
        QTest::addRow("%s, twice", format) << format << 2.0 << 0;
    }
}

void TestCli::outputWrittenWholeOrNotAtAll()
{
    QFETCH(QString, format);
    QFETCH(double, factor);
    QFETCH(int, extra);
    QTemporaryDir here;
    auto at = [&](const QString& name) { return here.filePath(name); };
    const QString file = ItexFile::picture(90, 70, someWords(90, 70, 4)).write(at("full.img"));
    // The first run is without a limit and serves to learn the output's name and its exact bytes,
    // from which the limits are worked out.
    QCOMPARE(convert({"--format", format, "--out", at("free"), file}).status, 0);
    const QStringList made = QDir(at("free")).entryList(QDir::Files);
    QCOMPARE(made.size(), 1);
    const QByteArray whole = fileBytes(at("free/" + made[0]));
    // The half is cut to a whole number: 1001 bytes give 500. With the factor 0 not one byte can
    // be written.
    const qint64 limit = qint64(whole.size() * factor) + extra;

    // An older output of that name, to be replaced only by a whole new one.
    const QString output = at(made[0]);
    ItexFile::writeBytes(output, "the output of an earlier run");
    // Past the limit the system sends SIGXFSZ, which by default ends the process. The status 1 and
    // the message expected below need the signal ignored, so that the write fails with EFBIG
    // instead.
    const Run r = convert({"--format", format, "--overwrite", file}, limit);
    if (limit >= whole.size()) {
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QByteArray());
        QVERIFY(fileBytes(output) == whole);
    } else {
        QCOMPARE(r.status, 1);
        QCOMPARE(QString::fromUtf8(r.err),
                 file + ": Can not write " + output + ": " + qt_error_string(EFBIG) + "\n");
        // The earlier output is still complete, so the new one was not written over it in place
        // but put there once it was whole.
        QCOMPARE(fileBytes(output), QByteArray("the output of an earlier run"));
    }
    // No temporary file is left beside the output.
    QStringList left = QDir(here.path()).entryList(QDir::Files);
    left.removeOne("full.img");
    QCOMPARE(left, made);
}

void TestCli::linkAtOutputIsReplacedNeverFollowed_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("link leading nowhere") << false << false;
    QTest::newRow("link leading nowhere, --overwrite") << false << true;
    QTest::newRow("link to a file") << true << false;
    QTest::newRow("link to a file, --overwrite") << true << true;
}

void TestCli::linkAtOutputIsReplacedNeverFollowed()
{
    QFETCH(bool, targetExists);
    QFETCH(bool, overwrite);
    QTemporaryDir here;
    // Hides the member of the same name: all paths of this test lie in its own folder, so each row
    // begins without links of the one before.
    auto path = [&](const QString& name) { return here.filePath(name); };
    const QString file = ItexFile::picture(5, 4).write(path("l.img"));
    QVERIFY(QDir().mkpath(path("elsewhere")));
    const QString target = path("elsewhere/kept.png");
    if (targetExists)
        ItexFile::writeBytes(target, "precious");
    const QString output = path("l.png");
    QVERIFY(QFile::link(target, output));

    const Run r = convert(overwrite ? QStringList{"--overwrite", file} : QStringList{file});
    // fileBytes() gives an empty array for a missing file, so the comparison fits both cases. The
    // next line adds that a link leading nowhere did not have its target created through it.
    QCOMPARE(fileBytes(target), targetExists ? QByteArray("precious") : QByteArray());
    QCOMPARE(QFileInfo::exists(target), targetExists);
    if (overwrite) {
        QCOMPARE(r.status, 0);
        // The name now belongs to a regular file. The link was replaced, not written through,
        // which is why the file it led to kept its bytes.
        QVERIFY(!QFileInfo(output).isSymLink());
        QCOMPARE(QImage(output).size(), QSize(5, 4));
    } else {
        QCOMPARE(r.status, 1);
        QCOMPARE(QString::fromUtf8(r.err), file + ": The output file exists already: " + output + "\n");
        // Without --overwrite a link counts as an existing output even when its target is missing,
        // and it is left leading where it did.
        QCOMPARE(QFileInfo(output).symLinkTarget(), target);
    }
}

void TestCli::outputsMeetThroughLinkedFolder()
{
    QTemporaryDir here;
    auto path = [&](const QString& name) { return here.filePath(name); };
    QVERIFY(QDir().mkpath(path("frames")));
    QVERIFY(QFile::link(path("frames"), path("linked")));
    const QString first = ItexFile::picture(4, 4, someWords(4, 4, 1)).write(path("frames/f.img"));
    const QString second = ItexFile::picture(6, 6, someWords(6, 6, 2)).write(path("frames/f.his"));
    const QString throughLink = path("linked/f.his");
    // The outputs are spelled frames/f.png and linked/f.png but are one file. Comparing the paths
    // as text would miss this, and the second picture would replace the first.
    const Run r = convert({"--overwrite", first, throughLink});
    QCOMPARE(r.status, 1);
    QCOMPARE(QString::fromUtf8(r.err),
             throughLink + ": Its output " + path("linked/f.png") + " is also that of " + first + "\n");
    // The second is refused before anything is written: the output is the first file's alone.
    QCOMPARE(QImage(path("frames/f.png")).size(), QSize(4, 4));
    QCOMPARE(QDir(path("frames")).entryList(QDir::Files), QStringList({"f.his", "f.img", "f.png"}));
    QVERIFY(QFileInfo::exists(second));
}

void TestCli::outputThatIsAnInputIsRefused_data()
{
    // The ITEX files given, in one folder ("linked" is a link to it), and the refusal of each (empty:
    // converted). Every input keeps its bytes, also with --overwrite.
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("reasons");
    // The files are ITEX whatever their names say, since the type is found from the content. So an
    // input can end in .png and be its own output. %1 stands for the folder, which the test puts
    // in.
    QTest::newRow("ITEX file named like its output")
        << QStringList{"frame.png"} << QStringList{"Its output %1/frame.png is the file itself"};
    QTest::newRow("another input's output")
        << QStringList{"a.img", "a.png"}
        << QStringList{"Its output %1/a.png is the input %1/a.png", "Its output %1/a.png is the file itself"};
    QTest::newRow("input given through a linked folder")
        << QStringList{"linked/b.png"} << QStringList{"Its output %1/linked/b.png is the file itself"};
    // d.png is made below as a second name of c.img. Writing it would seem harmless by its name,
    // but it would be the input that is hit. c.img itself is converted to c.png.
    QTest::newRow("output a second name of an input")
        << QStringList{"c.img", "d.img"} << QStringList{QString(), "Its output %1/d.png is the input %1/c.img"};
}

void TestCli::outputThatIsAnInputIsRefused()
{
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, reasons);
    QTemporaryDir here;
    auto at = [&](const QString& name) { return here.filePath(name); };
    // The link leads to the folder it lies in, so linked/b.png and b.png are the same file under
    // two paths.
    QVERIFY(QFile::link(here.path(), at("linked")));
    QStringList files;
    QList<QByteArray> bytes;
    for (int i = 0; i < inputs.size(); ++i) {
        files << at(inputs[i]);
        if (!QFileInfo::exists(files[i]))
            ItexFile::picture(3 + i, 3, someWords(3 + i, 3, i)).write(files[i]);
        // Kept before the run, to be compared at the end: an input must not change in any of the
        // cases.
        bytes << fileBytes(files[i]);
    }
    // d.img's output is a second (hard) link of c.img.
    if (inputs.contains("d.img"))
        QCOMPARE(::link(QFile::encodeName(at("c.img")).constData(), QFile::encodeName(at("d.png")).constData()), 0);
    const Run r = convert(QStringList{"--overwrite"} + files);
    QCOMPARE(r.status, 1);
    QStringList expected;
    for (int i = 0; i < inputs.size(); ++i)
        if (!reasons[i].isEmpty())
            expected << files[i] + ": " + reasons[i].arg(here.path());
    // The whole of standard error, in the order of the inputs: nothing is said of the files that
    // were converted.
    QCOMPARE(QString::fromUtf8(r.err).split('\n', Qt::SkipEmptyParts), expected);
    for (int i = 0; i < inputs.size(); ++i)
        QVERIFY2(fileBytes(files[i]) == bytes[i], qPrintable(inputs[i]));
}

void TestCli::outputNames_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("output");
    QTest::newRow("one dot") << "plain.img" << "png8" << "plain.png";
    QTest::newRow("two dots") << "run.001.img" << "png16" << "run.001.png";
    QTest::newRow("four dots") << "scan.2026.12.31.his" << "tiff16" << "scan.2026.12.31.tif";
    QTest::newRow("dots, csv") << "a.b.img" << "csv" << "a.b.csv";
}

void TestCli::outputNames()
{
    QFETCH(QString, input);
    QFETCH(QString, format);
    QFETCH(QString, output);
    // Only the last suffix gives way to the format's own.
    const QString folder = path("names-" + QString(QTest::currentDataTag()).replace(' ', '-').remove(','));
    QVERIFY(QDir().mkpath(folder + "/in"));
    const QString file = ItexFile::picture(5, 3).write(folder + "/in/" + input);
    const Run r = convert({"--format", format, "--out", folder + "/out", file});
    QCOMPARE(r.status, 0);
    // For "run.001.img" the name is run.001.png: cutting at the first dot would give run.png for a
    // whole series of numbered files, and they would meet in one output.
    QCOMPARE(QDir(folder + "/out").entryList(QDir::Files), QStringList{output});
    // Without --out, beside the input.
    QCOMPARE(convert({"--format", format, file}).status, 0);
    // The input and the new file, sorted as the listing is, and no other file beside them.
    QStringList beside{input, output};
    beside.sort();
    QCOMPARE(QDir(folder + "/in").entryList(QDir::Files, QDir::Name), beside);
}

void TestCli::progressOnTerminal_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("jobs");
    QTest::newRow("one file") << 1 << 1;
    QTest::newRow("five files, one job") << 5 << 1;
    QTest::newRow("twelve files, four jobs") << 12 << 4;
}

void TestCli::progressOnTerminal()
{
    QFETCH(int, files);
    QFETCH(int, jobs);
    const QString folder = path(QString("terminal-%1-%2").arg(files).arg(jobs));
    QVERIFY(QDir().mkpath(folder));
    // Goes to itexconvert on a terminal first and, with the same arguments, without one at the
    // end, so that the terminal is all that differs.
    QStringList args{"--jobs", QString::number(jobs), "--out", folder + "/out"};
    for (int i = 0; i < files; ++i)
        args << ItexFile::picture(48, 32, someWords(48, 32, i)).write(folder + QString("/f%1.img").arg(i));
    const Run r = runOnTerminal(ITEXCONVERT_PATH, args);
    QCOMPARE(r.status, 0);
    // One line rewritten in place, ended once at the end (the terminal shows a line end as
    // "\r\n"); what stays on screen is the count of all files.
    QVERIFY2(r.err.endsWith("\r\n"), r.err.constData());
    // The line end is taken off before looking for others: one more would mean that the progress
    // scrolled the terminal instead of staying in its line.
    const QByteArray shown = r.err.chopped(2);
    QVERIFY2(!shown.contains('\n'), r.err.constData());
    // Each update begins with a carriage return and covers the one before, so the text after the
    // last one is what the user is left with.
    const QString last = QString::fromUtf8(shown.mid(shown.lastIndexOf('\r') + 1));
    const QRegularExpressionMatch m = QRegularExpression("^(\\d+) of (\\d+) files, \\d+\\.\\d files/s$").match(last);
    QVERIFY2(m.hasMatch(), qPrintable(last));
    // Both numbers are the count of files: with several jobs the last update must still be the one
    // with the highest count.
    QCOMPARE(m.captured(1).toInt(), files);
    QCOMPARE(m.captured(2).toInt(), files);
    QCOMPARE(QDir(folder + "/out").entryList(QDir::Files).size(), files);
    // Not on a terminal: no progress at all.
    const Run plain = convert(QStringList{"--overwrite"} + args);
    QCOMPARE(plain.status, 0);
    QCOMPARE(plain.err, QByteArray());
}

void TestCli::savedViewReproducesItsBytes()
{
    const QString file = ItexFile::picture(50, 30, someWords(50, 30, 7)).write(path("view.img"));
    SelectAImgFile sel;
    sel.loadImg(file);
    ColorBar* bar = sel.imgWindow.CBar;
    // A dragged end is seldom a short decimal: the chunks must keep every digit.
    bar->lowerFrac = 1.0 / 3;
    bar->upperFrac = 0.65;
    emit bar->newBar();
    // The rectangle does not lie on whole pixels. Its four numbers are cut, not rounded: 3.7, 4.2,
    // 20.9 and 11.5 become 3, 4, 20 and 11, in the saved size as in the text.
    sel.imgWindow.viewRect = QRectF(3.7, 4.2, 20.9, 11.5);
    sel.imgWindow.saveImage(path("view.png"));

    const QImage saved(path("view.png"));
    QCOMPARE(saved.size(), QSize(20, 11));
    QCOMPARE(saved.text("View Rectangle"), QString("3,4,20,11"));
    QCOMPARE(saved.text("Source File"), QFileInfo(file).absoluteFilePath());
    QCOMPARE(saved.text("Source Size"), QString::number(QFileInfo(file).size()));
    // 1/3 is written with as many digits as are needed to read the same double back. Fewer would
    // move the window a little, and single pixels could change their grey level.
    QCOMPARE(saved.text("Window Fractions"), QString("0.3333333333333333,0.65"));
    QCOMPARE(saved.text("Software"), QString("itexviewer ") + ITEX_VERSION);
    // The saved part is cut from the picture the window holds, pixel for pixel, without scaling it
    // to the size of the view.
    QVERIFY(sameBytes(saved, sel.imgWindow.picture().copy(3, 4, 20, 11)));
    QVERIFY(sameBytes(reproduce(saved), saved));
}

void TestCli::savedGreyWindow_data()
{
    QTest::addColumn<double>("minV");
    QTest::addColumn<double>("maxV");
    QTest::addColumn<double>("lowerFrac");
    QTest::addColumn<double>("upperFrac");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("the whole scale") << 1000.0 << 3000.0 << 0.0 << 1.0 << 1000.0 << 3000.0;
    // An end lies at minV + fraction · (maxV − minV): 1000 + 0.25 · 2000 = 1500 and 1000 + 0.75 ·
    // 2000 = 2500. All fractions here are exact in binary, so the results can be compared without
    // a tolerance.
    QTest::newRow("a quarter in from each end") << 1000.0 << 3000.0 << 0.25 << 0.75 << 1500.0 << 2500.0;
    QTest::newRow("both ends in the upper half") << 1000.0 << 3000.0 << 0.5 << 0.875 << 2000.0 << 2750.0;
    QTest::newRow("scale from zero") << 0.0 << 4096.0 << 0.125 << 0.5 << 512.0 << 2048.0;
    // With the ends reversed the same formula counts downwards: 3000 − 0.25 · 2000 = 2500 and 3000
    // − 0.5 · 2000 = 2000. The window keeps its order and is not sorted.
    QTest::newRow("reversed scale") << 3000.0 << 1000.0 << 0.25 << 0.5 << 2500.0 << 2000.0;
    QTest::newRow("below zero") << -2000.0 << -1000.0 << 0.5 << 0.75 << -1500.0 << -1250.0;
}

void TestCli::savedGreyWindow()
{
    // The data values at the two ends of the grey window, one by one, as a saved picture states them.
    QFETCH(double, minV);
    QFETCH(double, maxV);
    QFETCH(double, lowerFrac);
    QFETCH(double, upperFrac);
    QFETCH(double, low);
    QFETCH(double, high);
    const QString file = ItexFile::picture(8, 6, someWords(8, 6, 3)).write(path("window.img"));
    SelectAImgFile sel;
    sel.loadImg(file);
    ColorBar* bar = sel.imgWindow.CBar;
    // Set after loading, since loading gives the scale the range of the data. The members do not
    // tell anyone of the change; the signal after them does.
    bar->minV = minV;
    bar->maxV = maxV;
    bar->lowerFrac = lowerFrac;
    bar->upperFrac = upperFrac;
    emit bar->newBar();
    const QString out = path("window.png");
    // The rows of the data share the output's name. Without this, a picture that was not saved
    // could be mistaken for the one of the row before.
    QFile::remove(out);
    sel.imgWindow.saveImage(out);
    const QImage saved(out);
    QVERIFY(!saved.isNull());
    const QStringList window = saved.text("Grey Window").split(',');
    QCOMPARE(window.size(), 2);
    bool okLow = false, okHigh = false;
    QCOMPARE_EQ(window[0].toDouble(&okLow), low);
    QCOMPARE_EQ(window[1].toDouble(&okHigh), high);
    QVERIFY(okLow && okHigh);
    const QStringList ends = saved.text("Scale Ends").split(',');
    QCOMPARE(ends.size(), 2);
    QCOMPARE_EQ(ends[0].toDouble(), minV);
    QCOMPARE_EQ(ends[1].toDouble(), maxV);
}

void TestCli::writtenOverLongerFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("picture saved from the window") << "window";
    QTest::newRow("itexconvert png8") << "png8";
    QTest::newRow("itexconvert tiff16") << "tiff16";
    QTest::newRow("itexconvert csv") << "csv";
}

void TestCli::writtenOverLongerFile()
{
    // An output written where an older, longer file was holds the new bytes and nothing after them.
    QFETCH(QString, how);
    const QString folder = path("over-" + how);
    QVERIFY(QDir().mkpath(folder + "/fresh"));
    QVERIFY(QDir().mkpath(folder + "/old"));
    const QString file = ItexFile::picture(12, 9, someWords(12, 9, 5)).write(folder + "/o.img");
    const QString name = how == "window" || how == "png8" ? "o.png" : how == "tiff16" ? "o.tif" : "o.csv";
    // Writes the output by the way named in the data, into the folder "fresh" or "old". Saving
    // from the window reports no result here; a failure shows in the bytes compared below.
    auto write = [&](const QString& sub) {
        if (how == "window") {
            SelectAImgFile sel;
            sel.loadImg(file);
            sel.imgWindow.saveImage(folder + "/" + sub + "/" + name);
            return true;
        }
        return convert({"--overwrite", "--format", how, "--out", folder + "/" + sub, file}).status == 0;
    };
    QVERIFY(write("fresh"));
    const QByteArray expected = fileBytes(folder + "/fresh/" + name);
    QVERIFY(!expected.isEmpty());
    // Much longer than the new output and of another content. If the file were not cut or
    // replaced, the rest of the x bytes would follow the new ones.
    ItexFile::writeBytes(folder + "/old/" + name, QByteArray(expected.size() + 100000, 'x'));
    QVERIFY(write("old"));
    QCOMPARE(fileBytes(folder + "/old/" + name), expected);
}

void TestCli::infoHandsPngAndTiffToTheFullProgram_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("kinds");
    // "missing" in the rows below is a kind for which no file is written, so its path leads
    // nowhere and the run has a refusal in it.
    QTest::newRow("ITEX alone") << QStringList{"--stats"} << QStringList{"itex", "itex"};
    QTest::newRow("ITEX as JSON") << QStringList{"--json", "--stats"} << QStringList{"itex"};
    QTest::newRow("a PNG after ITEX") << QStringList{"--stats"} << QStringList{"itex", "png"};
    QTest::newRow("a TIFF between") << QStringList{"--json", "--stats"} << QStringList{"itex", "tiff", "missing"};
    QTest::newRow("the PNG last, verbose") << QStringList{"--verbose"} << QStringList{"missing", "itex", "png"};
}

void TestCli::infoHandsPngAndTiffToTheFullProgram()
{
    // itexinfo reads ITEX files itself and has itexinfo-full (the same program with the readers of
    // PNG and TIFF) run a command line that names a PNG or a TIFF: either way the output is the full
    // program's.
    QFETCH(QStringList, options);
    QFETCH(QStringList, kinds);
    QStringList args = options;
    for (int i = 0; i < kinds.size(); ++i) {
        // The number keeps names apart when a kind occurs twice, and the kind serves as the
        // suffix.
        const QString name = path(QString("f%1.%2").arg(i).arg(kinds[i]));
        if (kinds[i] == "itex") {
            ItexFile::picture(6, 4, someWords(6, 4, i + 1), cameraText).write(name);
        } else if (kinds[i] == "png") {
            QImage picture(3, 2, QImage::Format_Grayscale8);
            picture.fill(7);
            picture.setText("Software", "a maker of PNGs");
            QVERIFY(picture.save(name, "png"));
        } else if (kinds[i] == "tiff") {
            TiffFile::writeQt(name, TiffFile::grey(3, 2, 16, {0, 1, 2, 300, 4, 65535}));
        }
        args << name;
    }
    const Run light = info(args);
    // The full program is run directly with the same arguments; its output is the measure for
    // status, listing and errors alike.
    const Run full = run(ITEXINFO_FULL_PATH, args);
    QCOMPARE(light.status, kinds.contains("missing") ? 1 : 0);
    QCOMPARE(light.status, full.status);
    QCOMPARE(light.out, full.out);
    QCOMPARE(light.err, full.err);
    for (int i = 0; i < kinds.size(); ++i) {
        if (kinds[i] != "missing")
            QVERIFY(light.out.contains(QFile::encodeName(args[options.size() + i])));
    }
    if (kinds.contains("png"))
        QVERIFY(light.out.contains("\tSoftware\ta maker of PNGs\n"));
    if (kinds.contains("tiff"))
        QVERIFY(light.out.contains("\"type\":\"TIFF\""));
}

void TestCli::infoStartsWithQtCoreAlone()
{
    // Loading Qt Gui is most of a start of a program of Qt: itexinfo loads it only when it has
    // itexinfo-full read a PNG or a TIFF.
    const QString itex = ItexFile::picture(4, 3).write(path("a.img"));
    const QString png = path("a.png");
    QImage picture(3, 2, QImage::Format_Grayscale8);
    picture.fill(7);
    QVERIFY(picture.save(png, "png"));
    auto librariesLoaded = [](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        // Makes the dynamic loader write the libraries it looks for to standard error. The
        // variable is inherited, so a program started by itexinfo is listed too.
        env.insert("LD_DEBUG", "libs");
        p.setProcessEnvironment(env);
        p.start(ITEXINFO_PATH, args);
        return p.waitForFinished(120000) && p.exitCode() == 0 ? p.readAllStandardError() : QByteArray();
    };
    const QByteArray forItex = librariesLoaded({"--stats", itex});
    // Checked first, because the next check looks for something absent and would also pass on the
    // empty array that a failed run gives.
    QVERIFY(forItex.contains("libQt6Core.so"));
    QVERIFY2(!forItex.contains("libQt6Gui.so"), "Qt Gui loaded for an ITEX file");
    QVERIFY(librariesLoaded({itex, png}).contains("libQt6Gui.so"));
}

void TestCli::infoWithoutItsFullProgramSaysSo()
{
    // A copy of itexinfo away from its helper programs still reads ITEX files; for a PNG it says
    // what it could not run, and writes nothing on the standard output.
    QVERIFY(QDir(dir.path()).mkpath("bin"));
    const QString lone = path("bin/itexinfo");
    // QFile::copy() keeps the permissions, so the copy can be run. The folder "bin" has no libexec
    // beside it, where the full program is looked for.
    QVERIFY(QFile::copy(ITEXINFO_PATH, lone));
    const QString itex = ItexFile::picture(4, 3).write(path("a.img"));
    const QString png = path("a.png");
    QImage picture(3, 2, QImage::Format_Grayscale8);
    picture.fill(7);
    QVERIFY(picture.save(png, "png"));
    const Run listed = run(lone, {itex});
    QCOMPARE(listed.status, 0);
    QCOMPARE(listed.out, info({itex}).out);
    // The ITEX file alone could have been read, but the command line goes to the full program as a
    // whole. Nothing of it is listed, so half an output can not be taken for all of it.
    const Run refused = run(lone, {itex, png});
    QCOMPARE(refused.status, 1);
    QVERIFY(refused.out.isEmpty());
    // The path is the one the program built from its own folder, with ".." left in it, and the
    // reason is the system's text for a missing file.
    const QByteArray expected = "itexinfo: can not run " + QFile::encodeName(path("bin/../libexec/itex/itexinfo-full"))
                                + ": " + std::strerror(ENOENT) + "\n";
    QCOMPARE(refused.err, expected);
}

void TestCli::infoCountsPictures()
{
    ItexSeries s = ItexSeries::of(3, 4, 2);
    // The middle picture has another size and another text than its neighbours, so figures taken
    // from the first picture or carried over from the one before are noticed.
    s.pictures[1] = ItexFile::picture(6, 5, {}, "Prop_ExposureTime2=2.5,Name=other,");
    s.counted = 5;
    const QString file = s.write(path("three.img"));
    const Run text = info({file});
    QCOMPARE(text.status, 0);
    const QStringList lines = QString::fromUtf8(text.out).split('\n');
    // The comparison with a list of one also says that the line comes once. The pictures found are
    // counted by reading them; the header's number is quoted beside them.
    QCOMPARE(lines.filter("Pictures in file"), QStringList{"Pictures in file: 3 of the 5 that the header counts"});

    const Run json = info({"--json", file});
    QCOMPARE(json.status, 0);
    const QJsonObject o = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(o["pictureCount"].toInt(), 3);
    QCOMPARE(o["countedPictures"].toInt(), 5);
    const QJsonArray pictures = o["pictures"].toArray();
    QCOMPARE(pictures.size(), 3);
    const int widths[] = {4, 6, 4};
    const int heights[] = {2, 5, 2};
    const double exposures[] = {0.1, 2.5, 0.3};
    for (int k = 0; k < 3; ++k) {
        const QJsonObject p = pictures[k].toObject();
        // Pictures are counted from 1 for the user, while the arrays here begin at 0.
        QCOMPARE(p["picture"].toInt(), k + 1);
        QCOMPARE(p["width"].toInt(), widths[k]);
        QCOMPARE(p["height"].toInt(), heights[k]);
        QCOMPARE_EQ(p["exposureTime"].toDouble(), exposures[k]);
        QStringList keys;
        for (const QJsonValue& item : p["properties"].toArray())
            keys.append(item.toObject()["key"].toString() + "=" + item.toObject()["value"].toString());
        QVERIFY(keys.contains(k == 1 ? "Name=other" : QString("Prop_Comment=picture %1").arg(k + 1)));
        // The middle picture has no comment of its own, so none may appear there, while the others
        // have exactly one.
        QCOMPARE(keys.filter("Prop_Comment").size(), k == 1 ? 0 : 1);
    }
}

void TestCli::statsOfEveryPicture_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVector<quint16>>("values"); // every pixel of every picture
    QTest::addColumn<QString>("refused");         // the reason a refused file is given

    ItexSeries s = ItexSeries::of(3, 4, 2);
    s.pictures[1] = ItexFile::picture(6, 5, {}, "Name=other,");
    QVector<quint16> values;
    // The pixels of all three pictures in one list: 8 + 30 + 8 = 46 values. The pictures have
    // different sizes, so a mean of the three means would come out differently from the mean of
    // all pixels.
    for (const ItexFile& f : std::as_const(s.pictures))
        values += f.pixels;
    QTest::newRow("ITEX pictures of two sizes") << "img" << s.bytes() << values << QString();

    const TiffFile::Page p16{3, 2, 16, 1, {900, 65535, 7, 8, 9, 10}};
    const TiffFile::Page p8{2, 1, 8, 1, {0, 255}};
    // 8-bit values count as they are and are not stretched to 16 bits: the 255 of the second page
    // stays 255 beside the 65535 of the first. The sum of the eight values is 66724 and the mean
    // 8340.5.
    QTest::newRow("TIFF pages of 16 and 8 bits") << "tif" << TiffFile::pages({p16, p8}) << p16.values + p8.values
                                                 << QString();
    // The first page is readable, but figures of it alone would pass for those of the whole file,
    // so the file is refused and the reason names the picture.
    const TiffFile::Page colour{2, 1, 8, 3, {1, 2, 3, 4, 5, 6}};
    QTest::newRow("TIFF page of colour after a grey one") << "tif" << TiffFile::pages({p16, colour}) << QVector<quint16>()
                                                          << "picture 2 of 2: The TIFF picture is colour";
}

// The figures of a file of several pictures are of all of them, not of the first alone.
void TestCli::statsOfEveryPicture()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, bytes);
    QFETCH(QVector<quint16>, values);
    QFETCH(QString, refused);
    const QString file = ItexFile::writeBytes(path(QString("every %1.%2").arg(QTest::currentDataTag(), suffix)), bytes);
    const Run text = info({"--stats", file});
    const Run json = info({"--json", "--stats", file});
    if (!refused.isEmpty()) {
        QCOMPARE(text.status, 1);
        QVERIFY2(QString::fromUtf8(text.err).startsWith(file + ": " + refused), text.err.constData());
        QCOMPARE(json.status, 1);
        QVERIFY(QJsonDocument::fromJson(json.out).object()["error"].toString().startsWith(refused));
        // A refused file has no figures to compare.
        return;
    }
    double sum = 0;
    for (quint16 v : values)
        sum += v;
    const double mean = sum / values.size();
    double squares = 0;
    for (quint16 v : values)
        squares += (v - mean) * (v - mean);
    const double stdDev = std::sqrt(squares / values.size());
    const double min = *std::min_element(values.begin(), values.end());
    const double max = *std::max_element(values.begin(), values.end());

    QCOMPARE(text.status, 0);
    const QStringList lines = QString::fromUtf8(text.out).split('\n');
    // The listing shows six significant digits. The expected numbers go through the same
    // formatting, whereas the JSON below is compared as doubles.
    auto figure = [](double v) { return QString::number(v, 'g', 6); };
    QCOMPARE(lines.filter("Minimum"), QStringList{"Minimum\t :\t " + figure(min)});
    QCOMPARE(lines.filter("Maximum"), QStringList{"Maximum\t :\t " + figure(max)});
    QCOMPARE(lines.filter("Mean"), QStringList{"Mean\t :\t " + figure(mean)});
    QCOMPARE(lines.filter("Standard deviation"), QStringList{"Standard deviation\t :\t " + figure(stdDev)});

    QCOMPARE(json.status, 0);
    const QJsonObject stats = QJsonDocument::fromJson(json.out).object()["stats"].toObject();
    QCOMPARE_EQ(stats["min"].toDouble(), min);
    QCOMPARE_EQ(stats["max"].toDouble(), max);
    QCOMPARE(stats["mean"].toDouble(), mean);
    QCOMPARE(stats["stddev"].toDouble(), stdDev);
}

void TestCli::convertsEveryPicture_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("outputs"); // name:picture
    QTest::addColumn<QString>("error");
    QTest::newRow("one picture keeps its name") << 1 << QStringList() << QStringList{"run.png:1"} << "";
    QTest::newRow("one picture chosen") << 1 << QStringList{"--pictures", "1"} << QStringList{"run.png:1"} << "";
    QTest::newRow("three") << 3 << QStringList()
                           << QStringList{"run_1.png:1", "run_2.png:2", "run_3.png:3"} << "";
    QStringList chosen;
    // The number is padded to the width of the file's picture count, not of the largest one
    // chosen: 12 pictures give two digits, so picture 3 becomes run_03.png. Names sorted as text
    // are then in the order of the pictures.
    for (int n = 3; n <= 10; ++n)
        chosen.append(QString("run_%1.png:%2").arg(n, 2, 10, QChar('0')).arg(n));
    chosen.append("run_12.png:12");
    QTest::newRow("3-10,12 of 12") << 12 << QStringList{"--pictures", "3-10,12"} << chosen << "";
    // The pictures that exist are converted even so. The status is 1 and the message lists those
    // asked for in vain, here 13 and 15.
    QTest::newRow("beyond the count") << 12 << QStringList{"--pictures", "11-13,15"}
                                      << QStringList{"run_11.png:11", "run_12.png:12"}
                                      << "It holds 12 pictures, not picture 13, 15";
    // A thousand pictures need four digits, so the first is run_0001.png.
    QTest::newRow("1,000") << 1000 << QStringList{"--pictures", "1,999-1000"}
                           << QStringList{"run_0001.png:1", "run_0999.png:999", "run_1000.png:1000"} << "";
}

void TestCli::convertsEveryPicture()
{
    QFETCH(int, count);
    QFETCH(QStringList, options);
    QFETCH(QStringList, outputs);
    QFETCH(QString, error);
    QVERIFY(QDir(dir.path()).mkpath(QTest::currentDataTag()));
    const QString file = ItexSeries::of(count, 3, 2).write(path(QTest::currentDataTag() + QString("/run.img")));
    const QString out = path(QTest::currentDataTag() + QString("/out"));
    const Run r = convert(options + QStringList{"--format", "png16", "--out", out, file});
    QCOMPARE(r.status, error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QCOMPARE(QString::fromUtf8(r.err).trimmed(), file + ": " + error);
    QStringList names;
    for (const QString& o : outputs)
        names.append(o.section(':', 0, 0));
    // Sorted as the directory listing is, so that the two lists can be compared whole: no picture
    // is missing and none was written without being chosen.
    names.sort();
    QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), names);
    for (const QString& o : outputs) {
        const int number = o.section(':', 1).toInt();
        const QImage image(QDir(out).filePath(o.section(':', 0, 0)));
        QCOMPARE(image.format(), QImage::Format_Grayscale16);
        // The pictures are 3 pixels wide and 2 high, so i / 3 is the row and i % 3 the column.
        // Each row is fetched on its own, as its 6 bytes are padded to 8 in memory. The series
        // counts its pictures from 0, hence number - 1.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(reinterpret_cast<const quint16*>(image.constScanLine(i / 3))[i % 3],
                     ItexSeries::value(number - 1, i));
        // The chunks name the picture of a file of several; a single picture's are as they were.
        QCOMPARE(image.text("Source Picture"), count > 1 ? QString("%1 of %2").arg(number).arg(count) : QString());
        ExportInfo info;
        QVERIFY(info.readFrom(image));
        // The text in the file counts from 1 and ExportInfo from 0. A file with one picture has no
        // such text and has to come out as picture 0 of 1.
        QCOMPARE(info.picture, number - 1);
        QCOMPARE(info.pictures, count);
    }
}

// The application object made here is needed by the tests that open the main window or load a file
// in the viewer's classes, next to the programs run as processes.
QTEST_MAIN(TestCli)
#include "tst_cli.moc"
