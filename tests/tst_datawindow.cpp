#include "body.h"
#include "colorbar.h"
#include "datawindow.h"
#include "events.h"
#include "histogram.h"
#include "histplot.h"
#include "imgdata.h"
#include "itexwriter.h"
#include "selectaimgfile.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The data window as the user reaches it from the main window and the image window.
class TestDataWindow : public QObject
{
    Q_OBJECT

public:
    static void initMain() { QStandardPaths::setTestModeEnabled(true); }

private slots:
    void init();
    void cleanup();

    void opensFromButtonAndKey();
    void followsTheFileOnView();
    void nothingCountedWhileClosed();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    void choose(const QString& file) { emit sel->fileDialog.fileSelected(file); }
    void pressInImageWindow(Qt::Key key);

    QTemporaryDir dir;
    Body* body = nullptr;
    SelectAImgFile* sel = nullptr;
    DataWindow* data = nullptr;
};

void TestDataWindow::init()
{
    QVERIFY(dir.isValid());
    body = new Body;
    sel = body->findChild<SelectAImgFile*>("SelImgFile");
    QVERIFY(sel);
    data = &sel->dataWindow;
}

void TestDataWindow::cleanup()
{
    delete body;
    body = nullptr;
}

void TestDataWindow::pressInImageWindow(Qt::Key key)
{
    sel->imgWindow.show();
    sel->imgWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow));
    QTest::keyClick(&sel->imgWindow, key);
}

void TestDataWindow::opensFromButtonAndKey()
{
    QVERIFY(data->isWindow());
    QCOMPARE(data->windowTitle(), QString("Data"));
    choose(ItexFile::picture(3, 2, {0, 7, 7, 9, 65535, 3}).write(path("a.img")));
    QVERIFY(!data->isVisible());
    auto* button = sel->findChild<QPushButton*>("ShowData");
    QVERIFY(button);
    QCOMPARE(button->text(), QString("Data"));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(data->isVisible());
    QCOMPARE(data->Stats->text(), QString("Pixels 6   Min 0   Max 65535   Mean 10926.8   SD 24421.5   Median 7   "
                                          "At 65535: 1   At 0: 1"));
    data->close();
    pressInImageWindow(Qt::Key_H);
    QVERIFY(data->isVisible());
}

void TestDataWindow::followsTheFileOnView()
{
    choose(ItexFile::picture(2, 2, {1, 2, 3, 4}).write(path("a.img")));
    sel->showDataWindow();
    QVERIFY(data->Stats->text().startsWith("Pixels 4   Min 1   Max 4"));
    choose(ItexFile::picture(3, 1, {10, 20, 30}).write(path("b.img")));
    QVERIFY(data->Stats->text().startsWith("Pixels 3   Min 10   Max 30   Mean 20"));
    QCOMPARE(data->Hist->viewLo, 10.0);
    QCOMPARE(data->Hist->viewHi, 31.0);
    // A refused file leaves the picture on view, and its figures, as they were.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error on reading ITEX file props"));
    QFile bad(path("c.img"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("IM");
    bad.close();
    choose(path("c.img"));
    QVERIFY(data->Stats->text().startsWith("Pixels 3   Min 10"));
    emit sel->findChild<QPushButton*>("Clear")->clicked();
    QCOMPARE(data->Stats->text(), QString());
}

void TestDataWindow::nothingCountedWhileClosed()
{
    choose(ItexFile::picture(4, 4).write(path("a.img")));
    QVERIFY(!sel->imgData->histogramKnown());
    choose(ItexFile::picture(5, 4).write(path("b.img")));
    QVERIFY(!sel->imgData->histogramKnown());
    sel->showDataWindow();
    QVERIFY(sel->imgData->histogramKnown());
    data->close();
    choose(ItexFile::picture(6, 4).write(path("c.img")));
    QVERIFY(!sel->imgData->histogramKnown());
}

QTEST_MAIN(TestDataWindow)
#include "tst_datawindow.moc"
