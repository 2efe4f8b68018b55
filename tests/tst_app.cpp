/*
 * Drives the main window and its file panels as a user would and checks what appears in the
 * listing, the picture window, the debug log and the files on disk. Before each test, init builds
 * a new main window and looks up its panel and text box, and cleanup deletes them. Most tests
 * write a small file into a shared temporary folder, pass its path to choose, which emits the
 * dialog's signal, and compare the results straight after. MessageLog captures debug lines during
 * a choice, and underFileSizeLimit runs a save in a forked child where writes fail past a limit.
 * The helpers between the tests compare documents, count paints and measure processor time.
 */
#include "axesdialog.h"
#include "axiscalibration.h"
#include "body.h"
#include "events.h"
#include "imgdata.h"
#include "infoline.h"
#include "itexwriter.h"
#include "tiffwriter.h"
#include "messagelog.h"
#include "procstatus.h"
#include "widths.h"
#include "selectaimgfile.h"
#include "sizelimit.h"
#include "imgdatas.h"
#include "wordscan.h"

#include <QLineEdit>
#include <QPainter>
#include <QMetaMethod>
#include <QImageReader>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFragment>
#include <QSignalSpy>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <QSettings>

#include <cmath>
#include <ctime>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString quoted(const QString& s)
{
    // The form in which QDebug prints a QString. QDebug also escapes quotes, backslashes and
    // control characters, which this does not, so paths compared through it must hold none of
    // these.
    return "\"" + s + "\"";
}

QByteArray fileBytes(const QString& path)
{
    // A missing file and an empty one both give an empty array. Callers that must tell them apart
    // check for existence separately, as saveNamesTakenLiterally does.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

DispA* areaOf(QWidget* w)
{
    // The lookup goes by object name and gives nullptr when no such child exists; callers use the
    // result unchecked.
    return w->findChild<DispA*>("dispA");
}

// The grey index of a value, written out independently of the bar.
int grey(double v, double minV, double maxV, double lo, double hi)
{
    // The value is first placed as a fraction of minV..maxV, then stretched so that lo..hi covers
    // 256 steps. With 0..500 and the window 0..1, 100 gives 51.2 and so 51, while 500 gives 256
    // and is held at 255.
    const double g = (((v - minV) / (maxV - minV) - lo) * 256) / (hi - lo);
    // When minV equals maxV, a value equal to both gives 0/0. NaN fails every ordered comparison,
    // so it needs its own test before the conversion to int, which is undefined for NaN.
    if (std::isnan(g) || g < 0)
        return 0;
    // The limit is applied before the cast, because a value at the upper end of the window gives
    // 256 and values beyond it give more.
    return g > 255 ? 255 : int(g);
}

} // namespace

// QtTest runs the private slots one by one on a single object, calling a test once for each row of
// its _data slot. The window is new each time but the folder is not: files stay from one test or
// row to the next, so a test that needs a file to be absent must use a name that nothing wrote
// before.
class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void metaObjects_data();
    void metaObjects();
    void forms();
    void panelChoiceAndClear();
    void panelSaveMode();
    void panelDialogReused();

    void loadWritesInfoAndPicture();
    void propertyLineSplitting();
    void markupShowsLiterally();
    void linesAsHtmlWouldShowThem_data();
    void linesAsHtmlWouldShowThem();
    void readOutFollowsCursor();
    void calibratedAxesOfTheFolder();
    void measurementsFollowEachFrame();
    void liveContrast();
    void unrecognisedKeepsImage();
    void nonRegularFileReturnsAtOnce_data();
    void nonRegularFileReturnsAtOnce();
    void failedLoadWritesNameOnly();
    void refusedChoiceSaysWhy_data();
    void refusedChoiceSaysWhy();
    void linesGoToTheEnd();
    void newBlockScrollsIntoView();
    void redLinesEndTheirLine();
    void clearDeletesImage();
    void tiffGivesItsPicture();
    void saveShortcut();
    void closingMainWindowClosesImageWindow();
    void dialogSettingsStayOutOfUserConfig();
    void topRowShowsWholeTexts_data();
    void topRowShowsWholeTexts();
    void narrowWindowKeepsTopRowApart();
    void loadRepaintsAndReadsOut();
    void typedEndRepaintsBar_data();
    void typedEndRepaintsBar();
    void selectBringsDialogToFront();
    void saveWithoutSuffixWritesPng();
    void nothingLoadedSavesNothing();
    void savesWholeOrNotAtAll_data();
    void savesWholeOrNotAtAll();
    void saveNamesTakenLiterally_data();
    void saveNamesTakenLiterally();
    void expTimeOfFileOnView();
    void seriesMemoryGoesBackWhenFramesStop();
    void framesAndDragsOnScreen();
    void listingStaysLinear();
    void listingKeepsTheLatestLines();

private:
    // Only builds the name; nothing is created, so a test can also ask for the path of a file that
    // must not exist.
    QString path(const QString& name) const { return dir.filePath(name); }
    // Emits the dialog's signal without opening the dialog. The tests check results on the next
    // line, so they depend on the connected slots having finished by the time this returns.
    void choose(const QString& file) { emit sel->fileDialog.fileSelected(file); }
    // Blocks come back joined by newlines. The box ends in an empty block after a choice, so the
    // text ends with a newline and splitting it gives an empty last item.
    QString text() const { return info->toPlainText(); }

    // Created with the test object and removed with it, so it outlives each main window and holds
    // the files of all tests.
    QTemporaryDir dir;
    Body* body = nullptr;
    // Found inside body and deleted with it. This pointer and info are stale between cleanup and
    // the next init.
    SelectAImgFile* sel = nullptr;
    QTextEdit* info = nullptr;
};

// Builds the window each test works on. The folder is checked first, since without it no test file
// could be written; a failed check here keeps the test itself from running.
void TestApp::init()
{
    QVERIFY(dir.isValid());
    body = new Body;
    sel = body->findChild<SelectAImgFile*>("SelImgFile");
    info = body->findChild<QTextEdit*>("InfoDisp");
    QVERIFY(sel && info);
}

void TestApp::cleanup()
{
    // Deleting the window also takes its children, sel and info among them. Resetting the pointer
    // keeps a later cleanup harmless if init stops before it makes a new window, since deleting
    // nullptr does nothing.
    delete body;
    body = nullptr;
}

// Each row pins a class's own signals, slots and invokable methods with parameter types and names,
// in the order moc lists them: signals first, then the rest as declared. Adding, renaming or
// reordering one, or renaming just a parameter, means changing the row here too.
void TestApp::metaObjects_data()
{
    QTest::addColumn<const QMetaObject*>("meta");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QStringList>("methods");
    QTest::newRow("Body") << &Body::staticMetaObject << "Body" << QStringList{"fileSelected(QString filePath)"};
    QTest::newRow("SelectAFile") << &SelectAFile::staticMetaObject << "SelectAFile"
                                 << QStringList{"fileSelected(QString fname)", "clear()", "fileSelected0(QString fname)",
                                                "clear0()"};
    QTest::newRow("SelectAImgFile") << &SelectAImgFile::staticMetaObject << "SelectAImgFile"
                                    << QStringList{"imageLoaded()", "pictureShown(QString path)", "saveFailed(QString reason)",
                                                   "derivedShown(QStringList lines)",
                                                   "noticedNewPos(double x,double y)", "clear()",
                                                   "setExpTime(double time)", "showImgWindow()", "saveView()",
                                                   "showDataWindow()", "showProcessWindow()", "redrawImage()"};
    QTest::newRow("ImgDatas") << &ImgDatas::staticMetaObject << "ImgDatas"
                              << QStringList{"imageUpdated()", "clear()", "clearImgs()"};
    QTest::newRow("ImgDispWPV") << &ImgDispWPV::staticMetaObject << "ImgDispWPV"
                                << QStringList{"newPosInvY(double x,double y)", "noticedNewPos(int ix,int iy)",
                                               "setVal(double v)"};
    QTest::newRow("ImgDisp") << &ImgDisp::staticMetaObject << "ImgDisp"
                             << QStringList{"newPos(int ix,int iy)", "newS(QRectF s)",
                                            "selectedAPoint(double x,double y,MouseC::MStat s)",
                                            "crossPinnedAt(int ix,int iy)", "segmentChanged(QLineF s)",
                                            "rectangleChanged(QRect r)", "marksCleared()",
                                            "marksChanged(MeasureMarks marks,MeasureMarks::Parts changed)", "newImage()",
                                            "resetScale()", "saveImage(QString fname)", "clearMarks()", "finishPicture()",
                                            "draw(QPainter* p)", "drawMarks(QPainter* p)", "onWheelMoved()",
                                            "onMouseMoved()", "onMousePressed()", "onMouseReleased()"};
    QTest::newRow("ColorBar") << &ColorBar::staticMetaObject << "ColorBar"
                              << QStringList{"newBar()", "draw1(QPainter* p)", "onMouseMoved()", "onMousePressed()",
                                             "onMouseReleased()", "minVEdited()", "maxVEdited()",
                                             "setFixColorScale(bool f)"};
}

void TestApp::metaObjects()
{
    QFETCH(const QMetaObject*, meta);
    QFETCH(QString, className);
    QFETCH(QStringList, methods);
    QCOMPARE(QString(meta->className()), className);
    QStringList got;
    // Starting at methodOffset leaves out what is inherited, such as destroyed and deleteLater of
    // QObject, so the lists hold only what the class itself declares.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        QStringList params;
        // The type and name are joined as they stand in the declaration, so \"double x\" and
        // \"double v\" count as different although calls to them would be the same.
        for (int k = 0; k < m.parameterCount(); ++k)
            params << QString("%1 %2").arg(QString(m.parameterTypeName(k)), QString(m.parameterNames().at(k)));
        got << QString("%1(%2)").arg(QString(m.name()), params.join(','));
    }
    QCOMPARE(got, methods);
}

// Pins the state of a main window in which nothing has been chosen yet: sizes, titles, default
// exposure time, dialog modes and filters in their order. The row of controls is checked only
// after the window is exposed, because the layout has not placed the widgets before that.
void TestApp::forms()
{
    QCOMPARE(body->objectName(), QString("Body"));
    QCOMPARE(body->windowTitle(), QString("Frame"));
    QCOMPARE(body->size(), QSize(1153, 943));
    QCOMPARE(sel->frameShape(), QFrame::NoFrame);
    QVERIFY(!info->isReadOnly());
    QVERIFY(sel->findChild<QLineEdit*>("Name")->isHidden());
    QCOMPARE(sel->findChild<QLineEdit*>("ExpTimeLE")->text(), QString("0.05"));
    QCOMPARE(sel->defaultExpTime, 0.05);
    QCOMPARE(defaultDataDir, QString("/home/orvanne/Data"));
    QCOMPARE(sel->fileDialog.nameFilters(),
             (QStringList{"Img file (*.img *.his)", "Tiff file (*.tif *.tiff)", "Any file (* *.*)"}));
    QCOMPARE(sel->fileDialog.acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(sel->fileDialog.fileMode(), QFileDialog::ExistingFile);
    QVERIFY(!sel->fileDialog.isModal());
    QVERIFY(!sel->imgWindow.isVisible());
    QVERIFY(!sel->imgData);

    // One row: Select, path, (name), Clear, then the exposure-time group.
    body->show();
    QVERIFY(QTest::qWaitForWindowExposed(body));
    // Positions are mapped into the panel's coordinates, so widgets can be compared even if they
    // sit in different containers inside it.
    auto x = [this](const char* name) { return sel->findChild<QWidget*>(name)->mapTo(sel, QPoint(0, 0)).x(); };
    QVERIFY(x("Select") < x("FilePath"));
    QVERIFY(x("FilePath") < x("Clear"));
    QVERIFY(x("Clear") < x("ExpTimeLBL1"));
    QVERIFY(x("ExpTimeLBL1") < x("ExpTimeLE"));
    QVERIFY(x("ExpTimeLE") < x("ExpTimeLBL2"));
    QVERIFY(x("ExpTimeLBL2") < x("ShowImg"));
    QVERIFY(x("ShowImg") < x("ShowData"));
    QVERIFY(sel->geometry().bottom() < info->geometry().top());
}

// The path line takes the chosen text as it is, though no such file exists here, and the name
// stops at the first dot: run1.frame.img gives run1. Clear empties both fields and signals on each
// click, also when they are already empty. Rejecting the dialog signals no choice.
void TestApp::panelChoiceAndClear()
{
    SelectAFile panel;
    QSignalSpy chosen(&panel, &SelectAFile::fileSelected);
    QSignalSpy cleared(&panel, &SelectAFile::clear);
    emit panel.fileDialog.fileSelected("C:/data/run1.frame.img");
    QCOMPARE(panel.findChild<QLineEdit*>("FilePath")->text(), QString("C:/data/run1.frame.img"));
    QCOMPARE(panel.findChild<QLineEdit*>("Name")->text(), QString("run1"));
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), QString("C:/data/run1.frame.img"));
    panel.findChild<QLineEdit*>("FilePath")->setText("typed");
    QTest::mouseClick(panel.findChild<QPushButton*>("Clear"), Qt::LeftButton);
    QCOMPARE(cleared.count(), 1);
    QVERIFY(panel.findChild<QLineEdit*>("FilePath")->text().isEmpty());
    QVERIFY(panel.findChild<QLineEdit*>("Name")->text().isEmpty());
    QTest::mouseClick(panel.findChild<QPushButton*>("Clear"), Qt::LeftButton);
    QCOMPARE(cleared.count(), 2);
    panel.fileDialog.reject();
    QCOMPARE(chosen.count(), 1);
}

// In save mode a file that does not exist yet leaves the path line empty, while an existing one
// puts its folder there, not its full name. An unknown mode is stored but changes nothing in the
// dialog, and a choice made in it is still signalled without touching the path line.
void TestApp::panelSaveMode()
{
    SelectAFile panel;
    panel.setMode(1);
    QCOMPARE(panel.fileDialog.acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(panel.fileDialog.fileMode(), QFileDialog::AnyFile);
    QCOMPARE(panel.fileDialog.nameFilters(), QStringList{"Any file (* *.*)"});
    emit panel.fileDialog.fileSelected(path("new/not-yet.png"));
    QVERIFY(panel.findChild<QLineEdit*>("FilePath")->text().isEmpty());
    const QString existing = ItexFile::writeBytes(path("there.img"), "x");
    emit panel.fileDialog.fileSelected(existing);
    // canonicalPath is the folder with links resolved and without the file name, which is what the
    // line must show in this mode.
    QCOMPARE(panel.findChild<QLineEdit*>("FilePath")->text(), QFileInfo(existing).canonicalPath());
    // The folders of the path do not exist beforehand: setting the path has to create made and
    // here.
    panel.setPath(path("made/here"));
    QVERIFY(QDir(path("made/here")).exists());
    panel.setMode(7);
    QCOMPARE(panel.mode, 7);
    QCOMPARE(panel.fileDialog.acceptMode(), QFileDialog::AcceptSave);
    QSignalSpy chosen(&panel, &SelectAFile::fileSelected);
    emit panel.fileDialog.fileSelected(existing);
    QCOMPARE(panel.findChild<QLineEdit*>("FilePath")->text(), path("made/here"));
    QCOMPARE(chosen.count(), 1);
}

// Clicks Select several times and looks at the whole application's windows, not just the panel's
// children, since a second dialog would be a top-level window of its own. The directory set before
// rejecting must still be there afterwards.
void TestApp::panelDialogReused()
{
    body->show();
    QPushButton* select = sel->findChild<QPushButton*>("Select");
    QTest::mouseClick(select, Qt::LeftButton);
    QVERIFY(sel->fileDialog.isVisible());
    QCOMPARE(sel->findChildren<QFileDialog*>().size(), 0); // the dialog is no child: a window of its own
    QVERIFY(sel->fileDialog.isWindow());
    sel->fileDialog.setDirectory(dir.path());
    sel->fileDialog.reject();
    QVERIFY(!sel->fileDialog.isVisible());
    // Opened again, it is the same dialog, where it was left, and no other dialog is on screen.
    QTest::mouseClick(select, Qt::LeftButton);
    QTest::mouseClick(select, Qt::LeftButton);
    QList<QFileDialog*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            shown << d;
    QCOMPARE(shown, QList<QFileDialog*>{&sel->fileDialog});
    QCOMPARE(sel->fileDialog.directory().absolutePath(), QDir(dir.path()).absolutePath());
    sel->fileDialog.reject();
}

// Loads a 3 by 2 picture and follows it to every place it shows: the path line, the listing, the
// grey levels and the labels of the bar. The bar's ends come from the data, so the smallest and
// largest words, 0 and 500, are the ones expected there.
void TestApp::loadWritesInfoAndPicture()
{
    const QVector<quint16> words{0, 100, 200, 300, 400, 500};
    ItexFile f = ItexFile::picture(3, 2, words, "Prop_ExposureTime1=0.5,");
    f.words[4] = 7;
    const QString file = f.write(path("run1.img"));
    choose(file);
    QVERIFY(sel->imgData);
    QVERIFY(sel->imgWindow.isVisible());
    QCOMPARE(sel->findChild<QLineEdit*>("FilePath")->text(), file);

    const QStringList lines = text().split('\n');
    QCOMPARE(lines.at(0), "File Name : " + file);
    QCOMPARE(lines.at(1), "File Size : " + QString::number(QFileInfo(file).size()));
    QCOMPARE(lines.at(2), QString("[Pre Header]"));
    QCOMPARE(lines.at(3), "\tPos(3,2) \t     " + QString::number(f.text.size()) + " \t Header Size");
    QCOMPARE(lines.at(5), QString("\tPos(7,6) \t      2 \t Image Height"));
    QCOMPARE(lines.at(6), QString("\tPos(9,8) \t      7 \t Image Offset X"));
    QCOMPARE(lines.at(11), QString("\tPos(19,18) \t      0 \t "));
    QCOMPARE(lines.at(22), QString("\tProp_ImageWidth\t3"));
    QCOMPARE(lines.at(24), QString("\tProp_ExposureTime1\t0.5"));
    QVERIFY(info->toHtml().contains("color:#ff0000;\">[Pre Header]"));

    const QImage& picture = sel->imgWindow.picture();
    QCOMPARE(picture.size(), QSize(3, 2));
    for (int i = 0; i < 6; ++i)
        QCOMPARE(int(picture.constScanLine(i / 3)[i % 3]), grey(words[i], 0, 500, 0, 1));
    QCOMPARE(sel->imgWindow.CBar->CMinLE->text(), QString("0"));
    QCOMPARE(sel->imgWindow.CBar->CMaxLE->text(), QString("500"));

    // The same file again appends the whole block again.
    choose(file);
    QCOMPARE(text().count("File Name"), 2);
    QCOMPARE(text().count("[Pre Header]"), 2);
}

// The header text is cut at commas and each item at its first equals sign: A=B=C gives name A and
// value B=C. An item may have an empty name or an empty value and still gets its line with both
// tabs.
void TestApp::propertyLineSplitting()
{
    ItexFile f = ItexFile::picture(1, 1, {5}, "A=B=C,=X,Y=,,");
    choose(f.write(path("p.img")));
    const QStringList lines = text().split('\n');
    QVERIFY(lines.contains("\tA\tB=C"));
    QVERIFY(lines.contains("\t\tX"));
    QVERIFY(lines.contains("\tY\t"));
    QVERIFY(info->toHtml().contains("<span style=\" color:#ff0000;\">[Pre Header]</span>"));
}

// Puts tags, an entity and runs of spaces into both the file name and the header text. The plain
// text must contain them unchanged, and the HTML of the box must show no bold or italic, which
// would mean that a tag had been interpreted.
void TestApp::markupShowsLiterally()
{
    const QString file = ItexFile::picture(1, 1, {5}, "<b>bold</b>&amp;,<i>x,").write(path("a<b>&c  two   spaces.img"));
    choose(file);
    const QString t = text();
    QVERIFY2(t.contains("File Name : " + file), qPrintable(t));
    QVERIFY(t.contains("<b>bold</b>&amp;"));
    QVERIFY(t.contains("<i>x"));
    QVERIFY(!info->toHtml().contains("font-weight:700"));
    QVERIFY(!info->toHtml().contains("font-style:italic"));
}

// The blocks of a document, each with its formats and its pieces of text in their formats.
QStringList documentShape(const QTextDocument* doc)
{
    // Prints all properties of a format into a string. They are kept in a map ordered by key, so
    // equal formats give equal text and two documents can be compared as plain lists.
    auto props = [](const QTextFormat& f) {
        QString out;
        QDebug d(&out);
        d << f.properties();
        return out;
    };
    QStringList shape;
    // Block formats are listed as well as the pieces of text, so a difference shows up even in an
    // empty block or one whose text looks the same.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        shape << "block " + props(b.blockFormat()) + " " + props(b.charFormat());
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QString t = it.fragment().text();
            // A line separator is a break within a block. Spelled out here, it can be told from a
            // real block end when a comparison fails.
            t.replace(QChar::LineSeparator, "<LS>");
            shape << "  '" + t + "' " + props(it.fragment().charFormat());
        }
    }
    return shape;
}

void TestApp::linesAsHtmlWouldShowThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("plain") << "run_1.img" << QByteArray("[Pre Header],Exposure=0.5,Temp=-20,");
    QTest::newRow("runs of spaces and tabs") << "a  b   c.img" << QByteArray("A  title\twith\t\tblanks,x=y  z,");
    QTest::newRow("tab in the name") << "a\tb.img" << QByteArray("t,");
    QTest::newRow("markup") << "a<b>&c.img" << QByteArray("<b>bold</b>&amp;,<i>x,\"q\",");
    QTest::newRow("blanks first and last") << "x.img" << QByteArray(" lead,trail\t,\t both  ,");
    QTest::newRow("other white space") << "x.img" << QByteArray("nb\xc2\xa0sp,ff\fx,v\vx,ls\xe2\x80\xa8x,");
    QTest::newRow("controls and objects") << "x.img" << QByteArray("a\x01b,c\xef\xbf\xbc d,e\xc2\xad f,");
    QTest::newRow("outside the basic plane") << "run_\xf0\x9f\x98\x80.img" << QByteArray("\xf0\x9f\x98\x80 x,");
    // An empty header marks the case of a refused file: the test then writes bytes that are no
    // picture and compares the lines that give the reason.
    QTest::newRow("refused") << "bad.img" << QByteArray();
}

// The main window writes the lines of a choice without reading HTML where it can; the box
// must hold what the HTML of the lines would have made of them, piece for piece.
void TestApp::linesAsHtmlWouldShowThem()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, header);
    const QString file = header.isEmpty() ? ItexFile::writeBytes(path(name), "nothing")
                                          : ItexFile::picture(1, 1, {5}, header).write(path(name));
    choose(file);
    // The second choice starts behind text that is already there, so a format left over at the end
    // of the first listing would show up as a difference.
    choose(file);
    // A refused choice may leave an earlier picture held, so imgData alone does not say whether
    // this file was loaded; the flag does.
    ImgData* img = sel->lastChoiceLoaded ? sel->imgData : nullptr;
    QVERIFY(img || !sel->failReason.isEmpty());
    const QList<InfoLine> lines = infoLines(file, img, sel->failReason);

    // Each line read as HTML, in a block of its own that ends in the default formats.
    QTextEdit html;
    // Appends one line at the end of the reference document. The new block gets default formats
    // explicitly, because it would otherwise carry on the red of the line before.
    auto put = [&](const QString& h) {
        QTextCursor end(html.document());
        end.movePosition(QTextCursor::End);
        end.insertHtml(h);
        end.insertBlock(QTextBlockFormat(), QTextCharFormat());
    };
    for (int twice = 0; twice < 2; ++twice) {
        for (const InfoLine& line : lines) {
            // The address picks out the first line, which holds the file name. Its text ends with
            // the path, so cutting off the path's length leaves the lead; the path alone goes into
            // a pre-wrap span, since HTML would otherwise fold its runs of spaces.
            if (line.kind == InfoLine::Heading && &line == &lines.first()) {
                const QString lead = line.text.left(line.text.size() - file.size());
                put(lead.toHtmlEscaped() + "<span style=\"white-space:pre-wrap\">" + file.toHtmlEscaped() + "</span>");
            } else if (line.kind == InfoLine::Heading) {
                put(line.text.toHtmlEscaped());
            } else if (line.kind == InfoLine::Property) {
                // Property lines go in as plain text, with tabs and spaces kept. The newline at
                // the end makes insertText start a new block, so this line also ends in its own
                // block.
                QTextCursor end(html.document());
                end.movePosition(QTextCursor::End);
                end.insertText(line.text + "\n");
            } else {
                put("<font color=\"#ff0000\">" + line.text.toHtmlEscaped() + "</font>");
            }
        }
    }
    QCOMPARE(documentShape(info->document()), documentShape(html.document()));
    // One block for each line of both listings, and the empty block after the last.
    QCOMPARE(info->document()->blockCount(), 2 * lines.size() + 1);
}

// Two 8 by 6 frames with words i and 1000 + 2i make each sum and cut predictable from the
// position. The selection is made once, on the first frame, and must be measured again on the
// second without another mouse event.
void TestApp::measurementsFollowEachFrame()
{
    QVector<quint16> first(8 * 6), second(8 * 6);
    for (int i = 0; i < first.size(); ++i) {
        first[i] = quint16(i);
        second[i] = quint16(1000 + 2 * i);
    }
    sel->imgWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));
    choose(ItexFile::picture(8, 6, first).write(path("f1.img")));
    MeasurePanel* panel = sel->dataWindow.findChild<MeasurePanel*>();
    QCOMPARE(panel, sel->measurePanel);
    DispA* a = areaOf(&sel->imgWindow);
    // With the data window closed the cuts are not read; opening it catches up.
    moveTo(a, QPointF(a->width() / 2, a->height() / 2));
    QVERIFY(panel->RowCut->values().isEmpty());
    sel->showDataWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&sel->dataWindow));
    QCOMPARE(panel->RowCut->values().size(), 8);
    // Maps a pixel of the picture to the middle of the screen area it covers, which holds as long
    // as the whole picture fills the area. Aiming at the middle keeps rounding from hitting a
    // neighbour.
    auto centre = [&](int c, int r) { return QPointF((c + 0.5) * a->width() / 8, (r + 0.5) * a->height() / 6); };
    // Columns 2..3 of rows 1..2: words 10, 11, 18, 19.
    pressAt(a, centre(2, 1), Qt::LeftButton, Qt::ShiftModifier);
    moveTo(a, centre(3, 2), Qt::ShiftModifier, Qt::LeftButton);
    releaseAt(a, centre(3, 2), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(panel->statistics().sum, quint64(10 + 11 + 18 + 19));
    QCOMPARE(panel->RowCut->values().size(), 8);
    // The cut follows the cursor, which the drag left on row 2; its first word is 2 * 8 + 0 = 16.
    QCOMPARE(panel->RowCut->values().first(), 16.0);
    choose(ItexFile::picture(8, 6, second).write(path("f2.img")));
    // Each of the four words became 1000 + 2i, so the sum is 4000 + 2 * 58 = 4116. The row cut
    // likewise starts at 1000 + 2 * 16 = 1032.
    QCOMPARE(panel->statistics().sum, quint64(4000 + 2 * (10 + 11 + 18 + 19)));
    QCOMPARE(panel->RowCut->values().first(), 1032.0);
    // Once the picture is dropped nothing is measured, and nothing reads what was deleted.
    QTest::mouseClick(sel->findChild<QPushButton*>("Clear"), Qt::LeftButton);
    QCOMPARE(panel->image(), nullptr);
    // Moving and selecting after Clear must have no effect: the panel holds no image, so the drag
    // yields a count of 0.
    moveTo(a, centre(5, 5));
    pressAt(a, centre(0, 0), Qt::LeftButton, Qt::ShiftModifier);
    releaseAt(a, centre(1, 1), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(panel->statistics().count, 0);
}

// The calibration belongs to a folder: the same kind of picture is read out in nm and ps from one
// folder and in pixels from another. The plain folder then gets an unusable calibration file, and
// finally one written through the dialog.
void TestApp::calibratedAxesOfTheFolder()
{
    QVERIFY(QDir().mkpath(path("spectra")) && QDir().mkpath(path("plain")));
    FolderCalibration axes;
    axes.columns = AxisCalibration::linear("nm", 400, 0.25);
    axes.rows = AxisCalibration::polynomial("ps", {0, 2, 0.5});
    QString error;
    QVERIFY2(axes.write(path("spectra"), &error), qPrintable(error));
    const QString calibrated = ItexFile::picture(40, 20, QVector<quint16>(800, 9)).write(path("spectra/s.img"));
    const QString plain = ItexFile::picture(40, 20, QVector<quint16>(800, 9)).write(path("plain/p.img"));

    sel->imgWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));
    choose(calibrated);
    // One line in the listing, after the size.
    QVERIFY2(text().contains("Axes : columns nm: 400 + 0.25 × i; rows ps: 0 + 2 × i + 0.5 × i^2"), qPrintable(text()));
    DispA* a = areaOf(&sel->imgWindow);
    // Picture pixels for each screen pixel. Dividing by them turns column 13 and row 6, taken at
    // their centres, into a cursor position.
    const double sx = 40.0 / a->width(), sy = 20.0 / a->height();
    moveTo(a, QPoint(int((13 + 0.5) / sx), int((6 + 0.5) / sy)));
    QCOMPARE(sel->imgWindow.PosX->text(), QString("13"));
    QVERIFY(sel->imgWindow.AxesPos->isVisible());
    // 400 + 13/4 nm, and 2·6 + 0.5·36 ps.
    QCOMPARE(sel->imgWindow.AxesPos->text(), QString("x 403.25 nm, y 30 ps"));

    // A frame of a folder without a calibration reads out in pixels alone.
    choose(plain);
    QVERIFY(!sel->imgWindow.AxesPos->isVisible());
    // section with -1 gives the text after the last occurrence of the name, so only the newest
    // listing is searched, not that of the calibrated file above it.
    QVERIFY(!text().section("p.img", -1).contains("Axes"));

    // A calibration that cannot be used is said in the listing, in red, and not applied.
    QFile broken(path("plain/" + FolderCalibration::fileName()));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("{\"rows\": 5}");
    broken.close();
    choose(plain);
    QVERIFY(!sel->imgWindow.AxesPos->isVisible());
    QVERIFY2(text().section("p.img", -1).contains("Axes : not used: "), qPrintable(text()));

    // "Axes…" writes the folder's calibration, and the frame on view is listed and read out with it.
    QTest::mouseClick(sel->findChild<QPushButton*>("AxesButton"), Qt::LeftButton);
    auto* dialog = sel->findChild<AxesDialog*>();
    QVERIFY(dialog);
    QVERIFY(dialog->errorText().startsWith("Not used: "));
    dialog->columnsEditor()->findChild<QComboBox*>("mappingBox")->setCurrentIndex(1);
    dialog->columnsEditor()->findChild<QLineEdit*>("unitField")->setText("mm");
    dialog->columnsEditor()->findChild<QLineEdit*>("stepField")->setText("0.5");
    dialog->accept();
    // Accepting the dialog lists the frame on view again, so the text after the last name is now
    // the new listing. The rows were not edited and stay in pixels.
    QVERIFY2(text().section("p.img", -1).contains("Axes : columns mm: 0 + 0.5 × i; rows px"), qPrintable(text()));
    QVERIFY(sel->imgWindow.AxesPos->isVisible());
    moveTo(a, QPoint(int((13 + 0.5) / sx), int((6 + 0.5) / sy)));
    // Half a millimetre a column gives 13 * 0.5 = 6.5; the row has no mapping and shows its
    // number.
    QCOMPARE(sel->imgWindow.AxesPos->text(), QString("x 6.5 mm, y 6 px"));
}

// Each word is its index times 7, so the value shown proves which pixel was read: column 13 of row
// 6 is index 253 and reads 1771. The largest, 799 * 7 = 5593, still fits 16 bits.
void TestApp::readOutFollowsCursor()
{
    QVector<quint16> words(40 * 20);
    for (int i = 0; i < words.size(); ++i)
        words[i] = quint16(i * 7);
    const QString file = ItexFile::picture(40, 20, words).write(path("r.img"));
    sel->imgWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));
    choose(file);
    DispA* a = areaOf(&sel->imgWindow);
    const double sx = 40.0 / a->width(), sy = 20.0 / a->height();
    const QPoint at(int((13 + 0.5) / sx), int((6 + 0.5) / sy));
    moveTo(a, at);
    QCOMPARE(sel->imgWindow.PosX->text(), QString("13"));
    QCOMPARE(sel->imgWindow.PosY->text(), QString("6"));
    QCOMPARE(sel->imgWindow.Val->text(), QString::number((6 * 40 + 13) * 7));
    // The last screen pixel of the area must read the last column and row, 39 and 19, and not one
    // beyond.
    moveTo(a, QPointF(a->width() - 1, a->height() - 1));
    QCOMPARE(sel->imgWindow.Val->text(), QString::number((19 * 40 + 39) * 7));
    moveTo(a, QPointF(-30, 10));
    QVERIFY(sel->imgWindow.Val->text().isEmpty());

    // Columns and rows just outside the picture have no value, whatever the view.
    for (const QPointF& outside : {QPointF(-1, 0), QPointF(40, 0), QPointF(0, 20), QPointF(-2147483648.0, 1e300)}) {
        // A marker is put in first, so an empty field afterwards shows that the handler cleared
        // it. The positions include numbers at and far beyond the ends of int, which must be
        // refused as well and not turned into an index.
        sel->imgWindow.Val->setText("x");
        emit sel->imgWindow.newPosInvY(outside.x(), outside.y());
        QVERIFY(sel->imgWindow.Val->text().isEmpty());
    }
    // The last valid column and row, right beside the refused 40 and 20.
    emit sel->imgWindow.newPosInvY(39, 19);
    QCOMPARE(sel->imgWindow.Val->text(), QString::number(799 * 7));
}

// Words from 0 to 25500 are shown through a window that is changed first by dragging the bar and
// then by typing its upper value. Dragging changes the fraction and leaves minV and maxV alone;
// typing changes maxV and keeps the fraction.
void TestApp::liveContrast()
{
    QVector<quint16> words(16 * 16);
    for (int i = 0; i < words.size(); ++i)
        words[i] = quint16(i * 100);
    choose(ItexFile::picture(16, 16, words).write(path("c.img")));
    ColorBar* bar = sel->imgWindow.CBar;
    const double maxV = 255 * 100;
    sel->imgWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));
    const int h = bar->height();
    QVERIFY(h > 100);
    // Drag the upper end of the window down to the middle of the bar.
    pressAt(bar, QPointF(5, 0));
    moveTo(bar, QPointF(5, h / 2), Qt::NoModifier, Qt::LeftButton);
    releaseAt(bar, QPointF(5, h / 2));
    // The mouse counts from the top and the fraction from the bottom. h / 2 is an integer
    // division, so an odd height does not give exactly one half: 301 gives 151 / 301.
    const double hi = double(h - h / 2) / h;
    QCOMPARE(bar->upperFrac, hi);
    QCOMPARE(bar->minV, 0.0);
    QCOMPARE(bar->maxV, maxV);
    for (int i : {0, 37, 100, 128, 200, 255})
        QCOMPARE(int(sel->imgWindow.picture().constScanLine(i / 16)[i % 16]), grey(words[i], 0, maxV, 0, hi));

    // With the end at 12000 and the window's upper fraction near one half, word 3700 goes to about
    // 157, and words beyond the window's end are held at 255. Return is what commits the typed
    // text.
    bar->CMaxLE->setText("12000");
    QTest::keyClick(bar->CMaxLE, Qt::Key_Return);
    QCOMPARE(bar->maxV, 12000.0);
    QCOMPARE(bar->minV, 0.0);
    for (int i : {0, 37, 100, 128, 200, 255})
        QCOMPARE(int(sel->imgWindow.picture().constScanLine(i / 16)[i % 16]), grey(words[i], 0, 12000, 0, hi));
    QCOMPARE(bar->CMaxLE->text(), QString("12000"));

    // The next load follows the new data again, keeping the window.
    choose(ItexFile::picture(2, 1, {10, 20}).write(path("d.img")));
    QCOMPARE(bar->maxV, 20.0);
    QCOMPARE(bar->upperFrac, hi);
}

// A file of unknown type must change nothing but the listing. Both the pointer and the pixels are
// compared, since a picture could be replaced by another object or redrawn in the same one.
void TestApp::unrecognisedKeepsImage()
{
    choose(ItexFile::picture(3, 2).write(path("a.img")));
    ImgData* held = sel->imgData;
    // QImage shares its pixels until one side writes to them, so this copy keeps the earlier
    // picture even if the window draws into its own.
    const QImage before = sel->imgWindow.picture();
    const QString junk = ItexFile::writeBytes(path("junk.img"), "PK\x03\x04");
    sel->imgWindow.hide();
    MessageLog log;
    choose(junk);
    QVERIFY(!sel->imgWindow.isVisible()); // a refused choice does not bring the window back
    QCOMPARE(log.lines, QStringList{"Unknown file type :  " + quoted(junk)});
    QCOMPARE(sel->imgData, held);
    QCOMPARE(sel->imgWindow.picture(), before);
    QVERIFY(text().endsWith("File Name : " + junk + "\nNot loaded: Unknown file type\n"));
}

void TestApp::nonRegularFileReturnsAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("symlink to a FIFO") << "link";
    QTest::newRow("socket") << "socket";
    QTest::newRow("directory") << "dir";
    QTest::newRow("character device") << "device";
}

// Chooses things that have a name but no contents to load. Each must be refused with the two
// checks and the final line in the log, without blocking, and the picture loaded before must stay.
void TestApp::nonRegularFileReturnsAtOnce()
{
    QFETCH(QString, kind);
    choose(ItexFile::picture(3, 2).write(path("a.img")));
    ImgData* held = sel->imgData;
    QString chosen = path(kind + ".img");
    const QByteArray native = QFile::encodeName(chosen);
    if (kind == "fifo" || kind == "link") {
        const QString fifo = path(kind + ".pipe");
        // Opening a FIFO for reading waits until somebody writes to it, which never happens here.
        // The link case reaches the same FIFO through a name ending in .img.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (kind == "fifo")
            chosen = fifo;
        else
            QVERIFY(QFile::link(fifo, chosen));
    } else if (kind == "socket") {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address has a fixed-size array for the path, and the copy includes the ending zero,
        // so the length must be strictly smaller. A very long temporary folder fails here instead
        // of overrunning it.
        QVERIFY(size_t(native.size()) < sizeof(address.sun_path));
        qstrcpy(address.sun_path, native.constData());
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // Binding creates the socket's entry in the folder. It stays after the descriptor is
        // closed, so the choice finds a socket with nobody listening.
        QCOMPARE(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    } else if (kind == "dir") {
        QVERIFY(QDir().mkpath(chosen));
    } else {
        chosen = "/dev/null";
    }
    alarm(30); // an open that waits for a writer ends the test here
    MessageLog log;
    choose(chosen);
    // Cancels the alarm; left running, it would end the whole program during a later test.
    alarm(0);
    QCOMPARE(log.lines, (QStringList{"Check File Type (TIFF):: Can not open " + quoted(chosen),
                                     "Check File Type (ITEX):: Can not open " + quoted(chosen),
                                     "Unknown file type :  " + quoted(chosen)}));
    QCOMPARE(sel->imgData, held);
}

void TestApp::failedLoadWritesNameOnly()
{
    choose(ItexFile::picture(3, 2).write(path("a.img")));
    ImgData* held = sel->imgData;
    info->clear();
    ItexFile cut = ItexFile::picture(30, 20);
    // A 30 by 20 picture needs 1200 bytes for its words alone, so a file of 300 bytes still has
    // its header but not its pixels.
    cut.truncateAt = 300;
    const QString broken = cut.write(path("cut.img"));
    sel->imgWindow.hide();
    MessageLog log;
    choose(broken);
    QVERIFY(!sel->imgWindow.isVisible());
    QCOMPARE(log.lines, (QStringList{"ITEX file is shorter than its picture " + quoted(broken),
                                     "Can not open ImgData " + quoted(broken)}));
    QCOMPARE(sel->imgData, held);
    QCOMPARE(text().trimmed(), "File Name : " + broken + "\nNot loaded: ITEX file is shorter than its picture");
}

void TestApp::refusedChoiceSaysWhy_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("firstLine"); // %1 is the quoted path; empty when the choice writes no line

    ItexFile cut = ItexFile::picture(30, 20);
    cut.truncateAt = 300;
    ItexFile longText = ItexFile::picture(3, 2);
    // The header claims 5000 bytes of text, more than the file holds after it.
    longText.textLength = 5000;
    ItexFile noText = ItexFile::picture(3, 2);
    noText.text.clear();
    ItexFile noSize;
    // The text gives an exposure time but no width or height, so the size stays unset although
    // there are pixels.
    noSize.text = "Prop_ExposureTime1=1,";
    noSize.pixels = {1, 2};

    // This row has to stay first. It expects refused.img to be missing, and the rows after it
    // write that file into the folder all tests share.
    QTest::newRow("no such file") << QByteArray() << "Check File Type (TIFF):: Can not open"
                                  << "Check File Type (TIFF):: Can not open %1";
    QTest::newRow("unknown type") << QByteArray("PK\x03\x04") << "Unknown file type" << "Unknown file type :  %1";
    QTest::newRow("fixed header cut") << QByteArray("IM\x05\x00\x03\x00") << "Error on reading ITEX file props."
                                      << "Error on reading ITEX file props. %1";
    QTest::newRow("pixels cut") << cut.bytes() << "ITEX file is shorter than its picture"
                                << "ITEX file is shorter than its picture %1";
    QTest::newRow("ends within header text") << longText.bytes() << "The file ends within its header text" << "";
    QTest::newRow("empty header text") << noText.bytes() << "The header text is empty" << "";
    QTest::newRow("size not positive") << noSize.bytes() << "The picture size is not positive" << "";
    QImage colour(3, 2, QImage::Format_RGB32);
    colour.fill(qRgb(10, 20, 30));
    QFile written(TiffFile::writeQt(path("colour.tif"), colour));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString colourText = "The TIFF picture is colour (RGB32), not one grey channel of 8 or 16 bits";
    QTest::newRow("colour TIFF") << written.readAll() << colourText << colourText + " %1";
    const QString notTiff = "The TIFF file can not be read: Unable to read image data";
    // The length is given because the bytes contain a zero, at which a plain string would end.
    // They start like a little-endian TIFF, so the file is recognised as one and fails only when
    // it is read.
    QTest::newRow("not a TIFF") << QByteArray("II*\0abc", 7) << notTiff << notTiff + " %1";
}

void TestApp::refusedChoiceSaysWhy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(QString, firstLine);
    choose(ItexFile::picture(3, 2).write(path("a.img")));
    const QString file = path("refused.img");
    if (!bytes.isEmpty())
        ItexFile::writeBytes(file, bytes);
    MessageLog log;
    choose(file);
    // value(0) gives an empty string when nothing was logged, so for the rows without a first line
    // this also checks that the choice stayed silent.
    QCOMPARE(log.lines.value(0), firstLine.isEmpty() ? QString() : firstLine.arg(quoted(file)));
    QCOMPARE(sel->failReason, reason);
    QVERIFY(text().endsWith("File Name : " + file + "\nNot loaded: " + reason + "\n"));
    QVERIFY(info->toHtml().contains("color:#ff0000;\">Not loaded: " + reason.toHtmlEscaped() + "</span>"));

    // The next good choice writes no such line.
    choose(path("a.img"));
    QVERIFY(sel->failReason.isEmpty());
    // The one left is from the refused choice above; the listing keeps it, and the good choice
    // adds none.
    QCOMPARE(text().count("Not loaded"), 1);
}

// A new listing goes to the end without disturbing the reader: the selected word, its position and
// the scroll bar must be as they were, although the cursor was in the middle of the text.
void TestApp::linesGoToTheEnd()
{
    body->show();
    QVERIFY(QTest::qWaitForWindowExposed(body));
    const QString first = ItexFile::picture(3, 2, {}, "Alpha=1,").write(path("first.img"));
    const QString second = ItexFile::picture(3, 2, {}, "Beta=2,").write(path("second.img"));
    choose(first);
    const QString before = text();
    // As a double click would: a word of the listing selected in the middle of the box.
    QTextCursor word(info->document());
    const int at = int(before.indexOf("Header Size"));
    word.setPosition(at);
    // Six characters select just the word Header.
    word.setPosition(at + 6, QTextCursor::KeepAnchor);
    info->setTextCursor(word);
    const int scroll = info->verticalScrollBar()->value();

    choose(second);
    QVERIFY(text().startsWith(before));
    QVERIFY(text().mid(before.size()).startsWith("File Name : " + second + "\n"));
    QVERIFY(text().endsWith("\tBeta\t2\n"));
    QCOMPARE(info->textCursor().selectedText(), QString("Header"));
    QCOMPARE(info->textCursor().selectionStart(), at);
    QCOMPARE(info->verticalScrollBar()->value(), scroll);
    QVERIFY(!info->isReadOnly());
}

void TestApp::newBlockScrollsIntoView()
{
    body->show();
    QVERIFY(QTest::qWaitForWindowExposed(body));
    const QRect view = info->viewport()->rect();
    // Blocks of different lengths, so that a name line also lands near the bottom of the box; one is
    // taller than the box.
    for (int i = 0; i < 12; ++i) {
        QByteArray more;
        // Gives from 0 to 28 extra lines for each file, such as 7 for i = 1 and 5 for i = 5, and
        // 200 for i = 9.
        for (int k = 0; k < (i == 9 ? 200 : (i * 7) % 30); ++k)
            more += "Extra" + QByteArray::number(k) + "=1,";
        const QString file = ItexFile::picture(3, 2, {}, more).write(path(QString("f%1.img").arg(i)));
        // characterCount includes the ending separator of the last block, so one less is the end
        // of the text. That is where the next name line will begin, and it has to be noted before
        // the choice.
        const int nameLine = info->document()->characterCount() - 1;
        const int before = info->verticalScrollBar()->value();
        choose(file);
        QTextCursor name(info->document());
        name.setPosition(nameLine);
        QVERIFY(name.block().text().startsWith("File Name"));
        QTextCursor end(info->document());
        end.movePosition(QTextCursor::End);
        // The text ends in an empty block. One step back is the end of the last written line,
        // which is what has to be visible.
        end.movePosition(QTextCursor::PreviousCharacter);
        const QRect first = info->cursorRect(name), last = info->cursorRect(end);
        QVERIFY2(view.contains(first), qPrintable(QString::number(i)));
        // Either the whole block shows where the box was, or the box scrolled the name line to the
        // top (as far as the box scrolls).
        QScrollBar* bar = info->verticalScrollBar();
        // An unchanged scroll value is only right if the whole new block already fitted. Otherwise
        // the name line must be at the top, or the box must have reached the end of its range.
        if (bar->value() == before)
            QVERIFY2(view.contains(last), qPrintable(QString::number(i)));
        else
            QVERIFY2(first.top() == view.top() || bar->value() == bar->maximum(), qPrintable(QString::number(i)));
    }
    QVERIFY(info->verticalScrollBar()->value() > 0);
}

// An item without an equals sign is written like a heading, not as a property. If it did not end
// its line, the name of the next file would follow on the same one.
void TestApp::redLinesEndTheirLine()
{
    const QString file = ItexFile::picture(3, 2, {}, "LoneItem,").write(path("lone.img"));
    choose(file);
    choose(file);
    const QStringList lines = text().split('\n');
    const int lone = int(lines.indexOf("LoneItem"));
    QVERIFY(lone > 0);
    QCOMPARE(lines.at(lone + 1), "File Name : " + file);
    QCOMPARE(lines.count("[Pre Header]"), 2);
}

void TestApp::clearDeletesImage()
{
    choose(ItexFile::picture(3, 2).write(path("a.img")));
    const QImage before = sel->imgWindow.picture();
    // Rendered again with its rows left for later: the picture stays whole once the data is gone.
    emit sel->imgWindow.newBar();
    // Without rows still waiting, the comparison after Clear would pass without testing anything.
    QVERIFY(sel->session.rowsLeft() > 0);
    auto* exp = sel->findChild<QLineEdit*>("ExpTimeLE");
    exp->setText("2.5");
    QTest::mouseClick(sel->findChild<QPushButton*>("Clear"), Qt::LeftButton);
    QVERIFY(!sel->imgData);
    QCOMPARE(exp->text(), QString("0.05"));
    QVERIFY(sel->findChild<QLineEdit*>("FilePath")->text().isEmpty());
    QCOMPARE(sel->imgWindow.picture(), before);
    // With no picture held, the read-out leaves the field as it is. This differs from a position
    // outside a loaded picture, which empties it.
    sel->imgWindow.Val->setText("kept");
    emit sel->imgWindow.newPosInvY(1, 1);
    QCOMPARE(sel->imgWindow.Val->text(), QString("kept"));
    emit sel->imgWindow.newBar(); // nothing held: nothing to draw
    QCOMPARE(sel->imgWindow.picture(), before);
    info->clear();
    const QString missing = path("none.img");
    MessageLog log;
    choose(missing);
    QCOMPARE(text().trimmed(), "File Name : " + missing + "\nNot loaded: Check File Type (TIFF):: Can not open");
}

// The values reach both ends of 16 bits, so a read-out cut to 8 bits or taken as signed would show
// on the bar's labels. The complete listing is compared, which also rules out lines left from the
// ITEX file loaded before.
void TestApp::tiffGivesItsPicture()
{
    choose(ItexFile::picture(3, 2).write(path("a.img")));
    const QString tif = TiffFile::writeQt(path("b.tif"), TiffFile::grey(3, 2, 16, {0, 1, 2, 300, 65535, 7}));
    QVERIFY(!tif.isEmpty());
    info->clear();
    choose(tif);
    QVERIFY(sel->imgData);
    QCOMPARE(sel->imgData->width, 3);
    QCOMPARE(sel->imgWindow.picture().size(), QSize(3, 2));
    QCOMPARE(sel->imgWindow.CBar->CMinLE->text(), QString("0"));
    QCOMPARE(sel->imgWindow.CBar->CMaxLE->text(), QString("65535"));
    const QStringList lines = text().trimmed().split('\n');
    QCOMPARE(lines, (QStringList{"File Name : " + tif, QString("File Size : %1").arg(QFileInfo(tif).size()), "[TIFF]",
                                 "\tPage\t1 of 1", "\tPixels\t16-bit grey"}));
}

void TestApp::saveShortcut()
{
    const QString file = ItexFile::picture(30, 10).write(path("run7.frame.img"));
    choose(file);
    // Being active depends on the platform, so a window that is merely visible is accepted too.
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow) || sel->imgWindow.isVisible());
    sel->imgWindow.activateWindow();
    QTest::keySequence(&sel->imgWindow, QKeySequence::Save);
    QVERIFY(sel->saveDialog.isVisible());
    QCOMPARE(sel->saveDialog.directory().absolutePath(), QFileInfo(file).absolutePath());
    // Only the last suffix is replaced: run7.frame.img suggests run7.frame.png.
    QCOMPARE(sel->saveDialog.selectedFiles().value(0), path("run7.frame.png"));
    // The view covers 10 by 6 pixels from column 5 and row 2. The saved file must have that size,
    // one pixel for each picture pixel, with its first pixel taken from row 2, column 5.
    sel->imgWindow.viewRect = QRectF(5, 2, 10, 6);
    emit sel->saveDialog.fileSelected(path("run7.frame.png"));
    QImage saved(path("run7.frame.png"));
    QCOMPARE(saved.size(), QSize(10, 6));
    QCOMPARE(qGray(saved.pixel(0, 0)), int(sel->imgWindow.picture().constScanLine(2)[5]));
}

// Reopens the picture window with its button and leaves the file dialog open too, so that closing
// the main window has two other windows to take along.
void TestApp::closingMainWindowClosesImageWindow()
{
    body->show();
    choose(ItexFile::picture(3, 2).write(path("a.img")));
    QVERIFY(sel->imgWindow.isVisible());
    sel->imgWindow.close();
    QTest::mouseClick(sel->findChild<QPushButton*>("ShowImg"), Qt::LeftButton);
    QVERIFY(sel->imgWindow.isVisible());
    QTest::mouseClick(sel->findChild<QPushButton*>("Select"), Qt::LeftButton);
    QVERIFY(sel->fileDialog.isVisible());
    body->close();
    // No window is left open, so the event loop ends with the main window.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
}

void TestApp::dialogSettingsStayOutOfUserConfig()
{
    // The file dialogs keep their history in Qt's own settings file; a test run must not write the user's.
    QTest::mouseClick(sel->findChild<QPushButton*>("Select"), Qt::LeftButton);
    sel->fileDialog.reject();
    // testmode.cpp turns on Qt's test mode before main starts; the folder named here is where that
    // mode keeps the settings.
    const QString settings = QSettings(QSettings::UserScope, "QtProject").fileName();
    QVERIFY2(settings.contains("/.qttest/"), qPrintable(settings));
}

void TestApp::topRowShowsWholeTexts_data()
{
    QTest::addColumn<double>("fontScale");
    QTest::newRow("default font") << 1.0;
    QTest::newRow("large font") << 2.0;
}

void TestApp::topRowShowsWholeTexts()
{
    QFETCH(double, fontScale);
    const QFont font = QApplication::font();
    // A failed check returns from the test at once, and the guard still puts the font back.
    // Otherwise later tests would run with the large one.
    const auto restore = qScopeGuard([font] { QApplication::setFont(font); });
    QFont large = font;
    large.setPointSizeF(font.pointSizeF() * fontScale);
    QApplication::setFont(large);
    Body window;
    auto* row = window.findChild<SelectAImgFile*>("SelImgFile");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* exp = row->findChild<QLineEdit*>("ExpTimeLE");
    // As long as a number gets with six significant digits: a sign, six digits and a three-digit
    // exponent.
    QVERIFY(showsWholeText(exp, "-1.23457e+308"));
    const QList<QPushButton*> buttons = row->findChildren<QPushButton*>();
    QVERIFY(buttons.size() >= 3);
    for (QPushButton* b : buttons)
        QVERIFY2(!b->isVisible() || showsWholeText(b), qPrintable(b->text()));
}

// Where the window system makes the main window narrower than its minimum (without a window manager),
// the top row lays out whole, cut off at the window's edge.
void TestApp::narrowWindowKeepsTopRowApart()
{
    body->show();
    QVERIFY(QTest::qWaitForWindowExposed(body));
    for (int narrow : {body->minimumWidth() - 1, body->minimumWidth() - 60, 300}) {
        // Goes through the native window, because QWidget::resize would hold the width at the
        // minimum this test needs to go below.
        body->windowHandle()->resize(narrow, 300);
        QTRY_COMPARE(body->width(), narrow);
        QApplication::processEvents();
        QList<QWidget*> row;
        // Keeps the visible widgets that contain no others, the controls themselves. A container
        // would overlap its own contents and look like a fault.
        for (QWidget* w : sel->findChildren<QWidget*>())
            if (w->isVisible() && !w->isWindow() && !w->findChild<QWidget*>())
                row << w;
        QVERIFY(row.size() >= 9);
        const QString fault = rowFault(body, row);
        QVERIFY2(fault.isEmpty(), qPrintable(QString("%1 at %2").arg(fault).arg(narrow)));
    }
}

// Counts the paint events a widget receives.
class PaintCount : public QObject
{
public:
    // Watches the widget from outside, so it needs no subclass. Qt drops the filter when this
    // object is destroyed.
    explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        // Returning false passes the event on; the widget still paints itself.
        return false;
    }
};

void TestApp::loadRepaintsAndReadsOut()
{
    QVector<quint16> words(40 * 20);
    for (int i = 0; i < words.size(); ++i)
        words[i] = quint16(i * 7);
    choose(ItexFile::picture(40, 20, words).write(path("r.img")));
    sel->imgWindow.move(0, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));
    DispA* a = areaOf(&sel->imgWindow);
    // The centre of column 13 and row 6 in screen pixels. Here the real cursor is placed, because
    // the window must find it by itself when a new picture arrives.
    const QPoint at(int(13.5 * a->width() / 40), int(6.5 * a->height() / 20));
    QCursor::setPos(a->mapToGlobal(at));
    if (QApplication::widgetAt(QCursor::pos()) != a)
        QSKIP("This platform does not place the cursor");

    // The cursor stays; a new picture shows its own value there at once.
    for (int i = 0; i < words.size(); ++i)
        words[i] = quint16(i * 3 + 1);
    choose(ItexFile::picture(40, 20, words).write(path("s.img")));
    QCOMPARE(sel->imgWindow.PosX->text(), QString("13"));
    QCOMPARE(sel->imgWindow.PosY->text(), QString("6"));
    // Index 253 of the new picture holds 253 * 3 + 1 = 760, where the one before had 1771.
    QCOMPARE(sel->imgWindow.Val->text(), QString::number((6 * 40 + 13) * 3 + 1));

    // A TIFF of another size: window and bar repaint, and the read-out shows the TIFF's value.
    PaintCount areaPaints(a);
    PaintCount barPaints(sel->imgWindow.CBar);
    QTest::qWait(200); // the paints still due for the picture before
    areaPaints.count = 0;
    barPaints.count = 0;
    choose(TiffFile::writeQt(path("b.tif"), TiffFile::grey(3, 2, 8, {1, 2, 3, 4, 5, 6})));
    QTRY_VERIFY(areaPaints.count > 0);
    QTRY_VERIFY(barPaints.count > 0);
    const int x = sel->imgWindow.PosX->text().toInt();
    const int y = sel->imgWindow.PosY->text().toInt();
    QVERIFY(x >= 0 && x < 3 && y >= 0 && y < 2);
    // The words are 1 to 6 in reading order, so pixel (x, y) of the 3-wide picture holds y * 3 + x
    // + 1, wherever the cursor falls on it.
    QCOMPARE(sel->imgWindow.Val->text(), QString::number(y * 3 + x + 1));
}

void TestApp::typedEndRepaintsBar_data()
{
    QTest::addColumn<bool>("upper");
    QTest::newRow("upper end") << true;
    QTest::newRow("lower end") << false;
}

void TestApp::typedEndRepaintsBar()
{
    QFETCH(bool, upper);
    // A uniform picture: typing an end need not change the look of any pixel, so the test watches
    // the bar's paint events instead.
    choose(ItexFile::picture(16, 16, QVector<quint16>(16 * 16, 500)).write(path("e.img")));
    ColorBar* bar = sel->imgWindow.CBar;
    QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));
    PaintCount barPaints(bar);
    QTest::qWait(200); // the paints still due for the picture
    barPaints.count = 0;
    // The bar's labels show its ends, so a typed end repaints it.
    QLineEdit* field = upper ? bar->CMaxLE : bar->CMinLE;
    field->setText("123");
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(barPaints.count > 0);
}

void TestApp::selectBringsDialogToFront()
{
    body->show();
    QVERIFY(QTest::qWaitForWindowActive(body));
    auto* select = sel->findChild<QPushButton*>("Select");
    QTest::mouseClick(select, Qt::LeftButton);
    QVERIFY(sel->fileDialog.isVisible());
    QTRY_VERIFY(sel->fileDialog.isActiveWindow());
    // The main window comes to the front over the open dialog; "Select" brings the dialog back.
    body->activateWindow();
    QTRY_VERIFY(body->isActiveWindow());
    QTest::mouseClick(select, Qt::LeftButton);
    QTRY_VERIFY(sel->fileDialog.isActiveWindow());
    sel->fileDialog.close();
}

void TestApp::saveWithoutSuffixWritesPng()
{
    choose(ItexFile::picture(30, 10).write(path("run8.img")));
    sel->imgWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow));
    QTest::keySequence(&sel->imgWindow, QKeySequence::Save);
    QVERIFY(sel->saveDialog.isVisible());
    QCOMPARE(sel->saveDialog.defaultSuffix(), QString("png"));
    sel->saveDialog.selectFile(path("shot"));
    // Called by name because accept is protected in QFileDialog. It is also the step that adds the
    // default suffix; emitting fileSelected directly would pass the name without it.
    QMetaObject::invokeMethod(&sel->saveDialog, "accept"); // as the dialog's "Save" button does
    QImageReader reader(path("shot.png"));
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.size(), QSize(30, 10));
}

void TestApp::nothingLoadedSavesNothing()
{
    sel->imgWindow.show();
    sel->imgWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow));
    QTest::keySequence(&sel->imgWindow, QKeySequence::Save);
    QVERIFY(!sel->saveDialog.isVisible());
    // A refused file must not count as loaded, so the shortcut still opens no dialog after it.
    choose(ItexFile::writeBytes(path("b.tif"), QByteArray("II*\0abc", 7)));
    QTest::keySequence(&sel->imgWindow, QKeySequence::Save);
    QVERIFY(!sel->saveDialog.isVisible());
}

namespace {

// What the save chosen in a dialog writes: "view" the picture in view (Ctrl+S), "csv" the measuring
// panel's histogram.
void saveFromDialog(SelectAImgFile* sel, const QString& save, const QString& output)
{
    // Any word other than view takes the second path. Both emit the dialog's signal directly, so
    // no dialog has to be open.
    if (save == "view") {
        emit sel->saveDialog.fileSelected(output);
    } else {
        sel->measurePanel->CsvChoice->setCurrentIndex(3);
        emit sel->measurePanel->csvDialog.fileSelected(output);
    }
}

} // namespace

void TestApp::savesWholeOrNotAtAll_data()
{
    QTest::addColumn<QString>("save");
    // The limit on the size of any file written: the saved file's size times factor, plus extra.
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("extra");
    for (const char* save : {"view", "csv"}) {
        // For a file of 1000 bytes the four limits are 0, 500, 999 and 1000. The last two lie on
        // either side of the point where a save must turn from failing to succeeding.
        QTest::addRow("%s, no byte", save) << save << 0.0 << 0;
        QTest::addRow("%s, half", save) << save << 0.5 << 0;
        QTest::addRow("%s, one byte short", save) << save << 1.0 << -1;
        QTest::addRow("%s, just enough", save) << save << 1.0 << 0;
    }
}

void TestApp::savesWholeOrNotAtAll()
{
    QFETCH(QString, save);
    QFETCH(double, factor);
    QFETCH(int, extra);
    QTemporaryDir here;
    const QString file = ItexFile::picture(40, 30).write(here.filePath("v.img"));
    choose(file);
    sel->imgWindow.viewRect = QRectF(0, 0, 40, 30);
    const QString suffix = save == "view" ? ".png" : ".csv";
    // Saved once without a limit, to learn how large the output is and what it must contain.
    saveFromDialog(sel, save, here.filePath("free" + suffix));
    const QByteArray whole = fileBytes(here.filePath("free" + suffix));
    QVERIFY(!whole.isEmpty());
    const qint64 limit = qint64(whole.size() * factor) + extra;

    const QString output = here.filePath("saved" + suffix);
    // The output already exists, so a failed save can be seen to leave the earlier contents whole.
    ItexFile::writeBytes(output, "an earlier save");
    const qsizetype before = text().size();
    // The save runs in a forked copy of the program, so the lines it writes into the box stay
    // there and have to come back as text: the debug lines, a newline, then whatever was added to
    // the box.
    const QStringList shown = QString::fromUtf8(underFileSizeLimit(limit, [&] {
                                  MessageLog log;
                                  saveFromDialog(sel, save, output);
                                  return (log.lines.join('\n') + '\n' + text().mid(before)).toUtf8();
                              })).split('\n');
    if (limit >= whole.size()) {
        // No debug line and no new text leave just the newline, which splits into two empty
        // strings. A failure gives its two lines and an empty string after the last newline.
        QCOMPARE(shown, QStringList({"", ""}));
        QVERIFY(fileBytes(output) == whole);
    } else {
        const QString debugLine = save == "view" ? "Can not save the picture " : "Can not write CSV file ";
        QCOMPARE(shown, QStringList({debugLine + quoted(output),
                                     "Not saved: Can not write " + output + ": " + qt_error_string(EFBIG),
                                     ""}));
        QCOMPARE(fileBytes(output), QByteArray("an earlier save"));
    }
    // No temporary file is left beside the output.
    QCOMPARE(QDir(here.path()).entryList(QDir::Files), QStringList({"free" + suffix, "saved" + suffix, "v.img"}));
}

void TestApp::saveNamesTakenLiterally_data()
{
    QTest::addColumn<QString>("save");
    // "link": a link to another file, "nowhere": a link leading nowhere, "source": the file on view,
    // "linked source": the file on view through a linked folder.
    QTest::addColumn<QString>("name");
    for (const char* save : {"view", "csv"})
        for (const char* name : {"link", "nowhere", "source", "linked source"})
            QTest::addRow("%s onto %s", save, name) << save << name;
}

void TestApp::saveNamesTakenLiterally()
{
    QFETCH(QString, save);
    QFETCH(QString, name);
    QTemporaryDir here;
    // An ITEX file named like a picture: saving the view under its name would replace it.
    const QString file = ItexFile::picture(40, 30).write(here.filePath("v.png"));
    const QByteArray source = fileBytes(file);
    choose(file);
    sel->imgWindow.viewRect = QRectF(0, 0, 40, 30);
    QVERIFY(QDir().mkpath(here.filePath("elsewhere")));
    // The folder contains a link to itself, so linked/v.png and v.png are one file under two
    // paths. Comparing names alone would miss that.
    QVERIFY(QFile::link(here.path(), here.filePath("linked")));
    const QString target = here.filePath("elsewhere/kept");
    QString output = here.filePath(save == "view" ? "out.png" : "out.csv");
    if (name == "link")
        ItexFile::writeBytes(target, "precious");
    if (name == "link" || name == "nowhere")
        QVERIFY(QFile::link(target, output));
    else
        output = name == "source" ? file : here.filePath("linked/v.png");

    const qsizetype before = text().size();
    MessageLog log;
    saveFromDialog(sel, save, output);
    // Holds for all rows: whatever the output name leads to, the file on view keeps its bytes.
    QCOMPARE(fileBytes(file), source);
    if (name == "link" || name == "nowhere") {
        // The link is replaced, what it leads to is left alone.
        QCOMPARE(text().mid(before), QString());
        QVERIFY(!QFileInfo(output).isSymLink());
        QVERIFY(QFileInfo(output).size() > 0);
        QCOMPARE(fileBytes(target), name == "link" ? QByteArray("precious") : QByteArray());
        // An empty result from fileBytes does not tell a missing file from an empty one. For the
        // link leading nowhere, the save must not have created the target at all.
        QCOMPARE(QFileInfo::exists(target), name == "link");
    } else {
        const QString line = "Not saved: The output file is the file on view: " + output;
        QCOMPARE(text().mid(before), line + "\n");
        QVERIFY(info->toHtml().contains("color:#ff0000;\">" + line.toHtmlEscaped() + "</span>"));
        QCOMPARE(log.lines.size(), 1);
    }
}

void TestApp::expTimeOfFileOnView()
{
    auto* exp = sel->findChild<QLineEdit*>("ExpTimeLE");
    choose(ItexFile::picture(3, 2, {}, "Prop_ExposureTime1=0.5,").write(path("a.img")));
    QCOMPARE(exp->text(), QString("0.5"));
    choose(ItexFile::picture(3, 2, {}, "Prop_ExposureTime1=3,Prop_ExposureTime2=1.234567e-05,").write(path("b.img")));
    // When the text gives both times, the second one is shown, here with six significant digits:
    // 1.234567e-05 becomes 1.23457e-05.
    QCOMPARE(exp->text(), QString("1.23457e-05"));
    // A refused file leaves the time of the picture still on view.
    MessageLog log;
    choose(ItexFile::writeBytes(path("junk.img"), "PK.."));
    QCOMPARE(exp->text(), QString("1.23457e-05"));
    QTest::mouseClick(sel->findChild<QPushButton*>("Clear"), Qt::LeftButton);
    QCOMPARE(exp->text(), QString("0.05"));
}

QTEST_MAIN(TestApp)
// A frame of the size of the one on view is read into that frame's memory, once nothing can refuse it; a
// refused file of that size leaves the frame on view whole. Memory a frame leaves without a successor (the
// data freed by "Clear") is kept for the next frame until none has come for the quiet time, and then goes
// back to the system. Each frame shows its own words.
void TestApp::seriesMemoryGoesBackWhenFramesStop()
{
    // Earlier tests may have left spare blocks, which would upset the counts below.
    releaseSpareWords();
    const int n = 2048; // 8 MiB of words: big enough to be kept
    auto words = [n](int k) {
        QVector<quint16> w(qsizetype(n) * n);
        // The index is a qsizetype, so the product is computed in 64 bits on a 64-bit system; at
        // the last word it is about 1.7e11, far beyond int. The term with k makes the frames
        // differ, so a frame showing another's words is noticed.
        for (qsizetype i = 0; i < w.size(); ++i)
            w[i] = quint16((i * 40503 + 7919 * k) & 0xFFFF);
        return w;
    };
    QStringList frames;
    for (int k = 0; k < 4; ++k) {
        // Header texts of other lengths: the block serves any offset of the words in the file.
        const ItexFile f = ItexFile::picture(n, n, words(k), "Note=" + QByteArray(1 + 1001 * k, 'x') + ",");
        frames << f.write(path(QString("frame%1.img").arg(k)));
    }
    // One byte short of its picture.
    ItexFile cut = ItexFile::picture(n, n, words(9));
    // The 64 bytes and the header text come before the words, which take two bytes each; the final
    // minus one drops the last byte.
    cut.truncateAt = 64 + cut.text.size() + 2 * qint64(n) * n - 1;
    const QString refused = cut.write(path("cut.img"));
    // Compares every word held and every grey level shown with a fresh copy of the frame's data.
    // Checking the words alone would miss a picture still drawn from the frame before.
    auto showsFrame = [&](int k) {
        const QVector<quint16> expected = words(k);
        const quint16* held = sel->imgData->rawWords();
        const QImage& picture = sel->imgWindow.picture();
        if (!held || picture.size() != QSize(n, n))
            return false;
        for (qsizetype i = 0; i < expected.size(); ++i)
            if (held[i] != expected[i]
                || picture.constScanLine(int(i / n))[i % n] != sel->imgWindow.CBar->valueToIndex(expected[i]))
                return false;
        return true;
    };
    // Two thirds of the quiet time between frames, and as long after the last: only a wait that each frame
    // starts again keeps the spare.
    const int quiet = 1500, between = quiet * 2 / 3;
    sel->session.setSpareReleaseInterval(quiet);

    choose(frames[0]);
    // Taken after the first frame, so the counts below show only what later frames ask for.
    const qint64 asked = bigWordBlocksAsked();
    const qint64 inUse = bigWordBytesInUse();
    MessageLog log;
    choose(refused);
    QCOMPARE(sel->failReason, QString("ITEX file is shorter than its picture"));
    QVERIFY(showsFrame(0));
    choose(frames[1]);
    // The second frame asked for no block, though its words are now held: it was read into the
    // memory of the first. Nothing was left over, so there is no spare either.
    QCOMPARE_EQ(bigWordBlocksAsked(), asked);
    QCOMPARE_EQ(bigWordBytesInUse(), inUse);
    QCOMPARE_EQ(spareWordBytes(), 0);
    QVERIFY(!sel->session.keepsSpares());
    QVERIFY(showsFrame(1));

    QTest::mouseClick(sel->findChild<QPushButton*>("Clear"), Qt::LeftButton);
    const qint64 spare = spareWordBytes();
    QVERIFY(spare >= 2 * qint64(n) * n);
    QVERIFY(sel->session.keepsSpares());
    QTest::qWait(between);
    // Within the quiet time: the frame takes the spare, no new block.
    choose(frames[2]);
    QCOMPARE_EQ(bigWordBlocksAsked(), asked);
    QCOMPARE_EQ(spareWordBytes(), 0);
    QVERIFY(showsFrame(2));

    QTest::mouseClick(sel->findChild<QPushButton*>("Clear"), Qt::LeftButton);
    QTest::qWait(between);
    // About 2000 ms have passed since the first Clear but only 1000 since the second. A quiet time
    // of 1500 counted from the first would already have given the spare back.
    QCOMPARE_EQ(spareWordBytes(), spare);
    const long residentKiB = procStatusKiB("VmRSS");
    QTRY_COMPARE_EQ_WITH_TIMEOUT(spareWordBytes(), 0, 10 * quiet);
    QVERIFY(!sel->session.keepsSpares());
    // Given back to the system, not only forgotten.
    QVERIFY2(residentKiB - procStatusKiB("VmRSS") >= spare / 1024 * 3 / 4,
             qPrintable(QString("%1 KiB resident before, %2 after").arg(residentKiB).arg(procStatusKiB("VmRSS"))));
    choose(frames[3]);
    QCOMPARE_EQ(bigWordBlocksAsked(), asked + 1);
    QVERIFY(showsFrame(3));
    // A frame of another size takes a block of its own size.
    choose(ItexFile::picture(n, n / 2 + 1).write(path("smaller.img")));
    QCOMPARE_EQ(bigWordBlocksAsked(), asked + 2);
    // Row 1024, column 5 is index 2097157. Cut to 16 bits that is 5, the word expected there.
    QCOMPARE_EQ(sel->imgData->rawWords()[qint64(n) * (n / 2) + 5], quint16(qint64(n) * (n / 2) + 5));
}

// What the image window shows of each frame of a series (whose memory holds the frame before's bytes until
// it is rendered) and of each drag step on the bar is the frame's whole picture through the current scale,
// at the whole view and zoomed in; grabbed before anything asks for the whole picture.
void TestApp::framesAndDragsOnScreen()
{
    const int n = 2048; // 4 MiB of grey levels: the spare of the frame before is taken
    QStringList frames;
    for (int k = 0; k < 3; ++k) {
        QVector<quint16> w(qsizetype(n) * n);
        for (qsizetype i = 0; i < w.size(); ++i)
            w[i] = quint16((i * 40503 + 7919 * k) & 0xFFFF);
        frames << ItexFile::picture(n, n, w).write(path(QString("frame%1.img").arg(k)));
    }
    DispA* area = sel->imgWindow.findChild<DispA*>("dispA");
    QVERIFY(area);
    auto sameAsWhole = [&]() {
        // The grab has to come before picture() is asked for below. Asking first would finish the
        // waiting rows, and an area painted from unfinished ones would go unnoticed.
        const QImage shown = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage expected(area->size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        QPainter p(&expected);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(area->size())), sel->imgWindow.picture(), sel->imgWindow.viewRect);
        p.end();
        return shown == expected;
    };
    for (int k = 0; k < 3; ++k) {
        choose(frames[k]);
        QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));
        // The middle frame is shown zoomed in, from a position between pixels, so the area's
        // handling of fractions is compared too.
        sel->imgWindow.viewRect = k == 1 ? QRectF(1000.5, 700.25, 40, 33) : QRectF(0, 0, n, n);
        QVERIFY2(sameAsWhole(), qPrintable(QString("frame %1").arg(k)));
        ColorBar* bar = sel->imgWindow.CBar;
        pressAt(bar, QPointF(5, 2));
        for (int step = 0; step < 3; ++step) {
            moveTo(bar, QPointF(5, 10 + 17 * step), Qt::NoModifier, Qt::LeftButton);
            QVERIFY2(sameAsWhole(), qPrintable(QString("frame %1, drag step %2").arg(k).arg(step)));
        }
        releaseAt(bar, QPointF(5, 61));
    }
}

// Processor seconds for the main window, on screen, to list n refused choices (files that are not there); -1 when
// its box does not hold them one block a line.
double secondsToList(const QString& folder, int n)
{
    // A window of its own for each run, so the measurement starts with an empty listing.
    Body body;
    body.show();
    auto* sel = body.findChild<SelectAImgFile*>("SelImgFile");
    // Takes the debug lines for the whole run, so the time to print thousands of them is not
    // measured.
    MessageLog quiet;
    // The processor time of this thread, on which all of it runs: other programs of a busy machine take
    // time from the clock on the wall, not from this.
    const auto cpuSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + t.tv_nsec / 1e9;
    };
    const double start = cpuSeconds();
    // Each choice shown before the next, as choices from the event loop are.
    for (int i = 0; i < n; ++i) {
        emit sel->fileDialog.fileSelected(QString("%1/missing%2.img").arg(folder).arg(i));
        QCoreApplication::processEvents();
    }
    const double seconds = cpuSeconds() - start;
    // Each refused choice writes two lines, the name and the reason, and an empty block ends the
    // text: 300 choices make 601 blocks. Even 3000 choices stay far below the 20000 lines the box
    // keeps, so none may be missing.
    if (body.findChild<QTextEdit*>("InfoDisp")->document()->blockCount() != 2 * n + 1)
        return -1;
    return seconds;
}

void TestApp::listingStaysLinear()
{
    // The least of a few tries, taken in turn, so that a busy moment of the machine weighs on neither alone.
    double few = 1e9, many = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double f = secondsToList(dir.path(), 300);
        QVERIFY(f > 0);
        few = qMin(few, f);
        // The last round repeats only the short run: three short runs and two long ones in all.
        if (round == 2)
            break;
        const double m = secondsToList(dir.path(), 3000);
        QVERIFY(m > 0);
        many = qMin(many, m);
    }
    qInfo("300 refused choices: %.3f s, 3000: %.3f s", few, many);
    // Ten times the choices at the same cost each take ten times as long, which a quiet machine measures as
    // a little more or less than 10; a cost that grows with the lines before it makes it about 100.
    QVERIFY2(many < 15 * few, qPrintable(QString("%1 s against %2 s").arg(many).arg(few)));
}

void TestApp::listingKeepsTheLatestLines()
{
    QByteArray header;
    for (int i = 0; i < 3000; ++i)
        header += "p" + QByteArray::number(i) + "=" + QByteArray::number(i % 7) + ",";
    const QString file = ItexFile::picture(2, 2, {1, 2, 3, 4}, header).write(path("long.img"));
    QTextDocument* doc = info->document();
    choose(file);
    // The empty block at the end does not belong to the file's listing.
    const int perFile = doc->blockCount() - 1;
    QVERIFY(perFile > 3000);
    // Only whole listings are kept, so the division rounds down: with, say, 3100 lines a file, 6
    // remain.
    const int kept = 20000 / perFile;
    const QString grey = QColor(0x80, 0x80, 0x80).name();
    // Goes four files past the limit, so the note on top is checked when it first appears, in the
    // singular, and as it counts on to 4 without a second note being added.
    for (int files = 1; files <= kept + 4; ++files) {
        if (files > 1)
            choose(file);
        const int dropped = qMax(0, files - kept);
        QTextBlock first = doc->firstBlock();
        if (dropped > 0) {
            // One grey line on top, then whole listings only, the newest last.
            const QString note = dropped == 1 ? "1 earlier file's listing dropped"
                                              : QString("%1 earlier files' listings dropped").arg(dropped);
            QCOMPARE(first.text(), note + " (the box keeps the last 20000 lines)");
            QCOMPARE(first.begin().fragment().charFormat().foreground().color().name(), grey);
            first = first.next();
        }
        // The listings kept, the empty last block, and the note once something has been dropped.
        QCOMPARE(doc->blockCount(), qMin(files, kept) * perFile + 1 + (dropped > 0 ? 1 : 0));
        QVERIFY(first.text().startsWith("File Name"));
        // The name line that moves up under the note must not take on its grey.
        QVERIFY(first.begin().fragment().charFormat().foreground().color().name() != grey);
        // 2999 % 7 is 3, so this is the last property of the file just chosen.
        QCOMPARE(doc->lastBlock().previous().text(), QString("\tp2999\t3"));
    }
    // The note on top and the empty last block are not counted as lines of the listing.
    QVERIFY(doc->blockCount() - 2 <= 20000);
    QCOMPARE(text().count("File Name"), kept);
    // The name line of the newest file is in view.
    QTextBlock name = doc->lastBlock();
    for (int i = 0; i < perFile; ++i)
        name = name.previous();
    QCOMPARE(name.text(), "File Name : " + file);
}

#include "tst_app.moc"
