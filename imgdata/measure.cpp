#include "measure.h"

#include "imgdata.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Wide = unsigned __int128;

// Running sums over rows of words. Inside a row everything fits 64 bits; the totals are
// kept in 128 bits so that no picture size can overflow them.
class StatsSum
{
public:
    void addRow(const quint16* w, qint64 n, qint64 column0, qint64 row);
    RectStats finish(const QRect& rect) const;

private:
    void addChunk(const quint16* w, qint64 n, quint64* sum, quint64* squares, quint64* weighted);

    qint64 count = 0;
    quint16 lo = 0xFFFF;
    quint16 hi = 0;
    Wide sum = 0;
    Wide squares = 0;
    Wide sumX = 0; // sum of column * value
    Wide sumY = 0; // sum of row * value
};

// Columns of one chunk: its sum of k * value (k counted from the chunk's start) stays below 2^47.
const qint64 chunkColumns = 65536;

void StatsSum::addRow(const quint16* w, qint64 n, qint64 column0, qint64 row)
{
    Wide rowSum = 0;
    for (qint64 done = 0; done < n; done += chunkColumns) {
        const qint64 m = std::min(chunkColumns, n - done);
        quint64 s = 0, q = 0, k = 0;
        addChunk(w + done, m, &s, &q, &k);
        rowSum += s;
        squares += q;
        sumX += Wide(k) + Wide(quint64(column0 + done)) * s;
    }
    sum += rowSum;
    sumY += rowSum * Wide(quint64(row));
    count += n;
}

// Sums over a run of words, column weights counted from the run's first word.
struct RunSums
{
    quint64 sum = 0;
    quint64 squares = 0;
    quint64 weighted = 0;
    quint16 lo = 0xFFFF;
    quint16 hi = 0;

    void add(const RunSums& r, qint64 offset)
    {
        weighted += r.weighted + quint64(offset) * r.sum;
        sum += r.sum;
        squares += r.squares;
        lo = std::min(lo, r.lo);
        hi = std::max(hi, r.hi);
    }
};

bool wideVectors = true;

#if defined(__x86_64__) && defined(__GNUC__)
#define ITEX_HAVE_AVX2_PATH 1

// Sixteen words at a time, with the words shifted by -32768 into signed lanes (f = v - 32768):
// _mm256_madd_epi16 gives pairs of squares, and with weights 1 and (0, 1) the pair sums and the
// sums of each pair's second word. Running sums give the column weights without a multiply per
// word: after B blocks the total S and the sum T of the running totals of a lane give
// sum(block index * value) = B * S - T.
__attribute__((target("avx2"))) qint64 runAvx2(const quint16* w, qint64 n, RunSums* out)
{
    const __m256i flip = _mm256_set1_epi16(short(0x8000));
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i seconds = _mm256_set1_epi32(1 << 16);
    const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
    __m256i vmin = _mm256_set1_epi16(-1);
    __m256i vmax = _mm256_setzero_si256();
    __m256i q0 = _mm256_setzero_si256(), q1 = q0;
    qint64 sum = 0;      // of f
    qint64 weighted = 0; // of column * f, columns counted from w
    qint64 i = 0;
    // 128 blocks keep the running totals of a lane within 31 bits.
    const qint64 segmentBlocks = 128;
    while (i + 16 <= n) {
        const qint64 blocks = std::min(segmentBlocks, (n - i) / 16);
        __m256i s = _mm256_setzero_si256(), t = s, o = s;
        const quint16* p = w + i;
        for (qint64 b = 0; b < blocks; ++b) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16 * b));
            vmin = _mm256_min_epu16(vmin, x);
            vmax = _mm256_max_epu16(vmax, x);
            const __m256i f = _mm256_xor_si256(x, flip);
            const __m256i m = _mm256_madd_epi16(f, f);
            q0 = _mm256_add_epi64(q0, _mm256_and_si256(m, low32));
            q1 = _mm256_add_epi64(q1, _mm256_srli_epi64(m, 32));
            s = _mm256_add_epi32(s, _mm256_madd_epi16(f, ones));
            t = _mm256_add_epi32(t, s);
            o = _mm256_add_epi32(o, _mm256_madd_epi16(f, seconds));
        }
        alignas(32) qint32 sl[8], tl[8], ol[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(sl), s);
        _mm256_store_si256(reinterpret_cast<__m256i*>(tl), t);
        _mm256_store_si256(reinterpret_cast<__m256i*>(ol), o);
        // Lane j holds the words 2j and 2j + 1 of each block of sixteen.
        qint64 segSum = 0, segWeighted = 0;
        for (int j = 0; j < 8; ++j) {
            segSum += sl[j];
            segWeighted += 2 * j * qint64(sl[j]) + ol[j] + 16 * (blocks * qint64(sl[j]) - tl[j]);
        }
        weighted += segWeighted + i * segSum;
        sum += segSum;
        i += blocks * 16;
    }
    if (i == 0)
        return 0;
    // Back from f to v = f + 32768 over the columns 0 .. i - 1.
    RunSums r;
    r.sum = quint64(sum + 32768 * i);
    r.weighted = quint64(weighted + 32768 * (i * (i - 1) / 2));
    alignas(32) quint64 ql[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(ql), q0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ql + 4), q1);
    quint64 shifted = 0;
    for (quint64 v : ql)
        shifted += v;
    r.squares = shifted + 65536 * r.sum - (quint64(i) << 30);
    alignas(32) quint16 mins[16], maxs[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(mins), vmin);
    _mm256_store_si256(reinterpret_cast<__m256i*>(maxs), vmax);
    for (int lane = 0; lane < 16; ++lane) {
        r.lo = std::min(r.lo, mins[lane]);
        r.hi = std::max(r.hi, maxs[lane]);
    }
    *out = r;
    return i;
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// Eight words at a time, the same scheme as the AVX2 loop above: the words shifted by -32768
// into signed lanes, _mm_madd_epi16 for the pairs of squares, the pair sums and the sums of each
// pair's second word, and running sums for the column weights.
qint64 runSse2(const quint16* w, qint64 n, RunSums* out)
{
    qint64 i = 0;
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi16(short(0x8000));
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i seconds = _mm_set1_epi32(1 << 16);
    const __m128i low32 = _mm_set_epi32(0, -1, 0, -1);
    __m128i vmin = _mm_set1_epi16(0x7FFF);
    __m128i vmax = _mm_set1_epi16(short(0x8000));
    __m128i q0 = _mm_setzero_si128(), q1 = q0;
    qint64 sum = 0;      // of f
    qint64 weighted = 0; // of column * f
    // 128 blocks keep the running totals of a lane within 31 bits.
    const qint64 segmentBlocks = 128;
    while (i + 8 <= n) {
        const qint64 blocks = std::min(segmentBlocks, (n - i) / 8);
        __m128i s = _mm_setzero_si128(), t = s, o = s;
        const quint16* p = w + i;
        for (qint64 b = 0; b < blocks; ++b) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * b));
            const __m128i f = _mm_xor_si128(x, flip);
            vmin = _mm_min_epi16(vmin, f);
            vmax = _mm_max_epi16(vmax, f);
            const __m128i m = _mm_madd_epi16(f, f);
            q0 = _mm_add_epi64(q0, _mm_and_si128(m, low32));
            q1 = _mm_add_epi64(q1, _mm_srli_epi64(m, 32));
            s = _mm_add_epi32(s, _mm_madd_epi16(f, ones));
            t = _mm_add_epi32(t, s);
            o = _mm_add_epi32(o, _mm_madd_epi16(f, seconds));
        }
        alignas(16) qint32 sl[4], tl[4], ol[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sl), s);
        _mm_store_si128(reinterpret_cast<__m128i*>(tl), t);
        _mm_store_si128(reinterpret_cast<__m128i*>(ol), o);
        // Lane j holds the words 2j and 2j + 1 of each block of eight.
        qint64 segSum = 0, segWeighted = 0;
        for (int j = 0; j < 4; ++j) {
            segSum += sl[j];
            segWeighted += 2 * j * qint64(sl[j]) + ol[j] + 8 * (blocks * qint64(sl[j]) - tl[j]);
        }
        weighted += segWeighted + i * segSum;
        sum += segSum;
        i += blocks * 8;
    }
    if (i == 0)
        return 0;
    RunSums r;
    r.sum = quint64(sum + 32768 * i);
    r.weighted = quint64(weighted + 32768 * (i * (i - 1) / 2));
    alignas(16) quint64 ql[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ql), q0);
    _mm_store_si128(reinterpret_cast<__m128i*>(ql + 2), q1);
    r.squares = ql[0] + ql[1] + ql[2] + ql[3] + 65536 * r.sum - (quint64(i) << 30);
    alignas(16) quint16 mins[8], maxs[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(mins), _mm_xor_si128(vmin, flip));
    _mm_store_si128(reinterpret_cast<__m128i*>(maxs), _mm_xor_si128(vmax, flip));
    for (int lane = 0; lane < 8; ++lane) {
        r.lo = std::min(r.lo, mins[lane]);
        r.hi = std::max(r.hi, maxs[lane]);
    }
    *out = r;
#else
    Q_UNUSED(w);
    Q_UNUSED(n);
    Q_UNUSED(out);
#endif
    return i;
}

} // namespace

void setWideStatsVectors(bool on)
{
    wideVectors = on;
}

namespace {

void StatsSum::addChunk(const quint16* w, qint64 n, quint64* sumOut, quint64* squaresOut, quint64* weightedOut)
{
    RunSums all;
    qint64 i = 0;
#if defined(ITEX_HAVE_AVX2_PATH)
    if (wideVectors && haveAvx2()) {
        RunSums part;
        const qint64 done = runAvx2(w, n, &part);
        all.add(part, 0);
        i = done;
    }
#endif
    {
        RunSums part;
        const qint64 done = runSse2(w + i, n - i, &part);
        all.add(part, i);
        i += done;
    }
    for (; i < n; ++i) {
        const quint64 v = w[i];
        all.sum += v;
        all.squares += v * v;
        all.weighted += quint64(i) * v;
        all.lo = std::min(all.lo, w[i]);
        all.hi = std::max(all.hi, w[i]);
    }
    lo = std::min(lo, all.lo);
    hi = std::max(hi, all.hi);
    *sumOut = all.sum;
    *squaresOut = all.squares;
    *weightedOut = all.weighted;
}

RectStats StatsSum::finish(const QRect& rect) const
{
    RectStats r;
    r.rect = rect;
    r.count = count;
    if (count == 0)
        return r;
    r.min = lo;
    r.max = hi;
    r.sum = quint64(sum);
    const long double n = static_cast<long double>(count);
    r.mean = double(static_cast<long double>(sum) / n);
    if (count > 1) {
        // n * sum(v^2) - (sum v)^2 is exact in 128 bits and never negative.
        const Wide spread = Wide(quint64(count)) * squares - sum * sum;
        r.stdDev = double(std::sqrt(static_cast<long double>(spread) / (n * (n - 1))));
        r.populationStdDev = double(std::sqrt(static_cast<long double>(spread) / (n * n)));
    }
    if (sum == 0) {
        r.centroidX = r.centroidY = std::numeric_limits<double>::quiet_NaN();
    } else {
        r.centroidX = double(static_cast<long double>(sumX) / static_cast<long double>(sum));
        r.centroidY = double(static_cast<long double>(sumY) / static_cast<long double>(sum));
    }
    return r;
}

QString joined(const QStringList& header, const QVector<QVector<double>>& columns, QChar sep, bool quote)
{
    QString out;
    QStringList fields;
    for (const QString& h : header)
        fields << (quote ? csvField(h) : h);
    out += fields.join(sep) + '\n';
    const qsizetype rows = columns.isEmpty() ? 0 : columns.first().size();
    for (qsizetype r = 0; r < rows; ++r) {
        for (qsizetype c = 0; c < columns.size(); ++c) {
            if (c > 0)
                out += sep;
            out += exactNumber(columns[c].value(r, std::numeric_limits<double>::quiet_NaN()));
        }
        out += '\n';
    }
    return out;
}

} // namespace

RectStats wordStats(const quint16* words, qint64 stride, int width, int height, int x0, int y0)
{
    StatsSum acc;
    if (width > 0 && height > 0) {
        for (int r = 0; r < height; ++r)
            acc.addRow(words + qint64(r) * stride, width, x0, qint64(y0) + r);
    }
    return acc.finish(width > 0 && height > 0 ? QRect(x0, y0, width, height) : QRect());
}

QRect pixelRect(QPoint a, QPoint b, QSize picture)
{
    const QRect spanned(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                        QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
    return spanned.intersected(QRect(QPoint(0, 0), picture));
}

RectStats rectStats(ImgData* img, const QRect& rect)
{
    if (!img)
        return RectStats();
    const QRect r = rect.intersected(QRect(0, 0, img->width, img->height));
    if (r.isEmpty())
        return RectStats();
    if (const float* values = img->rawFloats())
        return floatStats(values, img->width, r);
    if (const quint16* words = img->rawWords())
        return wordStats(words + qint64(r.y()) * img->width + r.x(), img->width, r.width(), r.height(), r.x(),
                         r.y());
    // Kinds that hand out rows only: their values are words too.
    StatsSum acc;
    std::vector<double> row(size_t(img->width));
    std::vector<quint16> w(size_t(r.width()));
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const double* v = img->readRow(y, row.data());
        for (int x = 0; x < r.width(); ++x)
            w[size_t(x)] = quint16(std::clamp(v[r.x() + x], 0.0, 65535.0));
        acc.addRow(w.data(), r.width(), r.x(), y);
    }
    return acc.finish(r);
}

RectStats floatStats(const float* values, int width, const QRect& r)
{
    RectStats s;
    s.rect = r;
    s.floats = true;
    double lo = 0, hi = 0, sum = 0, wx = 0, wy = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const float* row = values + qint64(y) * width;
        for (int x = r.left(); x <= r.right(); ++x) {
            const double v = row[x];
            if (!std::isfinite(v)) {
                ++s.notANumber;
                continue;
            }
            lo = s.count ? std::min(lo, v) : v;
            hi = s.count ? std::max(hi, v) : v;
            ++s.count;
            sum += v;
            wx += v * x;
            wy += v * y;
        }
    }
    if (!s.count)
        return s;
    s.minValue = lo;
    s.maxValue = hi;
    s.sumValue = sum;
    s.mean = sum / double(s.count);
    // The deviations from the mean in a second pass: no cancellation of large sums of squares.
    double squares = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const float* row = values + qint64(y) * width;
        for (int x = r.left(); x <= r.right(); ++x)
            if (std::isfinite(row[x]))
                squares += (double(row[x]) - s.mean) * (double(row[x]) - s.mean);
    }
    s.populationStdDev = std::sqrt(squares / double(s.count));
    s.stdDev = s.count > 1 ? std::sqrt(squares / double(s.count - 1)) : 0.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    s.centroidX = sum != 0 ? wx / sum : nan;
    s.centroidY = sum != 0 ? wy / sum : nan;
    return s;
}

QVector<double> rowCut(ImgData* img, int row)
{
    if (!img || row < 0 || row >= img->height || img->width <= 0)
        return {};
    QVector<double> out(img->width);
    img->readRow(row, out.data());
    return out;
}

QVector<double> columnCut(ImgData* img, int column)
{
    if (!img || column < 0 || column >= img->width || img->height <= 0)
        return {};
    QVector<double> out(img->height);
    img->readColumn(column, out.data());
    return out;
}

QVector<QPoint> profilePixels(QPointF a, QPointF b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length = std::hypot(dx, dy);
    if (!std::isfinite(length))
        return {};
    // Distances 0, 1, ... up to the length; a final part shorter than a pixel adds no sample.
    const qint64 samples = qint64(std::floor(length)) + 1;
    QVector<QPoint> out;
    out.reserve(samples);
    for (qint64 i = 0; i < samples; ++i) {
        const double t = length > 0 ? double(i) / length : 0.0;
        out << QPoint(int(std::floor(a.x() + t * dx)), int(std::floor(a.y() + t * dy)));
    }
    return out;
}

QVector<double> pixelValues(ImgData* img, const QVector<QPoint>& pixels)
{
    QVector<double> out(pixels.size(), std::numeric_limits<double>::quiet_NaN());
    if (!img)
        return out;
    const quint16* words = img->rawWords();
    std::vector<double> row;
    int rowRead = -1;
    for (qsizetype i = 0; i < pixels.size(); ++i) {
        const QPoint p = pixels[i];
        if (p.x() < 0 || p.y() < 0 || p.x() >= img->width || p.y() >= img->height)
            continue;
        if (words) {
            out[i] = words[qint64(p.y()) * img->width + p.x()];
            continue;
        }
        if (rowRead != p.y()) {
            row.resize(size_t(img->width));
            img->readRow(p.y(), row.data());
            rowRead = p.y();
        }
        out[i] = row[size_t(p.x())];
    }
    return out;
}

QString exactNumber(double v)
{
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9007199254740992.0)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 17);
}

QString valueWithError(double value, double error)
{
    auto shown = [](double v) { return QString::number(v, 'g', 6); };
    if (!(error > 0) || !std::isfinite(error) || !std::isfinite(value))
        return shown(value) + " ± " + shown(error);
    int decimals = 1 - int(std::floor(std::log10(error)));
    // An error that rounds up to 100 units of the last place has two digits one place further left.
    if (std::round(error * std::pow(10.0, decimals)) >= 100)
        --decimals;
    if (decimals >= 0 && decimals <= 12)
        return QString::number(value, 'f', decimals) + " ± " + QString::number(error, 'f', decimals);
    const double unit = std::pow(10.0, -decimals);
    if (decimals < 0)
        return QString::number(std::round(value / unit) * unit, 'f', 0) + " ± "
               + QString::number(std::round(error / unit) * unit, 'f', 0);
    return shown(value) + " ± " + shown(error);
}

QString csvField(const QString& s)
{
    if (!s.contains(u',') && !s.contains(u'"') && !s.contains(u'\n') && !s.contains(u'\r'))
        return s;
    QString q = s;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

QString csvText(const QStringList& header, const QVector<QVector<double>>& columns)
{
    return joined(header, columns, u',', true);
}

QString tabText(const QStringList& header, const QVector<QVector<double>>& columns)
{
    return joined(header, columns, u'\t', false);
}
