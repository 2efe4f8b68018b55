#include "pixelstats.h"

#include "histogram.h"
#include "imgdata.h"
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

PixelStats::PixelStats(ImgData* img, Need need)
{
    count = qint64(img->width) * img->height;
    if (count <= 0 || !img->loaded) {
        count = 0;
        return;
    }
    if (const quint16* w = img->rawWords()) {
        words = true;
        // The mean as the histogram gives it: the exact sum divided once; the spread from exact sums.
        const RectStats r = wordStats(w, img->width, img->width, img->height, 0, 0);
        min = r.min;
        max = r.max;
        mean = double(r.sum) / double(count);
        stdDev = r.populationStdDev;
        if (need == Percentiles) {
            const std::unique_ptr<Histogram> h = Histogram::ofWords(w, count);
            histogram.assign(h->counts.begin(), h->counts.end());
        }
        return;
    }
    sorted.reserve(size_t(count));
    for (int r = 0; r < img->height; ++r) {
        const double* row = img->readRow(r, img->rowBuffer);
        sorted.insert(sorted.end(), row, row + img->width);
    }
    std::sort(sorted.begin(), sorted.end());
    min = sorted.front();
    max = sorted.back();
    double sum = 0;
    for (double v : sorted)
        sum += v;
    mean = sum / double(count);
    double squares = 0;
    for (double v : sorted)
        squares += (v - mean) * (v - mean);
    stdDev = std::sqrt(squares / double(count));
}

double PixelStats::percentile(double p) const
{
    if (count == 0)
        return 0;
    p = std::clamp(p, 0.0, 100.0);
    // Nearest rank: the smallest value with at least p percent of the pixels at or below it.
    // p / 100 is seldom exact (7 / 100 * 100 gives 7.000000000000001, whose ceiling is 8):
    // the product comes first, and a rank within rounding of a whole number is that number.
    const double q = p * double(count) / 100.0;
    const double whole = std::round(q);
    const bool nearWhole = std::abs(q - whole) <= 4 * std::numeric_limits<double>::epsilon() * q;
    const qint64 rank = std::clamp<qint64>(qint64(nearWhole ? whole : std::ceil(q)), 1, count);
    if (!words)
        return sorted[rank - 1];
    Q_ASSERT(histogram.size() == 65536);
    if (histogram.empty())
        return max;
    qint64 seen = 0;
    for (int k = 0; k < 65536; ++k) {
        seen += histogram[k];
        if (seen >= rank)
            return k;
    }
    return max;
}
