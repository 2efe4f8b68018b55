#include "wordscan.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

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

namespace {

const size_t pageBytes = 4096;

} // namespace

void zeroBytes(void* p, qint64 bytes)
{
    if (bytes <= 0)
        return;
    char* const start = static_cast<char*>(p);
    char* const end = start + bytes;
#if defined(__linux__) && !defined(ITEX_ZERO_BY_MEMSET)
    char* const first = reinterpret_cast<char*>((reinterpret_cast<quintptr>(start) + pageBytes - 1) & ~quintptr(pageBytes - 1));
    char* const last = reinterpret_cast<char*>(reinterpret_cast<quintptr>(end) & ~quintptr(pageBytes - 1));
    // Private anonymous memory (the heap's and the blocks mapped here) reads as zero after MADV_DONTNEED.
    if (last > first && madvise(first, size_t(last - first), MADV_DONTNEED) == 0) {
        std::memset(start, 0, size_t(first - start));
        std::memset(last, 0, size_t(end - last));
        return;
    }
#endif
    std::memset(start, 0, size_t(bytes));
}

namespace {

const size_t hugeBytes = size_t(2) << 20;
// Blocks from this size on (a picture of 1448 × 1448 words, 2048 × 2048 grey levels) are backed by huge
// pages and kept for reuse; smaller ones cost little to fault in.
const size_t bigBytes = size_t(4) << 20;

// Big blocks handed out and the spares kept for the next frame: at most one per size, two sizes (a frame's
// words and its grey picture). Freed blocks are kept so that stepping through frames of one size does not
// fault fresh memory in for every frame; a block of another size asked for means the series changed size,
// and the spares of the old one go back to the system.
struct BigBlocks
{
    std::mutex mutex;
    std::unordered_map<void*, size_t> live;
    struct Spare
    {
        void* base = nullptr;
        size_t bytes = 0;
    };
    Spare spares[2];
    qint64 asked = 0;

    void release();
};

// Never destroyed: pictures held by objects that outlive the statics are freed through it at exit.
BigBlocks& bigBlocks()
{
    static BigBlocks* blocks = new BigBlocks;
    return *blocks;
}

// A block of whole huge pages at a huge-page boundary. It is mapped on its own, so that giving it back
// returns its memory to the system at once, whatever state the heap is in. Huge pages are asked for
// the first used bytes only, in whole huge pages: the last few bytes a phase pushes past them take small
// pages, not a huge page that would be resident for them alone.
void* systemBlock(size_t bytes, size_t used)
{
#if defined(__linux__)
    const size_t mapped = bytes + hugeBytes;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    char* const start = static_cast<char*>(p);
    char* const base = reinterpret_cast<char*>((reinterpret_cast<quintptr>(start) + hugeBytes - 1) & ~quintptr(hugeBytes - 1));
    if (base > start)
        munmap(start, size_t(base - start));
    if (start + mapped > base + bytes)
        munmap(base + bytes, size_t(start + mapped - (base + bytes)));
    if (used >= hugeBytes)
        madvise(base, used / hugeBytes * hugeBytes, MADV_HUGEPAGE);
    return base;
#else
    Q_UNUSED(used);
    return std::aligned_alloc(hugeBytes, bytes);
#endif
}

void systemFree(void* base, size_t bytes)
{
#if defined(__linux__)
    munmap(base, bytes);
#else
    Q_UNUSED(bytes);
    std::free(base);
#endif
}

void BigBlocks::release()
{
    for (Spare& s : spares) {
        if (s.base)
            systemFree(s.base, s.bytes);
        s = Spare();
    }
}

// A big block for count words has room for any phase, so that it serves the next frame of its size
// whatever that frame's header length.
size_t bigBlockBytes(qint64 count)
{
    return (size_t(std::max<qint64>(count, 1)) * sizeof(quint16) + pageBytes + hugeBytes - 1) / hugeBytes * hugeBytes;
}

} // namespace

quint16* allocateWords(qint64 count, int phase)
{
    phase = phase & int(pageBytes - 1) & ~1;
    const size_t wanted = size_t(std::max<qint64>(count, 1)) * sizeof(quint16) + size_t(phase);
    if (wanted < bigBytes) {
        void* p = std::aligned_alloc(pageBytes, (wanted + pageBytes - 1) / pageBytes * pageBytes);
        return p ? reinterpret_cast<quint16*>(static_cast<char*>(p) + phase) : nullptr;
    }
    const size_t bytes = bigBlockBytes(count);
    BigBlocks& blocks = bigBlocks();
    void* base = nullptr;
    {
        std::lock_guard<std::mutex> lock(blocks.mutex);
        for (BigBlocks::Spare& s : blocks.spares)
            if (s.base && s.bytes == bytes) {
                base = s.base;
                s = BigBlocks::Spare();
                break;
            }
        if (!base)
            blocks.release();
    }
    const bool fresh = !base;
    if (fresh)
        base = systemBlock(bytes, wanted - size_t(phase));
    if (!base)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(blocks.mutex);
        blocks.live.emplace(base, bytes);
        blocks.asked += fresh;
    }
    return reinterpret_cast<quint16*>(static_cast<char*>(base) + phase);
}

void freeWords(quint16* words)
{
    if (!words)
        return;
    void* base = reinterpret_cast<void*>(reinterpret_cast<quintptr>(words) & ~quintptr(pageBytes - 1));
    BigBlocks& blocks = bigBlocks();
    std::lock_guard<std::mutex> lock(blocks.mutex);
    const auto it = blocks.live.find(base);
    if (it == blocks.live.end()) {
        std::free(base);
        return;
    }
    const size_t bytes = it->second;
    blocks.live.erase(it);
    BigBlocks::Spare* slot = nullptr;
    for (BigBlocks::Spare& s : blocks.spares)
        if (s.base && s.bytes == bytes) {
            // One spare of a size is enough.
            systemFree(base, bytes);
            return;
        }
    for (BigBlocks::Spare& s : blocks.spares)
        if (!s.base)
            slot = &s;
    if (!slot) {
        // The older size makes room.
        systemFree(blocks.spares[0].base, blocks.spares[0].bytes);
        blocks.spares[0] = blocks.spares[1];
        slot = &blocks.spares[1];
    }
    slot->base = base;
    slot->bytes = bytes;
}

quint16* rephaseWords(quint16* words, qint64 count, int phase)
{
    if (!words)
        return nullptr;
    phase = phase & int(pageBytes - 1) & ~1;
    char* const base = reinterpret_cast<char*>(reinterpret_cast<quintptr>(words) & ~quintptr(pageBytes - 1));
    BigBlocks& blocks = bigBlocks();
    std::lock_guard<std::mutex> lock(blocks.mutex);
    const auto it = blocks.live.find(base);
    if (it == blocks.live.end() || it->second != bigBlockBytes(count))
        return nullptr;
    return reinterpret_cast<quint16*>(base + phase);
}

void releaseSpareWords()
{
    BigBlocks& blocks = bigBlocks();
    std::lock_guard<std::mutex> lock(blocks.mutex);
    blocks.release();
}

qint64 bigWordBytesInUse()
{
    BigBlocks& blocks = bigBlocks();
    std::lock_guard<std::mutex> lock(blocks.mutex);
    qint64 bytes = 0;
    for (const auto& block : blocks.live)
        bytes += qint64(block.second);
    return bytes;
}

qint64 spareWordBytes()
{
    BigBlocks& blocks = bigBlocks();
    std::lock_guard<std::mutex> lock(blocks.mutex);
    qint64 bytes = 0;
    for (const BigBlocks::Spare& s : blocks.spares)
        bytes += qint64(s.bytes);
    return bytes;
}

qint64 bigWordBlocksAsked()
{
    BigBlocks& blocks = bigBlocks();
    std::lock_guard<std::mutex> lock(blocks.mutex);
    return blocks.asked;
}
