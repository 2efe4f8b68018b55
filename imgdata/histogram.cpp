#include "histogram.h"

#include "imgdata.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// Blocks small enough to stay in the first-level cache: a block whose count of 65535 grew is
// read once more from there for the runs of saturated words.
constexpr qint64 block = 1024;
// The layout is chosen afresh for every stretch of this many blocks, from its first words.
constexpr qint64 stretchBlocks = 512;
constexpr qint64 sampleWords = 1024;

// The two counting loops (below).
void countOne(const quint16* words, qint64 from, qint64 to, quint32* t0);
void countFour(const quint16* words, qint64 from, qint64 to, quint32* t0);

// Whether this processor counts a run of equal words faster in four tables than in one. Some
// processors hand a counter just stored on to the next increment of it at once, others make it
// wait; a few short trials, once, tell which.
bool fourTablesHelpRuns()
{
    static const bool help = [] {
        constexpr qint64 n = 8192;
        const std::vector<quint16> run(size_t(n), 4321);
        std::vector<quint32> t(size_t(4) * Histogram::valueCount, 0);
        auto best = [&](void (*count)(const quint16*, qint64, qint64, quint32*)) {
            auto fastest = std::chrono::steady_clock::duration::max();
            for (int round = 0; round < 5; ++round) {
                const auto start = std::chrono::steady_clock::now();
                count(run.data(), 0, n, t.data());
                fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
            }
            return fastest;
        };
        const auto one = best(countOne);
        const auto four = best(countFour);
        return four * 5 < one * 4;
    }();
    return help;
}

// Whether the sample at words (n words) has so many words equal to one of the three before
// that one table may wait on its own counters: then four tables, although they do not fit the
// second-level cache, are worth it where the processor makes such increments wait.
bool runsAreCommon(const quint16* words, qint64 n)
{
    int equal = 0;
    for (qint64 i = 3; i < n; ++i)
        equal += (words[i] == words[i - 1]) | (words[i] == words[i - 2]) | (words[i] == words[i - 3]);
    return equal * 8 > n;
}

// Counts words from .. to - 1 in table t0 only.
Q_NEVER_INLINE void countOne(const quint16* words, qint64 from, qint64 to, quint32* t0)
{
    for (qint64 i = from; i < to; ++i)
        ++t0[words[i]];
}

// Counts words from .. to - 1, each in the table of its position modulo four.
Q_NEVER_INLINE void countFour(const quint16* words, qint64 from, qint64 to, quint32* t0)
{
    quint32* t1 = t0 + Histogram::valueCount;
    quint32* t2 = t1 + Histogram::valueCount;
    quint32* t3 = t2 + Histogram::valueCount;
    qint64 i = from;
    for (; i + 4 <= to; i += 4) {
        ++t0[words[i]];
        ++t1[words[i + 1]];
        ++t2[words[i + 2]];
        ++t3[words[i + 3]];
    }
    for (; i < to; ++i)
        ++t0[words[i]];
}

// The figures summed over the counts of one addition of the tables.
struct TableSums
{
    quint64 pixels = 0;
    quint64 sum = 0;
    quint64 squares = 0;
    quint32 largest = 0;
};

// Writes the 64-bit counts from the tables (the first of them at t) and sums the figures in the same
// pass. Exact in 64 bits for fewer than 2^32 words, which is what the tables hold between two
// additions: every square term is below c * 2^32, their sum below 2^32 * 2^32.
template<int tables>
inline __attribute__((always_inline)) TableSums widenAndSumLoop(const quint32* __restrict t, quint64* __restrict counts)
{
    constexpr quint32 n = Histogram::valueCount;
    quint64 pixels = 0;
    quint64 sum = 0;
    quint64 squares = 0;
    quint32 largest = 0;
    for (quint32 v = 0; v < n; ++v) {
        quint32 c = t[v];
        if (tables == 4)
            c += t[v + n] + t[v + 2 * n] + t[v + 3 * n];
        counts[v] = c;
        pixels += c;
        sum += quint64(c) * v;
        squares += quint64(c) * (v * v);
        largest = std::max(largest, c);
    }
    TableSums s;
    s.pixels = pixels;
    s.sum = sum;
    s.squares = squares;
    s.largest = largest;
    return s;
}

Q_NEVER_INLINE TableSums widenAndSumBaseline(bool four, const quint32* t, quint64* counts)
{
    return four ? widenAndSumLoop<4>(t, counts) : widenAndSumLoop<1>(t, counts);
}

// The same in AVX2, whose multiply of 32-bit halves into 64 bits takes four values at a time
// (the baseline's loop stays one value at a time).
__attribute__((target("avx2"))) Q_NEVER_INLINE TableSums widenAndSumAvx2(bool four, const quint32* t, quint64* counts)
{
    return four ? widenAndSumLoop<4>(t, counts) : widenAndSumLoop<1>(t, counts);
}

TableSums widenAndSum(bool four, const quint32* t, quint64* counts)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? widenAndSumAvx2(four, t, counts) : widenAndSumBaseline(four, t, counts);
}

// Sets the smallest and the largest value counted (at least one is), eight counts at a time.
void setEnds(Histogram& h)
{
    const quint64* c = h.counts.data();
    int lo = 0;
    while (!(c[lo] | c[lo + 1] | c[lo + 2] | c[lo + 3] | c[lo + 4] | c[lo + 5] | c[lo + 6] | c[lo + 7]))
        lo += 8;
    while (!c[lo])
        ++lo;
    int hi = Histogram::valueCount - 8;
    while (!(c[hi] | c[hi + 1] | c[hi + 2] | c[hi + 3] | c[hi + 4] | c[hi + 5] | c[hi + 6] | c[hi + 7]))
        hi -= 8;
    hi += 7;
    while (!c[hi])
        --hi;
    h.minValue = lo;
    h.maxValue = hi;
}

// The mean and the standard deviation, rounded once from the exact sums over n > 0 pixels of
// the values and of their squares.
void setFigures(Histogram& h, quint64 n, quint64 sum, unsigned __int128 squares)
{
    h.pixels = n;
    h.mean = double(sum) / double(n);
    // n * sum(v^2) - (sum v)^2 is exact in 128 bits and never negative.
    const unsigned __int128 spread = static_cast<unsigned __int128>(n) * squares
                                     - static_cast<unsigned __int128>(sum) * sum;
    const long double ln = static_cast<long double>(n);
    h.standardDeviation = double(std::sqrt(static_cast<long double>(spread) / (ln * ln)));
}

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

Histogram::TestHooks Histogram::testHooks;
thread_local Histogram::TestRecord Histogram::testRecord;

std::unique_ptr<Histogram> Histogram::ofWords(const quint16* words, qint64 count)
{
    std::unique_ptr<Histogram> h(new Histogram(Uncleared{}));
    // The first table alone while no stretch needs four: 256 KB instead of 1 MB to keep warm.
    std::vector<quint32> tables(valueCount, 0);
    bool four = false;
    const qint64 mergeWords = std::max<qint64>(1, std::min<qint64>(testHooks.mergeWords, 0xFFFFFFFFLL));
    qint64 sinceMerge = 0;
    bool countsWritten = false;
    // Adds the tables to the counts (the first time: writes them) and clears them for more, or at
    // the end, sets the figures; no 32-bit count has grown by more than the words counted since
    // the last time.
    auto merge = [&](bool last) {
        testRecord.mostUnmerged = std::max(testRecord.mostUnmerged, sinceMerge);
        const quint32* t = tables.data();
        quint64* c = h->counts.data();
        if (last && !countsWritten) {
            // The one addition of a picture of fewer than 2^32 words: the figures in the same pass.
            const TableSums sums = widenAndSum(four, t, c);
            h->largestCount = sums.largest;
            if (sums.pixels) {
                setEnds(*h);
                setFigures(*h, sums.pixels, sums.sum, sums.squares);
            }
            return;
        }
        if (four) {
            for (int v = 0; v < valueCount; ++v) {
                const quint64 k = quint64(t[v]) + t[v + valueCount] + t[v + 2 * valueCount] + t[v + 3 * valueCount];
                c[v] = countsWritten ? c[v] + k : k;
            }
        } else {
            for (int v = 0; v < valueCount; ++v)
                c[v] = countsWritten ? c[v] + t[v] : t[v];
        }
        countsWritten = true;
        if (last)
            h->finish();
        else
            std::fill(tables.begin(), tables.end(), 0);
    };
    auto saturatedCount = [&] {
        const quint32* t = tables.data() + saturated;
        return four ? quint32(t[0] + t[valueCount] + t[2 * valueCount] + t[3 * valueCount]) : t[0];
    };
    qint64 stretchEnd = 0;
    bool useFour = false;
    for (qint64 start = 0; start < count;) {
        if (start >= stretchEnd) {
            stretchEnd = start + stretchBlocks * block;
            const qint64 sample = std::min(sampleWords, count - start);
            if (testHooks.tables > 0)
                useFour = testHooks.tables == 4;
            else
                useFour = runsAreCommon(words + start, sample) && (testHooks.tables < 0 || fourTablesHelpRuns());
            if (useFour && !four) {
                tables.resize(size_t(4) * valueCount, 0);
                four = true;
            }
            testRecord.layoutsUsed |= useFour ? 2 : 1;
        }
        if (sinceMerge == mergeWords) {
            merge(false);
            sinceMerge = 0;
        }
        const qint64 end = std::min({count, start + block, stretchEnd, start + mergeWords - sinceMerge});
        const quint32 before = saturatedCount();
        if (useFour)
            countFour(words, start, end, tables.data());
        else
            countOne(words, start, end, tables.data());
        sinceMerge += end - start;
        const quint32 grown = saturatedCount() - before;
        if (Q_UNLIKELY(grown != 0)) {
            if (grown == quint32(end - start)) {
                addRun(h->saturatedRuns, start, end - start);
            } else {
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
        start = end;
    }
    merge(true);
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

std::unique_ptr<Histogram> Histogram::ofFloats(const float* values, qint64 count, const std::uint8_t* marks)
{
    auto h = std::make_unique<Histogram>();
    h->floats = true;
    h->finite.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        if (std::isfinite(values[i]))
            h->finite.push_back(values[i]);
        if (marks && marks[i])
            addRun(h->saturatedRuns, i, 1);
    }
    h->notANumber = quint64(count) - h->finite.size();
    h->pixels = h->finite.size();
    if (h->finite.empty())
        return h;
    const auto [lo, hi] = std::minmax_element(h->finite.begin(), h->finite.end());
    h->lowest = *lo;
    h->highest = *hi;
    const double span = h->highest > h->lowest ? h->highest - h->lowest : 1.0;
    h->binStart = h->lowest;
    h->binWidth = span / valueCount;
    double sum = 0;
    for (float v : h->finite) {
        const double b = (double(v) - h->lowest) / h->binWidth;
        ++h->counts[size_t(std::min(b, double(valueCount - 1)))];
        sum += v;
    }
    h->mean = sum / double(h->pixels);
    double squares = 0;
    for (float v : h->finite)
        squares += (double(v) - h->mean) * (double(v) - h->mean);
    h->standardDeviation = std::sqrt(squares / double(h->pixels));
    int first = 0;
    while (!h->counts[size_t(first)])
        ++first;
    int last = valueCount - 1;
    while (!h->counts[size_t(last)])
        --last;
    h->minValue = first;
    h->maxValue = last;
    h->largestCount = *std::max_element(h->counts.begin(), h->counts.end());
    return h;
}

double Histogram::valueQuantile(qint64 parts, qint64 whole) const
{
    if (!floats)
        return quantile(parts, whole);
    if (finite.empty())
        return 0.0;
    // The smallest value with at least parts / whole of the values at or below it: the value of rank
    // ceil(parts * n / whole), at least the first, found by selection.
    const qint64 n = qint64(finite.size());
    parts = std::clamp<qint64>(parts, 0, whole);
    const qint64 rank = std::clamp<qint64>((parts * n + whole - 1) / whole, 1, n);
    std::nth_element(finite.begin(), finite.begin() + (rank - 1), finite.end());
    return finite[size_t(rank - 1)];
}

quint64 Histogram::saturatedCount() const
{
    if (!floats)
        return counts[saturated];
    quint64 n = 0;
    for (const SaturatedRun& run : saturatedRuns)
        n += run.length;
    return n;
}

void Histogram::finish()
{
    pixels = 0;
    largestCount = 0;
    mean = standardDeviation = 0.0;
    int lo = 0;
    while (lo < valueCount && !counts[lo])
        ++lo;
    if (lo == valueCount) {
        minValue = maxValue = 0;
        return;
    }
    int hi = valueCount - 1;
    while (!counts[hi])
        --hi;
    minValue = lo;
    maxValue = hi;
    // Exact sums in whole numbers, in one pass while every count fits 32 bits (each square term
    // then fits 64 bits; the carries out of the running sum are counted apart); the figures are
    // rounded from them once.
    quint64 n = 0;
    quint64 sum = 0;
    quint64 low = 0;
    quint64 carries = 0;
    quint64 high = 0;
    for (int v = lo; v <= hi; ++v) {
        const quint64 c = counts[v];
        n += c;
        sum += c * quint64(v);
        largestCount = std::max(largestCount, c);
        high |= c >> 32;
        const quint64 x = quint64(quint32(c)) * (quint32(v) * quint32(v));
        low += x;
        carries += low < x;
    }
    unsigned __int128 squares = (static_cast<unsigned __int128>(carries) << 64) + low;
    if (Q_UNLIKELY(high)) {
        squares = 0;
        for (int v = lo; v <= hi; ++v)
            squares += static_cast<unsigned __int128>(counts[v] * quint64(v)) * quint64(v);
    }
    setFigures(*this, n, sum, squares);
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
