#pragma once

#include <QtGlobal>

#include <vector>

class ImgData;

// The smallest and largest pixel value of a loaded picture, the mean and the standard
// deviation (of the whole population), and its percentiles.
class PixelStats
{
public:
    // Counts the values of img (which must be loaded); an empty picture gives count 0 and all zeros.
    explicit PixelStats(ImgData* img);

    qint64 count = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
    double stdDev = 0;

    // The value below which p percent of the pixels lie (nearest rank; 0 gives the minimum,
    // 100 the maximum); p is limited to 0..100.
    double percentile(double p) const;

private:
    // Pictures of 16-bit words are counted in a histogram; others keep their sorted values.
    bool words = false;
    std::vector<qint64> histogram;
    std::vector<double> sorted;
};
