#include "wordscan.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

void wordRange(const quint16* words, qint64 count, quint16* lo, quint16* hi)
{
    quint16 l = 0xFFFF, h = 0;
    qint64 i = 0;
#if defined(__SSE2__)
    // SSE2 compares signed words only: flipping the top bit maps 0..65535 onto -32768..32767 in order.
    const __m128i flip = _mm_set1_epi16(short(0x8000));
    __m128i vmin = _mm_set1_epi16(0x7FFF);
    __m128i vmax = _mm_set1_epi16(short(0x8000));
    __m128i vmin2 = vmin, vmax2 = vmax;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i)), flip);
        const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i + 8)), flip);
        vmin = _mm_min_epi16(vmin, a);
        vmax = _mm_max_epi16(vmax, a);
        vmin2 = _mm_min_epi16(vmin2, b);
        vmax2 = _mm_max_epi16(vmax2, b);
    }
    vmin = _mm_xor_si128(_mm_min_epi16(vmin, vmin2), flip);
    vmax = _mm_xor_si128(_mm_max_epi16(vmax, vmax2), flip);
    alignas(16) quint16 mins[8], maxs[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(mins), vmin);
    _mm_store_si128(reinterpret_cast<__m128i*>(maxs), vmax);
    for (int k = 0; k < 8; ++k) {
        l = std::min(l, mins[k]);
        h = std::max(h, maxs[k]);
    }
#endif
    for (; i < count; ++i) {
        l = std::min(l, words[i]);
        h = std::max(h, words[i]);
    }
    *lo = l;
    *hi = h;
}

void mapWords(const quint16* words, qint64 count, const uchar* table, uchar* out)
{
    qint64 i = 0;
    for (; i + 4 <= count; i += 4) {
        out[i] = table[words[i]];
        out[i + 1] = table[words[i + 1]];
        out[i + 2] = table[words[i + 2]];
        out[i + 3] = table[words[i + 3]];
    }
    for (; i < count; ++i)
        out[i] = table[words[i]];
}

quint16* allocateWords(qint64 count)
{
    const size_t bytes = size_t(std::max<qint64>(count, 1)) * sizeof(quint16);
#if defined(__linux__)
    const size_t huge = size_t(2) << 20;
    if (bytes >= 2 * huge) {
        const size_t rounded = (bytes + huge - 1) / huge * huge;
        void* p = std::aligned_alloc(huge, rounded);
        if (p)
            madvise(p, rounded, MADV_HUGEPAGE);
        return static_cast<quint16*>(p);
    }
#endif
    return static_cast<quint16*>(std::malloc(bytes));
}

void freeWords(quint16* words)
{
    std::free(words);
}
