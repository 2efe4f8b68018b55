// Speed of loading, rendering, repainting and the colour-bar drag on big frames,
// next to the machine's floor for the same bytes.

#include "benchfiles.h"
#include "body.h"
#include "colorbar.h"
#include "imgdata.h"
#include "imgdataitex.h"
#include "imgdispwpv.h"
#include "selectaimgfile.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

Pattern patternOf(const benchmark::State& state)
{
    return state.range(1) == 0 ? Pattern::Noise : Pattern::Smooth;
}

void labelPixels(benchmark::State& state, int n)
{
    state.counters["Mpx/s"] =
        benchmark::Counter(double(n) * n * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

std::unique_ptr<ImgData> loaded(const QString& path)
{
    std::unique_ptr<ImgData> img(createImgData(detectFileType(path)));
    img->inMemory = true;
    img->fileName = path;
    img->loaded = img->load();
    return img;
}

QByteArray pixelBlock(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray all = f.readAll();
    const int offset = 64 + (uchar(all[2]) | (uchar(all[3]) << 8));
    return all.mid(offset);
}

// ---- the floor: the same bytes through the three unavoidable passes

void BM_Floor_Memcpy(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QByteArray block = pixelBlock(benchFile(n, patternOf(state)));
    std::vector<char> out(size_t(block.size()));
    for (auto _ : state) {
        std::memcpy(out.data(), block.constData(), size_t(block.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    labelPixels(state, n);
}

void BM_Floor_MinMax(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QByteArray block = pixelBlock(benchFile(n, patternOf(state)));
    const auto* w = reinterpret_cast<const quint16*>(block.constData());
    const size_t count = size_t(block.size() / 2);
    for (auto _ : state) {
        // The plain loop, which the compiler turns into vector min and max.
        quint16 lo = 0xFFFF, hi = 0;
        for (size_t i = 0; i < count; ++i) {
            lo = std::min(lo, w[i]);
            hi = std::max(hi, w[i]);
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    labelPixels(state, n);
}

void BM_Floor_Lut(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QByteArray block = pixelBlock(benchFile(n, patternOf(state)));
    const auto* w = reinterpret_cast<const quint16*>(block.constData());
    const size_t count = size_t(block.size() / 2);
    std::vector<uchar> table(65536);
    for (size_t k = 0; k < table.size(); ++k)
        table[k] = uchar(k >> 8);
    std::vector<uchar> out(count);
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i)
            out[i] = table[w[i]];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    labelPixels(state, n);
}

// ---- the program's own steps

void BM_Load(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QString path = benchFile(n, patternOf(state));
    for (auto _ : state) {
        auto img = loaded(path);
        benchmark::DoNotOptimize(img->loaded);
    }
    labelPixels(state, n);
}

void BM_RenderRangeUnknown(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto img = loaded(benchFile(n, patternOf(state)));
    ColorBar bar;
    QImage picture;
    for (auto _ : state) {
        img->rangeKnown = false;
        img->renderImage(&picture, &bar);
    }
    labelPixels(state, n);
}

void BM_RenderRangeCached(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto img = loaded(benchFile(n, patternOf(state)));
    ColorBar bar;
    QImage picture;
    img->renderImage(&picture, &bar);
    for (auto _ : state)
        img->renderImage(&picture, &bar);
    labelPixels(state, n);
}

void BM_LoadAndRender(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QString path = benchFile(n, patternOf(state));
    ColorBar bar;
    for (auto _ : state) {
        // A new picture each time, as for the first file of its size.
        QImage picture;
        auto img = loaded(path);
        img->renderImage(&picture, &bar);
    }
    labelPixels(state, n);
}

// One Page Down (or Up) through a folder of frames, as while the key is held: the next
// frame found, read and rendered, its lines written in the main window, the picture and
// the bar repainted, then the event loop run once. The folder holds 64 names of the same
// file (hard links), so every frame comes from the page cache as the load-and-render
// case's file does; at either end the steps turn round.
void BM_FrameStep(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QString source = benchFile(n, patternOf(state));
    QTemporaryDir dir;
    const int frames = 64;
    for (int k = 1; k <= frames; ++k) {
        const QString name = dir.filePath(QString("run_%1.img").arg(k));
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(name).constData()) != 0)
            QFile::copy(source, name);
    }
    Body body;
    body.show();
    auto* selector = body.findChild<SelectAImgFile*>();
    selector->imgWindow.resize(1000, 1000);
    selector->choose(dir.filePath("run_1.img"));
    DispA* area = selector->imgWindow.findChild<DispA*>("dispA");
    ColorBar* bar = selector->imgWindow.CBar;
    QApplication::processEvents();
    int direction = 1;
    for (auto _ : state) {
        const QString before = selector->fileOnView();
        selector->stepFile(direction);
        if (selector->fileOnView() == before) {
            direction = -direction;
            selector->stepFile(direction);
        }
        area->repaint();
        bar->repaint();
        QApplication::processEvents();
    }
    labelPixels(state, n);
}

// The image window of the program, 1000 × 1000 pixels, holding a loaded picture.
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

enum ViewCase { Whole, OneToOne, Zoom4, Zoom20, ZoomedOut, PastCorner };

void BM_Repaint(benchmark::State& state)
{
    const int n = int(state.range(0));
    Window w(benchFile(n, Pattern::Smooth));
    ImgDispWPV& win = w.selector.imgWindow;
    const double aw = w.area->width(), ah = w.area->height();
    switch (ViewCase(state.range(1))) {
    case Whole: win.viewRect = QRectF(0, 0, n, n); break;
    case OneToOne: win.viewRect = QRectF(n / 4.0, n / 4.0, aw, ah); break;
    case Zoom4: win.viewRect = QRectF(n / 3.0, n / 3.0, aw / 4, ah / 4); break;
    case Zoom20: win.viewRect = QRectF(n / 3.0, n / 3.0, aw / 20, ah / 20); break;
    case ZoomedOut: win.viewRect = QRectF(-n, -n, 3.0 * n, 3.0 * n); break;
    case PastCorner: win.viewRect = QRectF(n - aw / 2, n - ah / 2, aw, ah); break;
    }
    for (auto _ : state)
        w.area->repaint();
    state.SetLabel(QString("area %1x%2").arg(aw).arg(ah).toStdString());
}

// One step of dragging the upper end of the bar's window: the bar's move handling,
// the picture rendered again through the bar, and the repaint of bar and picture.
void BM_DragStep(benchmark::State& state)
{
    const int n = int(state.range(0));
    Window w(benchFile(n, patternOf(state)));
    ColorBar* bar = w.selector.imgWindow.CBar;
    const int h = bar->height();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 1), QPointF(5, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    int step = 0;
    for (auto _ : state) {
        const double y = h / 4 + (step++ % 200);
        QMouseEvent move(QEvent::MouseMove, QPointF(5, y), QPointF(5, y), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        bar->repaint();
        w.area->repaint();
    }
    labelPixels(state, n);
}

// A mouse move over the picture: the pixel under the cursor and its value in the read-out.
void BM_MouseMove(benchmark::State& state)
{
    const int n = int(state.range(0));
    Window w(benchFile(n, patternOf(state)));
    int step = 0;
    for (auto _ : state) {
        const double x = 100 + (step++ % 500);
        QMouseEvent move(QEvent::MouseMove, QPointF(x, x), QPointF(x, x), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w.area, &move);
    }
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1024, 2048, 4096, 8192})
        for (int pattern : {0, 1})
            b->Args({n, pattern});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void views(benchmark::internal::Benchmark* b)
{
    for (int n : {1024, 4096, 8192})
        for (int v = Whole; v <= PastCorner; ++v)
            b->Args({n, v});
    b->ArgNames({"n", "view"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_Floor_Memcpy)->Apply(sizes);
BENCHMARK(BM_Floor_MinMax)->Apply(sizes);
BENCHMARK(BM_Floor_Lut)->Apply(sizes);
BENCHMARK(BM_Load)->Apply(sizes);
BENCHMARK(BM_RenderRangeUnknown)->Apply(sizes);
BENCHMARK(BM_RenderRangeCached)->Apply(sizes);
BENCHMARK(BM_LoadAndRender)->Apply(sizes);
BENCHMARK(BM_FrameStep)->Apply(sizes);
BENCHMARK(BM_Repaint)->Apply(views);
BENCHMARK(BM_DragStep)->Apply(sizes);
BENCHMARK(BM_MouseMove)->Apply(sizes);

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
