#include "histogram.h"

#include "imgdata.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Four partial tables, so that runs of equal words increment four counters in turn
// instead of waiting on one.
constexpr int tableCount = 4;

// Adds length saturated pixels from index start, lengthening the last run if it ends there.
void addRun(std::vector<Histogram::SaturatedRun>& runs, qint64 start, qint64 length)
{
    if (!runs.empty() && qint64(runs.back().start) + runs.back().length == start)
        runs.back().length += quint32(length);
    else
        runs.push_back({quint32(start), quint32(length)});
}

// The index of the first saturated word from k on (end if none), looked for 32 words at a time.
qint64 nextSaturated(const quint16* words, qint64 k, qint64 end)
{
    for (; k + 32 <= end; k += 32) {
        int hits = 0;
        for (int i = 0; i < 32; ++i)
            hits += words[k + i] == Histogram::saturated;
        if (hits)
            break;
    }
    while (k < end && words[k] != Histogram::saturated)
        ++k;
    return k;
}

// Sets the bits of columns from .. to - 1 (from < to) of one row of a one-bit picture.
void setBits(uchar* line, int from, int to)
{
    const int first = from >> 3;
    const int last = (to - 1) >> 3;
    const uchar firstBits = uchar(0xFFu << (from & 7));
    const uchar lastBits = uchar(0xFFu >> (7 - ((to - 1) & 7)));
    if (first == last) {
        line[first] |= uchar(firstBits & lastBits);
        return;
    }
    line[first] |= firstBits;
    std::memset(line + first + 1, 0xFF, size_t(last - first - 1));
    line[last] |= lastBits;
}

} // namespace

std::unique_ptr<Histogram> Histogram::ofWords(const quint16* words, qint64 count)
{
    auto h = std::make_unique<Histogram>();
    std::vector<quint32> tables(size_t(tableCount) * valueCount, 0);
    quint32* t0 = tables.data();
    quint32* t1 = t0 + valueCount;
    quint32* t2 = t1 + valueCount;
    quint32* t3 = t2 + valueCount;
    // A table of 32-bit counters holds a quarter of at most 65535 x 65535 pixels.
    // Blocks small enough to stay in the first-level cache: a block whose count of 65535
    // grew is read once more from there for the runs of saturated words (up to the last of
    // them), so the counting loop itself carries no test. A block saturated throughout is
    // one run without reading it again.
    constexpr qint64 block = 8192;
    for (qint64 start = 0; start < count; start += block) {
        const qint64 end = std::min(count, start + block);
        const quint32 before = t0[saturated] + t1[saturated] + t2[saturated] + t3[saturated];
        qint64 i = start;
        for (; i + 4 <= end; i += 4) {
            ++t0[words[i]];
            ++t1[words[i + 1]];
            ++t2[words[i + 2]];
            ++t3[words[i + 3]];
        }
        for (; i < end; ++i)
            ++t0[words[i]];
        const quint32 grown = t0[saturated] + t1[saturated] + t2[saturated] + t3[saturated] - before;
        if (Q_UNLIKELY(grown != 0)) {
            if (grown == quint32(end - start)) {
                addRun(h->saturatedRuns, start, end - start);
                continue;
            }
            qint64 left = grown;
            for (qint64 k = start; left > 0;) {
                k = nextSaturated(words, k, end);
                qint64 j = k + 1;
                while (j < end && words[j] == saturated)
                    ++j;
                addRun(h->saturatedRuns, k, j - k);
                left -= j - k;
                k = j;
            }
        }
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
                addRun(h->saturatedRuns, qint64(r) * img->width + j, 1);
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

void Histogram::markSaturated(uchar* bits, qsizetype bytesPerLine, int width) const
{
    for (const SaturatedRun& run : saturatedRuns) {
        qint64 row = run.start / quint32(width);
        int column = int(run.start % quint32(width));
        qint64 left = run.length;
        // Row by row: whole bytes of the mask for the inner part of each row the run covers.
        while (left > 0) {
            const int n = int(std::min<qint64>(left, width - column));
            setBits(bits + row * bytesPerLine, column, column + n);
            left -= n;
            ++row;
            column = 0;
        }
    }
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
