#pragma once

// The floor passes of the benchmarks in a few plain variants each. floorloops.cpp is compiled
// twice, with the compiler's own loop placement and with loops aligned to 64 bytes, so that no
// floor depends on where a loop happened to land.

#include <QtGlobal>

#include <cstddef>

#define ITEX_FLOOR_VARIANTS(ns)                                                                                    \
    namespace ns {                                                                                                 \
    void lutPlain(const quint16* words, size_t count, const uchar* table, uchar* out);                             \
    void lutUnrolled(const quint16* words, size_t count, const uchar* table, uchar* out);                          \
    void minMaxBaseline(const quint16* words, size_t count, quint16* lo, quint16* hi);                             \
    void minMaxAvx2(const quint16* words, size_t count, quint16* lo, quint16* hi);                                 \
    void minMaxAvx512(const quint16* words, size_t count, quint16* lo, quint16* hi);                               \
    }

ITEX_FLOOR_VARIANTS(floorPlaced)
ITEX_FLOOR_VARIANTS(floorAligned)
