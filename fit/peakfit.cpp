#include "peakfit.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlin.h>
#include <gsl/gsl_multilarge_nlinear.h>
#include <gsl/gsl_vector.h>

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <mutex>
#include <vector>

namespace fit {

namespace {

const double ln2 = 0.69314718055994530942;
const double pi = 3.14159265358979323846;
// Area of a unit-height Gaussian of unit FWHM, and of a Lorentzian.
const double gaussArea = 1.06446701943297931; // sqrt(pi / (4 ln 2))
const double lorentzArea = pi / 2;

// Parameters: amplitude, centre, FWHM, background and, for the pseudo-Voigt, eta.
enum { A, C, W, B, Eta };

int parameterCount(PeakShape s)
{
    return s == PeakShape::PseudoVoigt ? 5 : 4;
}

// The shape at x (height 1 over no background) and its derivatives by centre, width and eta.
inline void shapeAt(PeakShape s, double x, double c, double w, double eta, double* value, double* dc, double* dw,
                    double* deta)
{
    const double u = (x - c) / w;
    double g = 0, gc = 0, gw = 0, l = 0, lc = 0, lw = 0;
    if (s != PeakShape::Lorentzian) {
        const double e = -4 * ln2 * u * u;
        g = e > -700 ? std::exp(e) : 0.0;
        gc = g * 8 * ln2 * u / w;
        gw = gc * u;
    }
    if (s != PeakShape::Gaussian) {
        l = 1 / (1 + 4 * u * u);
        lc = l * l * 8 * u / w;
        lw = lc * u;
    }
    switch (s) {
    case PeakShape::Gaussian:
        *value = g, *dc = gc, *dw = gw, *deta = 0;
        break;
    case PeakShape::Lorentzian:
        *value = l, *dc = lc, *dw = lw, *deta = 0;
        break;
    case PeakShape::PseudoVoigt:
        *value = eta * l + (1 - eta) * g;
        *dc = eta * lc + (1 - eta) * gc;
        *dw = eta * lw + (1 - eta) * gw;
        *deta = l - g;
        break;
    }
}

// What one fit keeps between the driver's calls: the samples, and the unit Gaussian and Lorentzian at every
// sample for the parameters in key. The residuals are taken at each trial point; the Jacobian is asked for
// only at an accepted one, the point whose residuals were taken last, so it is formed from the stored
// shapes without another exponential or division per sample.
struct Samples
{
    PeakShape shape = PeakShape::Gaussian;
    std::vector<double> x, y;
    std::vector<double> g, l;
    double key[5] = {};
    bool cached = false;
};

// glibc's vector exponentials (libmvec): two lanes for any x86-64, four where the processor has AVX2.
extern "C" __m128d _ZGVbN2v_exp(__m128d);
extern "C" __attribute__((target("avx2"))) __m256d _ZGVdN4v_exp(__m256d);

// Beyond this the Gaussian is below any double's resolution of the curve; the vector exponential takes a
// slow path per lane for arguments whose results underflow, so such lanes are taken as 0.
const double gaussFloor = -700;

// g[i] = exp(-4 ln2 ((x[i] - c) / w)^2), four samples at a time.
__attribute__((target("avx2"))) void gaussiansAvx2(const double* x, double* g, size_t n, double c, double inv)
{
    const __m256d vc = _mm256_set1_pd(c), vinv = _mm256_set1_pd(inv), k = _mm256_set1_pd(-4 * ln2);
    const __m256d floor = _mm256_set1_pd(gaussFloor);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d u = _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(x + i), vc), vinv);
        const __m256d e = _mm256_mul_pd(_mm256_mul_pd(k, u), u);
        const __m256d far = _mm256_cmp_pd(e, floor, _CMP_LE_OQ);
        const __m256d v = _ZGVdN4v_exp(_mm256_max_pd(e, floor));
        _mm256_storeu_pd(g + i, _mm256_andnot_pd(far, v));
    }
    for (; i < n; ++i) {
        const double u = (x[i] - c) * inv, e = -4 * ln2 * u * u;
        g[i] = e > gaussFloor ? std::exp(e) : 0.0;
    }
}

void gaussiansSse2(const double* x, double* g, size_t n, double c, double inv)
{
    const __m128d vc = _mm_set1_pd(c), vinv = _mm_set1_pd(inv), k = _mm_set1_pd(-4 * ln2);
    const __m128d floor = _mm_set1_pd(gaussFloor);
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d u = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(x + i), vc), vinv);
        const __m128d e = _mm_mul_pd(_mm_mul_pd(k, u), u);
        const __m128d far = _mm_cmple_pd(e, floor);
        const __m128d v = _ZGVbN2v_exp(_mm_max_pd(e, floor));
        _mm_storeu_pd(g + i, _mm_andnot_pd(far, v));
    }
    for (; i < n; ++i) {
        const double u = (x[i] - c) * inv, e = -4 * ln2 * u * u;
        g[i] = e > gaussFloor ? std::exp(e) : 0.0;
    }
}

bool processorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

std::atomic<bool> haveAvx2{processorHasAvx2()};

// The fit also stops when no parameter moved by more than this part of itself in the last step. The
// convergence is quadratic by then: a curve without noise is fitted to far below 1e-9 of each parameter.
// (With 1e-11 the last steps, below the residuals' rounding, were mostly refused and taken again with more
// damping, each refusal one more evaluation.)
const double stepTolerance = 1e-9;
const size_t maxIterations = 200;

// Fills the stored shapes of s for the parameters k (amplitude, centre, width, background, eta).
void evaluate(Samples* s, const double* k)
{
    if (s->cached && std::equal(k, k + 5, s->key))
        return;
    const size_t n = s->x.size();
    const double c = k[C], inv = 1 / k[W];
    const double* x = s->x.data();
    if (s->shape != PeakShape::Lorentzian) {
        s->g.resize(n);
        (haveAvx2.load(std::memory_order_relaxed) ? gaussiansAvx2 : gaussiansSse2)(x, s->g.data(), n, c, inv);
    }
    if (s->shape != PeakShape::Gaussian) {
        s->l.resize(n);
        double* l = s->l.data();
        for (size_t i = 0; i < n; ++i) {
            const double u = (x[i] - c) * inv;
            l[i] = 1 / (1 + 4 * u * u);
        }
    }
    std::copy(k, k + 5, s->key);
    s->cached = true;
}

void parametersOf(const gsl_vector* p, double* k)
{
    std::fill(k, k + 5, 0.0);
    for (size_t i = 0; i < p->size; ++i)
        k[i] = gsl_vector_get(p, i);
}

int residuals(const gsl_vector* p, void* data, gsl_vector* f)
{
    auto* s = static_cast<Samples*>(data);
    double k[5];
    parametersOf(p, k);
    evaluate(s, k);
    const double a = k[A], b = k[B], eta = k[Eta];
    const size_t n = s->x.size(), stride = f->stride;
    const double* y = s->y.data();
    const double* g = s->g.data();
    const double* l = s->l.data();
    double* out = f->data;
    switch (s->shape) {
    case PeakShape::Gaussian:
        for (size_t i = 0; i < n; ++i)
            out[i * stride] = b + a * g[i] - y[i];
        break;
    case PeakShape::Lorentzian:
        for (size_t i = 0; i < n; ++i)
            out[i * stride] = b + a * l[i] - y[i];
        break;
    case PeakShape::PseudoVoigt:
        for (size_t i = 0; i < n; ++i)
            out[i * stride] = b + a * (eta * l[i] + (1 - eta) * g[i]) - y[i];
        break;
    }
    return GSL_SUCCESS;
}

// The Jacobian's row at a sample, by amplitude, centre, width, background and, for the pseudo-Voigt, eta,
// is (v, K t, K t u, 1, a d): v the unit shape, u = (x - c) / w, t = u s with s the shape's slope (d/dc of
// the Gaussian is g 8 ln2 u / w, of the Lorentzian l^2 8 u / w, and d/dw is that times u), K = a / w and
// d = l - g. J^T J and J^T f are then sums of products of v, t, u, d and f over the samples, scaled.
enum Sum { VV, VT, VTU, V, TT, TTU, TTUU, T, TU, VF, TF, TUF, F, DV, DT, DTU, D, DD, DF, SumCount };

using Lanes = double __attribute__((vector_size(32)));

// The sums over samples [0, n) for shape S, four samples side by side (AVX2 lanes where the caller is
// compiled for them, pairs of SSE2 lanes otherwise), the rest one by one.
template<PeakShape S>
__attribute__((always_inline)) inline void sumsOf(const Samples& s, const double* f, double c, double inv, double eta,
                                                  double* out)
{
    constexpr bool voigt = S == PeakShape::PseudoVoigt;
    constexpr int count = voigt ? SumCount : DV;
    const size_t n = s.x.size();
    const double* x = s.x.data();
    const double* g = s.g.data();
    const double* l = s.l.data();
    auto one = [&](const auto& xi, const auto& gi, const auto& li, const auto& fi, auto* acc) {
        using Value = std::remove_cv_t<std::remove_reference_t<decltype(xi)>>;
        const Value u = (xi - c) * inv;
        Value v, t, d = u;
        if (S == PeakShape::Gaussian) {
            v = gi;
            t = gi * (8 * ln2) * u;
        } else if (S == PeakShape::Lorentzian) {
            v = li;
            t = li * li * 8 * u;
        } else {
            v = eta * li + (1 - eta) * gi;
            t = 8 * (eta * li * li + (1 - eta) * ln2 * gi) * u;
            d = li - gi;
        }
        const auto tu = t * u;
        acc[VV] += v * v;
        acc[VT] += v * t;
        acc[VTU] += v * tu;
        acc[V] += v;
        acc[TT] += t * t;
        acc[TTU] += t * tu;
        acc[TTUU] += tu * tu;
        acc[T] += t;
        acc[TU] += tu;
        acc[VF] += v * fi;
        acc[TF] += t * fi;
        acc[TUF] += tu * fi;
        acc[F] += fi;
        if (voigt) {
            acc[DV] += d * v;
            acc[DT] += d * t;
            acc[DTU] += d * tu;
            acc[D] += d;
            acc[DD] += d * d;
            acc[DF] += d * fi;
        }
    };
    Lanes acc[SumCount] = {};
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes xi, gi = {}, li = {}, fi;
        std::memcpy(&xi, x + i, sizeof xi);
        if (S != PeakShape::Lorentzian)
            std::memcpy(&gi, g + i, sizeof gi);
        if (S != PeakShape::Gaussian)
            std::memcpy(&li, l + i, sizeof li);
        std::memcpy(&fi, f + i, sizeof fi);
        one(xi, gi, li, fi, acc);
    }
    double rest[SumCount] = {};
    for (; i < n; ++i)
        one(x[i], S == PeakShape::Lorentzian ? 0.0 : g[i], S == PeakShape::Gaussian ? 0.0 : l[i], f[i], rest);
    for (int k = 0; k < count; ++k)
        out[k] = ((acc[k][0] + acc[k][1]) + (acc[k][2] + acc[k][3])) + rest[k];
}

template<PeakShape S>
__attribute__((target("avx2"))) void sumsAvx2(const Samples& s, const double* f, double c, double inv, double eta,
                                              double* out)
{
    sumsOf<S>(s, f, c, inv, eta, out);
}

template<PeakShape S>
void sumsBaseline(const Samples& s, const double* f, double c, double inv, double eta, double* out)
{
    sumsOf<S>(s, f, c, inv, eta, out);
}

// The Jacobian's products for one shape: J^T u (and J^T J when asked for) in one pass over the samples, or J u.
template<PeakShape S>
void jacobianProducts(const Samples& s, const double* k, CBLAS_TRANSPOSE_t trans, const gsl_vector* u, gsl_vector* v,
                      gsl_matrix* JTJ)
{
    constexpr bool voigt = S == PeakShape::PseudoVoigt;
    const size_t n = s.x.size();
    const double c = k[C], inv = 1 / k[W], a = k[A], eta = k[Eta];
    if (trans == CblasTrans) {
        // The sums want the vector contiguous; the driver's are.
        std::vector<double> copy;
        const double* f = nullptr;
        if (u && u->stride == 1) {
            f = u->data;
        } else {
            copy.assign(n, 0.0);
            for (size_t i = 0; u && i < n; ++i)
                copy[i] = gsl_vector_get(u, i);
            f = copy.data();
        }
        double sum[SumCount] = {};
        (haveAvx2.load(std::memory_order_relaxed) ? sumsAvx2<S> : sumsBaseline<S>)(s, f, c, inv, eta, sum);
        const double K = a * inv;
        if (v && u) {
            gsl_vector_set(v, A, sum[VF]);
            gsl_vector_set(v, C, K * sum[TF]);
            gsl_vector_set(v, W, K * sum[TUF]);
            gsl_vector_set(v, B, sum[F]);
            if (voigt)
                gsl_vector_set(v, Eta, a * sum[DF]);
        }
        if (JTJ) {
            auto set = [&](int j, int q, double value) {
                gsl_matrix_set(JTJ, size_t(j), size_t(q), value);
                gsl_matrix_set(JTJ, size_t(q), size_t(j), value);
            };
            set(A, A, sum[VV]);
            set(C, A, K * sum[VT]);
            set(W, A, K * sum[VTU]);
            set(B, A, sum[V]);
            set(C, C, K * K * sum[TT]);
            set(W, C, K * K * sum[TTU]);
            set(B, C, K * sum[T]);
            set(W, W, K * K * sum[TTUU]);
            set(B, W, K * sum[TU]);
            set(B, B, double(n));
            if (voigt) {
                set(Eta, A, a * sum[DV]);
                set(Eta, C, a * K * sum[DT]);
                set(Eta, W, a * K * sum[DTU]);
                set(Eta, B, a * sum[D]);
                set(Eta, Eta, a * a * sum[DD]);
            }
        }
        return;
    }
    const double* x = s.x.data();
    const double uA = gsl_vector_get(u, A), uC = gsl_vector_get(u, C), uW = gsl_vector_get(u, W);
    const double uB = gsl_vector_get(u, B), uEta = voigt ? gsl_vector_get(u, Eta) : 0.0;
    const double K = a * inv;
    for (size_t i = 0; i < n; ++i) {
        const double ui = (x[i] - c) * inv;
        const double g = S == PeakShape::Lorentzian ? 0.0 : s.g[i], l = S == PeakShape::Gaussian ? 0.0 : s.l[i];
        double value, t;
        if (S == PeakShape::Gaussian)
            value = g, t = g * (8 * ln2) * ui;
        else if (S == PeakShape::Lorentzian)
            value = l, t = l * l * 8 * ui;
        else
            value = eta * l + (1 - eta) * g, t = 8 * (eta * l * l + (1 - eta) * ln2 * g) * ui;
        double out = value * uA + K * t * uC + K * t * ui * uW + uB;
        if (voigt)
            out += a * (l - g) * uEta;
        gsl_vector_set(v, i, out);
    }
}

// The Jacobian callback of the driver, which never holds the n x p matrix itself.
int jacobian(CBLAS_TRANSPOSE_t trans, const gsl_vector* p, const gsl_vector* u, void* data, gsl_vector* v,
             gsl_matrix* JTJ)
{
    auto* s = static_cast<Samples*>(data);
    double k[5];
    parametersOf(p, k);
    evaluate(s, k);
    switch (s->shape) {
    case PeakShape::Gaussian:
        jacobianProducts<PeakShape::Gaussian>(*s, k, trans, u, v, JTJ);
        break;
    case PeakShape::Lorentzian:
        jacobianProducts<PeakShape::Lorentzian>(*s, k, trans, u, v, JTJ);
        break;
    case PeakShape::PseudoVoigt:
        jacobianProducts<PeakShape::PseudoVoigt>(*s, k, trans, u, v, JTJ);
        break;
    }
    return GSL_SUCCESS;
}

// What fits on one thread keep from one fit to the next: the samples' and shapes' arrays and the driver's
// workspace (a dozen vectors of the samples' length), made again only for another count of samples or
// parameters. The same range fitted on each new frame so allocates nothing.
struct FitWorkspace
{
    Samples samples;
    gsl_multilarge_nlinear_workspace* work = nullptr;
    gsl_vector* start = nullptr;
    gsl_matrix* covar = nullptr;
    size_t n = 0, p = 0;

    ~FitWorkspace() { release(); }
    void release()
    {
        if (work)
            gsl_multilarge_nlinear_free(work);
        if (start)
            gsl_vector_free(start);
        if (covar)
            gsl_matrix_free(covar);
        work = nullptr, start = nullptr, covar = nullptr, n = 0, p = 0;
    }
    // The driver's workspace for n samples and p parameters: trust region, Levenberg–Marquardt, Cholesky.
    gsl_multilarge_nlinear_workspace* driverFor(size_t samples, size_t parameters)
    {
        if (work && n == samples && p == parameters)
            return work;
        release();
        gsl_multilarge_nlinear_parameters params = gsl_multilarge_nlinear_default_parameters();
        params.trs = gsl_multilarge_nlinear_trs_lm;
        params.scale = gsl_multilarge_nlinear_scale_more;
        params.solver = gsl_multilarge_nlinear_solver_cholesky;
        work = gsl_multilarge_nlinear_alloc(gsl_multilarge_nlinear_trust, &params, samples, parameters);
        start = gsl_vector_alloc(parameters);
        covar = gsl_matrix_alloc(parameters, parameters);
        n = samples, p = parameters;
        return work;
    }
};

double unitArea(PeakShape s, double eta)
{
    switch (s) {
    case PeakShape::Gaussian:
        return gaussArea;
    case PeakShape::Lorentzian:
        return lorentzArea;
    case PeakShape::PseudoVoigt:
        return eta * lorentzArea + (1 - eta) * gaussArea;
    }
    return gaussArea;
}

// gsl_multilarge_nlinear_test(stepTolerance, 1e-11, 0, ...) with the chi-square already at hand, instead
// of the norm of the residuals taken once more: every parameter's last step below stepTolerance of itself,
// or the gradient's largest component (times the parameter where that is above 1) below 1e-11 of chi2 / 2.
bool smallStepOrGradient(const gsl_multilarge_nlinear_workspace* work, double chi2)
{
    if (gsl_multifit_test_delta(work->dx, work->x, stepTolerance * stepTolerance, stepTolerance) == GSL_SUCCESS)
        return true;
    double largest = 0;
    for (size_t i = 0; i < work->x->size; ++i)
        largest = std::max(largest, std::fabs(std::max(gsl_vector_get(work->x, i), 1.0) * gsl_vector_get(work->g, i)));
    return largest <= 1e-11 * std::max(0.5 * chi2, 1.0);
}

// The sum of squares of v, in four running sums.
double sumOfSquares(const gsl_vector* v)
{
    double sum[4] = {};
    const size_t n = v->size, stride = v->stride;
    const double* d = v->data;
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (size_t k = 0; k < 4; ++k)
            sum[k] += d[(i + k) * stride] * d[(i + k) * stride];
    for (; i < n; ++i)
        sum[0] += d[i * stride] * d[i * stride];
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

bool allFinite(const gsl_vector* v)
{
    for (size_t i = 0; i < v->size; ++i)
        if (!std::isfinite(gsl_vector_get(v, i)))
            return false;
    return true;
}

} // namespace

void setWideLanes(bool on)
{
    haveAvx2.store(on && processorHasAvx2(), std::memory_order_relaxed);
}

const char* shapeName(PeakShape shape)
{
    switch (shape) {
    case PeakShape::Gaussian:
        return "Gaussian";
    case PeakShape::Lorentzian:
        return "Lorentzian";
    case PeakShape::PseudoVoigt:
        return "pseudo-Voigt";
    }
    return "";
}

double PeakFit::at(double x) const
{
    double v, dc, dw, de;
    shapeAt(shape, x, centre.value, fwhm.value, shape == PeakShape::Lorentzian ? 1.0 : eta.value, &v, &dc, &dw, &de);
    return background.value + amplitude.value * v;
}

PeakFit fitPeak(PeakShape shape, const double* x, const double* y, const unsigned char* leftOut, std::size_t n)
{
    // The library's default handler ends the program on an error; every status is looked at here instead.
    static std::once_flag handlerOff;
    std::call_once(handlerOff, [] { gsl_set_error_handler_off(); });

    PeakFit out;
    out.shape = shape;
    thread_local FitWorkspace kept;
    Samples& s = kept.samples;
    s.shape = shape;
    s.cached = false;
    s.x.clear();
    s.y.clear();
    s.x.reserve(n);
    s.y.reserve(n);
    // The start's largest sample (the first of equals) and least one, taken on the way.
    size_t top = 0;
    double largest = -std::numeric_limits<double>::infinity(), least = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < n; ++i) {
        if ((leftOut && leftOut[i]) || !std::isfinite(x[i]) || !std::isfinite(y[i])) {
            ++out.leftOut;
            continue;
        }
        if (y[i] > largest) {
            largest = y[i];
            top = s.y.size();
        }
        least = std::min(least, y[i]);
        s.x.push_back(x[i]);
        s.y.push_back(y[i]);
    }
    const size_t m = s.x.size();
    const size_t p = size_t(parameterCount(shape));
    out.points = m;
    if (m <= p) {
        out.failure = "too few points";
        return out;
    }

    // The start: the range's own peak.
    const double height = s.y[top] - least;
    if (!(height > 0)) {
        out.failure = "the curve is flat";
        return out;
    }
    const double half = least + height / 2;
    size_t lo = top, hi = top;
    while (lo > 0 && s.y[lo - 1] > half)
        --lo;
    while (hi + 1 < m && s.y[hi + 1] > half)
        ++hi;
    const double left = lo > 0 ? s.x[lo - 1] : s.x[0];
    const double right = hi + 1 < m ? s.x[hi + 1] : s.x[m - 1];
    double width = (right - left) / 2 + (s.x[hi] - s.x[lo]) / 2;
    if (!(width > 0))
        width = (s.x[m - 1] - s.x[0]) / double(m - 1);

    gsl_multilarge_nlinear_workspace* work = kept.driverFor(m, p);
    gsl_vector* start = kept.start;
    gsl_vector_set(start, A, height);
    gsl_vector_set(start, C, s.x[top]);
    gsl_vector_set(start, W, width);
    gsl_vector_set(start, B, least);
    if (p == 5)
        gsl_vector_set(start, Eta, 0.5);

    // The trust-region driver for many samples and few parameters: it works on J^T J, which the Jacobian
    // callback forms in one pass over the samples.
    gsl_multilarge_nlinear_fdf fdf = {};
    fdf.f = residuals;
    fdf.df = jacobian;
    fdf.fvv = nullptr;
    fdf.n = m;
    fdf.p = p;
    fdf.params = &s;
    int status = gsl_multilarge_nlinear_init(start, &fdf, work);
    const gsl_vector* best = gsl_multilarge_nlinear_position(work);
    const gsl_vector* f = gsl_multilarge_nlinear_residual(work);
    double chi2 = sumOfSquares(f);
    for (size_t iteration = 0; status == GSL_SUCCESS; ++iteration) {
        if (iteration == maxIterations) {
            status = GSL_EMAXITER;
            break;
        }
        status = gsl_multilarge_nlinear_iterate(work);
        if (status == GSL_ENOPROG) {
            // No step lowered chi-square. At the exact minimum of a curve without noise none can: that is
            // convergence when the gradient there vanishes. Otherwise go on, as the library's own driver
            // does, unless not one step has been taken (which that driver reports as too many iterations).
            int gradientInfo = 0;
            if (gsl_multilarge_nlinear_test(1e-10, 1e-10, 1e-10, &gradientInfo, work) == GSL_SUCCESS && gradientInfo != 0) {
                status = GSL_SUCCESS;
                break;
            }
            if (iteration == 0) {
                status = GSL_EMAXITER;
                break;
            }
            status = GSL_SUCCESS;
            continue;
        }
        if (status != GSL_SUCCESS)
            break;
        chi2 = sumOfSquares(f);
        // A Gauss-Newton step from here, (J^T J)^-1 g, would lower chi-square by g^T (J^T J)^-1 g: the
        // square of the distance to the minimum, counted in standard errors, times the noise's variance
        // chi2 / (m - p). Within a millionth of a standard error of it the fit is done (a curve without
        // noise has no such scale: it stops on the step's size below, or where no step lowers chi-square).
        if (gsl_multilarge_nlinear_covar(kept.covar, work) == GSL_SUCCESS) {
            double gain = 0;
            for (size_t i = 0; i < p; ++i)
                for (size_t j = 0; j < p; ++j)
                    gain += gsl_vector_get(work->g, i) * gsl_matrix_get(kept.covar, i, j) * gsl_vector_get(work->g, j);
            if (gain <= 1e-12 * chi2 / double(m - p))
                break;
        }
        if (smallStepOrGradient(work, chi2))
            break;
    }
    out.iterations = gsl_multilarge_nlinear_niter(work);
    out.residualEvaluations = fdf.nevalf;
    out.jacobianEvaluations = fdf.nevaldf2;
    gsl_matrix* covar = kept.covar;
    const bool covarOk = status == GSL_SUCCESS && gsl_multilarge_nlinear_covar(covar, work) == GSL_SUCCESS;

    const double a = gsl_vector_get(best, A), c = gsl_vector_get(best, C), w = std::fabs(gsl_vector_get(best, W));
    const double b = gsl_vector_get(best, B);
    const double eta = p == 5 ? gsl_vector_get(best, Eta) : shape == PeakShape::Lorentzian ? 1.0 : 0.0;
    bool covFinite = covarOk;
    for (size_t i = 0; covFinite && i < p; ++i)
        covFinite = std::isfinite(gsl_matrix_get(covar, i, i)) && gsl_matrix_get(covar, i, i) >= 0;
    if (status == GSL_EMAXITER)
        out.failure = "no convergence in 200 iterations";
    else if (status != GSL_SUCCESS)
        out.failure = gsl_strerror(status);
    else if (!allFinite(best) || !(w > 0))
        out.failure = "the width vanished";
    else if (!covFinite)
        out.failure = "the parameters are not determined";
    else if (!(c >= s.x[0] && c <= s.x[m - 1]))
        out.failure = "the centre left the range";
    if (!out.failure.empty())
        return out;

    // The covariance of the parameters scaled by the reduced chi-square, as for weights unknown.
    const double scale = chi2 / double(m - p);
    auto err = [&](int i) { return std::sqrt(scale * gsl_matrix_get(covar, size_t(i), size_t(i))); };
    out.converged = true;
    out.chiSquare = chi2;
    out.amplitude = {a, err(A)};
    out.centre = {c, err(C)};
    out.fwhm = {w, err(W)};
    out.background = {b, err(B)};
    out.eta = {eta, p == 5 ? err(Eta) : 0.0};
    // Area = a * w * k(eta): its error from the gradient through the covariance.
    const double k = unitArea(shape, eta);
    double grad[5] = {w * k, 0, a * k, 0, p == 5 ? a * w * (lorentzArea - gaussArea) : 0};
    double var = 0;
    for (size_t i = 0; i < p; ++i)
        for (size_t j = 0; j < p; ++j)
            var += grad[i] * gsl_matrix_get(covar, i, j) * grad[j];
    out.area = {a * w * k, std::sqrt(std::max(0.0, scale * var))};
    return out;
}

} // namespace fit
