#include "pixelstats.h"

#include "imgdata.h"

#include <algorithm>
#include <cmath>
#include <limits>

PixelStats::PixelStats(ImgData* img)
{
    count = qint64(img->width) * img->height;
    if (count <= 0 || !img->loaded) {
        count = 0;
        return;
    }
    if (const quint16* w = img->rawWords()) {
        words = true;
        histogram.assign(65536, 0);
        for (qint64 i = 0; i < count; ++i)
            ++histogram[w[i]];
        int lo = 0;
        while (histogram[lo] == 0)
            ++lo;
        int hi = 65535;
        while (histogram[hi] == 0)
            --hi;
        min = lo;
        max = hi;
        double sum = 0;
        for (int k = lo; k <= hi; ++k)
            sum += double(histogram[k]) * k;
        mean = sum / double(count);
        double squares = 0;
        for (int k = lo; k <= hi; ++k)
            squares += double(histogram[k]) * (k - mean) * (k - mean);
        stdDev = std::sqrt(squares / double(count));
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
    qint64 seen = 0;
    for (int k = 0; k < 65536; ++k) {
        seen += histogram[k];
        if (seen >= rank)
            return k;
    }
    return max;
}
