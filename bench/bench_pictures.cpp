// Files of many pictures against files of one: opening a file of 1,000 pictures of 512² (its index built,
// the first picture loaded and rendered) against one single-picture file of that size, and a step to the
// next picture of the file against a step to the next of a series of single-picture files, both through
// the image session as the viewer loads them.

#include "benchfiles.h"
#include "imagesession.h"
#include "itexindex.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

namespace {

const int side = 512;
const int pictures = 1000;
const int singles = 16;

struct Files
{
    QTemporaryDir dir;
    QString series;
    QStringList single;
    Files()
    {
        const QVector<quint16> pixels = makePixels(side, Pattern::Noise);
        ItexSeries s;
        for (int k = 0; k < pictures; ++k)
            s.pictures.append(ItexFile::picture(side, side, pixels, "Prop_ExposureTime1=0.1,Frame=" + QByteArray::number(k) + ","));
        series = s.write(dir.filePath("series.img"));
        for (int k = 0; k < singles; ++k)
            single.append(ItexFile::picture(side, side, pixels, "Prop_ExposureTime1=0.1,Frame=1,")
                              .write(dir.filePath(QString("single%1.img").arg(k, 2, 10, QChar('0')))));
    }
};

Files& files()
{
    static Files f;
    return f;
}

void BM_OpenSingle(benchmark::State& state)
{
    const QString path = files().single.first();
    for (auto _ : state) {
        state.PauseTiming();
        ImageSession session;
        forgetItexIndexes();
        state.ResumeTiming();
        if (!session.load(path))
            state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(session.picture().constBits());
    }
    state.SetLabel("page cache");
}

void BM_OpenSeries(benchmark::State& state)
{
    const QString path = files().series;
    for (auto _ : state) {
        state.PauseTiming();
        ImageSession session;
        // Each opening indexes the file anew, as the first opening of a process does.
        forgetItexIndexes();
        state.ResumeTiming();
        if (!session.load(path) || session.data()->pictureCount() != pictures)
            state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(session.picture().constBits());
    }
    state.SetLabel("page cache, 1000 pictures indexed");
}

void BM_StepSingles(benchmark::State& state)
{
    ImageSession session;
    int k = 0;
    session.load(files().single[0]);
    for (auto _ : state) {
        k = (k + 1) % singles;
        if (!session.load(files().single[k]))
            state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(session.picture().constBits());
    }
    state.SetLabel("next single-picture file");
}

void BM_StepPictures(benchmark::State& state)
{
    ImageSession session;
    int k = 0;
    session.load(files().series);
    for (auto _ : state) {
        k = (k + 1) % pictures;
        if (!session.load(files().series, k))
            state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(session.picture().constBits());
    }
    state.SetLabel("next picture of the file");
}

} // namespace

BENCHMARK(BM_OpenSingle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSeries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepSingles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepPictures)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
