#pragma once

#include <QtGlobal>

#include <vector>

class ImgData;

// The smallest and largest pixel value of a loaded picture, the mean and the standard
// deviation (of the whole population), and its percentiles.
class PixelStats
{
public:
    // What the caller asks for: the figures alone, or the percentiles too.
    enum Need { Figures, Percentiles };

    // The figures of img (which must be loaded) in one pass over its words; the histogram of the
    // words only when the percentiles are asked for. An empty picture gives count 0 and all zeros.
    explicit PixelStats(ImgData* img, Need need = Figures);

    qint64 count = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
    double stdDev = 0;

    // The value below which p percent of the pixels lie (nearest rank; 0 gives the minimum,
    // 100 the maximum); p is limited to 0..100. Only when constructed for Percentiles.
    double percentile(double p) const;

private:
    // Pictures of 16-bit words are counted in a histogram; others keep their sorted values.
    bool words = false;
    std::vector<qint64> histogram;
    std::vector<double> sorted;
};
