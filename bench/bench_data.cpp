// Speed of the data window's work: the exact histogram next to a plain four-table
// histogram over the same words, the percentile step with the histogram known, and
// the repaint of the picture with the saturated pixels marked.

#include "benchfiles.h"
#include "colorbar.h"
#include "datawindow.h"
#include "histogram.h"
#include "imgdata.h"
#include "imgdispwpv.h"
#include "selectaimgfile.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

enum WordCase { Noise, Smooth, OneValue, AllSaturated, HotPixels };

// Noise, the smooth pattern (long runs of nearby values), every word the same, every word
// 65535 (an overexposed frame), or the smooth pattern with one word in 10007 at 65535.
const std::vector<quint16>& wordsOf(int n, int which)
{
    static std::map<std::pair<int, int>, std::vector<quint16>> kept;
    auto& w = kept[{n, which}];
    if (w.empty()) {
        if (which == OneValue || which == AllSaturated) {
            w.assign(size_t(n) * n, which == OneValue ? 1234 : 65535);
        } else if (which == HotPixels) {
            const QVector<quint16> p = makePixels(n, Pattern::Smooth);
            w.assign(p.begin(), p.end());
            for (size_t i = 0; i < w.size(); i += 10007)
                w[i] = 65535;
        } else {
            const QVector<quint16> p = makePixels(n, which == Noise ? Pattern::Noise : Pattern::Smooth);
            w.assign(p.begin(), p.end());
        }
    }
    return w;
}

void labelPixels(benchmark::State& state, int n)
{
    state.counters["Mpx/s"] =
        benchmark::Counter(double(n) * n * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The floor: four zeroed 32-bit tables, one pass that counts each word in the table of its
// position modulo four, and the merge into one table of 64-bit counts.
void BM_Floor_Histogram4(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<quint16>& words = wordsOf(n, int(state.range(1)));
    const qint64 count = qint64(words.size());
    std::vector<quint64> counts(65536);
    for (auto _ : state) {
        std::vector<quint32> t(4 * 65536, 0);
        quint32* t0 = t.data();
        quint32* t1 = t0 + 65536;
        quint32* t2 = t1 + 65536;
        quint32* t3 = t2 + 65536;
        const quint16* w = words.data();
        qint64 i = 0;
        for (; i + 4 <= count; i += 4) {
            ++t0[w[i]];
            ++t1[w[i + 1]];
            ++t2[w[i + 2]];
            ++t3[w[i + 3]];
        }
        for (; i < count; ++i)
            ++t0[w[i]];
        for (int v = 0; v < 65536; ++v)
            counts[size_t(v)] = quint64(t0[v]) + t1[v] + t2[v] + t3[v];
        benchmark::DoNotOptimize(counts.data());
        benchmark::ClobberMemory();
    }
    labelPixels(state, n);
}

// The other floor: one zeroed 32-bit table (256 KB, which fits the second-level cache), one
// pass, and the copy into 64-bit counts.
void BM_Floor_Histogram1(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<quint16>& words = wordsOf(n, int(state.range(1)));
    const qint64 count = qint64(words.size());
    std::vector<quint64> counts(65536);
    for (auto _ : state) {
        std::vector<quint32> t(65536, 0);
        const quint16* w = words.data();
        for (qint64 i = 0; i < count; ++i)
            ++t[w[i]];
        for (int v = 0; v < 65536; ++v)
            counts[size_t(v)] = t[v];
        benchmark::DoNotOptimize(counts.data());
        benchmark::ClobberMemory();
    }
    labelPixels(state, n);
}

// The program's histogram: the counts, the saturated positions, and the figures of the data window.
void BM_Histogram(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<quint16>& words = wordsOf(n, int(state.range(1)));
    for (auto _ : state) {
        auto h = Histogram::ofWords(words.data(), qint64(words.size()));
        benchmark::DoNotOptimize(h.get());
    }
    labelPixels(state, n);
}

// The one-bit mask of "Sat" from a counted histogram: cleared, then every saturated pixel set.
void BM_SaturationMask(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<quint16>& words = wordsOf(n, int(state.range(1)));
    auto h = Histogram::ofWords(words.data(), qint64(words.size()));
    const qsizetype stride = (n + 31) / 32 * 4;
    std::vector<uchar> mask(size_t(stride) * n);
    for (auto _ : state) {
        std::fill(mask.begin(), mask.end(), 0);
        h->markSaturated(mask.data(), stride, n);
        benchmark::DoNotOptimize(mask.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(h->saturatedRuns.size()) + " runs");
}

// The two percentiles of "99 %" from a histogram already counted.
void BM_PercentilePair(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<quint16>& words = wordsOf(n, int(state.range(1)));
    auto h = Histogram::ofWords(words.data(), qint64(words.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(h->quantile(50, 10000));
        benchmark::DoNotOptimize(h->quantile(9950, 10000));
    }
}

// The image window of the program, 1000 x 1000 pixels, holding a loaded picture.
struct Window
{
    explicit Window(const QString& path)
    {
        selector.imgWindow.resize(1000, 1000);
        selector.loadImg(path);
        area = selector.imgWindow.findChild<DispA*>("dispA");
        QApplication::processEvents();
    }
    SelectAImgFile selector;
    DispA* area = nullptr;
};

// A key press "2" / "3" with the histogram known: both percentiles, the bar's fractions,
// the picture rendered again through the bar and the repaint of the picture.
void BM_PercentileStep(benchmark::State& state)
{
    const int n = int(state.range(0));
    Window w(benchFile(n, state.range(1) == 0 ? Pattern::Noise : Pattern::Smooth));
    w.selector.imgData->histogram();
    int step = 0;
    for (auto _ : state) {
        w.selector.dataWindow.applyContrast(step++ % 2 ? DataWindow::Percent99 : DataWindow::Percent95);
        w.area->repaint();
    }
    labelPixels(state, n);
}

// A picture of the smooth pattern with a saturated disc of about 1 % of its pixels.
QString saturatedFile(int n)
{
    static QTemporaryDir dir;
    static std::map<int, QString> written;
    if (!written.count(n)) {
        QVector<quint16> p = makePixels(n, Pattern::Smooth);
        const double r = n * 0.0564;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if ((x - n / 3.0) * (x - n / 3.0) + (y - n / 3.0) * (y - n / 3.0) < r * r)
                    p[qsizetype(y) * n + x] = 65535;
        written[n] = dir.filePath(QString("sat-%1.img").arg(n));
        ItexFile::picture(n, n, p).write(written[n]);
    }
    return written[n];
}

enum ViewCase { Whole, OneToOne, Zoom20, ZoomedOut };

// One repaint of the picture area with the marks of the saturated pixels off (sat 0) or on
// (sat 1): of the same view, as for a mouse move over the picture (pan 0), or after a pan by
// one screen pixel, which the kept drawing cannot spare (pan 1).
void BM_RepaintSat(benchmark::State& state)
{
    const int n = int(state.range(0));
    Window w(saturatedFile(n));
    ImgDispWPV& win = w.selector.imgWindow;
    w.selector.dataWindow.Sat->setChecked(state.range(2) == 1);
    const double aw = w.area->width(), ah = w.area->height();
    QRectF view;
    switch (ViewCase(state.range(1))) {
    case Whole: view = QRectF(0, 0, n, n); break;
    case OneToOne: view = QRectF(n / 4.0, n / 4.0, aw, ah); break;
    case Zoom20: view = QRectF(n / 3.0, n / 3.0, aw / 20, ah / 20); break;
    case ZoomedOut: view = QRectF(-n, -n, 3.0 * n, 3.0 * n); break;
    }
    const bool pan = state.range(3) == 1;
    int step = 0;
    for (auto _ : state) {
        const double shift = pan ? (step++ % 2) * view.width() / aw : 0.0;
        win.viewRect = view.translated(shift, 0);
        w.area->repaint();
    }
    state.SetLabel(QString("area %1x%2").arg(aw).arg(ah).toStdString());
}

// The histogram and its two floors: noise, smooth, one value, saturated throughout, spotted.
void sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1024, 2048, 4096})
        for (int which : {Noise, Smooth, OneValue, AllSaturated, HotPixels})
            b->Args({n, which});
    b->ArgNames({"n", "words"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void maskSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1024, 4096, 8192})
        for (int which : {Noise, AllSaturated, HotPixels})
            b->Args({n, which});
    b->ArgNames({"n", "words"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void stepSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1024, 4096, 8192})
        b->Args({n, 1});
    b->ArgNames({"n", "words"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void views(benchmark::internal::Benchmark* b)
{
    for (int n : {1024, 4096})
        for (int v = Whole; v <= ZoomedOut; ++v)
            for (int sat : {0, 1})
                for (int pan : {0, 1})
                    b->Args({n, v, sat, pan});
    b->ArgNames({"n", "view", "sat", "pan"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_Floor_Histogram1)->Apply(sizes);
BENCHMARK(BM_Floor_Histogram4)->Apply(sizes);
BENCHMARK(BM_Histogram)->Apply(sizes);
BENCHMARK(BM_SaturationMask)->Apply(maskSizes);
BENCHMARK(BM_PercentilePair)->Apply(stepSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PercentileStep)->Apply(stepSizes);
BENCHMARK(BM_RepaintSat)->Apply(views);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
