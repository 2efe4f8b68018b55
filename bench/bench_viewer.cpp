// Speed of loading, rendering, repainting and the colour-bar drag on big frames,
// next to the machine's floor for the same bytes.

#include "benchfiles.h"
#include "body.h"
#include "floorloops.h"
#include "colorbar.h"
#include "imgdata.h"
#include "imgdataitex.h"
#include "imgdispwpv.h"
#include "peakpyramid.h"
#include "selectaimgfile.h"
#include "seriesstrip.h"
#include "tiffwriter.h"
#include "workerpool.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <memory>
#include <thread>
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

// ---- the floor: the same bytes through the unavoidable passes, each the best of a few plain variants

const char* const inPageCache = "file in page cache";

using Clock = std::chrono::steady_clock;

// Runs every variant once per iteration and counts the fastest one as the iteration's time, so that
// no floor depends on where the compiler placed one loop.
void bestOf(benchmark::State& state, const std::vector<std::function<void()>>& variants)
{
    for (auto _ : state) {
        double best = 1e30;
        for (const auto& run : variants) {
            const auto t0 = Clock::now();
            run();
            benchmark::ClobberMemory();
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        state.SetIterationTime(best);
    }
}

void BM_Floor_Memcpy(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QByteArray block = pixelBlock(benchFile(n, patternOf(state)));
    std::vector<char> out(size_t(block.size()));
    bestOf(state, {[&] { std::memcpy(out.data(), block.constData(), size_t(block.size())); }});
    labelPixels(state, n);
}

// The kernel's copy of the pixel block's bytes out of the page cache, file offset and destination both
// page-aligned: what any reader of the block pays at least.
void BM_Floor_Read(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QString path = benchFile(n, patternOf(state));
    const size_t bytes = size_t(n) * n * 2;
    void* out = std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096);
    std::memset(out, 1, bytes);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    bestOf(state, {[&] { benchmark::DoNotOptimize(::pread(fd, out, bytes, 0)); }});
    ::close(fd);
    std::free(out);
    labelPixels(state, n);
    state.SetLabel(inPageCache);
}

void BM_Floor_MinMax(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QByteArray block = pixelBlock(benchFile(n, patternOf(state)));
    const auto* w = reinterpret_cast<const quint16*>(block.constData());
    const size_t count = size_t(block.size() / 2);
    quint16 lo = 0, hi = 0;
    std::vector<std::function<void()>> variants = {[&] { floorPlaced::minMaxBaseline(w, count, &lo, &hi); },
                                                   [&] { floorAligned::minMaxBaseline(w, count, &lo, &hi); }};
    if (__builtin_cpu_supports("avx2")) {
        variants.push_back([&] { floorPlaced::minMaxAvx2(w, count, &lo, &hi); });
        variants.push_back([&] { floorAligned::minMaxAvx2(w, count, &lo, &hi); });
    }
    if (__builtin_cpu_supports("avx512bw")) {
        variants.push_back([&] { floorPlaced::minMaxAvx512(w, count, &lo, &hi); });
        variants.push_back([&] { floorAligned::minMaxAvx512(w, count, &lo, &hi); });
    }
    bestOf(state, variants);
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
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
    const uchar* t = table.data();
    uchar* o = out.data();
    bestOf(state, {[&] { floorPlaced::lutPlain(w, count, t, o); }, [&] { floorAligned::lutPlain(w, count, t, o); },
                   [&] { floorPlaced::lutUnrolled(w, count, t, o); },
                   [&] { floorAligned::lutUnrolled(w, count, t, o); }});
    labelPixels(state, n);
}

// ---- the floors with threads: the same plain loops over the pieces the program's worker pool
// splits a pass into (pixels in multiples of 64, the read in whole pages), on 1, 2 or 4 cores or
// on as many as the program takes here (cores 0)

// Runs each variant once per iteration over the pieces of count on cores cores, the fastest counted.
void bestOfThreaded(benchmark::State& state, qint64 count, qint64 grain,
                    const std::vector<std::function<void(int, qint64, qint64)>>& variants)
{
    WorkerPool::setCoresForTesting(int(state.range(2)));
    std::vector<std::function<void()>> whole;
    for (const auto& v : variants)
        whole.push_back([&v, count, grain] {
            WorkerPool::run(count, grain, [&v](int piece, qint64 begin, qint64 end) { v(piece, begin, end); });
        });
    bestOf(state, whole);
    state.counters["threads"] = WorkerPool::pieces();
    WorkerPool::setCoresForTesting(0);
}

void BM_Floor_ReadThreads(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QString path = benchFile(n, patternOf(state));
    const qint64 words = qint64(n) * n;
    const size_t bytes = size_t(words) * 2;
    auto* out = static_cast<char*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096));
    std::memset(out, 1, bytes);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    bestOfThreaded(state, words, 2048, {[&](int, qint64 b, qint64 e) {
        benchmark::DoNotOptimize(::pread(fd, out + 2 * b, size_t(2 * (e - b)), off_t(2 * b)));
    }});
    ::close(fd);
    std::free(out);
    labelPixels(state, n);
    state.SetLabel(inPageCache);
}

void BM_Floor_MinMaxThreads(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QByteArray block = pixelBlock(benchFile(n, patternOf(state)));
    const auto* w = reinterpret_cast<const quint16*>(block.constData());
    quint16 lo[64], hi[64];
    std::vector<std::function<void(int, qint64, qint64)>> variants = {
        [&](int p, qint64 b, qint64 e) { floorPlaced::minMaxBaseline(w + b, size_t(e - b), &lo[p], &hi[p]); }};
    if (__builtin_cpu_supports("avx2"))
        variants.push_back([&](int p, qint64 b, qint64 e) {
            floorPlaced::minMaxAvx2(w + b, size_t(e - b), &lo[p], &hi[p]);
        });
    if (__builtin_cpu_supports("avx512bw"))
        variants.push_back([&](int p, qint64 b, qint64 e) {
            floorPlaced::minMaxAvx512(w + b, size_t(e - b), &lo[p], &hi[p]);
        });
    bestOfThreaded(state, block.size() / 2, 64, variants);
    labelPixels(state, n);
}

void BM_Floor_LutThreads(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QByteArray block = pixelBlock(benchFile(n, patternOf(state)));
    const auto* w = reinterpret_cast<const quint16*>(block.constData());
    const qint64 count = block.size() / 2;
    std::vector<uchar> table(65536);
    for (size_t k = 0; k < table.size(); ++k)
        table[k] = uchar(k >> 8);
    std::vector<uchar> out(static_cast<size_t>(count));
    const uchar* t = table.data();
    uchar* o = out.data();
    bestOfThreaded(state, count, 64,
                   {[&](int, qint64 b, qint64 e) { floorPlaced::lutPlain(w + b, size_t(e - b), t, o + b); },
                    [&](int, qint64 b, qint64 e) { floorPlaced::lutUnrolled(w + b, size_t(e - b), t, o + b); },
                    [&](int, qint64 b, qint64 e) { floorAligned::lutUnrolled(w + b, size_t(e - b), t, o + b); }});
    labelPixels(state, n);
}

// The render with the range known on as many cores as the threaded floors.
void BM_RenderRangeCachedThreads(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto img = loaded(benchFile(n, patternOf(state)));
    ColorBar bar;
    QImage picture;
    WorkerPool::setCoresForTesting(int(state.range(2)));
    img->renderImage(&picture, &bar);
    for (auto _ : state)
        img->renderImage(&picture, &bar);
    state.counters["threads"] = WorkerPool::pieces();
    WorkerPool::setCoresForTesting(0);
    labelPixels(state, n);
}

// The same, three renders an iteration and the fastest counted, as the table floor counts the fastest
// of its three loops: on a loaded machine a pass on four threads waits for its slowest piece, and the
// floor's best of three would otherwise be set against one render.
void BM_RenderRangeCachedThreadsBest3(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto img = loaded(benchFile(n, patternOf(state)));
    ColorBar bar;
    QImage picture;
    WorkerPool::setCoresForTesting(int(state.range(2)));
    img->renderImage(&picture, &bar);
    const auto render = [&] { img->renderImage(&picture, &bar); };
    bestOf(state, {render, render, render});
    state.counters["threads"] = WorkerPool::pieces();
    WorkerPool::setCoresForTesting(0);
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
    state.SetLabel(inPageCache);
}

// Loading a 4096² picture whose pixel block starts at 64 + the header text's length (text lengths as the
// argument; 4096 stands for 0, which the reader refuses as a file without header text).
void BM_LoadHeader(benchmark::State& state)
{
    const int n = 4096;
    const int textLength = int(state.range(0));
    static QTemporaryDir dir;
    const QString path = dir.filePath(QString("text%1.img").arg(textLength));
    if (!QFile::exists(path)) {
        ItexFile f = ItexFile::picture(n, n, makePixels(n, Pattern::Smooth));
        f.text += QByteArray(textLength - f.text.size(), 'x');
        f.write(path);
    }
    for (auto _ : state) {
        auto img = loaded(path);
        benchmark::DoNotOptimize(img->loaded);
    }
    labelPixels(state, n);
    state.SetLabel(inPageCache);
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
    state.SetLabel(inPageCache);
}

// One Page Down (or Up) through a folder of frames, as while the key is held: the next
// frame found, read and rendered, its lines written in the main window, the picture and
// the bar repainted, then the event loop run once. The folder holds 64 names of the same
// file (hard links), so every frame comes from the page cache as the load-and-render
// case's file does; at either end the steps turn round. The folder's time is set an hour
// back, as for a series recorded earlier (a folder changed within the last seconds is
// read again at every step).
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
    const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(dir.path()).constData(), hourAgo, 0);
    Body body;
    body.show();
    auto* selector = body.findChild<SelectAImgFile*>();
    selector->imgWindow.resize(1000, 1000);
    selector->choose(dir.filePath("run_1.img"));
    DispA* area = selector->imgWindow.findChild<DispA*>("dispA");
    ColorBar* bar = selector->imgWindow.CBar;
    // The file dialog, pointed at the folder by the first choice, reads it in the background and
    // hands the names to this thread in batches, once for the folder: that is over before the
    // steps are timed, as it is a few steps into a held key.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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

enum ViewCase { Whole, OneToOne, Zoom4, Zoom20, ZoomedOut, PastCorner, Zoom300, Zoom1000 };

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
    case Zoom300: win.viewRect = QRectF(n / 3.0, n / 3.0, aw / 300, ah / 300); break;
    case Zoom1000: win.viewRect = QRectF(n / 3.0, n / 3.0, aw / 1000, ah / 1000); break;
    }
    // Argument 2: 0 repaints the same view (the kept drawing), 1 a view moved by a tiny step each time.
    const bool newView = state.range(2) != 0;
    const QRectF view = win.viewRect;
    int step = 0;
    for (auto _ : state) {
        if (newView)
            win.viewRect = view.translated((++step % 2) * view.width() * 1e-9, 0);
        w.area->repaint();
    }
    state.SetLabel(QString("area %1x%2").arg(aw).arg(ah).toStdString());
}

// One paint of the colour bar beside the picture (its grey levels, the window's ends and the labels).
void BM_BarRepaint(benchmark::State& state)
{
    Window w(benchFile(1024, Pattern::Smooth));
    ColorBar* bar = w.selector.imgWindow.CBar;
    for (auto _ : state)
        bar->repaint();
    state.SetLabel(QString("bar %1x%2").arg(bar->width()).arg(bar->height()).toStdString());
}

// One step of dragging the upper end of the bar's window as the event loop runs it: the bar's move
// handling, the picture rendered again through the bar, and one paint of the window.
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
        QApplication::processEvents();
    }
    labelPixels(state, n);
}

// A mouse move over the picture as the event loop runs it: the pixel under the cursor, its value in the
// read-out, and the paint of the picture area and the read-out that follows.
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
        QApplication::processEvents();
    }
}

// Stepping through a series of frames of one size: each iteration loads the other of two files into the
// image window, renders it and paints the window.
void BM_SeriesStep(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QString files[2] = {benchFile(n, Pattern::Noise), benchFile(n, Pattern::Smooth)};
    Window w(files[0]);
    int step = 0;
    for (auto _ : state) {
        w.selector.loadImg(files[++step % 2]);
        QApplication::processEvents();
    }
    labelPixels(state, n);
    state.SetLabel(inPageCache);
}

// The same steps while the series strip fills: with filling 1 a shown strip measures the pictures of a
// TIFF of several pages of the size (6 pages at 4096², 16 below), from the page cache, over and over
// on its background thread; its values reach this thread (and the strip's repaints) through the event loop.
void BM_SeriesStepStripFilling(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool filling = state.range(1) != 0;
    const QString files[2] = {benchFile(n, Pattern::Noise), benchFile(n, Pattern::Smooth)};
    QTemporaryDir dir;
    const QString series = dir.filePath("series.tif");
    const int pages = n >= 4096 ? 6 : 16;
    if (filling) {
        QVector<TiffFile::Page> list;
        for (int k = 0; k < pages; ++k) {
            TiffFile::Page page;
            page.width = page.height = n;
            page.values.resize(qsizetype(n) * n);
            for (qsizetype i = 0; i < page.values.size(); ++i)
                page.values[i] = quint16((i * 2654435761u + k) >> 7);
            list.append(page);
        }
        QFile file(series);
        if (!file.open(QIODevice::WriteOnly) || file.write(TiffFile::pages(list)) < 0) {
            state.SkipWithError("the series file could not be written");
            return;
        }
    }
    Window w(files[0]);
    SeriesStrip strip;
    strip.resize(1000, strip.sizeHint().height());
    QObject::connect(&strip.stats(), &SeriesStats::finished, &strip, [&] {
        strip.stats().clear();
        strip.stats().follow(series, pages);
    });
    if (filling) {
        strip.show();
        strip.stats().follow(series, pages);
    }
    int step = 0;
    int rounds = 0;
    QObject::connect(&strip.stats(), &SeriesStats::finished, &strip, [&] { ++rounds; });
    for (auto _ : state) {
        w.selector.loadImg(files[++step % 2]);
        QApplication::processEvents();
    }
    strip.stats().clear();
    labelPixels(state, n);
    state.counters["series"] = rounds;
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
        for (int v = Whole; v <= Zoom1000; ++v)
            for (int fresh : {0, 1})
                b->Args({n, v, fresh});
    b->ArgNames({"n", "view", "new"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void floorSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1024, 2048, 4096, 8192})
        for (int pattern : {0, 1})
            b->Args({n, pattern});
    b->Unit(benchmark::kMillisecond)->UseManualTime();
}

// Sizes, patterns and cores of the threaded floors and of the render beside them.
void threadSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {2048, 4096, 8192})
        for (int cores : {0, 1, 2, 4})
            b->Args({n, 0, cores});
    b->ArgNames({"n", "pattern", "cores"})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Floor_Memcpy)->Apply(floorSizes);
BENCHMARK(BM_Floor_Read)->Apply(floorSizes);
BENCHMARK(BM_Floor_MinMax)->Apply(floorSizes);
BENCHMARK(BM_Floor_Lut)->Apply(floorSizes);
BENCHMARK(BM_Floor_ReadThreads)->Apply(threadSizes)->UseManualTime();
BENCHMARK(BM_Floor_MinMaxThreads)->Apply(threadSizes)->UseManualTime();
BENCHMARK(BM_Floor_LutThreads)->Apply(threadSizes)->UseManualTime();
BENCHMARK(BM_RenderRangeCachedThreads)->Apply(threadSizes)->UseRealTime();
BENCHMARK(BM_RenderRangeCachedThreadsBest3)->Apply(threadSizes)->UseManualTime();
BENCHMARK(BM_Load)->Apply(sizes);
BENCHMARK(BM_LoadHeader)->Arg(4096)->Arg(60)->Arg(3996)->Arg(4016)->Arg(4026)->Arg(4095)->Arg(65535)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderRangeUnknown)->Apply(sizes);
BENCHMARK(BM_RenderRangeCached)->Apply(sizes);
BENCHMARK(BM_LoadAndRender)->Apply(sizes);
BENCHMARK(BM_FrameStep)->Apply(sizes);
BENCHMARK(BM_Repaint)->Apply(views);
BENCHMARK(BM_BarRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DragStep)->Apply(sizes);
// The largest picture for the drag step alone: 512 MiB of words, smooth pattern only.
BENCHMARK(BM_DragStep)->Args({16384, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MouseMove)->Apply(sizes);
BENCHMARK(BM_SeriesStep)->Arg(1024)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeriesStepStripFilling)->ArgsProduct({{1024, 2048, 4096}, {0, 1}})->ArgNames({"n", "filling"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- colour maps, stretches and peaks

// A render through each stretch next to the linear render of the same picture, interleaved in every
// iteration so that both see the same load: the counters are the median-free sums' ratio.
void BM_RenderStretch(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto img = loaded(benchFile(n, Pattern::Smooth));
    ColorBar linear, stretched;
    const auto kind = ColorScale::Stretch(state.range(1));
    stretched.setStretch(kind, kind == ColorScale::Gamma ? 0.5 : 1.0);
    QImage a, b;
    img->renderImage(&a, &linear);
    img->renderImage(&b, &stretched);
    double linearTime = 0, stretchTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        img->renderImage(&a, &linear);
        auto t1 = Clock::now();
        img->renderImage(&b, &stretched);
        auto t2 = Clock::now();
        linearTime += std::chrono::duration<double>(t1 - t0).count();
        stretchTime += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["linear_ms"] = linearTime * 1e3 / double(state.iterations());
    state.counters["stretch_ms"] = stretchTime * 1e3 / double(state.iterations());
    state.counters["ratio"] = stretchTime / linearTime;
    state.SetLabel(ColorScale::stretchNames().at(kind).toStdString());
}

// One change of the colour map of the picture on view (4096², whole picture in the 1000 × 1000 window), as the
// map box does: the new colours set and the area repainted.
void BM_MapRepaint(benchmark::State& state)
{
    const int n = int(state.range(0));
    Window w(benchFile(n, Pattern::Smooth));
    ImgDispWPV& win = w.selector.imgWindow;
    win.viewRect = QRectF(0, 0, n, n);
    ColorMap maps[2];
    maps[0].kind = ColorMap::Magma;
    maps[1].kind = ColorMap::Viridis;
    int k = 0;
    for (auto _ : state) {
        win.setColorMap(maps[++k % 2]);
        w.area->repaint();
    }
}

// A fresh drawing with "Peaks" at a zoom out of argument 2 (the area covers 1/zoom of a picture pixel per screen
// pixel), the view moved by a tiny step each time; the pyramid is built before the timing.
void BM_PeaksRepaint(benchmark::State& state)
{
    const int n = int(state.range(0));
    Window w(benchFile(n, Pattern::Smooth));
    ImgDispWPV& win = w.selector.imgWindow;
    const double aw = w.area->width(), ah = w.area->height();
    const double out = double(state.range(1));
    win.viewRect = QRectF(0, 0, aw * out, ah * out);
    win.setPeaks(state.range(2) != 0);
    w.area->repaint();
    const QRectF view = win.viewRect;
    int step = 0;
    for (auto _ : state) {
        win.viewRect = view.translated((++step % 2) * view.width() * 1e-9, 0);
        w.area->repaint();
    }
    state.SetLabel(QString("1/%1 zoom, peaks %2").arg(out).arg(state.range(2) ? "on" : "off").toStdString());
}

// The pyramid of maxima next to the render it is built for, interleaved.
void BM_PeaksPyramid(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto img = loaded(benchFile(n, Pattern::Smooth));
    ColorBar bar;
    QImage picture;
    img->renderImage(&picture, &bar);
    PeakPyramid pyramid;
    double renderTime = 0, pyramidTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        img->renderImage(&picture, &bar);
        auto t1 = Clock::now();
        pyramid.build(picture, true);
        auto t2 = Clock::now();
        renderTime += std::chrono::duration<double>(t1 - t0).count();
        pyramidTime += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["render_ms"] = renderTime * 1e3 / double(state.iterations());
    state.counters["pyramid_ms"] = pyramidTime * 1e3 / double(state.iterations());
    state.counters["ratio"] = pyramidTime / renderTime;
    state.counters["extra_bytes_per_px"] = double(pyramid.bytes()) / (double(n) * n);
}

BENCHMARK(BM_RenderStretch)->ArgsProduct({{4096}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MapRepaint)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeaksRepaint)->ArgsProduct({{4096}, {2, 4, 8, 64}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeaksPyramid)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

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
