// Peak resident memory of loading and showing one picture in the program's image window.
//   peakmem --write FILE N   writes an N × N test picture
//   peakmem FILE             loads and shows it, then prints the peak resident set
//   peakmem                  the same program without a picture, for the baseline

#include "benchfiles.h"
#include "procstatus.h"
#include "selectaimgfile.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--write") {
        const int n = QByteArray(argv[3]).toInt();
        ItexFile::picture(n, n, makePixels(n, Pattern::Smooth)).write(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SelectAImgFile selector;
    selector.imgWindow.resize(1000, 1000);
    selector.imgWindow.show();
    QApplication::processEvents();
    if (argc == 2)
        selector.loadImg(QString::fromLocal8Bit(argv[1]));
    selector.imgWindow.repaint();
    QApplication::processEvents();
    std::printf("peak_kib %ld\n", procStatusKiB("VmHWM"));
    return 0;
}
