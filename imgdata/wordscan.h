#pragma once

#include <QtGlobal>

// Tight loops over unsigned 16-bit pixel words, compiled for speed, and the
// allocation of big word blocks.

// Smallest and largest of count words (count > 0).
void wordRange(const quint16* words, qint64 count, quint16* lo, quint16* hi);

// out[i] = table[words[i]] for count words.
void mapWords(const quint16* words, qint64 count, const uchar* table, uchar* out);

// Room for count words, released with freeWords; null when it cannot be had.
// Big blocks ask the system for huge pages, which cuts the cost of first touching them.
quint16* allocateWords(qint64 count);
void freeWords(quint16* words);
