#include "body.h"
#include "colorbar.h"
#include "datawindow.h"
#include "events.h"
#include "imgdata.h"
#include "itexwriter.h"
#include "selectaimgfile.h"

#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

const QString imageTitle("Image Display with Position and Value");
const QString dataTitle("Data");

// The dialog's listing has a row for file in its folder.
bool lists(const QFileSystemModel* listing, const QString& file)
{
    const QModelIndex folder = listing->index(QFileInfo(file).absolutePath());
    for (int row = 0; row < listing->rowCount(folder); ++row) {
        if (listing->filePath(listing->index(row, 0, folder)) == file)
            return true;
    }
    return false;
}

} // namespace

// What the windows name, where the file dialog opens, and the program's end.
class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void titlesNameTheFileOnView();
    void pathTypedOpensWithEnter();
    void dialogOpensAtTheFileOnView();
    void hiddenDialogsWatchNothing_data();
    void hiddenDialogsWatchNothing();
    void nothingRunsOnceClosing();
    void closingEndsCleanly_data();
    void closingEndsCleanly();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    void choose(const QString& file) { emit sel->fileDialog.fileSelected(file); }
    QLineEdit* pathField() const { return sel->findChild<QLineEdit*>("FilePath"); }
    void checkTitles(const QString& name);

    QTemporaryDir dir;
    Body* body = nullptr;
    SelectAImgFile* sel = nullptr;
};

void TestWindows::init()
{
    QVERIFY(dir.isValid());
    body = new Body;
    sel = body->findChild<SelectAImgFile*>("SelImgFile");
    QVERIFY(sel);
}

void TestWindows::cleanup()
{
    delete body;
    body = nullptr;
}

void TestWindows::checkTitles(const QString& name)
{
    const QString lead = name.isEmpty() ? QString() : name + " \u2014 ";
    QCOMPARE(sel->imgWindow.windowTitle(), lead + imageTitle);
    QCOMPARE(sel->dataWindow.windowTitle(), lead + dataTitle);
}

void TestWindows::titlesNameTheFileOnView()
{
    checkTitles("");
    choose(ItexFile::picture(3, 2).write(path("run1.img")));
    checkTitles("run1.img");
    choose(ItexFile::picture(4, 2).write(path("run2.his")));
    checkTitles("run2.his");
    // A refused choice changes nothing on view.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Unknown file type"));
    choose(ItexFile::writeBytes(path("notes.img"), "hello"));
    checkTitles("run2.his");
    QCOMPARE(pathField()->text(), path("run2.his"));
    QTest::mouseClick(sel->findChild<QPushButton*>("Clear"), Qt::LeftButton);
    checkTitles("");
}

void TestWindows::pathTypedOpensWithEnter()
{
    const QString first = ItexFile::picture(3, 2).write(path("a.img"));
    const QString second = ItexFile::picture(5, 4).write(path("b.img"));
    choose(first);
    body->show();
    body->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(body));
    QLineEdit* field = pathField();
    auto typePath = [&](const QString& p) {
        QTest::mouseClick(field, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(body->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, p);
        QTest::keyClick(body->windowHandle(), Qt::Key_Return);
        body->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(body));
    };
    typePath(second);
    QVERIFY(sel->imgData);
    QCOMPARE(sel->imgData->fileName, second);
    QCOMPARE(sel->imgWindow.image.size(), QSize(5, 4));
    QCOMPARE(field->text(), second);
    // A path that does not open leaves the file on view named in the field.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Check File Type .*Can not open"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Unknown file type"));
    typePath(path("missing.img"));
    QCOMPARE(sel->imgData->fileName, second);
    QCOMPARE(field->text(), second);
    QCOMPARE(sel->lastChoice, path("missing.img"));
}

void TestWindows::dialogOpensAtTheFileOnView()
{
    QStringList runs;
    for (int i = 0; i < 3; ++i)
        runs << ItexFile::picture(3, 2).write(path(QString("run%1.img").arg(i)));
    auto* select = sel->findChild<QPushButton*>("Select");
    // run0 picked in the dialog as the user does, then the next frame by key.
    QTest::mouseClick(select, Qt::LeftButton);
    sel->fileDialog.selectFile(runs[0]);
    QMetaObject::invokeMethod(&sel->fileDialog, "accept");
    QCOMPARE(sel->fileOnView(), runs[0]);
    sel->imgWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow));
    QTest::keyClick(sel->imgWindow.windowHandle(), Qt::Key_PageDown);
    QTRY_COMPARE(sel->fileOnView(), runs[1]);
    QTest::mouseClick(select, Qt::LeftButton);
    QVERIFY(sel->fileDialog.isVisible());
    QCOMPARE(sel->fileDialog.selectedFiles(), QStringList{runs[1]});
    sel->fileDialog.close();
}

void TestWindows::hiddenDialogsWatchNothing_data()
{
    QTest::addColumn<QString>("dialog");
    // A name its filter lists.
    QTest::addColumn<QString>("suffix");
    QTest::newRow("file chooser") << "file" << "img";
    QTest::newRow("view as PNG") << "save" << "png";
    QTest::newRow("computed picture") << "picture" << "tif";
    QTest::newRow("figure") << "figure" << "svg";
    QTest::newRow("measurement CSV") << "csv" << "csv";
}

// A folder a camera keeps writing to costs a hidden dialog nothing; shown, the dialog lists it as it is
// and follows it, at the folder it was at and with its history of folders as it was.
void TestWindows::hiddenDialogsWatchNothing()
{
    QFETCH(QString, dialog);
    QFETCH(QString, suffix);
    const QMap<QString, QFileDialog*> dialogs{{"file", &sel->fileDialog},
                                              {"save", &sel->saveDialog},
                                              {"picture", &sel->pictureDialog},
                                              {"figure", &sel->figureFileDialog},
                                              {"csv", &sel->measurePanel->csvDialog}};
    QFileDialog* shown = dialogs.value(dialog);
    auto* listing = shown->findChild<QFileSystemModel*>();
    QVERIFY(listing);
    // Where the dialog was before: "Back" goes there.
    QVERIFY(QDir(dir.path()).mkpath(dialog + "/before"));
    const QString earlier = QDir(path(dialog + "/before")).absolutePath();
    shown->setDirectory(earlier);
    const QString folder = QDir(path(dialog)).absolutePath();
    const QString onView = ItexFile::picture(3, 2).write(folder + "/run0.img");
    const QString first = ItexFile::picture(3, 2).write(folder + "/first." + suffix);
    // The file chooser follows the file on view; the others are pointed at its folder when they open.
    choose(onView);
    if (dialog != "file")
        shown->setDirectory(folder);
    QCOMPARE(shown->directory().absolutePath(), folder);
    QTRY_VERIFY(lists(listing, first));
    QVERIFY(!shown->isVisible());
    QVERIFY(listing->testOption(QFileSystemModel::DontWatchForChanges));

    const QString whileHidden = ItexFile::picture(3, 2).write(folder + "/hidden." + suffix);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QVERIFY(!listing->testOption(QFileSystemModel::DontWatchForChanges));
    QTRY_VERIFY(lists(listing, whileHidden));
    const QString whileShown = ItexFile::picture(3, 2).write(folder + "/shown." + suffix);
    QTRY_VERIFY(lists(listing, whileShown));
    QVERIFY(QFile::remove(first));
    QTRY_VERIFY(!lists(listing, first));
    QCOMPARE(shown->directory().absolutePath(), folder);
    // Not to wherever the listing went to read the folder again.
    auto* back = shown->findChild<QToolButton*>("backButton");
    QVERIFY(back);
    QVERIFY(back->isEnabled());
    back->click();
    QCOMPARE(shown->directory().absolutePath(), earlier);

    shown->reject();
    QVERIFY(!shown->isVisible());
    QVERIFY(listing->testOption(QFileSystemModel::DontWatchForChanges));
}

void TestWindows::nothingRunsOnceClosing()
{
    QVector<quint16> words(64 * 48);
    for (int i = 0; i < words.size(); ++i)
        words[i] = quint16(i);
    const QString file = ItexFile::picture(64, 48, words).write(path("a.img"));
    choose(file);
    ColorBar* bar = sel->imgWindow.CBar;
    sel->imgWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow));
    const qint64 key = sel->imgWindow.image.cacheKey();
    QSignalSpy changed(bar, &ColorBar::newBar);
    QSignalSpy loaded(sel, &SelectAImgFile::imageLoaded);
    pressAt(bar, QPointF(5, 1));
    sel->beginClosing();
    QVERIFY(sel->isClosing());
    // A drag, a typed end, a key, a choice and a save: none of them reaches the picture or the disk.
    moveTo(bar, QPointF(5, bar->height() / 2), Qt::NoModifier, Qt::LeftButton);
    releaseAt(bar, QPointF(5, bar->height() / 2));
    bar->CMinLE->setText("120");
    QTest::keyClick(bar->CMinLE, Qt::Key_Return);
    bar->setFractions(0.2, 0.4);
    QTest::keyClick(sel->imgWindow.windowHandle(), Qt::Key_PageDown);
    QTest::keyClick(sel->imgWindow.windowHandle(), Qt::Key_S, Qt::ControlModifier);
    choose(file);
    emit sel->saveDialog.fileSelected(path("view.png"));
    QTest::qWait(50);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(loaded.count(), 0);
    QCOMPARE_EQ(bar->minV, 0.0);
    QCOMPARE(sel->imgWindow.image.cacheKey(), key);
    QVERIFY(!sel->saveDialog.isVisible());
    QVERIFY(!QFileInfo::exists(path("view.png")));
    QVERIFY(!sel->fileWatch.isActive());
}

void TestWindows::closingEndsCleanly_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("end");
    // The main window closed; the application told to quit, which closes the windows (as when the session
    // ends); the event loop ended with the windows still open, to be destroyed as they are.
    for (const char* end : {"main window closed", "quit", "exit"}) {
        QTest::addRow("Min typed without Enter, %s", end) << "typed" << QString(end);
        QTest::addRow("bar drag held, %s", end) << "drag" << QString(end);
        QTest::addRow("Watch waiting for the file to settle, %s", end) << "watch" << QString(end);
    }
}

// The program's own end: the event loop ends, then the windows are destroyed.
void TestWindows::closingEndsCleanly()
{
    QFETCH(QString, state);
    QFETCH(QString, end);
    QVector<quint16> words(256 * 256);
    for (int i = 0; i < words.size(); ++i)
        words[i] = quint16(i);
    const QString file = ItexFile::picture(256, 256, words).write(path("a.img"));
    // Quitting closes the open windows in an order of Qt's; without the main window on screen, its closing
    // does not begin the program's before the image window goes.
    if (end == "main window closed")
        body->show();
    choose(file);
    ColorBar* bar = sel->imgWindow.CBar;
    sel->imgWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow));
    QWindow* win = sel->imgWindow.windowHandle();
    if (state == "typed") {
        QTest::mouseClick(bar->CMinLE, Qt::LeftButton);
        QTest::keyClick(win, Qt::Key_A, Qt::ControlModifier);
        for (char c : {'1', '2', '0'})
            QTest::keyClick(win, c);
        QCOMPARE(QApplication::focusWidget(), bar->CMinLE);
    } else if (state == "drag") {
        QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, bar->mapTo(&sel->imgWindow, QPoint(5, 1)));
        QTest::mouseMove(win, bar->mapTo(&sel->imgWindow, QPoint(5, bar->height() / 2)));
        QVERIFY(bar->dragging);
    } else {
        sel->findChild<QAbstractButton*>("Watch")->setChecked(true);
        QVERIFY(sel->fileWatch.isActive());
        ItexFile::picture(256, 256, QVector<quint16>(256 * 256, 9)).write(file);
        QTRY_VERIFY(sel->fileWatch.isSettling());
    }
    int barChanges = 0;
    int loads = 0;
    connect(bar, &ColorBar::newBar, [&barChanges] { ++barChanges; });
    connect(sel, &SelectAImgFile::imageLoaded, [&loads] { ++loads; });

    if (end == "quit")
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    else if (end == "exit")
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    else
        QTimer::singleShot(0, body, [this] { body->close(); });
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(1); });
    const int status = QApplication::exec();
    delete body;
    body = nullptr;
    QCOMPARE(status, 0);
    // Neither the field losing the focus nor the windows going away changed the picture.
    QCOMPARE(barChanges, 0);
    QCOMPARE(loads, 0);
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
