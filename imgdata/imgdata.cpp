#include "imgdata.h"

#include "imgdataitex.h"
#include "imgdatatiff.h"

#include "colorbar.h"

#include <QImage>

#include <QDebug>
#include <QFile>

namespace {

const double largestDouble = 1.7976931348623157e308;

// Reads the first two bytes of the file; false (with the debug line) when it cannot be opened.
bool firstTwoBytes(const QString& path, const char* failText, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << failText << file.fileName();
        return false;
    }
    *bytes = file.read(2);
    file.close();
    return true;
}

} // namespace

ImgData::ImgData()
{
    // A constructor only reaches the base version; subclasses call their own reset().
    ImgData::reset();
}

ImgData::~ImgData()
{
    delete[] columnBuffer;
    delete[] rowBuffer;
}

void ImgData::reset()
{
    loaded = false;
    inMemory = true;
    exposureTime = 1.0;
    width = 0;
    height = 0;
    rangeKnown = false;
    minValue = largestDouble;
    maxValue = -largestDouble;
    rowBuffer = nullptr;
    columnBuffer = nullptr;
}

QStringList ImgData::properties()
{
    return QStringList();
}

bool ImgData::load()
{
    loaded = false;
    const QString path = fileName;
    if (!readHeader(path, &width, &height))
        return false;
    rangeKnown = false;
    if (readData()) {
        rowBuffer = new double[size_t(width)];
        columnBuffer = new double[size_t(height)];
        loaded = true;
        return true;
    }
    qDebug() << "Can not open ImgData" << fileName;
    return false;
}

void ImgData::computeRange()
{
    minValue = largestDouble;
    maxValue = -largestDouble;
    for (int r = 0; r < height; ++r) {
        const double* row = readRow(r, rowBuffer);
        for (int j = 0; j < width; ++j) {
            const double v = row[j];
            if (minValue > v)
                minValue = v;
            if (v > maxValue)
                maxValue = v;
        }
    }
    rangeKnown = true;
}

void ImgData::getRange(double* min, double* max)
{
    if (!rangeKnown) {
        if (!loaded) {
            *min = 0;
            *max = 0;
            return;
        }
        computeRange();
    }
    *min = minValue;
    *max = maxValue;
}

void ImgData::renderImage(QImage* image, ColorBar* bar)
{
    if (!loaded)
        return;
    if (!rangeKnown)
        computeRange();
    if (!bar->CFix->isChecked()) {
        bar->setMinV(minValue);
        bar->setMaxV(maxValue);
    }
    renderPixels(image, bar);
}

void ImgData::renderPixels(QImage* image, const ColorBar* bar)
{
    if (!loaded)
        return;
    *image = QImage(width, height, QImage::Format_Grayscale8);
    if (image->isNull())
        return;
    for (int r = 0; r < height; ++r) {
        const double* row = readRow(r, rowBuffer);
        uchar* line = image->scanLine(r);
        for (int j = 0; j < width; ++j)
            line[j] = uchar(bar->valueToIndex(row[j]));
    }
}

bool isItexFile(const QString& path)
{
    QByteArray bytes;
    if (!firstTwoBytes(path, "Check File Type (ITEX):: Can not open", &bytes))
        return false;
    return bytes.size() == 2 && bytes.at(0) == 'I' && bytes.at(1) == 'M';
}

bool isTiffFile(const QString& path)
{
    QByteArray bytes;
    if (!firstTwoBytes(path, "Check File Type (TIFF):: Can not open", &bytes))
        return false;
    return bytes == "II" || bytes == "MM";
}

int detectFileType(const QString& path)
{
    const bool tiff = isTiffFile(path);
    const bool itex = isItexFile(path);
    if (!tiff && !itex)
        qDebug() << "Unknown file type : " << path;
    if (itex)
        return 0;
    if (tiff)
        return 1;
    return 2;
}

ImgData* createImgData(int type)
{
    switch (type) {
    case 0:
        return new ImgDataITEX;
    case 1:
        return new ImgDataTiff;
    default:
        return nullptr;
    }
}
