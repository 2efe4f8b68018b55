// itexconvert: writes image files as the viewer's grey picture (png8), as their 16-bit words
// (png16, tiff16) or as a table of values (csv), several files in parallel.

#include "converter.h"
#include "inputfiles.h"
#include "jobrunner.h"
#include "outputfile.h"

#include "itexversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QThread>

#include <cstdio>

#include <unistd.h>

namespace {

int usageError(const QString& text)
{
    std::fprintf(stderr, "itexconvert: %s\nTry itexconvert --help.\n", qPrintable(text));
    return 2;
}

bool parsePair(const QString& text, double* a, double* b)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 2)
        return false;
    bool okA = false, okB = false;
    *a = parts[0].trimmed().toDouble(&okA);
    *b = parts[1].trimmed().toDouble(&okB);
    return okA && okB;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("itexconvert");
    QCoreApplication::setApplicationVersion(ITEX_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription("Converts ITEX image files to PNG, 16-bit TIFF or CSV.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption formatOption("format", "png8 (the viewer's grey picture, default), png16, tiff16 or csv.",
                                          "FORMAT", "png8");
    const QCommandLineOption outOption("out", "Folder for the outputs (default: beside each file).", "DIR");
    const QCommandLineOption limitsOption("limits", "Scale ends for png8 (default: the data's range).", "MIN,MAX");
    const QCommandLineOption percentileOption("percentile", "Scale ends at these percentiles of the pixels.",
                                              "LOW,HIGH");
    const QCommandLineOption jobsOption("jobs", "Files converted at once (default: the number of cores).", "N");
    const QCommandLineOption overwriteOption("overwrite", "Replace existing outputs (otherwise they are refused).");
    const QCommandLineOption verboseOption("verbose", "Writes the readers' debug lines to standard error.");
    const QCommandLineOption axesOption("axes", "With csv: the folder's calibrated column values as a first row "
                                                "and row values as a first column.");
    parser.addOptions({formatOption, outOption, limitsOption, percentileOption, jobsOption, overwriteOption,
                       verboseOption, axesOption});
    parser.addPositionalArgument("FILE", "ITEX image files.", "FILE...");
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet("version")) {
        std::printf("itexconvert %s\n", ITEX_VERSION);
        return 0;
    }

    Converter converter;
    converter.software = QString("itexconvert ") + ITEX_VERSION;
    converter.overwrite = parser.isSet(overwriteOption);
    if (!Converter::parseFormat(parser.value(formatOption), &converter.format))
        return usageError("unknown format " + parser.value(formatOption));
    if (parser.isSet(limitsOption) && parser.isSet(percentileOption))
        return usageError("--limits and --percentile exclude each other");
    // Only png8 is drawn through a scale; the other formats keep the words as they are.
    if (converter.format != Converter::Png8) {
        for (const QCommandLineOption& option : {limitsOption, percentileOption})
            if (parser.isSet(option))
                return usageError("--" + option.names().first() + " is for png8 only; "
                                  + parser.value(formatOption) + " keeps the words as they are");
    }
    if (parser.isSet(axesOption) && converter.format != Converter::Csv)
        return usageError("--axes is for csv only; " + parser.value(formatOption) + " has no room for axes");
    converter.axes = parser.isSet(axesOption);
    if (parser.isSet(limitsOption)) {
        converter.ends = Converter::Limits;
        if (!parsePair(parser.value(limitsOption), &converter.low, &converter.high))
            return usageError("--limits wants two numbers MIN,MAX");
        if (!(converter.low < converter.high))
            return usageError("--limits wants MIN below MAX");
    }
    if (parser.isSet(percentileOption)) {
        converter.ends = Converter::Percentiles;
        if (!parsePair(parser.value(percentileOption), &converter.low, &converter.high) || converter.low < 0
            || converter.high > 100 || converter.low > converter.high)
            return usageError("--percentile wants LOW,HIGH with 0 <= LOW <= HIGH <= 100");
    }
    int jobs = QThread::idealThreadCount();
    if (parser.isSet(jobsOption)) {
        bool ok = false;
        jobs = parser.value(jobsOption).toInt(&ok);
        if (!ok || jobs < 1)
            return usageError("--jobs wants a whole number of at least 1");
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return usageError("no file given");
    if (!parser.isSet(verboseOption))
        QLoggingCategory::setFilterRules("default.debug=false");
    if (parser.isSet(outOption)) {
        converter.outDir = QDir(parser.value(outOption)).absolutePath();
        if (!QDir().mkpath(converter.outDir)) {
            std::fprintf(stderr, "itexconvert: can not create the folder %s\n", qPrintable(converter.outDir));
            return 1;
        }
    }

    // Outputs are named before any file is read, so two inputs never write one output and no output
    // replaces an input. Names are compared as the entries they are, with their folders resolved:
    // a folder reached through a link is the same folder.
    const int count = int(files.size());
    InputFiles inputs;
    for (int i = 0; i < count; ++i)
        inputs.add(files[i], i);
    QStringList outputs;
    QStringList reasons(count);
    QHash<QString, int> owner;
    for (int i = 0; i < count; ++i) {
        outputs.append(converter.outputPath(files[i]));
        const QString key = outputKey(outputs[i]);
        const int input = inputs.replacedBy(outputs[i]);
        if (input == i)
            reasons[i] = "Its output " + outputs[i] + " is the file itself";
        else if (input >= 0)
            reasons[i] = "Its output " + outputs[i] + " is the input " + files[input];
        else if (owner.contains(key))
            reasons[i] = "Its output " + outputs[i] + " is also that of " + files[owner[key]];
        else
            owner.insert(key, i);
    }

    const bool terminal = isatty(STDERR_FILENO);
    QElapsedTimer clock;
    clock.start();
    auto progress = [&](int done) {
        if (!terminal)
            return;
        const double seconds = clock.elapsed() / 1000.0;
        std::fprintf(stderr, "\r%d of %d files, %.1f files/s", done, count, seconds > 0 ? done / seconds : 0.0);
        if (done == count)
            std::fputc('\n', stderr);
        std::fflush(stderr);
    };
    JobRunner runner;
    runner.threads = jobs;
    runner.run(
        count,
        [&](int i) {
            if (reasons[i].isEmpty())
                converter.convert(files[i], outputs[i], &reasons[i]);
        },
        progress);

    int status = 0;
    for (int i = 0; i < count; ++i) {
        if (!reasons[i].isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(files[i]), qPrintable(reasons[i]));
            status = 1;
        }
    }
    return status;
}
