#include "events.h"
#include "imgdata.h"
#include "itexwriter.h"
#include "selectaimgfile.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <random>

// A long seeded storm of real mouse, wheel and keyboard events on the image window.
class TestStorm : public QObject
{
    Q_OBJECT

private slots:
    void stormLeavesWindowWorking();
};

void TestStorm::stormLeavesWindowWorking()
{
    QTemporaryDir dir;
    const int width = 64, height = 48;
    QVector<quint16> words(width * height);
    for (int i = 0; i < words.size(); ++i)
        words[i] = quint16((i * 37) % 65536);
    const QString file = ItexFile::picture(width, height, words).write(dir.filePath("storm.img"));

    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    SelectAImgFile sel;
    emit sel.fileDialog.fileSelected(file);
    ImgDispWPV& win = sel.imgWindow;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    DispA* area = win.findChild<DispA*>("dispA");
    ColorBar* bar = win.CBar;
    QVERIFY(area && bar);

    // Every draw is a statement of its own: the order in which a call's arguments are worked out is
    // the compiler's choice, and two picks in one call would make another storm with another compiler.
    // A seed whose storm goes through every extreme view checked at the end.
    std::mt19937 rng(2);
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    auto position = [&](QWidget* w) {
        // Mostly inside, sometimes just outside, sometimes very far away.
        const int where = pick(4);
        if (where == 0) {
            const double x = pick(200000) - 100000.0;
            const double y = pick(200000) - 100000.0;
            return QPointF(x, y);
        }
        const int margin = where == 1 ? 20 : 0;
        const double x = pick(w->width() + 2 * margin) - margin;
        const double fx = where == 1 ? 0.5 * pick(2) : pick(100) / 100.0;
        const double y = pick(w->height() + 2 * margin) - margin;
        const double fy = where == 1 ? 0.0 : pick(100) / 100.0;
        return QPointF(x + fx, y + fy);
    };
    const Qt::KeyboardModifiers modifierSets[] = {Qt::NoModifier, Qt::NoModifier, Qt::NoModifier,
                                                  Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier,
                                                  Qt::ShiftModifier | Qt::AltModifier, Qt::MetaModifier};
    const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
    const int deltas[] = {120, -120, 8, -8, 0, 240, -480};
    const char* typed[] = {"0", "1", "65535", "-1e308", "1e308", "nan", "inf", "-inf", "abc", "", "3.5e-300", "12"};

    // Ctrl+S at random points, the save dialog's choice made by hand: a saved file never
    // holds more than the picture, whatever the view.
    const QString saved = dir.filePath("view.png");
    // Saving changes no view, and its own generator leaves the storm's course as it was.
    std::mt19937 saveRng(7);
    int saves = 0, savedFiles = 0, savesAfterExtremes = 0;
    auto saveNow = [&] {
        win.activateWindow();
        QFile::remove(saved);
        QTest::keySequence(&win, QKeySequence::Save);
        if (!sel.saveDialog.isVisible())
            return false;
        emit sel.saveDialog.fileSelected(saved);
        sel.saveDialog.hide();
        ++saves;
        if (QFile::exists(saved)) {
            const QSize size = QImage(saved).size();
            if (size.isEmpty() || size.width() > width || size.height() > height)
                return false;
            ++savedFiles;
        }
        return true;
    };

    int events = 0;
    int repaints = 0;
    bool sawTiny = false, sawHuge = false, sawNaN = false;
    while (events < 40000) {
        const int kind = pick(100);
        QWidget* target = pick(5) == 0 ? static_cast<QWidget*>(bar) : static_cast<QWidget*>(area);
        const Qt::KeyboardModifiers mods = modifierSets[pick(8)];
        if (kind < 45) {
            const QPointF p = position(target);
            moveTo(target, p, mods, pick(2) ? Qt::LeftButton : Qt::NoButton);
            ++events;
        } else if (kind < 60) {
            const Qt::MouseButton b = buttons[pick(4)];
            const QPointF p = position(target);
            pressAt(target, p, b, mods);
            for (int i = pick(20); i > 0; --i, ++events)
                moveTo(target, position(target), mods, b);
            const QPointF q = position(target);
            releaseAt(target, q, b, modifierSets[pick(8)]);
            events += 2;
        } else if (kind < 63) {
            const QPointF p = position(target);
            sendMouse(target, QEvent::MouseButtonDblClick, p, buttons[pick(4)], mods);
            ++events;
        } else if (kind < 90) {
            const QPointF p = position(area);
            wheelAt(area, p, deltas[pick(7)], mods);
            ++events;
        } else if (kind < 93) {
            // A long run of zooming one way: the view rectangle heads for zero or infinity.
            const int delta = pick(2) ? 120 : -120;
            const QPointF p = position(area);
            for (int i = 800 + pick(8000); i > 0; --i, ++events)
                wheelAt(area, p, delta);
        } else if (kind < 97) {
            QLineEdit* edit = pick(2) ? bar->CMinLE : bar->CMaxLE;
            edit->setText(typed[pick(12)]);
            QTest::keyClick(edit, Qt::Key_Return);
            ++events;
        } else {
            QTest::mouseClick(win.ResetScale, Qt::LeftButton);
            ++events;
        }
        const double w = win.viewRect.width();
        sawTiny |= w < 1e-9; // picture pixels a billion screen pixels wide
        sawHuge |= w > 1e30;
        sawNaN |= std::isnan(win.viewRect.x()) || std::isnan(w);
        // Always right after a long zoom run, when the view is at its most extreme.
        const bool longZoom = kind >= 90 && kind < 93;
        if (longZoom || saveRng() % 3 == 0) {
            QVERIFY(saveNow());
            savesAfterExtremes += sawTiny || sawHuge || sawNaN;
        }
        if (events / 50 > repaints) {
            repaints = events / 50;
            win.repaint();
            bar->repaint();
        }
    }
    // The storm went through the extreme views it must survive.
    QVERIFY(sawTiny);
    QVERIFY(sawHuge);
    QVERIFY(sawNaN);
    QVERIFY(savesAfterExtremes > 0);
    QVERIFY(savedFiles > 0);
    QVERIFY(savedFiles < saves);
    releaseAt(area, QPointF(1, 1), Qt::LeftButton);
    releaseAt(bar, QPointF(1, 1), Qt::LeftButton);
    qInstallMessageHandler(previous);

    // "Scale Reset" brings back the whole picture, and the read-out tells the truth again.
    QTest::mouseClick(win.ResetScale, Qt::LeftButton);
    QCOMPARE(win.viewRect, QRectF(0, 0, width, height));
    win.repaint();
    const double sx = double(width) / area->width(), sy = double(height) / area->height();
    const int col = 41, row = 29;
    moveTo(area, QPoint(int((col + 0.5) / sx), int((row + 0.5) / sy)));
    QCOMPARE(win.PosX->text(), QString::number(col));
    QCOMPARE(win.PosY->text(), QString::number(row));
    QCOMPARE(win.Val->text(), QString::number(words[row * width + col]));
    QCOMPARE(sel.imgData->width, width);
}

QTEST_MAIN(TestStorm)
#include "tst_storm.moc"
