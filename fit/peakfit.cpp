#include "peakfit.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multilarge_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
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
        // Far out in the wings the Gaussian is below any double's resolution of the curve; exp() of such
        // arguments takes the library's slow path for results that underflow.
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

struct Samples
{
    PeakShape shape;
    std::vector<double> x, y;
    // The shape and its derivatives at every x, for the parameters in key: the driver asks for the
    // Jacobian at the point whose residuals it has just taken, so the exponentials are taken once.
    std::vector<double> value, dc, dw, deta;
    double key[5] = {};
    bool cached = false;
};

// The shape and its derivatives at every sample, for one kind of shape: the loop without a branch on it.
template<PeakShape S>
void evaluateShape(Samples* s, double c, double w, double eta)
{
    const size_t n = s->x.size();
    const double* x = s->x.data();
    double* value = s->value.data();
    double* dc = s->dc.data();
    double* dw = s->dw.data();
    double* de = s->deta.data();
    for (size_t i = 0; i < n; ++i)
        shapeAt(S, x[i], c, w, eta, &value[i], &dc[i], &dw[i], &de[i]);
}

// Fills the cache of s for the parameters p.
void evaluate(Samples* s, const gsl_vector* p)
{
    double k[5] = {};
    for (size_t i = 0; i < p->size; ++i)
        k[i] = gsl_vector_get(p, i);
    if (s->cached && std::equal(k, k + 5, s->key))
        return;
    const size_t n = s->x.size();
    s->value.resize(n);
    s->dc.resize(n);
    s->dw.resize(n);
    s->deta.resize(n);
    const double c = k[C], w = k[W];
    switch (s->shape) {
    case PeakShape::Gaussian:
        evaluateShape<PeakShape::Gaussian>(s, c, w, 0);
        break;
    case PeakShape::Lorentzian:
        evaluateShape<PeakShape::Lorentzian>(s, c, w, 0);
        break;
    case PeakShape::PseudoVoigt:
        evaluateShape<PeakShape::PseudoVoigt>(s, c, w, k[Eta]);
        break;
    }
    std::copy(k, k + 5, s->key);
    s->cached = true;
}

int residuals(const gsl_vector* p, void* data, gsl_vector* f)
{
    auto* s = static_cast<Samples*>(data);
    evaluate(s, p);
    const double a = gsl_vector_get(p, A), b = gsl_vector_get(p, B);
    const size_t n = s->x.size(), stride = f->stride;
    double* out = f->data;
    for (size_t i = 0; i < n; ++i)
        out[i * stride] = b + a * s->value[i] - s->y[i];
    return GSL_SUCCESS;
}

// The Jacobian's products for NP parameters, in one pass over the samples: J^T u (and J^T J when asked for),
// or J u.
template<size_t NP>
void jacobianProducts(const Samples& s, double a, CBLAS_TRANSPOSE_t trans, const gsl_vector* u, gsl_vector* v,
                      gsl_matrix* JTJ)
{
    const size_t n = s.x.size();
    const double* value = s.value.data();
    const double* dc = s.dc.data();
    const double* dw = s.dw.data();
    const double* de = s.deta.data();
    auto rowAt = [&](size_t i, double* row) {
        row[A] = value[i];
        row[C] = a * dc[i];
        row[W] = a * dw[i];
        row[B] = 1;
        if (NP == 5)
            row[NP - 1] = a * de[i];
    };
    double row[NP];
    if (trans == CblasTrans) {
        double jtu[NP] = {}, jtj[NP][NP] = {};
        const double* ud = u ? u->data : nullptr;
        const size_t us = u ? u->stride : 0;
        for (size_t i = 0; i < n; ++i) {
            rowAt(i, row);
            const double ui = ud ? ud[i * us] : 0.0;
            for (size_t j = 0; j < NP; ++j)
                jtu[j] += row[j] * ui;
            if (JTJ)
                for (size_t j = 0; j < NP; ++j)
                    for (size_t k = 0; k <= j; ++k)
                        jtj[j][k] += row[j] * row[k];
        }
        if (v && u)
            for (size_t j = 0; j < NP; ++j)
                gsl_vector_set(v, j, jtu[j]);
        if (JTJ)
            for (size_t j = 0; j < NP; ++j)
                for (size_t k = 0; k <= j; ++k) {
                    gsl_matrix_set(JTJ, j, k, jtj[j][k]);
                    gsl_matrix_set(JTJ, k, j, jtj[j][k]);
                }
        return;
    }
    double uj[NP];
    for (size_t j = 0; j < NP; ++j)
        uj[j] = gsl_vector_get(u, j);
    double* vd = v->data;
    const size_t vs = v->stride;
    for (size_t i = 0; i < n; ++i) {
        rowAt(i, row);
        double sum = 0;
        for (size_t j = 0; j < NP; ++j)
            sum += row[j] * uj[j];
        vd[i * vs] = sum;
    }
}

// The Jacobian callback of the driver, which never holds the n x p matrix itself.
int jacobian(CBLAS_TRANSPOSE_t trans, const gsl_vector* p, const gsl_vector* u, void* data, gsl_vector* v,
             gsl_matrix* JTJ)
{
    auto* s = static_cast<Samples*>(data);
    evaluate(s, p);
    const double a = gsl_vector_get(p, A);
    if (s->shape == PeakShape::PseudoVoigt)
        jacobianProducts<5>(*s, a, trans, u, v, JTJ);
    else
        jacobianProducts<4>(*s, a, trans, u, v, JTJ);
    return GSL_SUCCESS;
}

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

bool allFinite(const gsl_vector* v)
{
    for (size_t i = 0; i < v->size; ++i)
        if (!std::isfinite(gsl_vector_get(v, i)))
            return false;
    return true;
}

} // namespace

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
    Samples s;
    s.shape = shape;
    s.x.reserve(n);
    s.y.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if ((leftOut && leftOut[i]) || !std::isfinite(x[i]) || !std::isfinite(y[i])) {
            ++out.leftOut;
            continue;
        }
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
    const size_t top = size_t(std::max_element(s.y.begin(), s.y.end()) - s.y.begin());
    const double least = *std::min_element(s.y.begin(), s.y.end());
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

    gsl_vector* start = gsl_vector_alloc(p);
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
    gsl_multilarge_nlinear_parameters params = gsl_multilarge_nlinear_default_parameters();
    params.trs = gsl_multilarge_nlinear_trs_lm;
    params.scale = gsl_multilarge_nlinear_scale_more;
    params.solver = gsl_multilarge_nlinear_solver_cholesky;
    gsl_multilarge_nlinear_workspace* work = gsl_multilarge_nlinear_alloc(gsl_multilarge_nlinear_trust, &params, m, p);
    int info = 0;
    int status = gsl_multilarge_nlinear_init(start, &fdf, work);
    if (status == GSL_SUCCESS)
        status = gsl_multilarge_nlinear_driver(200, 1e-11, 1e-11, 0.0, nullptr, nullptr, &info, work);
    const gsl_vector* best = gsl_multilarge_nlinear_position(work);
    const gsl_vector* f = gsl_multilarge_nlinear_residual(work);
    out.iterations = gsl_multilarge_nlinear_niter(work);
    // At the exact minimum of a curve without noise no step can improve on it: the driver then
    // reports no progress, which is convergence when the gradient there vanishes.
    if (status == GSL_ENOPROG) {
        int gradientInfo = 0;
        if (gsl_multilarge_nlinear_test(1e-10, 1e-10, 1e-10, &gradientInfo, work) == GSL_SUCCESS && gradientInfo != 0)
            status = GSL_SUCCESS;
    }
    double chi2 = 0;
    gsl_blas_ddot(f, f, &chi2);
    gsl_matrix* covar = gsl_matrix_alloc(p, p);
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
    if (!out.failure.empty()) {
        gsl_matrix_free(covar);
        gsl_multilarge_nlinear_free(work);
        gsl_vector_free(start);
        return out;
    }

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

    gsl_matrix_free(covar);
    gsl_multilarge_nlinear_free(work);
    gsl_vector_free(start);
    return out;
}

} // namespace fit
