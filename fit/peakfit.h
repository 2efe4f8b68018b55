#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

// A peak of a curve fitted by Levenberg–Marquardt: a Gaussian, a Lorentzian or a pseudo-Voigt (the two
// with one width, mixed by eta: eta * Lorentzian + (1 - eta) * Gaussian) over a constant background.
// Every width is the full width at half maximum; the amplitude is the peak's height above the background.
namespace fit {

enum class PeakShape { Gaussian, Lorentzian, PseudoVoigt };

// "Gaussian", "Lorentzian", "pseudo-Voigt".
const char* shapeName(PeakShape shape);

// A fitted quantity and its standard error (from the covariance matrix scaled by the reduced chi-square).
struct Estimate
{
    double value = std::numeric_limits<double>::quiet_NaN();
    double error = std::numeric_limits<double>::quiet_NaN();
};

struct PeakFit
{
    PeakShape shape = PeakShape::Gaussian;
    bool converged = false;
    // Why there is no fit, when it did not converge.
    std::string failure;
    Estimate centre, fwhm, amplitude, area, background;
    // The Lorentzian part of a pseudo-Voigt (1 for a Lorentzian, 0 for a Gaussian).
    Estimate eta;
    double chiSquare = std::numeric_limits<double>::quiet_NaN();
    // Samples fitted, and samples left out (marked, or not a number).
    std::size_t points = 0;
    std::size_t leftOut = 0;
    std::size_t iterations = 0;
    // Evaluations of the residuals and of the Jacobian (its products) the fit took.
    std::size_t residualEvaluations = 0;
    std::size_t jacobianEvaluations = 0;

    // The fitted curve at x.
    double at(double x) const;
};

// The peak of the n samples (x[i], y[i]), started from the largest sample: the background from the least,
// the width from the half-maximum crossings around the peak. Samples with leftOut[i] set (leftOut may be
// null) and samples that are not finite numbers are not fitted. x need not be evenly spaced, but rises.
PeakFit fitPeak(PeakShape shape, const double* x, const double* y, const unsigned char* leftOut, std::size_t n);

// Where the processor has AVX2, the shapes and the Jacobian's sums are taken in its four lanes; with this
// off, in the baseline's two (SSE2) as on any x86-64. For tests of both; on by default.
void setWideLanes(bool on);

} // namespace fit
