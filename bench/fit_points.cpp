// Times fitPeak on curves written by bench/fit_vs_scipy.py, so that the program and scipy fit the same
// points: fit_points SHAPE FILE FITS, FILE holding n doubles of x and then n doubles of y. Prints one line:
// the median milliseconds of FITS fits, iterations, evaluations of the residuals and of the Jacobian, and
// the fitted parameters.
#include "peakfit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: fit_points SHAPE(0-2) FILE FITS\n");
        return 2;
    }
    const auto shape = fit::PeakShape(std::atoi(argv[1]));
    std::FILE* file = std::fopen(argv[2], "rb");
    if (!file) {
        std::perror(argv[2]);
        return 1;
    }
    std::vector<double> all;
    double v;
    while (std::fread(&v, sizeof v, 1, file) == 1)
        all.push_back(v);
    std::fclose(file);
    const size_t n = all.size() / 2;
    const double* x = all.data();
    const double* y = all.data() + n;
    const int fits = std::max(1, std::atoi(argv[3]));
    std::vector<double> ms;
    fit::PeakFit f;
    for (int i = 0; i < fits; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f = fit::fitPeak(shape, x, y, nullptr, n);
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    std::printf("%.6f %zu %zu %zu %d %.17g %.17g %.17g %.17g %.17g %.17g\n", ms[ms.size() / 2], f.iterations,
                f.residualEvaluations, f.jacobianEvaluations, f.converged ? 1 : 0, f.amplitude.value, f.centre.value,
                f.fwhm.value, f.background.value, f.eta.value, f.centre.error);
    return f.converged ? 0 : 1;
}
