// The pictures of a file of several: a step between two of them against a Page Down between files of one
// picture of the same size, and playback frame by frame. The files of several pictures are TIFF files of
// as many pages (what the program reads as pictures of one file today); the files of one picture are the
// same pages, each a file of its own, and ITEX frames of the same size as today's series.

#include "benchfiles.h"
#include "body.h"
#include "procstatus.h"
#include "selectaimgfile.h"
#include "seriesstats.h"
#include "seriesstrip.h"
#include "tiffwriter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace {

const int pagesOfAFile = 16;

// A folder of frames for the benchmarks, dated an hour back as a series recorded earlier (a folder changed
// within the last seconds is read again at every step).
struct Folder
{
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    void dateBack() const
    {
        const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(dir.path()).constData(), hourAgo, 0);
    }
};

TiffFile::Page page(int n, int number)
{
    TiffFile::Page p{n, n, 16, 1, {}};
    p.values = makePixels(n, number % 2 ? Pattern::Smooth : Pattern::Noise);
    return p;
}

// The file of pages n × n, written once per size.
QString manyPages(int n, int count)
{
    static Folder folder;
    static QMap<QString, QString> written;
    const QString key = QString("%1x%2").arg(n).arg(count);
    if (!written.contains(key)) {
        QVector<TiffFile::Page> pages;
        for (int k = 0; k < count; ++k)
            pages << page(n, k);
        const QString name = folder.path("pages-" + key + ".img");
        ItexFile::writeBytes(name, TiffFile::pages(pages));
        written.insert(key, name);
    }
    return written.value(key);
}

// The ITEX file of as many pictures n × n, written once per size.
QString manyPictures(int n, int count)
{
    static Folder folder;
    static QMap<QString, QString> written;
    const QString key = QString("%1x%2").arg(n).arg(count);
    if (!written.contains(key)) {
        ItexSeries series;
        for (int k = 0; k < count; ++k)
            series.pictures.append(ItexFile::picture(n, n, makePixels(n, k % 2 ? Pattern::Smooth : Pattern::Noise)));
        const QString name = folder.path("series-" + key + ".img");
        ItexFile::writeBytes(name, series.bytes());
        written.insert(key, name);
    }
    return written.value(key);
}

// The program's windows as a user has them: main window and a 1000 × 1000 image window shown, the file
// dialog's one-off reading of the folder over.
struct Viewer
{
    explicit Viewer(const QString& first)
    {
        body.show();
        selector = body.findChild<SelectAImgFile*>();
        selector->imgWindow.resize(1000, 1000);
        selector->choose(first);
        area = selector->imgWindow.findChild<DispA*>("dispA");
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // One Page Down or Up as the key runs it, turning round at either end.
    void step()
    {
        const QString before = selector->fileOnView() + QString::number(selector->session.pictureOnView());
        selector->stepFile(direction);
        if (selector->fileOnView() + QString::number(selector->session.pictureOnView()) == before) {
            direction = -direction;
            selector->stepFile(direction);
        }
        area->repaint();
        selector->imgWindow.CBar->repaint();
        QApplication::processEvents();
    }
    Body body;
    SelectAImgFile* selector = nullptr;
    DispA* area = nullptr;
    int direction = 1;
};

void label(benchmark::State& state, int n)
{
    state.counters["Mpix/s"] = benchmark::Counter(double(n) * n * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// One Page Down between the pages of one file.
void BM_PictureStep(benchmark::State& state)
{
    const int n = int(state.range(0));
    Viewer viewer(manyPages(n, pagesOfAFile));
    for (auto _ : state)
        viewer.step();
    label(state, n);
}

// One Page Down between the pictures of one ITEX file.
void BM_PictureStepItex(benchmark::State& state)
{
    const int n = int(state.range(0));
    Viewer viewer(manyPictures(n, pagesOfAFile));
    for (auto _ : state)
        viewer.step();
    label(state, n);
}

// One Page Down between files of one page each, the same pages as PictureStep's file.
void BM_FileStepTiff(benchmark::State& state)
{
    const int n = int(state.range(0));
    Folder folder;
    for (int k = 0; k < pagesOfAFile; ++k)
        ItexFile::writeBytes(folder.path(QString("run_%1.img").arg(k + 1)), TiffFile::pages({page(n, k)}));
    folder.dateBack();
    Viewer viewer(folder.path("run_1.img"));
    for (auto _ : state)
        viewer.step();
    label(state, n);
}

// One Page Down between ITEX files of one picture of the same size, as today's series.
void BM_FileStepItex(benchmark::State& state)
{
    const int n = int(state.range(0));
    Folder folder;
    for (int k = 0; k < pagesOfAFile; ++k)
        ItexFile::picture(n, n, makePixels(n, k % 2 ? Pattern::Smooth : Pattern::Noise))
            .write(folder.path(QString("run_%1.img").arg(k + 1)));
    folder.dateBack();
    Viewer viewer(folder.path("run_1.img"));
    for (auto _ : state)
        viewer.step();
    label(state, n);
}

// Playback frame by frame, as fast as it goes (the rate at its highest, "Loop" ticked), from the page
// cache: each iteration is one picture shown, through the event loop as the program runs it. B/px: the
// memory playing held at the end (what clearing the picture and releasing the spares gives back), in bytes
// per pixel of one picture; growth B/px: the memory added from after the first round through the file to
// the end.
void BM_PlayEveryFrame(benchmark::State& state)
{
    const int n = int(state.range(0));
    const int count = int(state.range(1));
    // Argument 3: 1 an ITEX file of as many pictures, 0 a TIFF of as many pages. Argument 4: 1 measures from
    // the opening on, while the strip is still measuring the file's pictures in the background.
    const bool whileFilling = state.range(3) != 0;
    Viewer viewer(state.range(2) ? manyPictures(n, count) : manyPages(n, count));
    ImageSession& session = viewer.selector->session;
    Playback& playback = viewer.selector->imgWindow.playback;
    const SeriesStats* strip = &viewer.selector->imgWindow.seriesStrip->stats();
    int shown = 0;
    QObject::connect(&session, &ImageSession::frameChanged, [&shown] { ++shown; });
    playback.setRate(Playback::highestRate);
    playback.setEveryFrame(true);
    playback.setLoop(true);
    // One round through the file first, so that the memory kept is that of the steady state.
    playback.play();
    while (!whileFilling && shown < count)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const long before = procStatusKiB("VmRSS");
    for (auto _ : state) {
        const int seen = shown;
        while (shown == seen)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const long after = procStatusKiB("VmRSS");
    playback.pause();
    // What playing held: the memory given back once the picture is gone and its spares are released.
    viewer.selector->session.clear();
    viewer.selector->imgWindow.image = QImage();
    viewer.selector->session.releaseSpares();
    QApplication::processEvents();
    const long bare = procStatusKiB("VmRSS");
    state.counters["pictures/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["B/px"] = double(after - bare) * 1024 / (double(n) * n);
    state.counters["growth B/px"] = double(after - before) * 1024 / (double(n) * n);
    // Whether the strip was still measuring when the last picture counted was shown.
    state.counters["strip filling"] = strip->complete() ? 0 : 1;
}

void stepSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {512, 2048, 4096})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_PictureStep)->Apply(stepSizes);
BENCHMARK(BM_PictureStepItex)->Apply(stepSizes);
BENCHMARK(BM_FileStepTiff)->Apply(stepSizes);
BENCHMARK(BM_FileStepItex)->Apply(stepSizes);
BENCHMARK(BM_PlayEveryFrame)
    ->Args({2048, 32, 0, 0})
    ->Args({4096, 16, 0, 0})
    ->Args({2048, 32, 1, 0})
    ->Args({4096, 16, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// From the opening on, for as many pictures as the file holds: the strip fills meanwhile.
BENCHMARK(BM_PlayEveryFrame)->Args({2048, 96, 1, 1})->Iterations(96)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlayEveryFrame)->Args({4096, 24, 1, 1})->Iterations(24)->Unit(benchmark::kMillisecond)->UseRealTime();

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
