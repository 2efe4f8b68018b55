// The pictures of a file of several: shown by number in the session, stepped through with the keys and
// the slider of the image window, and played.
#include "body.h"
#include "imagesession.h"
#include "imgdata.h"
#include "itexwriter.h"
#include "playback.h"
#include "selectaimgfile.h"
#include "tiffwriter.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Pages of width × height whose every value is the page's number times 100 plus the pixel's index.
QByteArray numberedPages(int count, int width = 6, int height = 4)
{
    QVector<TiffFile::Page> pages;
    for (int p = 0; p < count; ++p) {
        TiffFile::Page page{width, height, 16, 1, {}};
        for (int i = 0; i < width * height; ++i)
            page.values << quint16(p * 100 + i);
        pages << page;
    }
    return TiffFile::pages(pages);
}

} // namespace

class TestPlayback : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showPicture();
    void stepReusesTheBlock();
    void playEveryFrame_data();
    void playEveryFrame();
    void realTimeNeverQueues();
    void stepAcrossPicturesAndFiles_data();
    void stepAcrossPicturesAndFiles();
    void sliderAndTitle();

private:
    QString path(const QString& name) const { return dir->filePath(name); }
    bool activate(QWidget* w);

    std::unique_ptr<QTemporaryDir> dir;
    Body* body = nullptr;
    SelectAImgFile* sel = nullptr;
};

void TestPlayback::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestPlayback::cleanup()
{
    delete body;
    body = nullptr;
    sel = nullptr;
    dir.reset();
}

bool TestPlayback::activate(QWidget* w)
{
    QCoreApplication::processEvents();
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w))
        return false;
    QCoreApplication::processEvents();
    return QApplication::activeWindow() == w;
}

void TestPlayback::showPicture()
{
    const QString file = ItexFile::writeBytes(path("pages.tif"), numberedPages(5));
    ImageSession session;
    QSignalSpy counts(&session, &ImageSession::pictureCountChanged);
    QVERIFY(session.load(file));
    QCOMPARE(session.pictureCount(), 5);
    QCOMPARE(session.pictureOnView(), 0);
    QCOMPARE(counts.count(), 1);
    QCOMPARE(counts.at(0).at(0).toInt(), 5);
    QVERIFY(session.showPicture(3));
    QCOMPARE(session.pictureOnView(), 3);
    double value = 0;
    QVERIFY(session.valueAt(2, 1, &value));
    QCOMPARE_EQ(value, 308.0);
    // The count did not change, so no signal says it did.
    QCOMPARE(counts.count(), 1);
    // A number the file does not hold changes nothing.
    ImgData* before = session.data();
    QVERIFY(!session.showPicture(5));
    QVERIFY(!session.showPicture(-1));
    QCOMPARE(session.data(), before);
    QCOMPARE(session.pictureOnView(), 3);
    // Stepping back onto a file shows its last picture.
    QVERIFY(session.load(file, ImgData::lastPicture));
    QCOMPARE(session.pictureOnView(), 4);
    QVERIFY(session.valueAt(0, 0, &value));
    QCOMPARE_EQ(value, 400.0);
    QVERIFY(session.reload());
    QCOMPARE(session.pictureOnView(), 4);
    // A file of one picture, then none on view.
    const QString single = ItexFile::picture(6, 4).write(path("one.img"));
    QVERIFY(session.load(single));
    QCOMPARE(session.pictureCount(), 1);
    QCOMPARE(counts.count(), 2);
    session.clear();
    QCOMPARE(session.pictureCount(), 0);
    QCOMPARE(session.pictureOnView(), -1);
    QCOMPARE(counts.count(), 3);
    QCOMPARE(counts.at(2).at(0).toInt(), 0);
}

void TestPlayback::stepReusesTheBlock()
{
    // Pages big enough for blocks of their own: the picture before lends its block to the next.
    const QString file = ItexFile::writeBytes(path("big.tif"), numberedPages(3, 2048, 1024));
    ImageSession session;
    QVERIFY(session.load(file));
    const quint16* block = session.data()->rawWords();
    QVERIFY(block);
    QVERIFY(session.showPicture(2));
    QCOMPARE(session.data()->rawWords(), block);
    QCOMPARE(session.data()->rawWords()[5], quint16(205));
}

void TestPlayback::playEveryFrame_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("from the first") << 0 << false << QList<int>{1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("from the middle") << 4 << false << QList<int>{5, 6, 7};
    QTest::newRow("from the last, again from the first") << 7 << false << QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("loop") << 5 << true << QList<int>{6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0};
}

void TestPlayback::playEveryFrame()
{
    QFETCH(int, from);
    QFETCH(bool, loop);
    QFETCH(QList<int>, expected);
    const QString file = ItexFile::writeBytes(path("pages.tif"), numberedPages(8));
    ImageSession session;
    QVERIFY(session.load(file, from));
    Playback playback;
    playback.setSession(&session);
    playback.setRate(200);
    playback.setEveryFrame(true);
    playback.setLoop(loop);
    QList<int> shown;
    // Each load slower than the rate asks: frame by frame, no picture is skipped for it.
    connect(&session, &ImageSession::frameChanged, this, [&] {
        shown << session.pictureOnView();
        QThread::msleep(8);
        if (loop && shown.size() == expected.size())
            playback.pause();
    });
    QSignalSpy playing(&playback, &Playback::playingChanged);
    playback.play();
    QVERIFY(playback.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!playback.isPlaying(), 20000);
    QCOMPARE(shown, expected);
    QCOMPARE(playing.count(), 2);
    QCOMPARE(session.pictureOnView(), expected.last());
}

void TestPlayback::realTimeNeverQueues()
{
    // Loads of 100 ms at 25 pictures a second: in real time each picture shown is the one whose time has
    // come (within a few pictures' times), and the playback ends at the last picture as the clock says, however slow the loads.
    const int count = 30;
    const double rate = 25;
    const QString file = ItexFile::writeBytes(path("pages.tif"), numberedPages(count));
    ImageSession session;
    QVERIFY(session.load(file));
    Playback playback;
    playback.setSession(&session);
    playback.setRate(rate);
    playback.setEveryFrame(false);
    QElapsedTimer clock;
    QList<int> shown;
    QList<int> late;
    connect(&session, &ImageSession::frameChanged, this, [&] {
        const int due = int(clock.nsecsElapsed() * rate / 1e9);
        shown << session.pictureOnView();
        // A turn may come a few pictures' times late on a busy machine (a sanitizer's build, other builds
        // beside it), never a growing number: a playback that queued would be over ten behind by the end.
        if (session.pictureOnView() < qMin(due, count - 1) - 6)
            late << session.pictureOnView();
        QThread::msleep(100);
    });
    clock.start();
    playback.play();
    QTRY_VERIFY_WITH_TIMEOUT(!playback.isPlaying(), 20000);
    QCOMPARE(late, QList<int>());
    QCOMPARE(shown.last(), count - 1);
    // Pictures were skipped, in order.
    QVERIFY2(shown.size() < count / 2, qPrintable(QString::number(shown.size())));
    QVERIFY(std::is_sorted(shown.begin(), shown.end()));
    // Nothing was left to run: no picture comes after the last.
    const int after = shown.size();
    QCoreApplication::processEvents();
    QCOMPARE(shown.size(), after);
}

void TestPlayback::stepAcrossPicturesAndFiles_data()
{
    QTest::addColumn<bool>("itex");
    QTest::newRow("ITEX pictures") << true;
    QTest::newRow("TIFF pages") << false;
}

void TestPlayback::stepAcrossPicturesAndFiles()
{
    QFETCH(bool, itex);
    // A series of frame files, two of them of several pictures (ITEX pictures, or TIFF pages under a name of
    // the series).
    ItexFile::picture(6, 4, QVector<quint16>(24, 1)).write(path("a.img"));
    if (itex) {
        ItexSeries::of(3, 6, 4).write(path("b.img"));
        ItexSeries::of(2, 6, 4).write(path("d.img"));
    } else {
        ItexFile::writeBytes(path("b.img"), numberedPages(3));
        ItexFile::writeBytes(path("d.img"), numberedPages(2));
    }
    ItexFile::picture(6, 4, QVector<quint16>(24, 2)).write(path("c.img"));
    body = new Body;
    sel = body->findChild<SelectAImgFile*>("SelImgFile");
    QVERIFY(sel);
    sel->choose(path("a.img"));
    QVERIFY(activate(&sel->imgWindow));
    auto where = [this] {
        return QFileInfo(sel->fileOnView()).fileName() + ":" + QString::number(sel->session.pictureOnView() + 1);
    };
    auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&sel->imgWindow, key, modifiers);
        QCoreApplication::processEvents();
    };
    QStringList visited{where()};
    for (int k = 0; k < 7; ++k) {
        press(Qt::Key_PageDown);
        visited << where();
    }
    QCOMPARE(visited, (QStringList{"a.img:1", "b.img:1", "b.img:2", "b.img:3", "c.img:1", "d.img:1", "d.img:2",
                                   "d.img:2"}));
    // The note of the folder's end goes with the next picture shown, also one of the same file.
    auto* note = sel->imgWindow.findChild<QLabel*>("overlayNote");
    QVERIFY(note && note->isVisible());
    press(Qt::Key_PageUp);
    QCOMPARE(where(), QString("d.img:1"));
    QVERIFY(!note->isVisible());
    press(Qt::Key_PageDown);
    visited = QStringList{where()};
    for (int k = 0; k < 7; ++k) {
        press(Qt::Key_PageUp);
        visited << where();
    }
    QCOMPARE(visited, (QStringList{"d.img:2", "d.img:1", "c.img:1", "b.img:3", "b.img:2", "b.img:1", "a.img:1",
                                   "a.img:1"}));
    // With Ctrl from file to file, each at its first picture.
    press(Qt::Key_PageDown);
    press(Qt::Key_PageDown);
    QCOMPARE(where(), QString("b.img:2"));
    press(Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(where(), QString("c.img:1"));
    press(Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(where(), QString("d.img:1"));
    press(Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(where(), QString("c.img:1"));
    press(Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(where(), QString("b.img:1"));
}

void TestPlayback::sliderAndTitle()
{
    ItexFile::picture(6, 4, QVector<quint16>(24, 1)).write(path("a.img"));
    ItexFile::writeBytes(path("b.img"), numberedPages(120));
    body = new Body;
    sel = body->findChild<SelectAImgFile*>("SelImgFile");
    QVERIFY(sel);
    ImgDispWPV& w = sel->imgWindow;
    const QString windowTitle = w.windowTitle();
    sel->choose(path("a.img"));
    QVERIFY(activate(&w));
    QCOMPARE(w.windowTitle(), "a.img — " + windowTitle);
    QVERIFY(!w.PictureFrame->isVisible());
    sel->choose(path("b.img"));
    QVERIFY(w.PictureFrame->isVisible());
    QCOMPARE(w.PictureNumber->text(), QString("1 / 120"));
    QCOMPARE(w.windowTitle(), "b.img [1/120] — " + windowTitle);
    // The slider shows a picture, and the field and the title follow.
    w.PictureSlider->setValue(3);
    QCOMPARE(sel->session.pictureOnView(), 2);
    QCOMPARE(w.PictureNumber->text(), QString("3 / 120"));
    QCOMPARE(w.windowTitle(), "b.img [3/120] — " + windowTitle);
    // The field too; a key step moves the slider.
    w.PictureNumber->setValue(57);
    QCOMPARE(sel->session.pictureOnView(), 56);
    QCOMPARE(w.PictureSlider->value(), 57);
    QTest::keyClick(&w, Qt::Key_PageDown);
    QTRY_COMPARE(w.PictureSlider->value(), 58);
    QCOMPARE(w.PictureNumber->text(), QString("58 / 120"));
    // F5 reads the picture on view again.
    QSignalSpy loads(sel, &SelectAImgFile::imageLoaded);
    sel->reloadFile();
    QCOMPARE(loads.count(), 1);
    QCOMPARE(sel->session.pictureOnView(), 57);
    // Space plays and pauses.
    QTest::keyClick(&w, Qt::Key_Space);
    QVERIFY(w.playback.isPlaying());
    QTest::keyClick(&w, Qt::Key_Space);
    QVERIFY(!w.playback.isPlaying());
    // Closing the window ends playback.
    QTest::keyClick(&w, Qt::Key_Space);
    QVERIFY(w.playback.isPlaying());
    w.close();
    QVERIFY(!w.playback.isPlaying());
    w.show();
    // Back to a file of one picture: no slider, the title as it always was.
    sel->choose(path("a.img"));
    QVERIFY(!w.PictureFrame->isVisible());
    QCOMPARE(w.windowTitle(), "a.img — " + windowTitle);
}

QTEST_MAIN(TestPlayback)
#include "tst_playback.moc"
