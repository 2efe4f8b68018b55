#include "bandprojection.h"

#include "imgdata.h"

#include <algorithm>
#include <vector>

namespace {

// Rows summed in 32-bit counters before they are added to the 64-bit sums: 65536 words of 65535 fit.
const int rowsPerFlush = 65536;

} // namespace

namespace {

// Rows y .. y + R - 1 of the block: their sums and largest words, added into the 32-bit column counters and
// the column maxima. R rows at a time touch the counters once for all of them.
template<int R>
void addRows(const quint16* words, qint64 stride, int width, quint32* acc, quint16* columnMax, quint64* rowSums,
             quint16* rowMax)
{
    const quint16* w[R];
    for (int k = 0; k < R; ++k)
        w[k] = words + qint64(k) * stride;
    quint64 total[R] = {};
    quint16 most[R] = {};
    // In 32-bit pieces of 65536 words, so a row's sum cannot overflow them.
    for (int x0 = 0; x0 < width; x0 += rowsPerFlush) {
        const int x1 = std::min(width, x0 + rowsPerFlush);
        quint32 s[R] = {};
        quint16 m[R] = {};
        for (int x = x0; x < x1; ++x) {
            quint32 column = 0;
            quint16 top = columnMax[x];
            for (int k = 0; k < R; ++k) {
                const quint16 v = w[k][x];
                s[k] += v;
                m[k] = std::max(m[k], v);
                column += v;
                top = std::max(top, v);
            }
            acc[x] += column;
            columnMax[x] = top;
        }
        for (int k = 0; k < R; ++k) {
            total[k] += s[k];
            most[k] = std::max(most[k], m[k]);
        }
    }
    for (int k = 0; k < R; ++k) {
        rowSums[k] = total[k];
        rowMax[k] = most[k];
    }
}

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
    const int block = 4;
    for (int y0 = 0; y0 < height; y0 += rowsPerFlush) {
        // The 32-bit column counters take 65536 rows of 65535 before they are added to the 64-bit sums.
        const int y1 = std::min(height, y0 + rowsPerFlush);
        int y = y0;
        for (; y + block <= y1; y += block)
            addRows<block>(words + qint64(y) * stride, stride, width, acc, columnMax, rowSums + y, rowMax + y);
        for (; y < y1; ++y)
            addRows<1>(words + qint64(y) * stride, stride, width, acc, columnMax, rowSums + y, rowMax + y);
        for (int x = 0; x < width; ++x) {
            columnSums[x] += acc[x];
            acc[x] = 0;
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
