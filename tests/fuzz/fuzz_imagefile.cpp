// Bytes from anywhere as an image file: type detection, the reader, rendering and
// the row and column readers, in both memory modes. The two modes must agree.

#include "colorbar.h"
#include "imgdata.h"
#include "itexindex.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {
QTemporaryDir* dir = nullptr;
QString* path = nullptr;
ColorBar* bar = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    new QApplication(*argc, *argv);
    // A memory-backed directory, where there is one, keeps the file system out of the way.
    dir = QDir("/dev/shm").exists() ? new QTemporaryDir("/dev/shm/itexfuzz-XXXXXX") : new QTemporaryDir;
    // libFuzzer ends the process with exit(): the folder goes with it rather than staying behind.
    std::atexit([] { delete dir; });
    path = new QString(dir->filePath("input.img"));
    bar = new ColorBar;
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
    // Every input is a new file to the index, also one written within the same tick of the clock.
    forgetItexIndexes();
    const int type = detectFileType(*path);
    // The last byte picks the scale, so that the fixed switch and odd windows are reached too.
    const uint8_t pick = size ? data[size - 1] : 0;
    QImage pictures[2];
    bool loadedIn[2] = {false, false};
    for (int inMemory = 1; inMemory >= 0; --inMemory) {
        std::unique_ptr<ImgData> img(createImgData(type));
        if (!img)
            return 0;
        img->inMemory = inMemory;
        img->fileName = *path;
        img->loaded = img->load();
        if (!img->loaded)
            continue;
        loadedIn[inMemory] = true;
        bar->setFixColorScale(pick & 1);
        bar->setMinV((pick & 2) ? -3.0 : 100.0);
        bar->setMaxV((pick & 4) ? 1e300 : 100.0);
        bar->lowerFrac = (pick & 8) ? -0.5 : 0.0;
        bar->upperFrac = (pick & 16) ? 0.0 : 1.0;
        img->renderImage(&pictures[inMemory], bar);
        if (img->width > 0 && img->height > 0) {
            img->readRow(0, img->rowBuffer);
            img->readRow(img->height - 1, img->rowBuffer);
            img->readColumn(img->width - 1, img->columnBuffer);
        }
        double lo = 0, hi = 0;
        img->getRange(&lo, &hi);
    }
    if (loadedIn[0] != loadedIn[1] || pictures[0] != pictures[1])
        std::abort();
    // The later pictures of a file of several: every one the index names is whole in the file and loads,
    // into the memory of the one before; none past them does; an unchanged file has not grown.
    if (loadedIn[1]) {
        LoadResult first = loadImgFile(*path);
        if (!first.img)
            std::abort();
        const int count = first.img->pictureCount();
        if (first.img->checkGrowth() != ImgData::Growth::Same && type == 0)
            std::abort();
        std::unique_ptr<ImgData> previous = std::move(first.img);
        for (int k : {1, count / 2, count - 1, count}) {
            if (k < 1 || k > count)
                continue;
            LoadResult next = loadImgFile(*path, k, previous.get());
            if (type == 0 && bool(next.img) != (k < count))
                std::abort();
            if (next.img) {
                QImage picture;
                next.img->renderImage(&picture, bar);
                previous = std::move(next.img);
            }
        }
    }
    return 0;
}
