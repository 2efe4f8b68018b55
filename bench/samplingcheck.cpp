// The cost of the check, made once a process at the first drawing of a picture, of whether Qt draws as the
// display's own sampling expects (samplingLikeQtHolds): the first call of the process, then the median of later
// checks made afresh (caches warm, Qt's raster engine set up).
//   samplingcheck [ROUNDS]

#include "picturesampling.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 50;
    QElapsedTimer t;
    t.start();
    const bool holds = samplingLikeQtHolds();
    const double first = t.nsecsElapsed() / 1e6;
    std::vector<double> later;
    for (int i = 0; i < rounds; ++i) {
        forgetSamplingCheckForTesting();
        t.restart();
        samplingLikeQtHolds();
        later.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(later.begin(), later.end());
    std::printf("holds %d  first_ms %.3f  later_median_ms %.3f  later_min_ms %.3f  later_max_ms %.3f  (Qt %s)\n",
                int(holds), first, later[later.size() / 2], later.front(), later.back(), qVersion());
    return 0;
}
