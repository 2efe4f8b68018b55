#pragma once

#include "derivedpicture.h"

#include <QtGlobal>

// Minimum, maximum, mean and population standard deviation of a derived picture's finite values, in double;
// NaN and infinite values are counted, not measured.
struct DerivedStats
{
    qint64 finite = 0;
    qint64 notFinite = 0;
    qint64 saturated = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
    double stdDev = 0;
};

DerivedStats derivedStats(const DerivedPicture& picture);
