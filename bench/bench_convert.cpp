// Converting a series of frames with itexconvert's own code: 100 frames of 2048 x 2048,
// one worker and as many workers as the process may use cores.

#include "benchfiles.h"
#include "converter.h"
#include "jobrunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

// Each benchmark case times one pass over a shared series of input files through one Converter,
// whose calls a JobRunner spreads over the requested number of workers. The inputs are written on
// first use and kept for the later cases, while the outputs go to a fresh temporary directory per
// run.
const int frameCount = 100;
const int frameSize = 2048;

// A camera series: the smooth pattern with its own small noise in every frame.
const QStringList& frames()
{
    static QTemporaryDir dir;
    static QStringList paths;
    if (paths.isEmpty()) {
        const QVector<quint16> base = makePixels(frameSize, Pattern::Smooth);
        std::mt19937 rng(7);
        for (int i = 0; i < frameCount; ++i) {
            // The loop below detaches this copy, so base stays free of noise for the next frame.
            QVector<quint16> pixels = base;
            // Adds 0 to 63 to each pixel; a sum past 65535 wraps, so 65530 + 10 becomes 4.
            for (quint16& p : pixels)
                p = quint16(p + (rng() & 63));
            paths << ItexFile::picture(frameSize, frameSize, pixels).write(dir.filePath(QString("f%1.img").arg(i, 3, 10, QChar('0'))));
        }
    }
    return paths;
}

void convertSeries(benchmark::State& state, Converter::Format format)
{
    // Fetched before the timed loop, so writing the inputs is not measured.
    const QStringList& inputs = frames();
    QTemporaryDir out;
    Converter converter;
    converter.format = format;
    converter.outDir = out.path();
    converter.overwrite = true;
    JobRunner runner;
    runner.threads = int(state.range(0));
    for (auto _ : state) {
        // Calls share the converter but each has its own reason; a failure ends the program rather
        // than giving a false speed.
        runner.run(int(inputs.size()), [&](int i) {
            QString reason;
            if (!converter.convert(inputs[i], converter.outputPath(inputs[i]), &reason))
                qFatal("%s", qPrintable(reason));
        });
    }
    state.counters["frames/s"] = benchmark::Counter(double(inputs.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void Convert_Png8(benchmark::State& state)
{
    convertSeries(state, Converter::Png8);
}

void Convert_Png16(benchmark::State& state)
{
    convertSeries(state, Converter::Png16);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int cores = QThread::idealThreadCount();
    // Wall time is what counts here, since CPU time of the main thread would miss the workers'
    // share.
    for (auto* b : {benchmark::RegisterBenchmark("Convert_Png8", Convert_Png8),
                    benchmark::RegisterBenchmark("Convert_Png16", Convert_Png16)})
        b->ArgName("jobs")->Arg(1)->Arg(cores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
