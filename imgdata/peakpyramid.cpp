/*
 * Halves a grey picture again and again down to one pixel, keeping the peak of each block, and
 * paints zoomed-out views from the result. build() makes each level from the one before it, so the
 * levels must be made in order. draw() checks the view and picks one level from its scale;
 * drawPeaks() then turns screen rows and columns into block ranges, takes the peak over each range
 * and looks up its colour. Both pixel loops hand ranges of rows to WorkerPool, and a range writes
 * only its own output rows. Level 0 is read through a pointer into the picture's own bytes.
 */
#include "peakpyramid.h"

#include "workerpool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The direction is a template argument, so the loops over pixels carry no test for it.
template <bool Largest>
inline uchar peak(uchar a, uchar b)
{
    return Largest ? std::max(a, b) : std::min(a, b);
}

// One level from the one below: each entry the peak of its 2 × 2 block (1 × 2, 2 × 1 or 1 at the edges).
template <bool Largest>
void reduce(const uchar* src, qsizetype srcStride, int sw, int sh, uchar* dst, int dw, int dh)
{
    // Output row y needs only source rows 2y and 2y + 1, so ranges of rows do not depend on each
    // other.
    const auto rows = [&](int, qint64 begin, qint64 end) {
        for (int y = int(begin); y < int(end); ++y) {
            const uchar* a = src + qsizetype(2 * y) * srcStride;
            // The last row of an odd height has no partner and is paired with itself: with sh = 5,
            // row y = 2 would need source row 5, so b = a.
            const uchar* b = 2 * y + 1 < sh ? a + srcStride : a;
            uchar* out = dst + qsizetype(y) * dw;
            const int pairs = sw / 2;
            int x = 0;
#ifdef __SSE2__
            // 16 entries at a time: the two rows' peak byte by byte, then each pair's within its 16-bit lane.
            const __m128i lowBytes = _mm_set1_epi16(0x00FF);
            auto peak16 = [](__m128i p, __m128i q) { return Largest ? _mm_max_epu8(p, q) : _mm_min_epu8(p, q); };
            // Each round reads 32 source bytes per row, and x + 16 <= pairs keeps that inside the
            // sw bytes of the row.
            for (; x + 16 <= pairs; x += 16) {
                const auto* pa = reinterpret_cast<const __m128i*>(a + 2 * x);
                const auto* pb = reinterpret_cast<const __m128i*>(b + 2 * x);
                const __m128i m0 = peak16(_mm_loadu_si128(pa), _mm_loadu_si128(pb));
                const __m128i m1 = peak16(_mm_loadu_si128(pa + 1), _mm_loadu_si128(pb + 1));
                // Each 16-bit lane holds two neighbouring pixels. Masking keeps the left one and
                // shifting brings the right one down, so the lanes stay within 0..255 and the pack
                // below narrows them without saturating, p0's eight entries first.
                const __m128i p0 = peak16(_mm_and_si128(m0, lowBytes), _mm_srli_epi16(m0, 8));
                const __m128i p1 = peak16(_mm_and_si128(m1, lowBytes), _mm_srli_epi16(m1, 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(p0, p1));
            }
#endif
            for (; x < pairs; ++x)
                out[x] = peak<Largest>(peak<Largest>(a[2 * x], a[2 * x + 1]), peak<Largest>(b[2 * x], b[2 * x + 1]));
            // An odd width leaves one column without a right neighbour: sw = 5 gives 2 pairs and
            // dw = 3, so out[2] comes from column 4 alone.
            if (pairs < dw)
                out[pairs] = peak<Largest>(a[2 * pairs], b[2 * pairs]);
        }
    };
    WorkerPool::run(dh, 16, rows, qint64(sw) * sh);
}

template <bool Largest>
void drawPeaks(const PeakPyramid& pyramid, QImage* target, const QRectF& view, const QRgb* colours, int k)
{
    const QSize picture = pyramid.levelSize(0);
    const QSize level = pyramid.levelSize(k);
    const int w = target->width(), h = target->height();
    const double ax = view.width() / w, ay = view.height() / h;
    // The blocks of level k that meet the picture columns (rows) each screen column (row) covers.
    std::vector<int> firstX(static_cast<size_t>(w)), lastX(static_cast<size_t>(w)), firstY(static_cast<size_t>(h)),
        lastY(static_cast<size_t>(h));
    // Screen pixel i covers the picture pixels c0..c1: with start 10, a = 2.5 and i = 1 these are
    // 12..14, which at k = 1 are blocks 6..7. Those blocks reach to pixel 15, so a peak just
    // outside the cover can show as well. The range is tested and limited as double, because a
    // view far from the picture would not fit an int.
    auto cover = [&](double start, double a, int n, int size, int levelSize, std::vector<int>& first,
                     std::vector<int>& last) {
        for (int i = 0; i < n; ++i) {
            const double c0 = std::floor(start + i * a), c1 = std::ceil(start + (i + 1) * a) - 1;
            if (c1 < 0 || c0 >= size || c1 < c0) {
                // first > last marks a screen pixel that covers nothing; the loops below test for
                // it.
                first[size_t(i)] = 1;
                last[size_t(i)] = 0;
                continue;
            }
            first[size_t(i)] = std::min(int(std::max(c0, 0.0)) >> k, levelSize - 1);
            last[size_t(i)] = std::min(int(std::min(c1, double(size - 1))) >> k, levelSize - 1);
        }
    };
    cover(view.x(), ax, w, picture.width(), level.width(), firstX, lastX);
    cover(view.y(), ay, h, picture.height(), level.height(), firstY, lastY);
    qsizetype levelStride = 0;
    const uchar* const base = pyramid.levelBits(k, &levelStride);
    // bits() detaches a shared image, so it is called once here, before the rows are spread over
    // the workers.
    uchar* const out = target->bits();
    const qsizetype stride = target->bytesPerLine();
    // The screen columns that show the picture, and the blocks they reach.
    int xFirst = 0, xLast = w - 1;
    while (xFirst < w && lastX[size_t(xFirst)] < firstX[size_t(xFirst)])
        ++xFirst;
    while (xLast >= xFirst && lastX[size_t(xLast)] < firstX[size_t(xLast)])
        --xLast;
    if (xFirst > xLast)
        return;
    // Covers move right with x, so the first visible column has the lowest block and the last
    // visible one the highest.
    const int bxMin = firstX[size_t(xFirst)], bxMax = lastX[size_t(xLast)];
    const auto rows = [&](int, qint64 begin, qint64 end) {
        // Per screen row: the peak of its block rows for each block column, then each screen pixel's few columns.
        std::vector<uchar> columnPeaks(size_t(bxMax - bxMin + 1));
        // Shifted so that cp is indexed by the level's own block column; only bxMin..bxMax may be
        // used.
        uchar* const cp = columnPeaks.data() - bxMin;
        for (int y = int(begin); y < int(end); ++y) {
            const int y0 = firstY[size_t(y)], y1 = lastY[size_t(y)];
            if (y1 < y0)
                continue;
            auto* line = reinterpret_cast<QRgb*>(out + y * stride);
            // Screen rows over the same block rows look the same, so the row above is copied. The
            // first row of a range is always computed, since the row above it belongs to another
            // range and may not be drawn yet.
            if (y > int(begin) && y0 == firstY[size_t(y - 1)] && y1 == lastY[size_t(y - 1)]) {
                std::memcpy(line + xFirst, reinterpret_cast<const QRgb*>(out + (y - 1) * stride) + xFirst,
                            size_t(xLast - xFirst + 1) * sizeof(QRgb));
                continue;
            }
            // Starting from the first block row avoids a neutral start value, which would differ
            // between largest and smallest.
            std::memcpy(cp + bxMin, base + y0 * levelStride + bxMin, size_t(bxMax - bxMin + 1));
            for (int by = y0 + 1; by <= y1; ++by) {
                const uchar* blocks = base + by * levelStride;
                for (int bx = bxMin; bx <= bxMax; ++bx)
                    cp[bx] = peak<Largest>(cp[bx], blocks[bx]);
            }
            for (int x = xFirst; x <= xLast; ++x) {
                const int x0 = firstX[size_t(x)], x1 = lastX[size_t(x)];
                uchar p = cp[x0];
                for (int bx = x0 + 1; bx <= x1; ++bx)
                    p = peak<Largest>(p, cp[bx]);
                line[x] = colours[p];
            }
        }
    };
    WorkerPool::run(h, 8, rows, qint64(w) * h * 4);
}

} // namespace

void PeakPyramid::clear()
{
    *this = PeakPyramid();
}

void PeakPyramid::build(const QImage& picture, bool takeLargest)
{
    levels.clear();
    // constBits() does not detach, so this points at the caller's bytes and not at a copy.
    bits = picture.constBits();
    stride = picture.bytesPerLine();
    width = picture.width();
    height = picture.height();
    largest = takeLargest;
    key = picture.cacheKey();
    const uchar* src = bits;
    qsizetype srcStride = stride;
    int sw = width, sh = height;
    // Sizes round up, so no edge pixel is lost: 5 × 3 gives 3 × 2, 2 × 1 and 1 × 1. A null picture
    // makes no levels and leaves the pyramid empty.
    while (sw > 1 || sh > 1) {
        Level next;
        next.width = (sw + 1) / 2;
        next.height = (sh + 1) / 2;
        next.bytes.resize(size_t(next.width) * size_t(next.height));
        if (largest)
            reduce<true>(src, srcStride, sw, sh, next.bytes.data(), next.width, next.height);
        else
            reduce<false>(src, srcStride, sw, sh, next.bytes.data(), next.width, next.height);
        levels.push_back(std::move(next));
        const Level& made = levels.back();
        // Taken from the stored level, as next has been moved from. Levels have no padding, so
        // their stride is their width.
        src = made.bytes.data();
        srcStride = made.width;
        sw = made.width;
        sh = made.height;
    }
}

qint64 PeakPyramid::bytes() const
{
    qint64 n = 0;
    for (const Level& l : levels)
        n += qint64(l.bytes.size());
    return n;
}

QSize PeakPyramid::levelSize(int k) const
{
    if (k == 0)
        return QSize(width, height);
    // levels starts at level 1, hence k - 1. k is not checked and must be below levelCount().
    const Level& l = levels[size_t(k - 1)];
    return QSize(l.width, l.height);
}

uchar PeakPyramid::at(int k, int x, int y) const
{
    if (k == 0)
        return bits[qsizetype(y) * stride + x];
    const Level& l = levels[size_t(k - 1)];
    return l.bytes[size_t(y) * size_t(l.width) + size_t(x)];
}

const uchar* PeakPyramid::levelBits(int k, qsizetype* levelStride) const
{
    if (k == 0) {
        *levelStride = stride;
        return bits;
    }
    const Level& l = levels[size_t(k - 1)];
    *levelStride = l.width;
    return l.bytes.data();
}

bool PeakPyramid::draw(QImage* target, const QRectF& view, const QRgb* colours) const
{
    if (isEmpty() || !target || target->format() != QImage::Format_RGB32 || target->width() <= 0
        || target->height() <= 0 || !colours)
        return false;
    if (!(std::isfinite(view.x()) && std::isfinite(view.y()) && std::isfinite(view.width())
          && std::isfinite(view.height()) && view.width() > 0 && view.height() > 0))
        return false;
    const double ax = view.width() / target->width(), ay = view.height() / target->height();
    if (ax <= 1 && ay <= 1)
        return false;
    // The finest level whose blocks are no larger than a screen pixel's cover in its narrower direction.
    const double span = std::max(1.0, std::min(ax, ay));
    // Scales of 5 and 3 give span 3 and k = 1, blocks of 2 × 2. With 8 and 0.5 the span is held at
    // 1, so the picture itself is read and the wide direction is scanned pixel by pixel. The upper
    // limit matters when the whole picture shrinks to less than a screen pixel.
    const int k = std::clamp(int(std::floor(std::log2(span))), 0, levelCount() - 1);
    if (largest)
        drawPeaks<true>(*this, target, view, colours, k);
    else
        drawPeaks<false>(*this, target, view, colours, k);
    return true;
}
