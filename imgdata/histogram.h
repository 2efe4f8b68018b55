#pragma once

#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

class ImgData;

// The exact histogram of a picture's values, one count for each of the 65536 words,
// with the figures the data window shows and the positions of the saturated pixels.
class Histogram
{
public:
    static constexpr int valueCount = 65536;
    static constexpr int saturated = 65535;

    // Counts the words of a picture held in memory in one pass (count may be 0).
    static std::unique_ptr<Histogram> ofWords(const quint16* words, qint64 count);
    // Counts the values of any picture, row by row through readRow; each value counts
    // at the word it converts to (truncated, limited to 0..65535).
    static std::unique_ptr<Histogram> ofRows(ImgData* img);

    // The smallest value v with at least parts / whole of the pixels at or below v
    // (at least one pixel); 0 for an empty picture.
    int quantile(qint64 parts, qint64 whole) const;
    // The value with at least half of the pixels at or below it.
    int median() const { return quantile(1, 2); }

    std::array<quint64, valueCount> counts{};
    quint64 pixels = 0;
    int minValue = 0;
    int maxValue = 0;
    double mean = 0.0;
    double standardDeviation = 0.0;
    quint64 largestCount = 0;
    // Pixel indices (row * width + column) of the words 65535, in storage order.
    std::vector<quint32> saturatedPixels;

private:
    void finish();
};
