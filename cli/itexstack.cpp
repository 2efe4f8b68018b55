// itexstack: the mean, sum, minimum, maximum or median of frames per pixel, with a dark subtracted and a
// flat divided, written as a float TIFF, a NumPy array or CSV. The viewer's "Process…" runs the same code.

#include "floatfiles.h"
#include "framefiles.h"
#include "inputfiles.h"
#include "stackrun.h"

#include "itexversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

// Gives back 2 for main to return: the command line is wrong.
int usageError(const QString& text)
{
    std::fprintf(stderr, "itexstack: %s\nTry itexstack --help.\n", qPrintable(text));
    return 2;
}

// Gives back 1 for main to return: the command line reads well, but a file, a folder or the
// stacking failed.
int failure(const QString& text)
{
    std::fprintf(stderr, "itexstack: %s\n", qPrintable(text));
    return 1;
}

// "3-10,15" as picture numbers counted from 1; false for anything else.
bool parseRanges(const QString& text, QList<QPair<int, int>>* ranges)
{
    // The ranges stay pairs and are not spread out into numbers, because how many pictures a file
    // holds is only known once it is opened. Ranges read before a bad part remain in *ranges, so a
    // caller must drop them on false.
    for (const QString& part : text.split(u',')) {
        const QStringList ends = part.trimmed().split(u'-');
        if (ends.size() > 2)
            return false;
        // okB starts true for a single number, which has no end to parse: "15" becomes the pair
        // 15, 15.
        bool okA = false, okB = true;
        const int a = ends[0].trimmed().toInt(&okA);
        const int b = ends.size() == 2 ? ends[1].trimmed().toInt(&okB) : a;
        // Numbers start at 1 and a range may not run backwards; main relies on this when it uses n
        // - 1 as an index.
        if (!okA || !okB || a < 1 || b < a)
            return false;
        ranges->append({a, b});
    }
    return !ranges->isEmpty();
}

} // namespace

// Goes from cheap checks to costly ones: options first, then the files and the result's path, and
// only then the stacking. Unlike a converter of single files, it ends at the first file that
// fails, since one result is made of all of them.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("itexstack");
    QCoreApplication::setApplicationVersion(ITEX_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription("Stacks image frames per pixel into a 32-bit float picture.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption opOption("op", "mean, sum, min, max or median.", "OP");
    const QCommandLineOption sigmaOption("sigma", "Mean only: leaves out, per pixel, the values more than K standard "
                                                  "deviations from their mean (once).", "K");
    const QCommandLineOption darkOption("dark", "A dark frame (repeat for more; their mean is subtracted).", "FILE");
    const QCommandLineOption darkDirOption("dark-dir", "A folder of darks: each frame gets the mean of those of its "
                                                       "exposure time.", "DIR");
    const QCommandLineOption flatOption("flat", "A flat frame (repeat for more).", "FILE");
    const QCommandLineOption picturesOption("pictures", "The pictures of each file to use, counted from 1 "
                                                        "(\"3-10,15\"; default: all).", "RANGES");
    const QCommandLineOption outOption("out", "The result: .tif, .npy or .csv.", "RESULT");
    const QCommandLineOption jobsOption("jobs", "1: one thread; more: the worker threads (default).", "N");
    const QCommandLineOption overwriteOption("overwrite", "Replace an existing result (otherwise it is refused).");
    const QCommandLineOption verboseOption("verbose", "Writes the readers' debug lines to standard error.");
    parser.addOptions({opOption, sigmaOption, darkOption, darkDirOption, flatOption, picturesOption, outOption,
                       jobsOption, overwriteOption, verboseOption});
    parser.addPositionalArgument("FILE", "Image files (ITEX, TIFF).", "FILE...");
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet("version")) {
        std::printf("itexstack %s\n", ITEX_VERSION);
        return 0;
    }

    StackRequest request;
    // There is no default operation, so a forgotten --op is refused instead of giving an
    // unexpected kind of result.
    if (!parser.isSet(opOption))
        return usageError("--op is needed");
    if (!parseOperation(parser.value(opOption), &request.operation))
        return usageError("unknown operation " + parser.value(opOption));
    if (parser.isSet(sigmaOption)) {
        bool ok = false;
        request.kappa = parser.value(sigmaOption).toDouble(&ok);
        if (!ok || !(request.kappa > 0))
            return usageError("--sigma wants a number above 0");
        if (request.operation != StackOperation::Mean)
            return usageError("--sigma is for --op mean only");
    }
    if (parser.isSet(darkOption) && parser.isSet(darkDirOption))
        return usageError("--dark and --dark-dir exclude each other");
    if (parser.isSet(jobsOption)) {
        bool ok = false;
        request.threads = parser.value(jobsOption).toInt(&ok);
        if (!ok || request.threads < 1)
            return usageError("--jobs wants a whole number of at least 1");
    }
    // Left empty without --pictures, which the loop over the files takes as all pictures.
    QList<QPair<int, int>> ranges;
    if (parser.isSet(picturesOption) && !parseRanges(parser.value(picturesOption), &ranges))
        return usageError("--pictures wants ranges such as 3-10,15 counted from 1");
    if (!parser.isSet(outOption))
        return usageError("--out is needed");
    const QString out = parser.value(outOption);
    // The ending alone chooses the format of the result, so a name without a known one can not be
    // written.
    if (derivedFileKind(out) == DerivedFileKind::None)
        return usageError("--out must end in .tif, .tiff, .npy or .csv");
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return usageError("no file given");
    // A stack can take long: a result that could not be written anyway is refused before any frame is read.
    const QString outFolder = QFileInfo(out).dir().path();
    if (!QFileInfo(outFolder).isDir())
        return failure("no folder " + outFolder + " for the result " + out);
    // --verbose: the readers' debug lines, libtiff's messages among them.
    QLoggingCategory::setFilterRules(parser.isSet(verboseOption) ? "itex.tiff.debug=true" : "default.debug=false");

    // Appends all pictures of a file to a list and keeps what is already there. It prints the
    // reason itself when there are none, so its callers just return 1.
    auto allPictures = [](const QString& path, std::vector<StackInput>* into) {
        QString why;
        const std::vector<StackInput> pictures = picturesOf(path, &why);
        if (pictures.empty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(why));
            return false;
        }
        into->insert(into->end(), pictures.begin(), pictures.end());
        return true;
    };
    // Every file read, by its index in read: "the input a.img", "the dark d.img", "the flat f.img".
    InputFiles read;
    QStringList readNames;
    // The index given to read is the length of readNames before the append, so the two stay in
    // step: the first file gets 0 and its text lands at 0. Swapping the two lines would shift
    // every name by one.
    auto reading = [&](const QString& role, const QString& path) {
        read.add(path, int(readNames.size()));
        readNames.append(role + " " + path);
    };
    // The ranges apply to each input file separately, and the chosen pictures follow one another
    // in the order of the command line.
    for (const QString& path : files) {
        reading("the input", path);
        std::vector<StackInput> pictures;
        if (!allPictures(path, &pictures))
            return 1;
        if (ranges.isEmpty()) {
            request.inputs.insert(request.inputs.end(), pictures.begin(), pictures.end());
            continue;
        }
        // Each picture once, in the file's order, however the ranges overlap ("1-3,2-4" is 1 to 4).
        std::vector<bool> chosen(pictures.size(), false);
        for (const auto& [first, last] : ranges) {
            // One range past the end stops the whole run: 3-10 on a file of 8 pictures is a
            // failure, not a stack of 3 to 8. The test also keeps the index n - 1 below within
            // chosen.
            if (last > int(pictures.size()))
                return failure(QString("%1 holds %2 pictures; --pictures asks for %3")
                                   .arg(path).arg(pictures.size()).arg(last));
            for (int n = first; n <= last; ++n)
                chosen[size_t(n - 1)] = true;
        }
        for (size_t k = 0; k < chosen.size(); ++k)
            if (chosen[k])
                request.inputs.push_back(pictures[k]);
    }
    // Darks, and the flats below, are taken with all their pictures; --pictures does not narrow
    // them.
    for (const QString& path : parser.values(darkOption)) {
        reading("the dark", path);
        if (!allPictures(path, &request.darks))
            return 1;
    }
    for (const QString& path : parser.values(flatOption)) {
        reading("the flat", path);
        if (!allPictures(path, &request.flats))
            return 1;
    }
    // The folder goes into the request as a path. Its frames are only noted by name here, so that
    // the check below can keep the result from replacing one of them.
    if (parser.isSet(darkDirOption)) {
        request.darkFolder = parser.value(darkDirOption);
        if (!QFileInfo(request.darkFolder).isDir())
            return failure("no folder " + request.darkFolder);
        // Every frame of the folder is read as a dark.
        const QDir folder(request.darkFolder);
        // Lists the files directly in the folder, not those in subfolders. The entries are bare
        // names, so filePath puts the folder in front.
        for (const QString& name : folder.entryList(QDir::Files))
            if (isFrameName(name))
                reading("the dark", folder.filePath(name));
    }
    // Comes before the --overwrite choice and holds with it too: a result is never allowed to take
    // the place of a frame it is made from. The index found picks the text, as in "would replace
    // the dark d.tif".
    const int replaced = read.replacedBy(out);
    if (replaced >= 0)
        return failure("the result " + out + " would replace " + readNames[replaced]);
    const Existing existing = parser.isSet(overwriteOption) ? Existing::Replace : Existing::Refuse;
    // Asked now to spare a long run. The same choice goes to writeDerivedPicture at the end, as a
    // file of that name may have appeared in the meantime.
    if (existing == Existing::Refuse && outputExists(out))
        return failure(out + " exists (--overwrite replaces it)");

    const bool terminal = isatty(STDERR_FILENO);
    // Without a terminal progress is left unset, so a log gets no redrawn lines.
    if (terminal) {
        request.progress = [](int done, int total) {
            std::fprintf(stderr, "\r%d of %d frames", done, total);
            if (done == total)
                std::fputs("\n", stderr);
            std::fflush(stderr);
        };
    }
    // Nothing is written until the stack has succeeded, so a failed run leaves an existing result
    // as it was.
    const StackResult result = runStack(request);
    if (!result.ok)
        return failure(result.error);
    QString reason;
    if (!writeDerivedPicture(out, result.picture, existing, &reason))
        return failure(reason);
    return 0;
}
