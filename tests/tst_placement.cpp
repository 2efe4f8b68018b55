// The program's windows open inside the screen they are on, on a small and a large screen side by side.

#include "body.h"
#include "itexwriter.h"
#include "selectaimgfile.h"
#include "windowplacement.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fitInside_data();
    void fitInside();
    void windowsOpenOnTheirScreen_data();
    void windowsOpenOnTheirScreen();
    void imgWindowNarrowerThanItsRow();

private:
    QTemporaryDir dir;
    Body* body = nullptr;
    SelectAImgFile* sel = nullptr;
};

void TestPlacement::init()
{
    QVERIFY(dir.isValid());
    QCOMPARE(QGuiApplication::screens().size(), 2);
    body = new Body;
    sel = body->findChild<SelectAImgFile*>("SelImgFile");
    QVERIFY(sel);
}

void TestPlacement::cleanup()
{
    delete body;
    body = nullptr;
}

void TestPlacement::fitInside_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("fitted");
    const QRect area(100, 50, 1280, 800);
    QTest::newRow("inside stays") << QRect(200, 60, 300, 200) << QSize(10, 10) << QRect(200, 60, 300, 200);
    QTest::newRow("off the bottom, moved up") << QRect(200, 700, 300, 200) << QSize(10, 10) << QRect(200, 650, 300, 200);
    QTest::newRow("off the right, moved left") << QRect(1300, 60, 300, 200) << QSize(10, 10) << QRect(1080, 60, 300, 200);
    QTest::newRow("above and left, moved in") << QRect(0, 0, 300, 200) << QSize(10, 10) << QRect(100, 50, 300, 200);
    QTest::newRow("too tall, shrunk") << QRect(200, 20, 300, 943) << QSize(10, 10) << QRect(200, 50, 300, 800);
    QTest::newRow("too big, shrunk to the area") << QRect(500, 500, 2000, 2000) << QSize(10, 10) << area;
    QTest::newRow("the minimum wins") << QRect(500, 500, 2000, 2000) << QSize(1300, 10) << QRect(100, 50, 1300, 800);
    QTest::newRow("exactly the area") << area << QSize(0, 0) << area;
}

void TestPlacement::fitInside()
{
    QFETCH(QRect, frame);
    QFETCH(QSize, minimum);
    QFETCH(QRect, fitted);
    QCOMPARE(::fitInside(frame, QRect(100, 50, 1280, 800), minimum), fitted);
}

void TestPlacement::windowsOpenOnTheirScreen_data()
{
    QTest::addColumn<QString>("screen");
    QTest::newRow("1280 x 800") << "small";
    QTest::newRow("1920 x 1200") << "large";
}

// Every window of a session, opened as a user opens them: the main window, a picture, "H", "Select".
void TestPlacement::windowsOpenOnTheirScreen()
{
    QFETCH(QString, screen);
    QScreen* on = nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == screen)
            on = s;
    QVERIFY(on);
    const QRect area = on->availableGeometry();
    // A main window of the default size started on that screen, at its top-left corner.
    body->move(area.topLeft());
    body->show();
    QVERIFY(QTest::qWaitForWindowExposed(body));
    body->chooseFiles({ItexFile::picture(64, 48).write(dir.filePath("a.img"))});
    QVERIFY(QTest::qWaitForWindowExposed(&sel->imgWindow));
    sel->imgWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow));
    QTest::keyClick(&sel->imgWindow, Qt::Key_H);
    QVERIFY(QTest::qWaitForWindowExposed(&sel->dataWindow));
    QTest::mouseClick(sel->findChild<QPushButton*>("Select"), Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(&sel->fileDialog));
    sel->saveView();
    QVERIFY(QTest::qWaitForWindowExposed(&sel->saveDialog));

    const QList<QWidget*> windows{body, &sel->imgWindow, &sel->dataWindow, &sel->fileDialog, &sel->saveDialog};
    for (QWidget* w : windows) {
        QVERIFY2(area.contains(w->frameGeometry()),
                 qPrintable(QString("%1 at %2,%3 %4x%5").arg(w->metaObject()->className()).arg(w->frameGeometry().x())
                                .arg(w->frameGeometry().y()).arg(w->frameGeometry().width())
                                .arg(w->frameGeometry().height())));
        QCOMPARE(w->screen(), on);
    }
    // The main window, 943 px tall by default, is shrunk on the small screen and keeps its size on the large one.
    QCOMPARE(body->height() < 943, screen == "small");
    QCOMPARE(body->width(), 1153);
    const QRect main = body->frameGeometry();
    const QRect img = sel->imgWindow.frameGeometry();
    const QRect data = sel->dataWindow.frameGeometry();
    // Neither screen has room for the image window beside the main window: it keeps to the right edge.
    QCOMPARE(img.right(), area.right());
    if (screen == "small") {
        // Shrunk to the screen's height, so moved up from the main window's top.
        QCOMPARE(img.height(), area.height());
        // No room beside the image window: the data window opens over the main window.
        QCOMPARE(data.topLeft(), main.topLeft());
    } else {
        QCOMPARE(img.top(), main.top());
        // As it opens: square, as wide as its bottom row side by side.
        QCOMPARE(sel->imgWindow.size(), ImgDispWPV().size());
        QCOMPARE(data.right() + 1, img.left());
        QCOMPARE(data.top(), img.top());
    }
    for (const QWidget* dialog : {&sel->fileDialog, &sel->saveDialog})
        QVERIFY(qAbs(dialog->frameGeometry().center().x() - main.center().x()) <= 1);
}

void TestPlacement::imgWindowNarrowerThanItsRow()
{
    ImgDispWPV& w = sel->imgWindow;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* row = w.findChild<QWidget*>("bottomRow");
    QVERIFY(row);
    const QList<QWidget*> parts{w.PVFrame, w.CBar->CBarUIBase};
    // Side by side, the parts (of one line and of two) share the row's height; one above the other, they do not.
    auto sideBySide = [&] {
        const QRect a(parts[0]->mapTo(&w, QPoint()), parts[0]->size());
        const QRect b(parts[1]->mapTo(&w, QPoint()), parts[1]->size());
        return a.top() <= b.bottom() && b.top() <= a.bottom();
    };
    // At the default width the row is one line.
    const int opened = ImgDispWPV().width();
    QCOMPARE(w.width(), opened);
    QVERIFY(sideBySide());
    QVERIFY(w.minimumWidth() < opened);

    w.resize(w.minimumWidth(), w.height());
    QTRY_COMPARE(w.width(), w.minimumWidth());
    QTRY_VERIFY(!sideBySide() && parts[0]->mapTo(&w, QPoint()).y() < parts[1]->mapTo(&w, QPoint()).y());
    // Every field, button and label of the row whole inside the window, none over another.
    QList<QRect> seen;
    for (QWidget* c : row->findChildren<QWidget*>()) {
        if (!c->isVisible() || c->findChildren<QWidget*>().size() > 0)
            continue;
        const QRect r(c->mapTo(&w, QPoint()), c->size());
        QVERIFY2(w.rect().contains(r), qPrintable(c->objectName()));
        // As wide as the layout may make it at the least: its own minimum where it has one.
        QVERIFY2(c->width() >= (c->minimumWidth() > 0 ? c->minimumWidth() : c->minimumSizeHint().width()),
                 qPrintable(c->objectName()));
        for (const QRect& other : std::as_const(seen))
            QVERIFY2(!other.intersects(r), qPrintable(c->objectName()));
        seen << r;
    }
    QVERIFY(seen.size() >= 10);

    // Wide again, one line again.
    w.resize(opened, w.height());
    QTRY_VERIFY(sideBySide());
}

int main(int argc, char** argv)
{
    // Two screens side by side, before the application object reads the platform.
    QTemporaryDir config;
    QFile screens(config.filePath("screens.json"));
    if (!screens.open(QIODevice::WriteOnly))
        return 1;
    screens.write(R"({"windowFrameMargins": true, "screens": [
        {"name": "small", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "large", "x": 1280, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screens.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    QApplication app(argc, argv);
    TestPlacement test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement.moc"
