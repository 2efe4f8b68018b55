// Bytes as the file a user chooses, through the program's own path: the selector's
// load, the main window's lines, then zoom, pan, read-out, a drag on the colour bar
// and a save of the visible part on the image window (offscreen).

#include "body.h"
#include "selectaimgfile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWindow>

#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir* dir = nullptr;
QString* path = nullptr;
QString* savePath = nullptr;
Body* body = nullptr;
SelectAImgFile* sel = nullptr;
QTextEdit* info = nullptr;

void mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(w, &e);
}

void wheel(QWidget* w, QPointF pos, int deltaY)
{
    QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    new QApplication(*argc, *argv);
    dir = QDir("/dev/shm").exists() ? new QTemporaryDir("/dev/shm/itexfuzzapp-XXXXXX") : new QTemporaryDir;
    // libFuzzer ends the process with exit(): the folder goes with it rather than staying behind.
    std::atexit([] { delete dir; });
    path = new QString(dir->filePath("choice.img"));
    savePath = new QString(dir->filePath("view.bmp"));
    // The main window is not shown: its lines are written all the same, and laying out the
    // text box on screen would take most of each run.
    body = new Body;
    sel = body->findChild<SelectAImgFile*>("SelImgFile");
    info = body->findChild<QTextEdit*>("InfoDisp");
    if (!sel || !info)
        std::abort();
    // Paint events reach only an exposed window, and the offscreen platform exposes it through
    // the event loop, which the runs below never enter.
    sel->imgWindow.resize(300, 260);
    sel->imgWindow.show();
    for (int i = 0; i < 500 && !sel->imgWindow.windowHandle()->isExposed(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!sel->imgWindow.windowHandle()->isExposed())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(*path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // The last bytes steer the steps, so that different views and drags are reached.
    const uint8_t a = size ? data[size - 1] : 0;
    const uint8_t b = size > 1 ? data[size - 2] : 0;

    info->clear();
    emit sel->fileDialog.fileSelected(*path);
    if (!info->toPlainText().startsWith("File Name"))
        std::abort();

    ImgDispWPV& w = sel->imgWindow;
    if (a & 1)
        w.resetScale();
    QWidget* area = w.findChild<QWidget*>("dispA");
    if (!area)
        std::abort();
    const QPointF p(a % 200, b % 150);
    const QPointF q((a * 7) % 250, (b * 3) % 200);
    mouse(area, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    for (int i = 0; i < (a >> 5); ++i)
        wheel(area, q, (b & 1) ? 120 : -120);
    const Qt::MouseButton button = (a & 2) ? Qt::LeftButton : Qt::RightButton;
    const Qt::KeyboardModifiers modifiers = (a & 4) ? Qt::ShiftModifier : Qt::NoModifier;
    mouse(area, QEvent::MouseButtonPress, p, button, button, modifiers);
    mouse(area, QEvent::MouseMove, q, Qt::NoButton, button);
    mouse(area, QEvent::MouseButtonRelease, q, button, Qt::NoButton);
    mouse(area, QEvent::MouseMove, p + QPointF(1.5, -0.5), Qt::NoButton, Qt::NoButton);

    // A drag on the colour bar renders the held data again.
    if (a & 8) {
        ColorBar* bar = w.CBar;
        mouse(bar, QEvent::MouseButtonPress, QPointF(3, b % 40), Qt::LeftButton, Qt::LeftButton);
        mouse(bar, QEvent::MouseMove, QPointF(3, (b % 40) + 15), Qt::NoButton, Qt::LeftButton);
        mouse(bar, QEvent::MouseButtonRelease, QPointF(3, (b % 40) + 15), Qt::LeftButton, Qt::NoButton);
    }
    // The drawing area and the bar paint opaquely: the window's own repaint does not reach them.
    area->repaint();
    w.CBar->repaint();
    // Saving the visible part of a picture zoomed far out would only measure the encoder;
    // an uncompressed format keeps the time on our own code.
    if (w.viewRect.width() * w.viewRect.height() < 1e6)
        w.saveImage(*savePath);
    if (a & 16)
        sel->findChild<QPushButton*>("Clear")->click();
    return 0;
}
