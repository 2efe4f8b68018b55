#include "peakfit.h"

#include <QtTest>

#include <cmath>
#include <random>
#include <vector>

using fit::PeakShape;

Q_DECLARE_METATYPE(fit::PeakShape)

namespace {

struct Truth
{
    double amplitude, centre, fwhm, background, eta;
};

// The model as the test writes it down, independent of the fit's own code.
double model(PeakShape s, const Truth& t, double x)
{
    const double u = (x - t.centre) / t.fwhm;
    const double g = std::exp(-4 * std::log(2.0) * u * u);
    const double l = 1 / (1 + 4 * u * u);
    const double shape = s == PeakShape::Gaussian ? g : s == PeakShape::Lorentzian ? l : t.eta * l + (1 - t.eta) * g;
    return t.background + t.amplitude * shape;
}

double area(PeakShape s, const Truth& t)
{
    const double g = t.amplitude * t.fwhm * std::sqrt(M_PI / (4 * std::log(2.0)));
    const double l = t.amplitude * t.fwhm * M_PI / 2;
    return s == PeakShape::Gaussian ? g : s == PeakShape::Lorentzian ? l : t.eta * l + (1 - t.eta) * g;
}

std::vector<double> positions(int n, double x0, double dx)
{
    std::vector<double> x(static_cast<size_t>(n));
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
    const Truth t{1234.5, x0 + 47.3 * dx, 9.7 * dx, 210.25, 0.35};
    const std::vector<double> x = positions(100, x0, dx);
    std::vector<double> y;
    for (double v : x)
        y.push_back(model(shape, t, v));
    const fit::PeakFit f = fit::fitPeak(shape, x.data(), y.data(), nullptr, x.size());
    QVERIFY2(f.converged, f.failure.c_str());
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
    const double truth[] = {t.centre, t.fwhm, t.amplitude, area(shape, t), t.background};
    std::vector<double> fitted[5], errors[5];
    for (int run = 0; run < runs; ++run) {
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
        double var = 0;
        for (double v : fitted[k])
            var += (v - mean) * (v - mean) / (runs - 1);
        const double spread = std::sqrt(var);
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
    std::vector<unsigned char> marked(60, 0);
    for (int i : {29, 30, 31}) {
        y[size_t(i)] = 65535;
        marked[size_t(i)] = 1;
    }
    y[5] = std::nan("");
    const fit::PeakFit f = fit::fitPeak(PeakShape::Gaussian, x.data(), y.data(), marked.data(), x.size());
    QVERIFY2(f.converged, f.failure.c_str());
    QCOMPARE(f.leftOut, size_t(4));
    QCOMPARE(f.points, size_t(56));
    QVERIFY(std::fabs(f.centre.value - t.centre) <= 1e-9 * t.centre);
    QVERIFY(std::fabs(f.amplitude.value - t.amplitude) <= 1e-9 * t.amplitude);
}

QTEST_APPLESS_MAIN(TestFit)
#include "tst_fit.moc"
