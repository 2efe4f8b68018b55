#pragma once

#include <QtGlobal>

// Tight loops over unsigned 16-bit pixel words, compiled for speed, and the
// allocation of big word blocks.

// Sets bytes bytes at p to 0. The whole memory pages among them are given back to the system instead of
// written (it maps fresh zero pages in at their next touch), which costs less than writing them where they
// are not touched again soon.
void zeroBytes(void* p, qint64 bytes);

// Smallest and largest of count words (count > 0).
void wordRange(const quint16* words, qint64 count, quint16* lo, quint16* hi);

// out[i] = table[words[i]] for count words.
void mapWords(const quint16* words, qint64 count, const uchar* table, uchar* out);

// Room for count words, released with freeWords; null when it cannot be had. The first word lies
// phase bytes (rounded down to even) past the start of a memory page: a block read from a file offset
// of that phase takes the kernel's copy at its full speed, which a destination a few bytes ahead of
// the source in the page slows down. Big blocks ask the system for huge pages, which cuts the cost of
// first touching them, and a freed big block is kept as a spare for the next one of its size.
quint16* allocateWords(qint64 count, int phase = 0);
void freeWords(quint16* words);
// The same big block handed on for count words at another phase, when it was allocated for that many
// words: the memory a frame on view passes to the next frame of its size, without being freed or cleared.
// Null for a block that is not big or not of that size; the block is then left as it is.
quint16* rephaseWords(quint16* words, qint64 count, int phase);
// Gives the kept spares back to the system (when the frames they were kept for are no longer shown);
// the blocks in use stay.
void releaseSpareWords();
// Bytes of the spares kept for the next frame.
qint64 spareWordBytes();
// Big blocks asked of the system so far; a block taken from a spare is not counted.
qint64 bigWordBlocksAsked();
// Bytes of the big blocks handed out and not yet freed (spares not counted). The blocks are mapped
// apart from the heap, out of a leak checker's sight: the tests look here.
qint64 bigWordBytesInUse();
