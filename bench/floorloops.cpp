#include "floorloops.h"

#include <algorithm>

namespace {

template<typename T>
inline void minMaxLoop(const T* words, size_t count, T* lo, T* hi)
{
    T l = T(~T(0)), h = 0;
    for (size_t i = 0; i < count; ++i) {
        l = std::min(l, words[i]);
        h = std::max(h, words[i]);
    }
    *lo = l;
    *hi = h;
}

} // namespace

namespace ITEX_FLOOR_NS {

void lutPlain(const quint16* words, size_t count, const uchar* table, uchar* out)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = table[words[i]];
}

void lutUnrolled(const quint16* words, size_t count, const uchar* table, uchar* out)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const quint16 a = words[i], b = words[i + 1], c = words[i + 2], d = words[i + 3];
        const quint16 e = words[i + 4], f = words[i + 5], g = words[i + 6], h = words[i + 7];
        out[i] = table[a];
        out[i + 1] = table[b];
        out[i + 2] = table[c];
        out[i + 3] = table[d];
        out[i + 4] = table[e];
        out[i + 5] = table[f];
        out[i + 6] = table[g];
        out[i + 7] = table[h];
    }
    for (; i < count; ++i)
        out[i] = table[words[i]];
}

// The plain loop, which the compiler turns into vector min and max of the baseline width (SSE2)...
void minMaxBaseline(const quint16* words, size_t count, quint16* lo, quint16* hi)
{
    minMaxLoop(words, count, lo, hi);
}

// ...and of the machine's wider vectors; callers check that the processor has them.
__attribute__((target("avx2"))) void minMaxAvx2(const quint16* words, size_t count, quint16* lo, quint16* hi)
{
    minMaxLoop(words, count, lo, hi);
}

__attribute__((target("avx512bw"))) void minMaxAvx512(const quint16* words, size_t count, quint16* lo, quint16* hi)
{
    minMaxLoop(words, count, lo, hi);
}

} // namespace ITEX_FLOOR_NS
