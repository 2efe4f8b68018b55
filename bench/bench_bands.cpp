// Speed of the band projections next to a plain summing loop over the same words, of the band's update
// in the measuring panel on a drag, and of the peak fits on a 4,096-point curve.

#include "bandprojection.h"
#include "benchfiles.h"
#include "imgdata.h"
#include "imgdispwpv.h"
#include "measurepanel.h"
#include "peakfit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

std::unique_ptr<ImgData> loaded(const QString& path)
{
    std::unique_ptr<ImgData> img(createImgData(detectFileType(path)));
    img->inMemory = true;
    img->fileName = path;
    img->loaded = img->load();
    return img;
}

// The floor: the band's words added up in 64 bits, row by row, as plainly as it can be written.
quint64 plainSum(const quint16* w, qint64 stride, int width, int height)
{
    quint64 s = 0;
    for (int y = 0; y < height; ++y) {
        const quint16* row = w + qint64(y) * stride;
        for (int x = 0; x < width; ++x)
            s += row[x];
    }
    return s;
}

// The same loop compiled for AVX2, where the processor has it.
__attribute__((target("avx2"))) quint64 plainSumAvx2(const quint16* w, qint64 stride, int width, int height)
{
    quint64 s = 0;
    for (int y = 0; y < height; ++y) {
        const quint16* row = w + qint64(y) * stride;
        for (int x = 0; x < width; ++x)
            s += row[x];
    }
    return s;
}

// A band of 4096 columns and range(0) rows of a 4096² picture, from its row 1000.
void BM_Band_Floor_Sum(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const auto img = loaded(benchFile(4096, Pattern::Noise));
    const quint16* w = img->rawWords() + qint64(1000) * 4096;
    for (auto _ : state) {
        const quint64 s = state.range(1) ? plainSumAvx2(w, 4096, 4096, rows) : plainSum(w, 4096, 4096, rows);
        benchmark::DoNotOptimize(s);
    }
    state.counters["Mpx/s"] = benchmark::Counter(4096.0 * rows * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The projections of the same band: both sums and the saturation of every column and row.
void BM_Band_Projection(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const auto img = loaded(benchFile(4096, Pattern::Noise));
    const quint16* w = img->rawWords() + qint64(1000) * 4096;
    std::vector<quint64> columnSums(4096), rowSums(static_cast<size_t>(rows));
    std::vector<quint16> columnMax(4096), rowMax(static_cast<size_t>(rows));
    for (auto _ : state) {
        projectWords(w, 4096, 4096, rows, columnSums.data(), rowSums.data(), columnMax.data(), rowMax.data());
        benchmark::DoNotOptimize(columnSums.data());
        benchmark::DoNotOptimize(rowSums.data());
    }
    state.counters["Mpx/s"] = benchmark::Counter(4096.0 * rows * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// One Alt+drag step over a 4096² picture: the band's bottom edge moves by one row, so the band of all
// 4096 columns and about 1000 rows is projected again and both band plots are repainted.
void BM_BandOnDrag(benchmark::State& state)
{
    auto img = loaded(benchFile(4096, Pattern::Smooth));
    ImgDispWPV window;
    window.resize(1000, 1000);
    img->renderImage(&window.image, window.CBar);
    window.newImage();
    window.show();
    MeasurePanel panel;
    panel.resize(900, 700);
    panel.attach(&window);
    panel.setImage(img.get());
    panel.show();
    QApplication::processEvents();
    DispA* area = window.findChild<DispA*>("dispA");
    auto send = [&](QEvent::Type type, double x, double y, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(x, y), area->mapToGlobal(QPointF(x, y)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::AltModifier);
        QApplication::sendEvent(area, &e);
    };
    const double top = std::floor(250.0 * area->height() / 4096);
    const double bottom = std::floor(1250.0 * area->height() / 4096);
    send(QEvent::MouseButtonPress, 0, top, Qt::LeftButton);
    int step = 0, changes = 0, height = 0;
    for (auto _ : state) {
        // About 1000 rows: the band's bottom one screen pixel up or down, a few picture rows, each step.
        send(QEvent::MouseMove, area->width() - 1, bottom + (step++ % 2), Qt::LeftButton);
        panel.BandColumns->repaint();
        panel.BandRows->repaint();
        changes += panel.band().band.height() != height;
        height = panel.band().band.height();
    }
    // Every step must have changed the band, or it measured nothing.
    state.counters["changed"] = double(changes) / double(state.iterations());
    send(QEvent::MouseButtonRelease, area->width() - 1, bottom, Qt::NoButton);
    state.SetLabel(QString("band %1 x %2").arg(panel.band().band.width()).arg(panel.band().band.height()).toStdString());
}

// A fit of a 4,096-point curve: a peak of FWHM 40 samples at 2050.3 over a background of 100, with seeded
// Gaussian noise, all points in the range: the curve of bench/fit_vs_scipy.py but for the noise's generator
// (the script has the program fit its own curves through fit_points, so that both fit the same points).
std::vector<double> benchCurve(fit::PeakShape shape, std::vector<double>* x)
{
    std::mt19937_64 random(29);
    std::normal_distribution<double> noise(0.0, 5.0);
    std::vector<double> y;
    for (int i = 0; i < 4096; ++i) {
        const double u = (i - 2050.3) / 40.0;
        const double g = std::exp(-4 * std::log(2.0) * u * u), l = 1 / (1 + 4 * u * u);
        const double s = shape == fit::PeakShape::Gaussian ? g : shape == fit::PeakShape::Lorentzian ? l : 0.3 * l + 0.7 * g;
        x->push_back(i);
        y.push_back(100 + 1000 * s + noise(random));
    }
    return y;
}

void BM_Fit4096(benchmark::State& state)
{
    const auto shape = fit::PeakShape(state.range(0));
    std::vector<double> x;
    const std::vector<double> y = benchCurve(shape, &x);
    size_t iterations = 0;
    for (auto _ : state) {
        const fit::PeakFit f = fit::fitPeak(shape, x.data(), y.data(), nullptr, x.size());
        if (!f.converged)
            state.SkipWithError("the fit did not converge");
        iterations = f.iterations;
        benchmark::DoNotOptimize(f.centre.value);
    }
    state.SetLabel(std::string(fit::shapeName(shape)) + ", " + std::to_string(iterations) + " iterations");
}

} // namespace

BENCHMARK(BM_Band_Floor_Sum)->Args({1000, 0})->Args({1000, 1})->ArgNames({"rows", "avx2"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Band_Projection)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BandOnDrag)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fit4096)->Arg(0)->Arg(1)->Arg(2)->ArgName("shape")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform warns about window-manager calls it cannot make; keep the table readable.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
