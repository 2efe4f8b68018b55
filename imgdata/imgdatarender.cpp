// The rendering of a picture's values into grey levels: the part of ImgData that draws, kept apart from
// the reading so that programs that only read files need no Qt Gui.
#include "imgdata.h"

#include "colorscaleholder.h"
#include "deferredrender.h"
#include "wordscan.h"
#include "workerpool.h"

#include <QDebug>
#include <QImage>

#include <array>

namespace {

// A Grayscale8 picture whose pixel block comes from allocateWords, so that a big
// picture is backed by huge pages like the data it shows.
QImage newGreyImage(int width, int height)
{
    const qsizetype stride = (qsizetype(width) + 3) & ~qsizetype(3);
    const qint64 bytes = qint64(stride) * height;
    if (width <= 0 || height <= 0 || bytes < (qint64(4) << 20))
        return QImage(width, height, QImage::Format_Grayscale8);
    quint16* block = allocateWords((bytes + 1) / 2);
    if (!block)
        return QImage();
    QImage image(reinterpret_cast<uchar*>(block), width, height, stride, QImage::Format_Grayscale8,
                 [](void* p) { freeWords(static_cast<quint16*>(p)); }, block);
    // A size beyond what QImage takes gives a null image that did not take the block over.
    if (image.isNull())
        freeWords(block);
    return image;
}

} // namespace

void ImgData::renderImage(QImage* image, ColorScaleHolder* bar, DeferredRender* later)
{
    if (!loaded)
        return;
    if (!rangeKnown)
        computeRange();
    if (!bar->endsFixed())
        bar->setEnds(minValue, maxValue);
    renderPixels(image, bar->colorScale(), later);
}

void ImgData::renderPixels(QImage* image, const ColorScaleHolder* bar, DeferredRender* later)
{
    renderPixels(image, bar->colorScale(), later);
}

void ImgData::renderPixels(QImage* image, const ColorScale& scale, DeferredRender* later)
{
    if (later)
        later->drop();
    if (!loaded)
        return;
    // A picture of the same size is drawn over in place, sparing a new allocation per drag step.
    if (image->width() != width || image->height() != height || image->format() != QImage::Format_Grayscale8) {
        // The old picture goes first; one that could not be had is not asked for again at every drag step.
        *image = QImage();
        if (width > 0 && height > 0 && !pictureRefused) {
            *image = newGreyImage(width, height);
            if (image->isNull()) {
                pictureRefused = true;
                qDebug() << "Can not allocate the picture" << width << height;
            }
        }
    }
    if (image->isNull())
        return;
    uchar* bits = image->bits();
    const qsizetype stride = image->bytesPerLine();

    if (const quint16* words = rawWords()) {
        // At most 65536 distinct values: the bar's own index of each value in the data's
        // range, looked up per pixel, gives the very bytes of the per-pixel formula.
        if (!rangeKnown)
            computeRange();
        if (qint64(width) * height == 0)
            return;
        // The range holds words, but a stale one need not hold these: every entry is defined.
        const int lo = minValue >= 0 && minValue <= 65535 ? int(minValue) : 0;
        const int hi = maxValue >= 0 && maxValue <= 65535 ? int(maxValue) : 65535;
        std::array<uchar, 65536> table;
        uchar* const t = table.data();
        // A scale filled by its runs takes a few hundred evaluations of the index; one filled word by
        // word a division or more per value, and a wide range is then worth splitting like the pixels.
        if (scale.fillsByRuns())
            scale.fillTable(lo, hi, t);
        else
            WorkerPool::run(
                qint64(hi) - lo + 1, 1024,
                [&](int, qint64 begin, qint64 end) { scale.fillTable(lo + int(begin), lo + int(end) - 1, t); },
                (qint64(hi) - lo + 1) * 16);
        scale.fillOutside(lo, hi, t);
        if (later) {
            later->start(image, words, width, height, t);
            return;
        }
        if (stride == width) {
            // Pieces of whole cache lines of the picture, so that no two threads write the same line.
            WorkerPool::run(qint64(width) * height, 64, [&](int, qint64 begin, qint64 end) {
                mapWords(words + begin, end - begin, t, bits + begin);
            });
        } else {
            WorkerPool::run(
                height, 1,
                [&](int, qint64 begin, qint64 end) {
                    for (qint64 r = begin; r < end; ++r)
                        mapWords(words + r * width, width, t, bits + r * stride);
                },
                qint64(width) * height);
        }
        return;
    }

    if (const float* values = rawFloats()) {
        // Each value through the bar's own formula, rows split over the pool; NaN is black (the overlay
        // marks it).
        WorkerPool::run(
            height, 1,
            [&](int, qint64 begin, qint64 end) {
                for (qint64 r = begin; r < end; ++r) {
                    const float* v = values + r * width;
                    uchar* line = bits + r * stride;
                    for (int j = 0; j < width; ++j)
                        line[j] = uchar(scale.valueToIndex(double(v[j])));
                }
            },
            qint64(width) * height * 8);
        return;
    }

    for (int r = 0; r < height; ++r) {
        const double* row = readRow(r, rowBuffer);
        uchar* line = bits + r * stride;
        for (int j = 0; j < width; ++j)
            line[j] = uchar(scale.valueToIndex(row[j]));
    }
}
