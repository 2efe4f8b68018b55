// Speed of the measurements: rectangle statistics next to a plain summing loop over the
// same words, and the cuts' update on a mouse move over the picture.

#include "benchfiles.h"
#include "imgdata.h"
#include "imgdispwpv.h"
#include "measure.h"
#include "measurepanel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <memory>

namespace {

std::unique_ptr<ImgData> loaded(const QString& path)
{
    std::unique_ptr<ImgData> img(createImgData(detectFileType(path)));
    img->inMemory = true;
    img->fileName = path;
    img->loaded = img->load();
    return img;
}

Pattern patternOf(const benchmark::State& state)
{
    return state.range(1) == 0 ? Pattern::Noise : Pattern::Smooth;
}

void labelPixels(benchmark::State& state, qint64 pixels)
{
    state.counters["Mpx/s"] = benchmark::Counter(double(pixels) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The floor: the words of the whole picture added up in 64 bits, as plainly as it can be
// written, compiled for the baseline x86-64 (SSE2) and for AVX2; the floor is the faster.
quint64 plainSum(const quint16* w, qint64 count)
{
    quint64 s = 0;
    for (qint64 i = 0; i < count; ++i)
        s += w[i];
    return s;
}

__attribute__((target("avx2"))) quint64 plainSumAvx2(const quint16* w, qint64 count)
{
    quint64 s = 0;
    for (qint64 i = 0; i < count; ++i)
        s += w[i];
    return s;
}

void BM_Floor_Sum(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool avx2 = state.range(2) != 0;
    const auto img = loaded(benchFile(n, patternOf(state)));
    const quint16* w = img->rawWords();
    const qint64 count = qint64(n) * n;
    for (auto _ : state) {
        const quint64 s = avx2 ? plainSumAvx2(w, count) : plainSum(w, count);
        benchmark::DoNotOptimize(s);
    }
    labelPixels(state, count);
}

// Count, minimum, maximum, exact sums of the words, their squares and their column- and
// row-weighted values over the whole picture, as a Shift+drag over all of it asks for.
void BM_RectStats(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto img = loaded(benchFile(n, patternOf(state)));
    setWideStatsVectors(state.range(2) != 0);
    for (auto _ : state) {
        RectStats s = rectStats(img.get(), QRect(0, 0, n, n));
        benchmark::DoNotOptimize(s);
    }
    setWideStatsVectors(true);
    labelPixels(state, qint64(n) * n);
}

// A mouse move over a picture n pixels wide, to a new row and column: the display's move
// handling, both cuts read and the two cut plots repainted.
void BM_CutOnMove(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto img = loaded(benchFile(n, Pattern::Smooth));
    ImgDispWPV window;
    window.resize(1000, 1000);
    img->renderImage(&window.image, window.CBar);
    window.newImage();
    window.show();
    MeasurePanel panel;
    panel.resize(900, 600);
    panel.attach(&window);
    panel.setImage(img.get());
    panel.show();
    QApplication::processEvents();
    DispA* area = window.findChild<DispA*>("dispA");
    int step = 0;
    for (auto _ : state) {
        const double x = 100 + (step++ % 500);
        QMouseEvent move(QEvent::MouseMove, QPointF(x, x), QPointF(x, x), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(area, &move);
        panel.RowCut->repaint();
        panel.ColumnCut->repaint();
    }
    state.SetLabel(QString("plots %1x%2").arg(panel.RowCut->width()).arg(panel.RowCut->height()).toStdString());
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1024, 4096})
        for (int pattern : {0, 1})
            for (int avx2 : {0, 1})
                b->Args({n, pattern, avx2});
    b->ArgNames({"n", "smooth", "avx2"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_Floor_Sum)->Apply(sizes);
BENCHMARK(BM_RectStats)->Apply(sizes);
BENCHMARK(BM_CutOnMove)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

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
