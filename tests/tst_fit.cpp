/*
 * Checks fit::fitPeak against synthetic peaks whose parameters are known beforehand. The usual
 * path is to fill a Truth, sample model() on evenly spaced positions, add seeded noise where
 * wanted, and hand the raw arrays to the fitter. The result is then held against the truth,
 * against another fit of the same data, or against a least-squares calculation done here. Qt Test
 * calls a slot ending in _data first and runs the slot it is named after once per row. The test
 * class holds no data, so the tests share only the fitter's lane setting, which the test that
 * changes it has to put back.
 */
#include "peakfit.h"

#include <QtTest>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

using fit::PeakShape;

// Lets the enum be stored in Qt's test tables, from which addColumn and QFETCH write and read it
// by type. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(fit::PeakShape)

namespace {

// Filled by position throughout, so the order of the fields matters: leastSquaresAndItsCovariance
// also maps its parameter array onto them in this order.
struct Truth
{
    double amplitude, centre, fwhm, background, eta;
};

// The model as the test writes it down, independent of the fit's own code.
double model(PeakShape s, const Truth& t, double x)
{
    // Distance from the centre in units of the full width. At half the width from the centre u is
    // 0.5, where g is exp(-ln 2) = 0.5 and l is 1 / (1 + 1) = 0.5, so any mixture of the two is at
    // half height there as well.
    const double u = (x - t.centre) / t.fwhm;
    const double g = std::exp(-4 * std::log(2.0) * u * u);
    const double l = 1 / (1 + 4 * u * u);
    // eta is the Lorentzian share and counts for the pseudo-Voigt alone; the two pure shapes
    // ignore whatever it holds.
    const double shape = s == PeakShape::Gaussian ? g : s == PeakShape::Lorentzian ? l : t.eta * l + (1 - t.eta) * g;
    return t.background + t.amplitude * shape;
}

// Closed-form integral of the peak without its background. For amplitude 500 and width 12.3 the
// Gaussian gives about 6150 * 1.0645 = 6546.5 and the Lorentzian 6150 * 1.5708 = 9660.4; with eta
// 0.4 the mixture is about 7792.
double area(PeakShape s, const Truth& t)
{
    const double g = t.amplitude * t.fwhm * std::sqrt(M_PI / (4 * std::log(2.0)));
    const double l = t.amplitude * t.fwhm * M_PI / 2;
    return s == PeakShape::Gaussian ? g : s == PeakShape::Lorentzian ? l : t.eta * l + (1 - t.eta) * g;
}

std::vector<double> positions(int n, double x0, double dx)
{
    std::vector<double> x(static_cast<size_t>(n));
    // Each position is computed from its index, not by repeated addition, so rounding does not
    // build up along a fine axis such as 400 + 0.05 * i.
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = x0 + dx * i;
    return x;
}

} // namespace

class TestFit : public QObject
{
    Q_OBJECT

private slots:
    void exactWithoutNoise_data();
    void exactWithoutNoise();
    void errorsMatchSpread_data();
    void errorsMatchSpread();
    void flatCurveDoesNotConverge();
    void markedSamplesLeftOut();
    void sameOnEitherLanes_data();
    void sameOnEitherLanes();
    void nothingKeptFromTheFitBefore();
    void leastSquaresAndItsCovariance_data();
    void leastSquaresAndItsCovariance();
};

void TestFit::exactWithoutNoise_data()
{
    QTest::addColumn<PeakShape>("shape");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("dx");
    // Unevenly placed start values: the peak between samples, on a calibrated-looking axis too.
    QTest::newRow("gaussian") << PeakShape::Gaussian << 0.0 << 1.0;
    QTest::newRow("lorentzian") << PeakShape::Lorentzian << 0.0 << 1.0;
    QTest::newRow("pseudo-voigt") << PeakShape::PseudoVoigt << 0.0 << 1.0;
    QTest::newRow("gaussian nm") << PeakShape::Gaussian << 400.0 << 0.05;
    QTest::newRow("pseudo-voigt nm") << PeakShape::PseudoVoigt << 400.0 << 0.05;
}

void TestFit::exactWithoutNoise()
{
    QFETCH(PeakShape, shape);
    QFETCH(double, x0);
    QFETCH(double, dx);
    // Centre and width are given in samples and scaled by dx, so every row has the same curve on
    // another axis. With x0 = 400 and dx = 0.05 the centre is 402.365 and the width 0.485.
    const Truth t{1234.5, x0 + 47.3 * dx, 9.7 * dx, 210.25, 0.35};
    const std::vector<double> x = positions(100, x0, dx);
    std::vector<double> y;
    for (double v : x)
        y.push_back(model(shape, t, v));
    const fit::PeakFit f = fit::fitPeak(shape, x.data(), y.data(), nullptr, x.size());
    QVERIFY2(f.converged, f.failure.c_str());
    // A relative tolerance, which works because none of the true values is zero; a zero would
    // demand an exact match. The messages print 17 significant digits, enough to tell any two
    // doubles apart.
    auto near = [](double got, double want) { return std::fabs(got - want) <= 1e-9 * std::fabs(want); };
    QVERIFY2(near(f.centre.value, t.centre), qPrintable(QString::number(f.centre.value, 'g', 17)));
    QVERIFY2(near(f.fwhm.value, t.fwhm), qPrintable(QString::number(f.fwhm.value, 'g', 17)));
    QVERIFY2(near(f.amplitude.value, t.amplitude), qPrintable(QString::number(f.amplitude.value, 'g', 17)));
    QVERIFY2(near(f.background.value, t.background), qPrintable(QString::number(f.background.value, 'g', 17)));
    QVERIFY2(near(f.area.value, area(shape, t)), qPrintable(QString::number(f.area.value, 'g', 17)));
    if (shape == PeakShape::PseudoVoigt)
        QVERIFY(near(f.eta.value, t.eta));
    QCOMPARE(f.points, size_t(100));
    QCOMPARE(f.leftOut, size_t(0));
    QVERIFY(f.chiSquare < 1e-12);
    QVERIFY(near(f.at(x[30]), y[30]));
}

void TestFit::errorsMatchSpread_data()
{
    QTest::addColumn<PeakShape>("shape");
    QTest::newRow("gaussian") << PeakShape::Gaussian;
    QTest::newRow("lorentzian") << PeakShape::Lorentzian;
    QTest::newRow("pseudo-voigt") << PeakShape::PseudoVoigt;
}

// 100 curves with seeded Gaussian noise: the true value lies within three standard errors in at least 95
// runs, and the mean standard error is within 20 % of the spread of the fitted values.
void TestFit::errorsMatchSpread()
{
    QFETCH(PeakShape, shape);
    const Truth t{500, 60.4, 12.3, 100, 0.4};
    const std::vector<double> x = positions(121, 0, 1);
    const int runs = 100;
    const char* names[] = {"centre", "FWHM", "amplitude", "area", "background"};
    // names, truth and the array e in the loop run in the same order; index k ties them together,
    // so a quantity added to one has to be added to all, and the counts of 5 raised.
    const double truth[] = {t.centre, t.fwhm, t.amplitude, area(shape, t), t.background};
    std::vector<double> fitted[5], errors[5];
    for (int run = 0; run < runs; ++run) {
        // Engine and distribution are new in each run, so a run depends on its own seed (1000 to
        // 1099) and not on the runs before it. The standard fixes the engine's numbers but not how
        // normal_distribution turns them into noise, so values may differ between standard
        // libraries.
        std::mt19937_64 random(quint64(1000 + run));
        std::normal_distribution<double> noise(0.0, 15.0);
        std::vector<double> y;
        for (double v : x)
            y.push_back(model(shape, t, v) + noise(random));
        const fit::PeakFit f = fit::fitPeak(shape, x.data(), y.data(), nullptr, x.size());
        QVERIFY2(f.converged, f.failure.c_str());
        const fit::Estimate* e[] = {&f.centre, &f.fwhm, &f.amplitude, &f.area, &f.background};
        for (int k = 0; k < 5; ++k) {
            fitted[k].push_back(e[k]->value);
            errors[k].push_back(e[k]->error);
        }
    }
    for (int k = 0; k < 5; ++k) {
        int within = 0;
        double mean = 0, meanError = 0;
        for (int run = 0; run < runs; ++run) {
            within += std::fabs(fitted[k][size_t(run)] - truth[k]) <= 3 * errors[k][size_t(run)];
            mean += fitted[k][size_t(run)] / runs;
            meanError += errors[k][size_t(run)] / runs;
        }
        // Sample variance of the fitted values about their own mean, hence runs - 1. It measures
        // the real scatter, which the reported errors ought to predict.
        double var = 0;
        for (double v : fitted[k])
            var += (v - mean) * (v - mean) / (runs - 1);
        const double spread = std::sqrt(var);
        // With correct, normally distributed errors about 99.7 of 100 runs fall within three
        // errors, so 95 leaves room for chance.
        QVERIFY2(within >= 95, qPrintable(QString("%1: %2 of %3 within 3 errors").arg(names[k]).arg(within).arg(runs)));
        QVERIFY2(std::fabs(meanError - spread) <= 0.2 * spread,
                 qPrintable(QString("%1: error %2, spread %3").arg(names[k]).arg(meanError).arg(spread)));
    }
}

void TestFit::flatCurveDoesNotConverge()
{
    const std::vector<double> x = positions(50, 0, 1);
    const std::vector<double> y(50, 321.0);
    for (PeakShape s : {PeakShape::Gaussian, PeakShape::Lorentzian, PeakShape::PseudoVoigt}) {
        const fit::PeakFit f = fit::fitPeak(s, x.data(), y.data(), nullptr, x.size());
        QVERIFY(!f.converged);
        QCOMPARE(f.failure, std::string("the curve is flat"));
        // A failed fit reports its centre as NaN, so a caller that overlooks converged does not
        // get a plausible number.
        QVERIFY(std::isnan(f.centre.value));
    }
    // Too few samples for the parameters.
    const fit::PeakFit few = fit::fitPeak(PeakShape::PseudoVoigt, x.data(), positions(5, 1, 1).data(), nullptr, 5);
    QVERIFY(!few.converged);
    QCOMPARE(few.failure, std::string("too few points"));
}

// Marked samples (saturated ones) and samples that are no number take no part: the fit is that of the rest.
void TestFit::markedSamplesLeftOut()
{
    const Truth t{800, 30.2, 6.1, 50, 0};
    const std::vector<double> x = positions(60, 0, 1);
    std::vector<double> y;
    for (double v : x)
        y.push_back(model(PeakShape::Gaussian, t, v));
    // Bytes, not vector<bool>, since the fitter takes a plain pointer with one mark per sample.
    std::vector<unsigned char> marked(60, 0);
    // These samples surround the centre at 30.2, where the curve is highest. If they took part at
    // 65535, the fitted amplitude could not come out as 800.
    for (int i : {29, 30, 31}) {
        y[size_t(i)] = 65535;
        marked[size_t(i)] = 1;
    }
    // Left unmarked on purpose: it must be dropped for its value alone, which makes 3 + 1 = 4 left
    // out and 56 of 60 used.
    y[5] = std::nan("");
    const fit::PeakFit f = fit::fitPeak(PeakShape::Gaussian, x.data(), y.data(), marked.data(), x.size());
    QVERIFY2(f.converged, f.failure.c_str());
    QCOMPARE(f.leftOut, size_t(4));
    QCOMPARE(f.points, size_t(56));
    QVERIFY(std::fabs(f.centre.value - t.centre) <= 1e-9 * t.centre);
    QVERIFY(std::fabs(f.amplitude.value - t.amplitude) <= 1e-9 * t.amplitude);
}

void TestFit::sameOnEitherLanes_data()
{
    QTest::addColumn<PeakShape>("shape");
    QTest::addColumn<int>("n");
    // Counts that leave 0 to 3 samples after the last whole group of four.
    for (PeakShape s : {PeakShape::Gaussian, PeakShape::Lorentzian, PeakShape::PseudoVoigt})
        for (int n : {96, 97, 98, 99})
            QTest::addRow("%s %d", fit::shapeName(s), n) << s << n;
}

// The fit in the processor's widest lanes and in the baseline's: exact on a curve without noise either way,
// and the same fit of a noisy curve but for rounding.
void TestFit::sameOnEitherLanes()
{
    QFETCH(PeakShape, shape);
    QFETCH(int, n);
    const Truth t{1234.5, 51.3, 9.7, 210.25, 0.35};
    const std::vector<double> x = positions(n, 0, 1);
    std::vector<double> exact, noisy;
    std::mt19937_64 random{quint64(n)};
    std::normal_distribution<double> noise(0.0, 10.0);
    for (double v : x) {
        exact.push_back(model(shape, t, v));
        noisy.push_back(exact.back() + noise(random));
    }
    const double truth[] = {t.centre, t.fwhm, t.amplitude, t.background};
    // Indexed by the bool wide: fits[0] is the baseline's fit and fits[1] the one in wide lanes.
    fit::PeakFit fits[2];
    for (bool wide : {true, false}) {
        fit::setWideLanes(wide);
        const fit::PeakFit f = fit::fitPeak(shape, x.data(), exact.data(), nullptr, x.size());
        fits[wide] = fit::fitPeak(shape, x.data(), noisy.data(), nullptr, x.size());
        // Put back before the checks, because a failing QVERIFY2 returns from the function at once
        // and would leave later tests running in the baseline's lanes.
        fit::setWideLanes(true);
        QVERIFY2(f.converged && fits[wide].converged, f.failure.c_str());
        const double got[] = {f.centre.value, f.fwhm.value, f.amplitude.value, f.background.value};
        for (int k = 0; k < 4; ++k)
            QVERIFY2(std::fabs(got[k] - truth[k]) <= 1e-9 * std::fabs(truth[k]),
                     qPrintable(QString("wide %1, parameter %2: %3").arg(wide).arg(k).arg(got[k], 0, 'g', 17)));
    }
    // Values must agree to 1e-9 but errors only to 1e-6, both relative to the first argument.
    auto same = [](const fit::Estimate& a, const fit::Estimate& b) {
        return std::fabs(a.value - b.value) <= 1e-9 * std::fabs(a.value) && std::fabs(a.error - b.error) <= 1e-6 * a.error;
    };
    QVERIFY(same(fits[0].centre, fits[1].centre));
    QVERIFY(same(fits[0].fwhm, fits[1].fwhm));
    QVERIFY(same(fits[0].amplitude, fits[1].amplitude));
    QVERIFY(same(fits[0].background, fits[1].background));
    QVERIFY(same(fits[0].area, fits[1].area));
}

// A fit right after others on the same thread (of other shapes, of the same curve with one sample more) is
// the fit of a thread that never fitted before, bit for bit.
void TestFit::nothingKeptFromTheFitBefore()
{
    const Truth t{700, 50.2, 8.3, 40, 0.3};
    const std::vector<double> x = positions(80, 0, 1);
    std::vector<double> y;
    std::mt19937_64 random(7);
    std::normal_distribution<double> noise(0.0, 8.0);
    for (double v : x)
        y.push_back(model(PeakShape::Gaussian, t, v) + noise(random));
    // A sample of the far wing, neither the least nor the largest, so that the start stays as it was.
    const double least = *std::min_element(y.begin(), y.end());
    size_t out = 0;
    // Stops at the first sample above the least: index 0, or 1 if sample 0 is itself the least.
    // Both lie some 50 positions from the peak.
    while (!(y[out] > least))
        ++out;
    std::vector<unsigned char> marked(x.size(), 0);
    marked[out] = 1;
    std::vector<double> xs = x, ys = y;
    // xs and ys lack the sample that marked masks in x and y, so both ways leave the same 79
    // samples in the same order.
    xs.erase(xs.begin() + long(out));
    ys.erase(ys.begin() + long(out));

    for (PeakShape shape : {PeakShape::Gaussian, PeakShape::Lorentzian, PeakShape::PseudoVoigt}) {
        fit::PeakFit fresh;
        // A new thread starts with its own thread-local state, untouched by earlier fits. The join
        // comes before fresh is read.
        std::thread([&] { fresh = fit::fitPeak(shape, xs.data(), ys.data(), nullptr, xs.size()); }).join();
        // These two results are dropped; the calls are there to leave behind state of another
        // shape and of a longer curve, which the next fit must not pick up.
        fit::fitPeak(PeakShape::PseudoVoigt, x.data(), y.data(), nullptr, x.size());
        fit::fitPeak(shape, x.data(), y.data(), nullptr, x.size());
        const fit::PeakFit f = fit::fitPeak(shape, x.data(), y.data(), marked.data(), x.size());
        QVERIFY2(fresh.converged && f.converged, fit::shapeName(shape));
        // QCOMPARE_EQ compares with ==, whereas QCOMPARE on doubles allows a small relative
        // difference and would hide a change in the last bits.
        QCOMPARE_EQ(f.points, fresh.points);
        QCOMPARE_EQ(f.iterations, fresh.iterations);
        QCOMPARE_EQ(f.centre.value, fresh.centre.value);
        QCOMPARE_EQ(f.fwhm.value, fresh.fwhm.value);
        QCOMPARE_EQ(f.amplitude.value, fresh.amplitude.value);
        QCOMPARE_EQ(f.centre.error, fresh.centre.error);
        QCOMPARE_EQ(f.chiSquare, fresh.chiSquare);
    }
}

void TestFit::leastSquaresAndItsCovariance_data()
{
    // Shares the rows of the lanes test: three shapes times four counts. A row changed there
    // changes this test too, and the QFETCH names must match those columns.
    sameOnEitherLanes_data();
}

// The fit of a noisy curve against the test's own least squares: at the fitted parameters the gradient of
// chi-square (from the test's model, differentiated numerically) vanishes, and the standard errors are the
// square roots of the diagonal of (J^T J)^-1 scaled by chi-square / (n - p).
void TestFit::leastSquaresAndItsCovariance()
{
    QFETCH(PeakShape, shape);
    QFETCH(int, n);
    const Truth t{900, 47.6, 11.2, 120, 0.45};
    const std::vector<double> x = positions(n, 0, 1);
    std::vector<double> y;
    std::mt19937_64 random{quint64(100 + n)};
    std::normal_distribution<double> noise(0.0, 12.0);
    for (double v : x)
        y.push_back(model(shape, t, v) + noise(random));
    const fit::PeakFit f = fit::fitPeak(shape, x.data(), y.data(), nullptr, x.size());
    QVERIFY2(f.converged, f.failure.c_str());
    const int p = shape == PeakShape::PseudoVoigt ? 5 : 4;
    // Same order as the fields of Truth, with eta last, so that the first p entries are the
    // parameters fitted. For the pure shapes p is 4 and the model ignores the fifth.
    const double fitted[5] = {f.amplitude.value, f.centre.value, f.fwhm.value, f.background.value, f.eta.value};
    auto at = [&](const double* q, double v) { return model(shape, Truth{q[0], q[1], q[2], q[3], q[4]}, v); };
    // J by central differences; the residuals r = model - y.
    std::vector<std::vector<double>> J(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(p)));
    std::vector<double> r(static_cast<size_t>(n));
    for (size_t i = 0; i < size_t(n); ++i) {
        r[i] = at(fitted, x[i]) - y[i];
        for (int j = 0; j < p; ++j) {
            double up[5], down[5];
            std::copy(fitted, fitted + 5, up);
            std::copy(fitted, fitted + 5, down);
            // The step follows the size of the parameter but never drops below 1e-6: about 9e-4
            // for an amplitude near 900, and 1e-6 for an eta near 0.45.
            const double h = 1e-6 * std::max(1.0, std::fabs(fitted[j]));
            up[j] += h;
            down[j] -= h;
            J[i][size_t(j)] = (at(up, x[i]) - at(down, x[i])) / (2 * h);
        }
    }
    double chi2 = 0;
    for (double v : r)
        chi2 += v * v;
    // Holds chiSquare to the plain sum of squared residuals, with no weights and no division by n
    // - p.
    QVERIFY(std::fabs(f.chiSquare - chi2) <= 1e-9 * chi2);
    // Gauss-Jordan on [J^T J | I].
    double m[5][10] = {};
    for (int j = 0; j < p; ++j) {
        double gradient = 0, norm = 0;
        for (size_t i = 0; i < size_t(n); ++i) {
            gradient += J[i][size_t(j)] * r[i];
            norm += J[i][size_t(j)] * J[i][size_t(j)];
            for (int k = 0; k < p; ++k)
                m[j][k] += J[i][size_t(j)] * J[i][size_t(k)];
        }
        // The product of the two norms is the largest value the gradient sum can reach, so this
        // bounds the cosine between residuals and column j. The limit therefore means the same for
        // parameters of different units.
        QVERIFY2(std::fabs(gradient) <= 1e-6 * std::sqrt(norm * chi2), qPrintable(QString("gradient %1: %2").arg(j).arg(gradient)));
        m[j][p + j] = 1;
    }
    for (int j = 0; j < p; ++j) {
        // Copied first, because the loop overwrites m[j][j] with 1 at k = j; factor below is
        // copied for the same reason. No rows are swapped: with independent columns in J the
        // matrix J^T J is positive definite and its pivots stay above zero.
        const double pivot = m[j][j];
        for (int k = 0; k < 2 * p; ++k)
            m[j][k] /= pivot;
        for (int row = 0; row < p; ++row)
            if (row != j) {
                const double factor = m[row][j];
                for (int k = 0; k < 2 * p; ++k)
                    m[row][k] -= factor * m[j][k];
            }
    }
    // Estimates the noise variance from the residuals. With n = 96 and four parameters the divisor
    // is 92.
    const double scale = chi2 / (n - p);
    const fit::Estimate* e[5] = {&f.amplitude, &f.centre, &f.fwhm, &f.background, &f.eta};
    for (int j = 0; j < p; ++j) {
        // The left half of m is now the identity and the right half the inverse, so column p + j
        // of row j is the diagonal entry for parameter j.
        const double want = std::sqrt(scale * m[j][p + j]);
        QVERIFY2(std::fabs(e[j]->error - want) <= 1e-5 * want,
                 qPrintable(QString("error %1: %2, want %3").arg(j).arg(e[j]->error, 0, 'g', 12).arg(want, 0, 'g', 12)));
    }
}

// Runs the tests without creating an application object, as none of them needs an event loop. The
// moc output is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_APPLESS_MAIN(TestFit)
#include "tst_fit.moc"
