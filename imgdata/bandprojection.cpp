#include "bandprojection.h"

#include "imgdata.h"

#include <algorithm>
#include <vector>

namespace {

// Rows summed in 32-bit counters before they are added to the 64-bit sums: 65536 words of 65535 fit.
const int rowsPerFlush = 65536;

} // namespace

void projectWords(const quint16* words, qint64 stride, int width, int height, quint64* columnSums,
                  quint64* rowSums, quint16* columnMax, quint16* rowMax)
{
    if (width <= 0 || height <= 0)
        return;
    std::vector<quint32> partial(size_t(width), 0);
    quint32* acc = partial.data();
    std::fill(columnSums, columnSums + width, 0);
    std::fill(columnMax, columnMax + width, 0);
    for (int y = 0; y < height; ++y) {
        const quint16* w = words + qint64(y) * stride;
        quint64 rowSum = 0;
        quint16 most = 0;
        // A row's sum in 32-bit pieces of 65536 words; the loop over the piece is one vector loop.
        for (int x0 = 0; x0 < width; x0 += rowsPerFlush) {
            const int x1 = std::min(width, x0 + rowsPerFlush);
            quint32 s = 0;
            for (int x = x0; x < x1; ++x) {
                const quint16 v = w[x];
                s += v;
                acc[x] += v;
                most = std::max(most, v);
                columnMax[x] = std::max(columnMax[x], v);
            }
            rowSum += s;
        }
        rowSums[y] = rowSum;
        rowMax[y] = most;
        if ((y + 1) % rowsPerFlush == 0 || y + 1 == height) {
            for (int x = 0; x < width; ++x) {
                columnSums[x] += acc[x];
                acc[x] = 0;
            }
        }
    }
}

BandProjection bandProjection(ImgData* img, const QRect& band, bool mean)
{
    BandProjection out;
    out.mean = mean;
    if (!img)
        return out;
    const QRect r = band.intersected(QRect(0, 0, img->width, img->height));
    if (r.isEmpty())
        return out;
    out.band = r;
    const int w = r.width(), h = r.height();
    std::vector<quint64> columnSums(static_cast<size_t>(w)), rowSums(static_cast<size_t>(h));
    std::vector<quint16> columnMax(static_cast<size_t>(w)), rowMax(static_cast<size_t>(h));
    if (const quint16* words = img->rawWords()) {
        projectWords(words + qint64(r.y()) * img->width + r.x(), img->width, w, h, columnSums.data(), rowSums.data(),
                     columnMax.data(), rowMax.data());
    } else {
        // Kinds that hand out rows only: their values are words too.
        std::vector<double> row(size_t(img->width));
        std::vector<quint16> block(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            const double* v = img->readRow(r.y() + y, row.data());
            for (int x = 0; x < w; ++x)
                block[size_t(y) * size_t(w) + size_t(x)] = quint16(std::clamp(v[r.x() + x], 0.0, 65535.0));
        }
        projectWords(block.data(), w, w, h, columnSums.data(), rowSums.data(), columnMax.data(), rowMax.data());
    }
    out.columns.resize(w);
    out.columnSaturated.resize(w);
    out.rows.resize(h);
    out.rowSaturated.resize(h);
    for (int x = 0; x < w; ++x) {
        out.columns[x] = mean ? double(columnSums[size_t(x)]) / h : double(columnSums[size_t(x)]);
        out.columnSaturated[x] = columnMax[size_t(x)] == 65535;
        out.saturatedColumns += out.columnSaturated[x];
    }
    for (int y = 0; y < h; ++y) {
        out.rows[y] = mean ? double(rowSums[size_t(y)]) / w : double(rowSums[size_t(y)]);
        out.rowSaturated[y] = rowMax[size_t(y)] == 65535;
        out.saturatedRows += out.rowSaturated[y];
    }
    return out;
}
