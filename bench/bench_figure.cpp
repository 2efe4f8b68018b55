// Figures of a 4096 x 4096 view (magma, sqrt stretch): the whole figure's bytes as a 300 dpi PNG, as PDF and as
// SVG, each as "Export figure…" and itexconvert make them (drawn, encoded in memory; the write is left out).

#include "figure.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

Figure figureOf4096()
{
    Figure figure;
    const int n = 4096;
    figure.picture = QImage(n, n, QImage::Format_Grayscale8);
    for (int y = 0; y < n; ++y) {
        uchar* line = figure.picture.scanLine(y);
        for (int x = 0; x < n; ++x)
            line[x] = uchar((x / 16 + y / 16 + (x * y) % 7) & 0xff);
    }
    figure.view = QRectF(0, 0, n, n);
    figure.map.kind = ColorMap::Magma;
    figure.colours = figure.map.levelColours();
    figure.scale.minV = 0;
    figure.scale.maxV = 65535;
    figure.scale.stretch = ColorScale::Sqrt;
    figure.title = "frame.img";
    figure.info.sourcePath = "/data/frame.img";
    figure.info.scale = figure.scale;
    figure.info.software = "bench_figure";
    return figure;
}

void figureBench(benchmark::State& state, Figure::Format format, bool peaks = false)
{
    static const Figure plain = figureOf4096();
    Figure figure = plain;
    figure.peaks = peaks;
    qint64 bytes = 0;
    for (auto _ : state) {
        QString reason;
        const QByteArray out = figureBytes(figure, format, 300, &reason);
        if (out.isEmpty())
            state.SkipWithError(qPrintable(reason));
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
}

void BM_FigurePng300(benchmark::State& state) { figureBench(state, Figure::Png); }
void BM_FigurePdf(benchmark::State& state) { figureBench(state, Figure::Pdf); }
void BM_FigureSvg(benchmark::State& state) { figureBench(state, Figure::Svg); }
// With "Peaks": the picture's pyramid built for each figure, its region drawn from it.
void BM_FigurePng300Peaks(benchmark::State& state) { figureBench(state, Figure::Png, true); }
void BM_FigurePdfPeaks(benchmark::State& state) { figureBench(state, Figure::Pdf, true); }

BENCHMARK(BM_FigurePng300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FigurePdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FigureSvg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FigurePng300Peaks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FigurePdfPeaks)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
