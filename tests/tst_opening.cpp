// The ways a file reaches the viewer besides the dialog: the command line, drag and drop,
// the neighbouring frames of a folder, reload, and watching the file on view.

#include "body.h"
#include "commandline.h"
#include "events.h"
#include "filewatch.h"
#include "framefiles.h"
#include "imgdata.h"
#include "itexversion.h"
#include "itexwriter.h"
#include "messagelog.h"
#include "procstatus.h"
#include "selectaimgfile.h"
#include "workerpool.h"
#include "wordscan.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QLabel>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A frame whose values run from 0 to top, so each frame of a series has its own range.
ItexFile frame(int width, int height, int top)
{
    QVector<quint16> values(qsizetype(width) * height);
    for (qsizetype i = 0; i < values.size(); ++i)
        values[i] = quint16(values.size() > 1 ? top * i / (values.size() - 1) : top);
    return ItexFile::picture(width, height, values);
}

// The working directory for the life of the object.
class CurrentDir
{
public:
    explicit CurrentDir(const QString& dir)
        : old(QDir::currentPath())
    {
        QDir::setCurrent(dir);
    }
    ~CurrentDir() { QDir::setCurrent(old); }

private:
    QString old;
};

// The folder's modification time, to the nanosecond.
timespec modifiedTime(const QString& folder)
{
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return timespec{};
    return st.st_mtim;
}

bool setModifiedTime(const QString& folder, timespec t)
{
    const timespec times[2] = {t, t};
    return ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0) == 0;
}

} // namespace

class TestOpening : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void naturalOrder_data();
    void naturalOrder();
    void commandLineExits_data();
    void commandLineExits();
    void commandLineFiles_data();
    void commandLineFiles();
    void commandLineFilesReachTheChoice();
    void filesOpenAsChoices();
    void drops_data();
    void drops();
    void dropActions_data();
    void dropActions();
    void pageDownUp_data();
    void pageDownUp();
    void stepOverBrokenFrame();
    void nameNotValidUtf8();
    void pageDownFolderChanges_data();
    void pageDownFolderChanges();
    void heldKeyMergesSteps();
    void startDirectory();
    void reload_data();
    void reload();
    void watchWrittenInParts_data();
    void watchWrittenInParts();
    void watchReplacedByRename();
    void watchReplacedWithinOneTick();
    void watchFailedReloadKeepsPicture();
    void watchOffRunsNothing();
    void firstLoadWithoutThreads();
    void watchWrittenInPlaceAgain();
    void clearWithRowsLeft_data();
    void lentPictureNeverShowsEarlierFrame();
    void clearWithRowsLeft();
    void watchDeletedFile_data();
    void watchDeletedFile();
    void watchAfterRefusedReload_data();
    void watchAfterRefusedReload();

private:
    QString path(const QString& name) const { return dir->filePath(name); }
    QString text() const { return info->toPlainText(); }
    bool activate(QWidget* w);
    QCheckBox* watchBox() const { return sel->findChild<QCheckBox*>("Watch"); }

    std::unique_ptr<QTemporaryDir> dir; // a new folder for each test
    Body* body = nullptr;
    SelectAImgFile* sel = nullptr;
    QTextEdit* info = nullptr;
};

void TestOpening::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    body = new Body;
    sel = body->findChild<SelectAImgFile*>("SelImgFile");
    info = body->findChild<QTextEdit*>("InfoDisp");
    QVERIFY(sel && info);
}

void TestOpening::cleanup()
{
    delete body;
    body = nullptr;
    dir.reset();
}

bool TestOpening::activate(QWidget* w)
{
    // The image window asks to be raised when a choice shows it; that request must have
    // come through before another window is made active, or it takes the keys away.
    QCoreApplication::processEvents();
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w))
        return false;
    QCoreApplication::processEvents();
    return QApplication::activeWindow() == w;
}

void TestOpening::naturalOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("digits as numbers") << "run2.img" << "run10.img" << -1;
    QTest::newRow("longer number later") << "run99" << "run100" << -1;
    QTest::newRow("case ignored") << "Run3.img" << "run10.img" << -1;
    QTest::newRow("case ignored, other side") << "run3.img" << "RUN10.img" << -1;
    QTest::newRow("prefix first") << "run" << "run1" << -1;
    QTest::newRow("numbers beyond 64 bits") << "f123456789012345678901" << "f123456789012345678902" << -1;
    QTest::newRow("leading zeros are the same number") << "run007b" << "run7a" << 1;
    QTest::newRow("fewer zeros first on a tie") << "run7" << "run007" << -1;
    QTest::newRow("case decides a tie") << "RUN1" << "run1" << -1;
    QTest::newRow("second number") << "a1b10" << "a1b9" << 1;
    QTest::newRow("same") << "run1.img" << "run1.img" << 0;
    // Zero-padded numbers, across a change in the count of digits.
    QTest::newRow("padded to four, 999 before 1000") << "run0999.img" << "run1000.img" << -1;
    QTest::newRow("padded 99 before 100 unpadded") << "run0099.img" << "run100.img" << -1;
    QTest::newRow("unpadded 100 after padded 99") << "run100.img" << "run0099.img" << 1;
    QTest::newRow("unpadded 9 before padded 10") << "run9.img" << "run010.img" << -1;
    QTest::newRow("padded 19 after unpadded 13") << "run0019.img" << "run13.img" << 1;
    QTest::newRow("padded 12 before unpadded 13") << "run0012.img" << "run13.img" << -1;
    QTest::newRow("past 9999 in a padded series") << "run09999.img" << "run10000.img" << -1;
}

void TestOpening::naturalOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(naturalCompare(a, b), order);
    QCOMPARE(naturalCompare(b, a), -order);
}

void TestOpening::commandLineExits_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString usage = "[options] [FILE...]";
    const QString version = QString("itexviewer ") + ITEX_VERSION + "\n";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
    QTest::newRow("-h") << QStringList{"-h", "a.img"} << 0 << usage << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
    QTest::newRow("-v") << QStringList{"a.img", "-v"} << 0 << version << "";
    QTest::newRow("Qt's own options") << QStringList{"-platform", "offscreen", "-style", "fusion", "--version"} << 0
                                      << version << "";
    QTest::newRow("Qt's options with h and v in them") << QStringList{"-reverse", "-platformpluginpath", "/none", "-v"}
                                                       << 0 << version << "";
    QTest::newRow("unknown option") << QStringList{"--bogus", "a.img"} << 2 << "" << "Unknown option 'bogus'.";
    QTest::newRow("unknown short option") << QStringList{"-q"} << 2 << "" << "Unknown option 'q'.";
}

void TestOpening::commandLineExits()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess p;
    if (status == 0) {
        // Help and version are printed also where there is no display and no platform asked for.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
    }
    p.start(ITEXVIEWER_PATH, args);
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), status);
    const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(p.readAllStandardError());
    if (status == 2) {
        // The parser's error, then the usage, all on standard error.
        QVERIFY(stdOut.isEmpty());
        QVERIFY2(stdErr.contains(err + "\n\nUsage: "), qPrintable(stdErr));
        QVERIFY(stdErr.contains("[options] [FILE...]"));
        QVERIFY(stdErr.contains("-v, --version"));
    } else if (out.endsWith('\n')) {
        QCOMPARE(stdOut, out);
    } else {
        QVERIFY2(stdOut.contains("Usage: ") && stdOut.contains(out), qPrintable(stdOut));
        QVERIFY(stdOut.contains("-h, --help"));
        QVERIFY(!stdErr.contains("Unknown option"));
    }
}

void TestOpening::commandLineFiles_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("none") << QStringList{} << QStringList{};
    // "@" stands for the working directory.
    QTest::newRow("relative and absolute, in order") << QStringList{"b.img", "/data/a.his", "sub/../c.img"}
                                                      << QStringList{"@/b.img", "/data/a.his", "@/c.img"};
    QTest::newRow("a name like an option after --") << QStringList{"x.img", "--", "-v.img"}
                                                     << QStringList{"@/x.img", "@/-v.img"};
}

void TestOpening::commandLineFiles()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, files);
    CurrentDir here(dir->path());
    files.replaceInStrings(QRegularExpression("^@"), dir->path());
    QStringList got{"left over"};
    QCOMPARE(parseCommandLine(QStringList{"itexviewer"} + args, &got), -1);
    QCOMPARE(got, files);
}

void TestOpening::commandLineFilesReachTheChoice()
{
    // The built program, with Qt's platform option and a relative name of a missing file:
    // the load refuses it with the absolute path, as for a dialog choice.
    QProcess p;
    p.setWorkingDirectory(dir->path());
    p.start(ITEXVIEWER_PATH, {"-platform", "offscreen", "missing.img"});
    QVERIFY(p.waitForStarted());
    QByteArray err;
    const QByteArray line = "Unknown file type :  \"" + path("missing.img").toLocal8Bit() + "\"";
    QElapsedTimer t;
    t.start();
    while (!err.contains(line) && p.state() == QProcess::Running && t.elapsed() < 20000) {
        p.waitForReadyRead(200);
        err += p.readAllStandardError();
    }
    QVERIFY2(err.contains(line), err.constData());
    QCOMPARE(p.state(), QProcess::Running); // the viewer stays up with its windows
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
}

void TestOpening::filesOpenAsChoices()
{
    const QString a = frame(4, 3, 100).write(path("a.img"));
    const QString b = frame(5, 2, 900).write(path("b.img"));
    CurrentDir here(dir->path());

    // The same missing file as a dialog choice, in another main window: the same lines.
    Body byDialog;
    QString dialogLines;
    QStringList dialogLog;
    {
        MessageLog log;
        emit byDialog.findChild<SelectAImgFile*>()->fileDialog.fileSelected(path("none.img"));
        dialogLines = byDialog.findChild<QTextEdit*>("InfoDisp")->toPlainText();
        dialogLog = log.lines;
    }

    MessageLog log;
    body->chooseFiles({"a.img", "none.img", b});
    QCOMPARE(log.lines, dialogLog);
    QCOMPARE(sel->fileOnView(), b);
    QCOMPARE(sel->imgWindow.picture().size(), QSize(5, 2));
    QVERIFY(sel->imgWindow.isVisible());
    QCOMPARE(sel->imgWindow.CBar->maxV, 900.0);
    const QString t = text();
    const qsizetype atA = t.indexOf("File Name : " + a + "\n");
    const qsizetype atNone = t.indexOf(dialogLines);
    const qsizetype atB = t.indexOf("File Name : " + b + "\n");
    QVERIFY2(atA == 0 && atA < atNone && atNone < atB, qPrintable(t));
}

void TestOpening::drops_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    for (const char* target : {"text box", "main window", "picture", "bar's line edit"}) {
        QTest::newRow(qPrintable(QString("%1: two files").arg(target)))
            << target << "files" << true << Qt::KeyboardModifiers();
        QTest::newRow(qPrintable(QString("%1: text only").arg(target)))
            << target << "text" << false << Qt::KeyboardModifiers();
    }
    QTest::newRow("text box: files and a web address") << "text box" << "mixed" << true << Qt::KeyboardModifiers();
    QTest::newRow("picture: a web address only") << "picture" << "web" << false << Qt::KeyboardModifiers();
    // Shift proposes a move; the files are still only copied, never taken from their place.
    QTest::newRow("picture: two files with Shift") << "picture" << "files" << true
                                                    << Qt::KeyboardModifiers(Qt::ShiftModifier);
}

void TestOpening::drops()
{
    QFETCH(QString, target);
    QFETCH(QString, content);
    QFETCH(bool, accepted);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    const QString a = frame(4, 3, 100).write(path("first.img"));
    const QString b = frame(6, 2, 300).write(path("second.his"));
    body->show();
    QVERIFY(QTest::qWaitForWindowExposed(body));
    sel->imgWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));

    QWidget* w = nullptr;
    if (target == "text box")
        w = info->viewport();
    else if (target == "main window")
        w = body;
    else if (target == "picture")
        w = sel->imgWindow.findChild<DispA*>("dispA");
    else
        w = sel->imgWindow.CBar->CMinLE;
    QVERIFY(w);
    const QString barText = sel->imgWindow.CBar->CMinLE->text();

    QMimeData mime;
    if (content == "files")
        mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    else if (content == "mixed")
        mime.setUrls({QUrl("https://example.org/x.img"), QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    else if (content == "web")
        mime.setUrls({QUrl("https://example.org/x.img")});
    else
        mime.setText(a);
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, modifiers);
    enter.ignore();
    QApplication::sendEvent(w, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    if (accepted)
        QCOMPARE(enter.dropAction(), Qt::CopyAction); // read, never moved away
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, modifiers);
    drop.ignore();
    QApplication::sendEvent(w, &drop);
    QCOMPARE(drop.isAccepted(), accepted);
    if (accepted)
        QCOMPARE(drop.dropAction(), Qt::CopyAction);

    if (accepted) {
        QTRY_COMPARE(sel->fileOnView(), b);
        const QString t = text();
        QVERIFY2(t.indexOf("File Name : " + a) == 0, qPrintable(t));
        QVERIFY(t.indexOf("File Name : " + b) > 0);
        QCOMPARE(t.count("File Name"), 2);
        QCOMPARE(sel->imgWindow.picture().size(), QSize(6, 2));
    } else {
        QTest::qWait(50);
        QVERIFY(!sel->imgData);
        QVERIFY2(text().isEmpty(), qPrintable(text()));
        QCOMPARE(sel->imgWindow.CBar->CMinLE->text(), barText);
    }
}

void TestOpening::dropActions_data()
{
    QTest::addColumn<int>("offered");
    QTest::addColumn<int>("taken"); // Qt::IgnoreAction: refused
    QTest::newRow("copy or move") << int(Qt::CopyAction | Qt::MoveAction) << int(Qt::CopyAction);
    QTest::newRow("copy only") << int(Qt::CopyAction) << int(Qt::CopyAction);
    QTest::newRow("link only") << int(Qt::LinkAction) << int(Qt::LinkAction);
    QTest::newRow("move or link") << int(Qt::MoveAction | Qt::LinkAction) << int(Qt::LinkAction);
    // A move would let the source delete the file once it is dropped: refused.
    QTest::newRow("move only") << int(Qt::MoveAction) << int(Qt::IgnoreAction);
}

void TestOpening::dropActions()
{
    QFETCH(int, offered);
    QFETCH(int, taken);
    const QString a = frame(4, 3, 100).write(path("dragged.img"));
    body->show();
    QVERIFY(QTest::qWaitForWindowExposed(body));
    QWidget* w = info->viewport();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a)});
    const Qt::DropActions actions(offered);
    const bool accepted = taken != Qt::IgnoreAction;
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(w, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    if (accepted)
        QCOMPARE(int(enter.dropAction()), taken);
    QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    QApplication::sendEvent(w, &move);
    QCOMPARE(move.isAccepted(), accepted);
    QDropEvent drop(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(w, &drop);
    QCOMPARE(drop.isAccepted(), accepted);
    if (accepted) {
        QCOMPARE(int(drop.dropAction()), taken);
        QTRY_COMPARE(sel->fileOnView(), a);
    } else {
        QTest::qWait(50);
        QVERIFY(!sel->imgData);
        QCOMPARE(text(), QString());
    }
    QVERIFY(QFileInfo::exists(a));
}

void TestOpening::pageDownUp_data()
{
    QTest::addColumn<bool>("fix");
    QTest::newRow("ends follow each frame") << false;
    QTest::newRow("Fix keeps the ends") << true;
}

void TestOpening::pageDownUp()
{
    QFETCH(bool, fix);
    // Natural order; plain order would be Run3.HIS, run1, run10, run11, run2, run7.
    const QStringList series{"run1.img", "run2.img", "Run3.HIS", "run7.img", "run10.img", "run11.his"};
    for (int k = 0; k < series.size(); ++k)
        frame(8, 8, 1000 * (k + 1)).write(path(series[k]));
    ItexFile::writeBytes(path("run5.txt"), "notes");
    QVERIFY(QDir(dir->path()).mkdir("run8.img")); // a folder, not a frame
    frame(8, 8, 5).write(path("run8.img/inner.img"));

    sel->choose(path("run1.img"));
    QVERIFY(activate(&sel->imgWindow));
    ColorBar* bar = sel->imgWindow.CBar;
    bar->setFixColorScale(fix);
    bar->upperFrac = 0.75;
    sel->imgWindow.viewRect = QRectF(1, 2, 4, 3);
    QSignalSpy loads(sel, &SelectAImgFile::imageLoaded);

    auto press = [this](Qt::Key key) {
        QTest::keyClick(&sel->imgWindow, key);
        QCoreApplication::processEvents();
    };
    QStringList visited{sel->fileOnView()};
    for (int k = 1; k < series.size(); ++k) {
        press(Qt::Key_PageDown);
        visited << sel->fileOnView();
        QCOMPARE(bar->maxV, fix ? 1000.0 : 1000.0 * (k + 1));
        QCOMPARE(bar->upperFrac, 0.75);
        QCOMPARE(sel->imgWindow.viewRect, QRectF(1, 2, 4, 3));
    }
    QStringList expected;
    for (const QString& name : series)
        expected << path(name);
    QCOMPARE(visited, expected);
    QCOMPARE(loads.count(), 5);

    // At the last frame Page Down changes nothing, not even a line in the text box; a note over the
    // picture says why for a moment.
    auto* note = sel->imgWindow.findChild<QLabel*>("overlayNote");
    QVERIFY(note);
    QVERIFY(!note->isVisible());
    const QString before = text();
    const QImage pictureBefore = sel->imgWindow.picture();
    press(Qt::Key_PageDown);
    QCOMPARE(sel->fileOnView(), path("run11.his"));
    QCOMPARE(text(), before);
    QCOMPARE(loads.count(), 5);
    QCOMPARE(sel->imgWindow.viewRect, QRectF(1, 2, 4, 3));
    QCOMPARE(bar->upperFrac, 0.75);
    QCOMPARE(sel->imgWindow.picture(), pictureBefore);
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QString("Last frame in this folder"));
    QVERIFY(note->parentWidget()->rect().contains(note->geometry()));
    QElapsedTimer shown;
    shown.start();
    QTRY_VERIFY_WITH_TIMEOUT(!note->isVisible(), 6000);
    QVERIFY2(shown.elapsed() > 1500, qPrintable(QString::number(shown.elapsed())));

    QStringList back{sel->fileOnView()};
    for (int k = 1; k < series.size(); ++k) {
        press(Qt::Key_PageUp);
        back.prepend(sel->fileOnView());
    }
    QCOMPARE(back, expected);
    QCOMPARE(bar->maxV, 1000.0);
    press(Qt::Key_PageUp);
    QCOMPARE(sel->fileOnView(), path("run1.img"));
    QCOMPARE(loads.count(), 10);
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QString("First frame in this folder"));
    // A frame on view again takes the note away.
    press(Qt::Key_PageDown);
    QCOMPARE(sel->fileOnView(), path("run2.img"));
    QVERIFY(!note->isVisible());
}

void TestOpening::stepOverBrokenFrame()
{
    frame(4, 4, 10).write(path("f1.img"));
    ItexFile cut = frame(4, 4, 20);
    cut.truncateAt = cut.bytes().size() - 10; // the pixel block cut short
    cut.write(path("f2.img"));
    frame(4, 4, 30).write(path("f3.img"));
    sel->choose(path("f1.img"));
    MessageLog log;
    sel->stepFile(1);
    QCOMPARE(sel->fileOnView(), path("f1.img")); // refused: the picture stays
    QVERIFY(!log.lines.isEmpty());
    sel->stepFile(1);
    QCOMPARE(sel->fileOnView(), path("f3.img"));
    sel->stepFile(-1);
    QCOMPARE(sel->fileOnView(), path("f3.img"));
    sel->stepFile(-1);
    QCOMPARE(sel->fileOnView(), path("f1.img"));
}

void TestOpening::nameNotValidUtf8()
{
    // Names as the system has them: "f2\xe9.img" is Latin-1 for an e with an acute accent, no UTF-8.
    auto writeRaw = [](const QByteArray& name, const QByteArray& bytes) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool whole = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        return ::close(fd) == 0 && whole;
    };
    const QByteArray folder = QFile::encodeName(dir->path()) + "/";
    QVERIFY(writeRaw(folder + "f1.img", frame(4, 4, 10).bytes()));
    QVERIFY(writeRaw(folder + "f2\xe9.img", frame(4, 4, 20).bytes()));
    QVERIFY(writeRaw(folder + "f3.img", frame(4, 4, 30).bytes()));
    // The name as Qt hands it on (the command line, a drop, a folder's listing).
    const QString lost = QFile::decodeName(folder + "f2\xe9.img");
    QVERIFY(lost.contains(QChar::ReplacementCharacter));

    sel->choose(path("f1.img"));
    info->clear();
    MessageLog log;
    sel->stepFile(1);
    // Page Down comes to it and says so, the picture on view stays.
    QCOMPARE(sel->fileOnView(), path("f1.img"));
    const QStringList lines = text().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.first().endsWith(lost));
    QCOMPARE(lines.last(), "Not loaded: the file name is not valid UTF-8");
    QCOMPARE(log.lines, QStringList{"the file name is not valid UTF-8 :  \"" + lost + "\""});
    sel->stepFile(1);
    QCOMPARE(sel->fileOnView(), path("f3.img"));

    // Chosen by its name, as from the command line.
    info->clear();
    sel->choose(lost);
    QCOMPARE(sel->fileOnView(), path("f3.img"));
    QCOMPARE(text().split('\n', Qt::SkipEmptyParts).last(), "Not loaded: the file name is not valid UTF-8");
    // A folder of such a name on the way.
    QCOMPARE(::mkdir((folder + "d\xe9").constData(), 0755), 0);
    QVERIFY(writeRaw(folder + "d\xe9/f.img", frame(4, 4, 40).bytes()));
    info->clear();
    sel->choose(QFile::decodeName(folder + "d\xe9/f.img"));
    QCOMPARE(text().split('\n', Qt::SkipEmptyParts).last(), "Not loaded: the file name is not valid UTF-8");
    // A name that is simply not there keeps its own reason.
    info->clear();
    sel->choose(path("f4\u00e9.img"));
    QVERIFY(!text().contains("UTF-8"));
}

void TestOpening::pageDownFolderChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a new frame") << "new";
    QTest::newRow("a new frame within the folder's time step") << "same time";
    QTest::newRow("a frame removed, the folder's time put back") << "removed";
    QTest::newRow("a link that comes to lead to a file") << "link";
}

// Page Down after the folder changed between two steps; the folder's time says an hour ago
// where the change should not be seen in it, as for a folder nobody has written to lately.
void TestOpening::pageDownFolderChanges()
{
    QFETCH(QString, change);
    const QString folder = dir->path();
    const timespec hourAgo{::time(nullptr) - 3600, 0};
    frame(4, 4, 10).write(path("f1.img"));
    frame(4, 4, 20).write(path("f2.img"));
    if (change == "link") {
        QVERIFY(QDir(folder).mkdir("store"));
        QVERIFY(QFile::link(path("store/f3.img"), path("f3.img")));
    } else {
        frame(4, 4, 30).write(path("f3.img"));
    }
    if (change != "same time")
        QVERIFY(setModifiedTime(folder, hourAgo));
    const QString start = change == "removed" ? "f1.img" : change == "link" ? "f2.img" : "f3.img";
    sel->choose(path(start));
    if (change == "same time") {
        // Changed just now, as far as the folder's time tells, however long the writing took.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        QVERIFY(setModifiedTime(folder, now));
    }
    // A step that reads the folder: the end, or for "removed" a look that finds f2.
    QCOMPARE(neighbourFrame(path(start), 1), change == "removed" ? path("f2.img") : QString());
    const timespec seen = modifiedTime(folder);
    QString expected;
    if (change == "new" || change == "same time") {
        frame(4, 4, 40).write(path("f4.img"));
        if (change == "same time")
            QVERIFY(setModifiedTime(folder, seen));
        expected = path("f4.img");
    } else if (change == "removed") {
        QVERIFY(QFile::remove(path("f2.img")));
        QVERIFY(setModifiedTime(folder, seen));
        expected = path("f3.img");
    } else {
        frame(4, 4, 30).write(path("store/f3.img"));
        QCOMPARE(modifiedTime(folder).tv_sec, seen.tv_sec);
        expected = path("f3.img");
    }
    sel->stepFile(1);
    QCOMPARE(sel->fileOnView(), expected);
}

void TestOpening::heldKeyMergesSteps()
{
    for (int k = 1; k <= 5; ++k)
        frame(4, 4, k).write(path(QString("s%1.img").arg(k)));
    sel->choose(path("s1.img"));
    // Three repeats arrive before the event loop runs the first step: one step.
    sel->requestStep(1);
    sel->requestStep(1);
    sel->requestStep(1);
    QCOMPARE(sel->fileOnView(), path("s1.img"));
    QCoreApplication::processEvents();
    QCOMPARE(sel->fileOnView(), path("s2.img"));
    QCoreApplication::processEvents();
    QCOMPARE(sel->fileOnView(), path("s2.img"));
    sel->requestStep(1);
    QCoreApplication::processEvents();
    QCOMPARE(sel->fileOnView(), path("s3.img"));
}

void TestOpening::startDirectory()
{
    QCOMPARE(::startDirectory(dir->path()), dir->path());
    const QString missing = path("no/such/dir");
    {
        CurrentDir here(dir->path());
        QCOMPARE(::startDirectory(missing), dir->path());
        QCOMPARE(::startDirectory(frame(1, 1, 1).write(path("a file.img"))), dir->path());
        // The program's own panel, built in this working directory.
        Body b;
        auto* s = b.findChild<SelectAImgFile*>();
        const QString expected = QFileInfo(defaultDataDir).isDir() ? defaultDataDir : dir->path();
        QCOMPARE(s->fileDialog.directory().absolutePath(), expected);
    }

    // After a choice the dialog starts in the folder of the file on view; a refused choice
    // elsewhere leaves it there.
    QVERIFY(QDir(dir->path()).mkpath("one/two"));
    QVERIFY(QDir(dir->path()).mkpath("three"));
    sel->choose(frame(2, 2, 9).write(path("one/two/x.img")));
    QCOMPARE(sel->fileDialog.directory().absolutePath(), path("one/two"));
    MessageLog log;
    sel->choose(ItexFile::writeBytes(path("three/bad.img"), "nothing"));
    QCOMPARE(sel->fileOnView(), path("one/two/x.img"));
    QCOMPARE(sel->fileDialog.directory().absolutePath(), path("one/two"));
}

void TestOpening::reload_data()
{
    QTest::addColumn<bool>("inMainWindow");
    QTest::newRow("F5 in the image window") << false;
    QTest::newRow("F5 in the main window") << true;
}

void TestOpening::reload()
{
    QFETCH(bool, inMainWindow);
    const QString file = frame(10, 10, 100).write(path("r.img"));
    sel->choose(file);
    sel->imgWindow.viewRect = QRectF(2, 3, 5, 4);
    ImgData* first = sel->imgData;
    frame(10, 10, 700).write(file);

    QWidget* w = inMainWindow ? static_cast<QWidget*>(body) : &sel->imgWindow;
    QVERIFY(activate(w));
    QTest::keyClick(w, Qt::Key_F5);
    QVERIFY(sel->imgData != first);
    QCOMPARE(sel->fileOnView(), file);
    QCOMPARE(sel->imgWindow.CBar->maxV, 700.0);
    QCOMPARE(int(sel->imgWindow.picture().constScanLine(9)[9]), 255);
    QCOMPARE(sel->imgWindow.viewRect, QRectF(2, 3, 5, 4));
    QCOMPARE(text().count("File Name : " + file), 2);
}

void TestOpening::watchWrittenInParts_data()
{
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("gap");
    QTest::newRow("two halves 100 ms apart") << 2 << 100;
    // Longer in all than the settle time: each new part starts the wait again.
    QTest::newRow("three parts 150 ms apart") << 3 << 150;
}

void TestOpening::watchWrittenInParts()
{
    QFETCH(int, parts);
    QFETCH(int, gap);
    const QString file = frame(64, 64, 1000).write(path("w.img"));
    sel->choose(file);
    watchBox()->setChecked(true);
    QSignalSpy loads(sel, &SelectAImgFile::imageLoaded);
    MessageLog log;

    const QByteArray bytes = frame(64, 64, 5000).bytes();
    const qsizetype part = bytes.size() / parts + 1;
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (int k = 0; k < parts; ++k) {
        if (k > 0) {
            QElapsedTimer t;
            t.start();
            QTest::qWait(gap);
            if (t.elapsed() >= FileWatch::settleTime)
                QSKIP("the machine stalled longer than the settle time between two parts");
        }
        f.write(bytes.mid(k * part, part));
        f.flush();
    }
    f.close();

    QTRY_COMPARE(loads.count(), 1);
    QTest::qWait(3 * FileWatch::settleTime);
    QCOMPARE(loads.count(), 1);
    QCOMPARE(log.lines, QStringList{}); // never refused part-way
    QCOMPARE(sel->imgWindow.CBar->maxV, 5000.0);
    QCOMPARE(text().count("File Name : " + file), 2);
}

void TestOpening::watchReplacedByRename()
{
    const QString file = frame(16, 16, 1000).write(path("acq.img"));
    sel->choose(file);
    watchBox()->setChecked(true);
    QSignalSpy loads(sel, &SelectAImgFile::imageLoaded);
    // Twice: the second replacement is seen too, on the new file under the name.
    for (int k = 1; k <= 2; ++k) {
        const QString tmp = frame(16, 16, 1000 + k * 111).write(path("acq.tmp"));
        QCOMPARE(std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(file).constData()), 0);
        QTRY_COMPARE(loads.count(), k);
        QCOMPARE(sel->imgWindow.CBar->maxV, 1000.0 + k * 111);
    }
    // The old file still has a name elsewhere, so its inode lives on: a write in place into
    // the new file under the name is seen all the same.
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(path("kept.img")).constData()), 0);
    const QString tmp = frame(16, 16, 1500).write(path("acq.tmp"));
    QCOMPARE(std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(file).constData()), 0);
    QTRY_COMPARE(loads.count(), 3);
    QFile inPlace(file);
    QVERIFY(inPlace.open(QIODevice::ReadWrite));
    QVERIFY(inPlace.seek(inPlace.size() - 2));
    inPlace.write(QByteArray("\xff\xff", 2)); // the last pixel becomes 65535
    inPlace.close();
    QTRY_COMPARE(loads.count(), 4);
    QCOMPARE(sel->imgWindow.CBar->maxV, 65535.0);

    // Deleted, then written anew some time later.
    QVERIFY(QFile::remove(file));
    QTest::qWait(2 * FileWatch::settleTime);
    QCOMPARE(loads.count(), 4);
    frame(16, 16, 1700).write(file);
    QTRY_COMPARE(loads.count(), 5);
    QCOMPARE(sel->imgWindow.CBar->maxV, 1700.0);

    // Another file of the folder changing is no reason to read this one, nor to wait.
    frame(16, 16, 5).write(path("other.img"));
    QTest::qWait(100);
    QVERIFY(!sel->fileWatch.isSettling());
    QTest::qWait(2 * FileWatch::settleTime);
    QCOMPARE(loads.count(), 5);
}

void TestOpening::watchReplacedWithinOneTick()
{
    // A frame of the same size renamed onto the name within the same tick of the file system's
    // clock as the old one was written: size and every time stay as they were, only the file is
    // another. The test makes such pairs until one has the same times (at once, mostly).
    // Some systems give a finer time to a change after a look at the times of the file or its
    // folder: the watch looks at the folder of the name it is given, so the name is a link into
    // another folder, and the files are written without Qt's look after opening.
    QVERIFY(QDir(dir->path()).mkdir("frames"));
    auto writePlain = [](const QString& file, const QByteArray& bytes) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool whole = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        return ::close(fd) == 0 && whole;
    };
    auto stamp = [](const QString& file) {
        struct stat st {};
        ::stat(QFile::encodeName(file).constData(), &st);
        return std::make_tuple(qint64(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
                               st.st_ctim.tv_nsec);
    };
    const QByteArray first = frame(16, 16, 1000).bytes(), second = frame(16, 16, 2000).bytes();
    for (int attempt = 0; attempt < 50; ++attempt) {
        const QString name = path(QString("tick%1.img").arg(attempt));
        const QString file = path(QString("frames/tick%1.img").arg(attempt));
        const QString tmp = path(QString("frames/tick%1.tmp").arg(attempt));
        QVERIFY(QFile::link(file, name));
        FileWatch watch;
        watch.setActive(true);
        QVERIFY(writePlain(file, first));
        watch.setFile(name);
        const auto before = stamp(name);
        QVERIFY(writePlain(tmp, second));
        QCOMPARE(std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(file).constData()), 0);
        if (stamp(name) != before)
            continue;
        QSignalSpy settled(&watch, &FileWatch::settled);
        QVERIFY(settled.wait(5000));
        QCOMPARE(settled.count(), 1);
        return;
    }
    QSKIP("this file system gave every replacement a time of its own");
}

void TestOpening::watchFailedReloadKeepsPicture()
{
    const QString file = frame(16, 16, 1000).write(path("w.img"));
    sel->choose(file);
    watchBox()->setChecked(true);
    ImgData* held = sel->imgData;
    const QImage picture = sel->imgWindow.picture();
    info->clear();
    ItexFile cut = frame(16, 16, 2000);
    cut.truncateAt = 200;
    MessageLog log;
    cut.write(file);
    QTRY_COMPARE(log.lines.size(), 2);
    QCOMPARE(log.lines.value(0), "ITEX file is shorter than its picture \"" + file + "\"");
    QCOMPARE(sel->imgData, held);
    QCOMPARE(sel->imgWindow.picture(), picture);
    QVERIFY2(text().startsWith("File Name : " + file), qPrintable(text()));
    // Still watching: the whole file, once written, is read.
    frame(16, 16, 3000).write(file);
    QTRY_COMPARE(sel->imgWindow.CBar->maxV, 3000.0);
}

void TestOpening::watchOffRunsNothing()
{
    const QString file = frame(16, 16, 1000).write(path("w.img"));
    sel->choose(file);
    QVERIFY(sel->fileWatch.watchedPaths().isEmpty());
    watchBox()->setChecked(true);
    QCOMPARE(sel->fileWatch.watchedPaths().size(), 2); // the file and its folder
    // Every change restarts the wait, so a busy machine that sleeps through one wait
    // still sees the watch waiting after a later change.
    bool settling = false;
    for (int i = 0; i < 100 && !settling; ++i) {
        frame(16, 16, 2000 + i).write(file);
        QTest::qWait(20);
        settling = sel->fileWatch.isSettling();
    }
    QVERIFY(settling);
    watchBox()->setChecked(false);
    QVERIFY(!sel->fileWatch.isSettling());
    QVERIFY(sel->fileWatch.watchedPaths().isEmpty());
    const double shownMax = sel->imgWindow.CBar->maxV;
    QSignalSpy loads(sel, &SelectAImgFile::imageLoaded);
    frame(16, 16, 3000).write(file);
    QTest::qWait(3 * FileWatch::settleTime);
    QCOMPARE(loads.count(), 0);
    QCOMPARE_EQ(sel->imgWindow.CBar->maxV, shownMax);
    QVERIFY(shownMax < 3000);
}

void TestOpening::firstLoadWithoutThreads()
{
#ifdef ITEX_SANITIZED
    QSKIP("the address-space limit cannot be combined with the sanitizers' shadow memory");
#else
    // The render of a big frame starts the worker threads. In a fresh copy of this program whose
    // threads each ask for 1 GiB of stack, under an address-space limit that has room for the frame
    // but for no such thread, the first load does its passes on the calling thread.
    const QByteArray childFile = qgetenv("ITEX_THREADLESS_FILE");
    WorkerPool::setCoresForTesting(4);
    if (!childFile.isEmpty()) {
        rlimit space;
        space.rlim_cur = space.rlim_max = rlim_t(procStatusKiB("VmSize") + 300 * 1024) * 1024;
        QCOMPARE(setrlimit(RLIMIT_AS, &space), 0);
        MessageLog log;
        sel->choose(QFile::decodeName(childFile));
        QVERIFY(sel->imgData);
        QCOMPARE(log.lines.filter("worker threads").size(), 1);
        QVERIFY2(log.lines.first().startsWith("Only 0 of 3 worker threads could be started: "), qPrintable(log.lines.first()));
        QVERIFY(sel->imgWindow.picture().save(QFile::decodeName(childFile) + ".png"));
        WorkerPool::setCoresForTesting(0);
        return;
    }
    rlimit stackLimit;
    QCOMPARE(getrlimit(RLIMIT_STACK, &stackLimit), 0);
    if (stackLimit.rlim_max != RLIM_INFINITY && stackLimit.rlim_max < (rlim_t(1) << 30))
        QSKIP("the stack limit cannot be raised to 1 GiB here");
    const QString file = frame(4096, 4096, 60000).write(path("big.img"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ITEX_THREADLESS_FILE", file);
    child.setProcessEnvironment(env);
    child.setChildProcessModifier([] {
        rlimit stack;
        stack.rlim_cur = stack.rlim_max = rlim_t(1) << 30;
        setrlimit(RLIMIT_STACK, &stack);
    });
    child.start(QCoreApplication::applicationFilePath(), {"firstLoadWithoutThreads"});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());

    // The same bytes as the threads make.
    sel->choose(file);
    const QImage threaded = sel->imgWindow.picture();
    WorkerPool::setCoresForTesting(0);
    const QImage alone(file + ".png");
    QCOMPARE(alone.size(), threaded.size());
    QCOMPARE(alone.convertToFormat(threaded.format()), threaded);
#endif
}

void TestOpening::watchWrittenInPlaceAgain()
{
    // Writes into the same file, no new name in the folder: each one is read.
    const QString file = frame(16, 16, 1000).write(path("w.img"));
    sel->choose(file);
    watchBox()->setChecked(true);
    QSignalSpy loads(sel, &SelectAImgFile::imageLoaded);
    for (int k = 1; k <= 3; ++k) {
        const quint16 last = quint16(1000 + 100 * k);
        // The file's times move on with the kernel's coarse clock: a write in the same tick
        // as the one before leaves them as they were.
        const QDateTime before = QFileInfo(file).lastModified();
        QTRY_VERIFY(QDateTime::currentDateTime() > before.addMSecs(50));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(f.size() - 2));
        const char word[2] = {char(last & 0xff), char(last >> 8)};
        f.write(word, 2);
        f.close();
        QTRY_COMPARE(loads.count(), k);
        QCOMPARE(sel->imgWindow.CBar->maxV, double(last));
    }
}

// The next frame of a size is rendered over the picture of the one before, and most of its rows are left for
// later: no row of the picture ever holds the earlier frame's grey levels, not even read straight from image,
// and a write into image from outside leaves the rest to be rendered: screen and picture() show the new frame.
void TestOpening::lentPictureNeverShowsEarlierFrame()
{
    const int side = 2048; // big enough for the frame's block and the grey picture to be handed on
    auto frameOf = [&](int seed) {
        QVector<quint16> words(qsizetype(side) * side);
        for (qsizetype i = 0; i < words.size(); ++i)
            words[i] = quint16((i * 40503 + seed * 12345) & 0xffff);
        return ItexFile::picture(side, side, words).write(path(QString("f%1.img").arg(seed)));
    };
    const QString a = frameOf(1), b = frameOf(2);
    sel->imgWindow.resize(400, 300);
    sel->imgWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));
    DispA* area = sel->imgWindow.findChild<DispA*>("dispA");
    sel->choose(a);
    area->repaint();
    QImage earlier = sel->imgWindow.picture().copy();
    sel->choose(b);
    QCOMPARE(sel->fileOnView(), b);
    QVERIFY(sel->session.rowsLeft() > side / 2);
    QImage expected;
    sel->imgData->renderPixels(&expected, sel->imgWindow.CBar);
    const QImage& raw = sel->imgWindow.image;
    int blank = -1;
    for (int y = 0; y < side; ++y) {
        const uchar* row = raw.constScanLine(y);
        QVERIFY2(std::memcmp(row, earlier.constScanLine(y), side) != 0, qPrintable(QString("row %1").arg(y)));
        if (std::all_of(row, row + side, [](uchar v) { return v == 0; }))
            blank = y;
        else
            QVERIFY2(std::memcmp(row, expected.constScanLine(y), side) == 0, qPrintable(QString("row %1").arg(y)));
    }
    QVERIFY(blank >= 0);
    // An owner's write into the picture's own bytes, in a row still to render.
    sel->imgWindow.image.scanLine(blank)[0] = earlier.constScanLine(blank)[0];
    area->repaint();
    const QImage shown = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage fresh(shown.size(), QImage::Format_RGB32);
    fresh.fill(Qt::white);
    {
        QPainter p(&fresh);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(area->size())), expected, sel->imgWindow.viewRect);
    }
    QVERIFY(shown == fresh);
    QVERIFY(sel->imgWindow.picture() == expected);
}

void TestOpening::clearWithRowsLeft_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("window never drawn") << false;
    QTest::newRow("a corner drawn, zoomed in") << true;
}

void TestOpening::clearWithRowsLeft()
{
    // "Clear" gives up the data while rows of the picture are still to render from it: the
    // picture stays on view whole, also once the memory of the data has gone back to the system.
    QFETCH(bool, shown);
    // The rows must still be left when Clear comes, however slowly the window shows (a sanitizer's build).
    ImgDisp::setRowsLeftPauseForTesting(600000);
    const auto restorePause = qScopeGuard([] { ImgDisp::setRowsLeftPauseForTesting(100); });
    const int width = 1600, height = 1400; // a block of its own, given back when released
    QVector<quint16> words(qsizetype(width) * height);
    for (qsizetype i = 0; i < words.size(); ++i)
        words[i] = quint16((i * 40503) & 0xffff);
    const QString file = ItexFile::picture(width, height, words).write(path("big.img"));
    sel->choose(file);
    QVERIFY(sel->imgData);
    QImage expected;
    sel->imgData->renderPixels(&expected, sel->imgWindow.CBar);
    if (shown) {
        sel->imgWindow.resize(400, 300);
        sel->imgWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));
        sel->imgWindow.viewRect = QRectF(10, 10, 40, 30);
        DispA* area = sel->imgWindow.findChild<DispA*>("dispA");
        QVERIFY(area);
        area->repaint();
    }
    QVERIFY(sel->session.rowsLeft() > height / 2);
    QTest::mouseClick(sel->findChild<QPushButton*>("Clear"), Qt::LeftButton);
    QVERIFY(!sel->imgData);
    releaseSpareWords();
    QCOMPARE(sel->session.rowsLeft(), 0);
    QVERIFY(sel->imgWindow.picture() == expected);
}

void TestOpening::watchDeletedFile_data()
{
    QTest::addColumn<bool>("byRename");
    QTest::newRow("written anew under the name") << false;
    QTest::newRow("renamed onto the name") << true;
}

void TestOpening::watchDeletedFile()
{
    QFETCH(bool, byRename);
    const QString file = frame(16, 16, 1000).write(path("w.img"));
    sel->choose(file);
    watchBox()->setChecked(true);
    ImgData* held = sel->imgData;
    const QImage picture = sel->imgWindow.picture();
    info->clear();
    QSignalSpy loads(sel, &SelectAImgFile::imageLoaded);
    MessageLog log;
    QVERIFY(QFile::remove(file));
    // A file that is gone is not tried: no refusal, the picture and the text stay.
    QTest::qWait(3 * FileWatch::settleTime);
    QCOMPARE(log.lines, QStringList{});
    QCOMPARE(loads.count(), 0);
    QCOMPARE(sel->imgData, held);
    QCOMPARE(sel->imgWindow.picture(), picture);
    QCOMPARE(sel->fileOnView(), file);
    QCOMPARE(text(), QString());
    // It counts again when it comes back.
    if (byRename) {
        const QString tmp = frame(16, 16, 1700).write(path("w.tmp"));
        QCOMPARE(std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(file).constData()), 0);
    } else {
        frame(16, 16, 1700).write(file);
    }
    QTRY_COMPARE(loads.count(), 1);
    QCOMPARE(sel->imgWindow.CBar->maxV, 1700.0);
    QCOMPARE(log.lines, QStringList{});
    QCOMPARE(text().count("File Name : " + file), 1);
}

void TestOpening::watchAfterRefusedReload_data()
{
    QTest::addColumn<QString>("others");
    QTest::newRow("another file written") << "write";
    QTest::newRow("other files renamed in") << "rename";
    QTest::newRow("other files removed") << "remove";
}

void TestOpening::watchAfterRefusedReload()
{
    QFETCH(QString, others);
    const QString file = frame(16, 16, 1000).write(path("w.img"));
    sel->choose(file);
    watchBox()->setChecked(true);
    QSignalSpy loads(sel, &SelectAImgFile::imageLoaded);
    MessageLog log;
    ItexFile cut = frame(16, 16, 2000);
    cut.truncateAt = 200;
    cut.write(file);
    QTRY_COMPARE(log.lines.size(), 2);
    const QStringList refused = log.lines;
    QCOMPARE(refused.value(0), "ITEX file is shorter than its picture \"" + file + "\"");

    // The folder goes on changing, the file on view does not: it is neither read nor refused again.
    for (int k = 0; k < 3; ++k) {
        const QString name = path(QString("other%1.img").arg(k));
        if (others == "write") {
            frame(8, 8, 10 + k).write(path("other.img"));
        } else if (others == "rename") {
            const QString tmp = frame(8, 8, 10 + k).write(path("other.tmp"));
            QCOMPARE(std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(name).constData()), 0);
        } else {
            frame(8, 8, 10 + k).write(name);
            QTest::qWait(FileWatch::settleTime / 4);
            QVERIFY(QFile::remove(name));
        }
        QTest::qWait(FileWatch::settleTime / 2);
    }
    QTest::qWait(3 * FileWatch::settleTime);
    QCOMPARE(log.lines, refused);
    QCOMPARE(loads.count(), 0);
    QVERIFY(!sel->fileWatch.isSettling());

    // The file itself, once whole, is read.
    frame(16, 16, 3000).write(file);
    QTRY_COMPARE(loads.count(), 1);
    QCOMPARE(sel->imgWindow.CBar->maxV, 3000.0);
}

QTEST_MAIN(TestOpening)
#include "tst_opening.moc"
