#pragma once

#include <QRect>
#include <QVector>
#include <QtGlobal>

class ImgData;

// The projections of a band (a rectangle of whole pixels) of a picture: per column the sum, or the mean, of
// the band's rows, and per row that of its columns; a sample is saturated when one of its pixels is 65535.
struct BandProjection
{
    QRect band;     // the band measured, clipped to the picture; empty when nothing was left
    bool mean = false;
    QVector<double> columns;             // one per column of the band, from its left column
    QVector<double> rows;                // one per row of the band, from its top row
    QVector<unsigned char> columnSaturated; // 1 where the column's part of the band holds a saturated pixel
    QVector<unsigned char> rowSaturated;
    int saturatedColumns = 0;
    int saturatedRows = 0;
};

// Sums the width x height block whose first word is words[0] and whose rows lie stride words apart, in
// one pass: columnSums[x] and rowSums[y] (exact), and the largest word of each column and of each row.
void projectWords(const quint16* words, qint64 stride, int width, int height, quint64* columnSums,
                  quint64* rowSums, quint16* columnMax, quint16* rowMax);

// The projections of band clipped to the picture, from the raw words when the picture keeps them,
// else from its rows.
BandProjection bandProjection(ImgData* img, const QRect& band, bool mean);
