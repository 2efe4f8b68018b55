// itexconvert: writes image files as the viewer's grey picture (png8), as their 16-bit words
// (png16, tiff16) or as a table of values (csv), several files in parallel.

#include "colormap.h"
#include "colorscale.h"
#include "converter.h"
#include "figure.h"
#include "inputfiles.h"
#include "jobrunner.h"
#include "outputfile.h"

#include "itexversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// Prints the message and gives back 2, so main can end with return usageError(...). Status 2 marks
// a wrong command line, while 1 is kept for an output folder that can not be made and for files or
// pictures that were refused.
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

// A list of picture numbers from 1 on, "3-10,15", as a sorted set; false when it is not one.
bool parsePictures(const QString& text, QList<int>* numbers)
{
    // Collected apart from *numbers, which stays as it was when a later part of the list is
    // refused.
    QList<int> out;
    // split keeps empty parts, so an empty text or a stray comma, as in "3,,5", gives a part whose
    // toInt fails, and the whole list is refused.
    for (const QString& part : text.split(u',')) {
        // A minus sign is taken as the range dash: "-3" splits into "" and "3" and is refused
        // because the empty start is no number. An open range such as "3-" fails in the same way
        // at its end.
        const QStringList ends = part.trimmed().split(u'-');
        if (ends.size() > 2)
            return false;
        // okB starts true because a single number has no end to parse; b is then a, a range of
        // one.
        bool okA = false, okB = true;
        const int a = ends[0].trimmed().toInt(&okA);
        const int b = ends.size() == 2 ? ends[1].trimmed().toInt(&okB) : a;
        // A million pictures at most in one range: a typing error must not fill the memory.
        if (!okA || !okB || a < 1 || b < a || b - a > 1000000)
            return false;
        for (int n = a; n <= b; ++n)
            out.append(n);
    }
    // unique only drops equal neighbours, so the list has to be sorted first: "3-5,4" is collected
    // as 3, 4, 5, 4 and ends as 3, 4, 5.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    *numbers = out;
    return !out.isEmpty();
}

// One output to write: a picture of an input file.
struct Job
{
    // Index into main's list of files, and so also into its picture counts.
    int file = 0;
    int picture = 0; // 0 is the first
    QString output;
    // Empty while nothing speaks against the job. A text set before the run keeps the job from
    // being converted; one set by the conversion is printed afterwards. Either way the program
    // ends with status 1.
    QString reason;
};

} // namespace

// Whether the arguments ask for a figure format: its text is drawn in fonts, which take a GUI application (on no
// screen of its own unless a platform is named).
bool asksForFigure(int argc, char** argv)
{
    // Reads argv directly, because the kind of application must be settled before it is built, and
    // the option parser only runs after that.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // The value may be the next argument; the test of i + 1 comes before argv[i + 1] is read,
        // so a --format at the very end is left for the parser to refuse.
        if ((arg == "--format" || arg == "-format") && i + 1 < argc && QByteArray(argv[i + 1]).startsWith("figure-"))
            return true;
        if (arg.startsWith("--format=figure-") || arg.startsWith("-format=figure-"))
            return true;
    }
    return false;
}

// Checks the whole command line first, then names every output, then converts in parallel and
// reports last. A usage error therefore ends the program before any output or folder is made,
// whereas a refused file or picture does not stop the others.
int main(int argc, char** argv)
{
    // Held through the base class since the kind is chosen at run time; it lives until main
    // returns.
    std::unique_ptr<QCoreApplication> application;
    if (asksForFigure(argc, argv)) {
        // A platform the user has named is kept. The variable has to be set before QGuiApplication
        // is constructed, which is when Qt picks its platform.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // The platform's start-up notes (a runtime folder not set) are nothing for the user of a converter.
        const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        application = std::make_unique<QGuiApplication>(argc, argv);
        // Put back right after the construction, so that messages from the conversion are not
        // swallowed as well.
        qInstallMessageHandler(before);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName("itexconvert");
    QCoreApplication::setApplicationVersion(ITEX_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription("Converts ITEX image files to PNG, 16-bit TIFF, CSV or figures (PNG, SVG, PDF).");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption formatOption("format", "png8 (the viewer's grey picture, default), png16, tiff16, csv, "
                                                    "or a figure of the grey picture with axes, colour bar and title: "
                                                    "figure-png, figure-svg or figure-pdf.",
                                          "FORMAT", "png8");
    const QCommandLineOption outOption("out", "Folder for the outputs (default: beside each file).", "DIR");
    const QCommandLineOption limitsOption("limits", "Scale ends for png8 and the figures (default: the data's range).", "MIN,MAX");
    const QCommandLineOption percentileOption("percentile", "Scale ends at these percentiles of the pixels.",
                                              "LOW,HIGH");
    const QCommandLineOption jobsOption("jobs", "Files converted at once (default: the number of cores).", "N");
    const QCommandLineOption overwriteOption("overwrite", "Replace existing outputs (otherwise they are refused).");
    const QCommandLineOption verboseOption("verbose", "Writes the readers' debug lines to standard error.");
    const QCommandLineOption axesOption("axes", "With csv: the folder's calibrated column values as a first row "
                                                "and row values as a first column.");
    const QCommandLineOption picturesOption(
        "pictures", "The pictures of each file to convert, numbered from 1 (default: all of them).", "LIST");
    parser.addOptions({formatOption, outOption, limitsOption, percentileOption, jobsOption, overwriteOption,
                       verboseOption, axesOption, picturesOption});
    const QCommandLineOption mapOption("map", "png8 and the figures in a colour map: " + ColorMap::names().join(", ")
                                                  + ", each also NAME-inverted (default: grey).", "NAME");
    const QCommandLineOption stretchOption("stretch", "png8's and the figures' levels through a stretch: linear (default), sqrt, log, "
                                                      "asinh or gamma[:EXPONENT].", "NAME[:GAMMA]");
    const QCommandLineOption dpiOption("dpi", "The figures' resolution in dots per inch, 36 to 1200 (default 300): "
                                              "figure-png's pixels, the picture sampled at it in figure-svg and "
                                              "figure-pdf.", "DPI");
    const QCommandLineOption peaksOption("peaks", "The figures zoomed out with peaks: where a figure pixel covers "
                                                  "several picture pixels it shows the one of the largest value "
                                                  "(as the viewer's \"Peaks\"), so a hot pixel stays visible.");
    parser.addOptions({mapOption, stretchOption, dpiOption, peaksOption});
    parser.addPositionalArgument("FILE", "ITEX image files.", "FILE...");
    // parse, unlike process, neither exits nor acts on --help and --version by itself, so the exit
    // status and the form of the messages are decided here.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    // Answered before the other checks, so --help and --version work without a file and next to an
    // option value that would be refused.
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
    // Without --format the value is the option's default, png8. The format must be known before
    // the checks below, which ask isScaled and isFigure.
    if (!Converter::parseFormat(parser.value(formatOption), &converter.format))
        return usageError("unknown format " + parser.value(formatOption));
    // Both options fill the same low and high, so only one of them can hold.
    if (parser.isSet(limitsOption) && parser.isSet(percentileOption))
        return usageError("--limits and --percentile exclude each other");
    // Only png8 and the figures are drawn through a scale; the other formats keep the words as they are.
    if (!converter.isScaled()) {
        for (const QCommandLineOption& option : {limitsOption, percentileOption, mapOption, stretchOption})
            if (parser.isSet(option))
                return usageError("--" + option.names().first() + " is for png8 and the figures only; "
                                  + parser.value(formatOption) + " keeps the words as they are");
    }
    // The format is checked before the number, so --dpi abc with csv is told that the option does
    // not belong there, not that the number is wrong.
    if (parser.isSet(dpiOption)) {
        bool ok = false;
        converter.dpi = parser.value(dpiOption).toDouble(&ok);
        if (!converter.isFigure())
            return usageError("--dpi is for the figure formats only");
        if (!ok || !figureDpiValid(converter.dpi))
            return usageError("--dpi wants a whole number from 36 to 1200");
    }
    if (parser.isSet(peaksOption) && !converter.isFigure())
        return usageError("--peaks is for the figure formats only");
    converter.peaks = parser.isSet(peaksOption);
    if (parser.isSet(axesOption) && converter.format != Converter::Csv)
        return usageError("--axes is for csv only; " + parser.value(formatOption) + " has no room for axes");
    converter.axes = parser.isSet(axesOption);
    if (parser.isSet(limitsOption)) {
        // ends tells how low and high are to be read: as pixel values here, as percentiles from 0
        // to 100 below.
        converter.ends = Converter::Limits;
        // The span needs its own test after the two ends: -1e308 and 1e308 are both finite, but
        // their difference overflows to infinity.
        if (!parsePair(parser.value(limitsOption), &converter.low, &converter.high))
            return usageError("--limits wants two numbers MIN,MAX");
        // Ends at infinity, or so far apart that their span is, give no level to any value.
        if (!std::isfinite(converter.low) || !std::isfinite(converter.high)
            || !std::isfinite(converter.high - converter.low))
            return usageError("--limits wants two finite numbers MIN,MAX");
        // Equal ends are refused too, since 100,100 spans nothing. The percentiles below do allow
        // LOW equal to HIGH.
        if (!(converter.low < converter.high))
            return usageError("--limits wants MIN below MAX");
    }
    if (parser.isSet(percentileOption)) {
        converter.ends = Converter::Percentiles;
        // Written so that a NaN, which compares false with everything, is refused too.
        if (!parsePair(parser.value(percentileOption), &converter.low, &converter.high) || !(converter.low >= 0)
            || !(converter.high <= 100) || !(converter.low <= converter.high))
            return usageError("--percentile wants LOW,HIGH with 0 <= LOW <= HIGH <= 100");
    }
    if (parser.isSet(mapOption) && !ColorMap::parse(parser.value(mapOption), &converter.map))
        return usageError("unknown map " + parser.value(mapOption));
    if (parser.isSet(stretchOption)
        && !ColorScale::parseStretch(parser.value(stretchOption), &converter.stretch, &converter.gamma))
        return usageError("unknown stretch " + parser.value(stretchOption)
                          + " (linear, sqrt, log, asinh, gamma or gamma:EXPONENT above 0)");
    int jobs = QThread::idealThreadCount();
    if (parser.isSet(jobsOption)) {
        bool ok = false;
        jobs = parser.value(jobsOption).toInt(&ok);
        if (!ok || jobs < 1)
            return usageError("--jobs wants a whole number of at least 1");
    }
    // Empty stands for all pictures. parsePictures never succeeds with an empty list, so this can
    // not be confused with a choice of none.
    QList<int> chosenPictures;
    if (parser.isSet(picturesOption) && !parsePictures(parser.value(picturesOption), &chosenPictures))
        return usageError("--pictures wants numbers from 1 and ranges, as in 3-10,15");
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return usageError("no file given");
    // --verbose: the readers' debug lines, libtiff's messages among them.
    QLoggingCategory::setFilterRules(parser.isSet(verboseOption) ? "itex.tiff.debug=true" : "default.debug=false");
    // mkpath also succeeds when the folder is already there. A failure gives status 1, not 2,
    // because the command line itself was well formed.
    if (parser.isSet(outOption)) {
        converter.outDir = QDir(parser.value(outOption)).absolutePath();
        if (!QDir().mkpath(converter.outDir)) {
            std::fprintf(stderr, "itexconvert: can not create the folder %s\n", qPrintable(converter.outDir));
            return 1;
        }
    }

    // Outputs are named before any picture is read (the files' headers tell how many each holds), so two
    // inputs never write one output and no output replaces an input. Names are compared as the entries they
    // are, with their folders resolved: a folder reached through a link is the same folder.
    const int fileCount = int(files.size());
    // Each input is added with its index in files, which is the number replacedBy gives back
    // below.
    InputFiles inputs;
    for (int i = 0; i < fileCount; ++i)
        inputs.add(files[i], i);
    QList<Job> work;
    QStringList fileReasons(fileCount);
    QList<int> pictureCounts(fileCount, 1);
    bool severalPictures = false;
    for (int i = 0; i < fileCount; ++i) {
        const int pictures = Converter::pictureCount(files[i]);
        pictureCounts[i] = pictures;
        // Only chooses the word in the progress line: one file of several pictures is enough to
        // count in pictures.
        severalPictures |= pictures > 1;
        QList<int> numbers;
        if (chosenPictures.isEmpty()) {
            for (int n = 1; n <= pictures; ++n)
                numbers.append(n);
        } else {
            // Collects the chosen numbers beyond the file's last picture, at most ten for the
            // message. The pictures that do exist are still converted.
            QStringList missing;
            for (int n : std::as_const(chosenPictures)) {
                if (n <= pictures)
                    numbers.append(n);
                else if (missing.size() < 10)
                    missing.append(QString::number(n));
            }
            // The dots show that more are missing than are listed. With 5 pictures and --pictures
            // 3-20, 3 are found and 6 to 15 are listed; 3 + 10 is below the 18 chosen, so ", ..."
            // follows.
            if (!missing.isEmpty())
                fileReasons[i] = QString("It holds %1 picture%2, not picture %3")
                                     .arg(pictures)
                                     .arg(pictures == 1 ? "" : "s")
                                     .arg(missing.join(", ") + (numbers.size() + missing.size() < chosenPictures.size() ? ", ..." : ""));
        }
        // The user's numbers start at 1, the converter's pictures at 0, hence n - 1 in both
        // places.
        for (int n : std::as_const(numbers))
            work.append(Job{i, n - 1, converter.outputPath(files[i], n - 1, pictures), QString()});
    }
    const int count = int(work.size());
    // From an output's key to the index in work of the first job that claimed it.
    QHash<QString, int> owner;
    // The first job to claim an output keeps it and later ones are refused: if jobs 0 and 3 share
    // a key, job 3 names the file of job 0. A job refused for hitting an input does not claim its
    // output. These refusals do not look at --overwrite.
    for (int j = 0; j < count; ++j) {
        Job& job = work[j];
        const QString key = outputKey(job.output);
        const int input = inputs.replacedBy(job.output);
        if (input == job.file)
            job.reason = "Its output " + job.output + " is the file itself";
        else if (input >= 0)
            job.reason = "Its output " + job.output + " is the input " + files[input];
        else if (owner.contains(key))
            job.reason = "Its output " + job.output + " is also that of " + files[work[owner[key]].file];
        else
            owner.insert(key, j);
    }

    // The progress line is redrawn in place with a carriage return, which only makes sense on a
    // terminal; standard error sent to a file gets the messages alone.
    const bool terminal = isatty(STDERR_FILENO);
    QElapsedTimer clock;
    clock.start();
    auto progress = [&](int done) {
        if (!terminal)
            return;
        // elapsed counts milliseconds: 12 pictures after 3000 ms show as 4.0 per second. In the
        // first millisecond the time is 0, and the rate is shown as 0.0 instead of dividing by it.
        const double seconds = clock.elapsed() / 1000.0;
        const char* unit = severalPictures ? "pictures" : "files";
        std::fprintf(stderr, "\r%d of %d %s, %.1f %s/s", done, count, unit, seconds > 0 ? done / seconds : 0.0, unit);
        // Ends the redrawn line, so the refusals printed after the run start on a line of their
        // own.
        if (done == count)
            std::fputc('\n', stderr);
        std::fflush(stderr);
    };
    JobRunner runner;
    runner.threads = jobs;
    // Every call touches only its own entry of work, so the jobs need no lock among themselves.
    // The list must not be resized or copied while they run: the non-const work[j] would detach a
    // shared list.
    runner.run(
        count,
        [&](int j) {
            Job& job = work[j];
            // Jobs refused by the naming above are passed over. What convert returns is not used;
            // the reason it leaves in the job is what counts.
            if (job.reason.isEmpty())
                converter.convert(files[job.file], job.output, &job.reason, job.picture);
        },
        progress);

    // Reported after the run, so the messages come in the order of the command line, whichever
    // thread finished first: first the files with missing pictures, then the refused pictures.
    int status = 0;
    for (int i = 0; i < fileCount; ++i) {
        if (!fileReasons[i].isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(files[i]), qPrintable(fileReasons[i]));
            status = 1;
        }
    }
    for (const Job& job : std::as_const(work)) {
        if (!job.reason.isEmpty()) {
            // A file of several pictures names the picture that was refused.
            const QString which = pictureCounts[job.file] > 1 ? QString(" (picture %1)").arg(job.picture + 1) : QString();
            std::fprintf(stderr, "%s%s: %s\n", qPrintable(files[job.file]), qPrintable(which), qPrintable(job.reason));
            status = 1;
        }
    }
    return status;
}
