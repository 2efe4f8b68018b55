#include "histogram.h"

#include "imgdata.h"

#include <algorithm>
#include <cmath>

namespace {

// Four partial tables, so that runs of equal words increment four counters in turn
// instead of waiting on one.
constexpr int tableCount = 4;

} // namespace

std::unique_ptr<Histogram> Histogram::ofWords(const quint16* words, qint64 count)
{
    auto h = std::make_unique<Histogram>();
    std::vector<quint32> tables(size_t(tableCount) * valueCount, 0);
    quint32* t0 = tables.data();
    quint32* t1 = t0 + valueCount;
    quint32* t2 = t1 + valueCount;
    quint32* t3 = t2 + valueCount;
    qint64 i = 0;
    // A table of 32-bit counters holds a quarter of at most 65535 x 65535 pixels.
    for (; i + 4 <= count; i += 4) {
        const quint16 a = words[i];
        const quint16 b = words[i + 1];
        const quint16 c = words[i + 2];
        const quint16 d = words[i + 3];
        ++t0[a];
        ++t1[b];
        ++t2[c];
        ++t3[d];
        // Saturated words are rare: one branch on the four compares, seldom taken.
        if (Q_UNLIKELY((a == saturated) | (b == saturated) | (c == saturated) | (d == saturated))) {
            for (int k = 0; k < 4; ++k)
                if (words[i + k] == saturated)
                    h->saturatedPixels.push_back(quint32(i + k));
        }
    }
    for (; i < count; ++i) {
        ++t0[words[i]];
        if (words[i] == saturated)
            h->saturatedPixels.push_back(quint32(i));
    }
    for (int v = 0; v < valueCount; ++v)
        h->counts[v] = quint64(t0[v]) + t1[v] + t2[v] + t3[v];
    h->finish();
    return h;
}

std::unique_ptr<Histogram> Histogram::ofRows(ImgData* img)
{
    auto h = std::make_unique<Histogram>();
    for (int r = 0; r < img->height; ++r) {
        const double* row = img->readRow(r, img->rowBuffer);
        for (int j = 0; j < img->width; ++j) {
            const double v = row[j];
            const int k = v >= saturated ? saturated : (v > 0 ? int(v) : 0);
            ++h->counts[k];
            if (k == saturated)
                h->saturatedPixels.push_back(quint32(qint64(r) * img->width + j));
        }
    }
    h->finish();
    return h;
}

void Histogram::finish()
{
    pixels = 0;
    largestCount = 0;
    double sum = 0.0;
    minValue = -1;
    for (int v = 0; v < valueCount; ++v) {
        const quint64 c = counts[v];
        if (!c)
            continue;
        if (minValue < 0)
            minValue = v;
        maxValue = v;
        pixels += c;
        sum += double(c) * v;
        largestCount = std::max(largestCount, c);
    }
    if (minValue < 0) {
        minValue = maxValue = 0;
        return;
    }
    mean = sum / double(pixels);
    // The spread about the mean, summed per value: exact enough with 65536 terms and no cancellation.
    double squares = 0.0;
    for (int v = minValue; v <= maxValue; ++v) {
        const double d = v - mean;
        squares += double(counts[v]) * d * d;
    }
    standardDeviation = std::sqrt(squares / double(pixels));
}

int Histogram::quantile(qint64 parts, qint64 whole) const
{
    if (!pixels)
        return 0;
    // In whole numbers (cumulative * whole >= parts * pixels): the rank is exact for every picture size.
    const quint64 need = quint64(parts);
    quint64 cumulative = 0;
    for (int v = minValue; v < maxValue; ++v) {
        cumulative += counts[v];
        if (cumulative > 0 && cumulative * quint64(whole) >= need * pixels)
            return v;
    }
    return maxValue;
}
