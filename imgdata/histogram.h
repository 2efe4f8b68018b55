#pragma once

#include <QtGlobal>

#include <array>
#include <cstdint>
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

    // Consecutive pixel indices (row * width + column) whose words are 65535.
    struct SaturatedRun
    {
        quint32 start;
        quint32 length;
        bool operator==(const SaturatedRun& o) const { return start == o.start && length == o.length; }
    };

    // Counts the words of a picture held in memory in one pass (count may be 0). Stretches of
    // words seldom equal to their neighbours are counted in one table of 32-bit counts, which
    // stays in the second-level cache; stretches with many runs of equal words in four tables
    // taken in turn, so that a run does not wait on one counter. The tables are added to the
    // 64-bit counts before any of them could reach 2^32; when they are added only once, at the
    // end, the figures are summed in that same pass.
    static std::unique_ptr<Histogram> ofWords(const quint16* words, qint64 count);

    // For tests: the words counted between two additions of the tables to the counts (at most
    // 2^32 - 1, the default); the tables used: 1 or 4, 0 to choose by the data and by whether
    // this processor counts runs faster in four tables, -1 by the data alone. Set only while no
    // other thread counts.
    struct TestHooks
    {
        qint64 mergeWords = 0xFFFFFFFFLL;
        int tables = 0;
    };
    static TestHooks testHooks;
    // What the counts of the calling thread did since this was last cleared: the layouts used
    // (bit 0: one table, bit 1: four), the most words counted in the tables between two additions.
    struct TestRecord
    {
        int layoutsUsed = 0;
        qint64 mostUnmerged = 0;
    };
    static thread_local TestRecord testRecord;
    // Counts the values of any picture, row by row through readRow; each value counts
    // at the word it converts to (truncated, limited to 0..65535).
    static std::unique_ptr<Histogram> ofRows(ImgData* img);
    // Counts count floats (a computed picture) in valueCount equal bins from the smallest to the largest
    // finite value (the last bin holds the largest); NaN and infinite values are counted apart and left out
    // of every figure. The figures are formed in double; the values are kept for exact percentiles.
    // marks (null or one a value) are the pixels saturated in an input: the saturated runs.
    static std::unique_ptr<Histogram> ofFloats(const float* values, qint64 count, const std::uint8_t* marks);

    // The smallest value v with at least parts / whole of the pixels at or below v
    // (at least one pixel); 0 for an empty picture.
    int quantile(qint64 parts, qint64 whole) const;
    // The value with at least half of the pixels at or below it.
    int median() const { return quantile(1, 2); }
    // The same as a value: for words the word, for floats the value itself, by selection over the values
    // (not from the bins); 0 for a picture without values.
    double valueQuantile(qint64 parts, qint64 whole) const;
    // The value at which bin starts (for words the word itself).
    double binValue(double bin) const { return binStart + bin * binWidth; }
    // The bin position of a value (for words the value itself).
    double binPosition(double value) const { return (value - binStart) / binWidth; }
    // The pixels saturated: at 65535 for words, marked for floats.
    quint64 saturatedCount() const;

    // Sets the bit of every saturated pixel in a one-bit picture of rows of width pixels,
    // bytesPerLine apart, with pixel column c in bit c % 8 of byte c / 8 (least significant
    // first). Other bits, the padding after each row included, are left as they are.
    void markSaturated(uchar* bits, qsizetype bytesPerLine, int width) const;

    Histogram()
        : counts{}
    {
    }

    std::array<quint64, valueCount> counts;
    quint64 pixels = 0;
    int minValue = 0;
    int maxValue = 0;
    double mean = 0.0;
    double standardDeviation = 0.0;
    quint64 largestCount = 0;
    // The saturated pixels as runs in storage order, each as long as it goes (a run may cross
    // row ends; two runs never touch): one run for a frame saturated throughout, one per pixel
    // for scattered hot pixels.
    std::vector<SaturatedRun> saturatedRuns;

    // A histogram of floats: the bins are valueCount equal parts of lowest..highest; minValue and maxValue
    // are the first and the last bin counted, and pixels the finite values.
    bool floats = false;
    double binStart = 0.0;
    double binWidth = 1.0;
    double lowest = 0.0;
    double highest = 0.0;
    // Values that are NaN or infinite (floats only).
    quint64 notANumber = 0;

private:
    // Counts left as they come: ofWords writes every one of them with its first addition of the tables.
    struct Uncleared
    {
    };
    explicit Histogram(Uncleared) {}
    void finish();
    // The finite values, partly ordered by the selections made so far.
    mutable std::vector<float> finite;
};
