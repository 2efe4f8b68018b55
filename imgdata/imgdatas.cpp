/*
 * Loads image files into a list that owns them and draws one on request; the first file accepted
 * fixes the size that later ones must match.
 */
#include "imgdatas.h"

#include "imgdata.h"

#include <QDebug>

ImgDatas::ImgDatas(QObject* parent)
    : QObject(parent)
{
}

ImgDatas::~ImgDatas()
{
    clear();
}

bool ImgDatas::addFile(QString path)
{
    ImgData* img = createImgData(detectFileType(path));
    if (!img)
        return false;
    img->inMemory = true;
    img->fileName = path;
    const bool ok = img->load();
    // renderImage draws nothing while this is false.
    img->loaded = ok;
    if (!ok) {
        qDebug() << "File is not ready to access" << path;
        delete img;
        return false;
    }
    // Zero means no size is fixed yet; after a 512 x 512 file, a 512 x 256 one is refused and
    // deleted.
    if (width == 0) {
        width = img->width;
        height = img->height;
    } else if (width != img->width || height != img->height) {
        qDebug() << "Mismatch image size"
                 << QString(": (%1, %2) != (%3, %4) : ").arg(width).arg(height).arg(img->width).arg(img->height)
                 << path;
        delete img;
        return false;
    }
    images.append(img);
    return true;
}

bool ImgDatas::renderImageAt(int index, QImage* picture, ColorScaleHolder* bar)
{
    if (images.isEmpty() || index < 0 || index >= images.size())
        return false;
    images.at(index)->renderImage(picture, bar);
    emit imageUpdated();
    return true;
}

// Keeps width and height, so files added next must still match them; clear() also lets the next
// file set a new size.
void ImgDatas::clearImgs()
{
    for (ImgData*& img : images) {
        if (img) {
            delete img;
            img = nullptr;
        }
    }
    images.clear();
}

void ImgDatas::clear()
{
    clearImgs();
    width = 0;
    height = 0;
}
