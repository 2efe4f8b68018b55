// Peak resident memory of loading and showing pictures in the program's image window, and the time of
// the first load of the process.
//   peakmem --write FILE N [SEED]  writes an N × N test picture (SEED > 0: noise of that seed)
//   peakmem FILE                   loads and shows it, then prints the peak resident set and the time
//   peakmem FILE FILE2 ...         then steps through the others in turn, three rounds, as a series:
//                                  the time of each step, the peak and the resident set after the last
//                                  step and once no frame has come for the selector's quiet time
//   peakmem                        the same program without a picture, for the baseline

#include "benchfiles.h"
#include "procstatus.h"
#include "selectaimgfile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if ((argc == 4 || argc == 5) && QByteArray(argv[1]) == "--write") {
        const int n = QByteArray(argv[3]).toInt();
        const int seed = argc == 5 ? QByteArray(argv[4]).toInt() : 0;
        QVector<quint16> pixels = makePixels(n, Pattern::Smooth);
        if (seed > 0)
            for (qsizetype i = 0; i < pixels.size(); ++i)
                pixels[i] = quint16(pixels[i] + seed * (i % 7));
        ItexFile::picture(n, n, pixels).write(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SelectAImgFile selector;
    selector.imgWindow.resize(1000, 1000);
    selector.imgWindow.show();
    QApplication::processEvents();
    // One frame: loaded, rendered and painted.
    auto show = [&](const char* path) {
        QElapsedTimer t;
        t.start();
        selector.loadImg(QString::fromLocal8Bit(path));
        selector.imgWindow.repaint();
        QApplication::processEvents();
        return t.nsecsElapsed() / 1e6;
    };
    if (argc >= 2)
        std::printf("first_load_ms %.2f\n", show(argv[1]));
    if (argc >= 3) {
        for (int round = 0; round < 3; ++round)
            for (int k = round == 0 ? 2 : 1; k < argc; ++k)
                std::printf("step_ms %.2f\n", show(argv[k]));
        std::printf("rss_kib %ld\n", procStatusKiB("VmRSS"));
        // The steady state after a series: the memory kept for a next frame has gone back.
        QEventLoop quiet;
        QTimer::singleShot(selector.session.spareReleaseInterval() + 200, &quiet, &QEventLoop::quit);
        quiet.exec();
        std::printf("quiet_rss_kib %ld\n", procStatusKiB("VmRSS"));
    }
    selector.imgWindow.repaint();
    QApplication::processEvents();
    std::printf("peak_kib %ld\n", procStatusKiB("VmHWM"));
    return 0;
}
