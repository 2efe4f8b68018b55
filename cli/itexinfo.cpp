// itexinfo: the name, size and header listing of image files as the viewer's main window
// writes them, or one JSON object per file; a PNG written by the programs shows its text chunks.
//
// Built twice. itexinfo itself links no Qt Gui and no libtiff, so that it starts with Qt Core alone:
// it reads ITEX files, and when any file given is a PNG or a TIFF (read through Qt's image readers or
// libtiff) it runs itexinfo-full (ITEX_FULL_PROGRAM, from its own folder) on the same command line in
// its place, before it has written anything. itexinfo-full is this program with every reader
// (ITEX_IMAGE_READERS).

#include "infowriter.h"
#include "itexversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if !ITEX_IMAGE_READERS
#include <vector>

#include <unistd.h>
#endif

namespace {

// Whether what was written to standard output reached it: a full disk or a closed file behind it is
// a failure of the run, not a listing given.
int outputStatus(int status)
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return status;
    std::fprintf(stderr, "itexinfo: can not write the output: %s\n", std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
#if !ITEX_IMAGE_READERS
    // The command line as given, for itexinfo-full.
    std::vector<char*> given(argv, argv + argc);
    given.push_back(nullptr);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("itexinfo");
    QCoreApplication::setApplicationVersion(ITEX_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription("Prints the header of ITEX image files.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption jsonOption("json", "One JSON object per file instead of the text listing.");
    const QCommandLineOption statsOption("stats", "Adds the minimum, maximum, mean and standard deviation of the pixels.");
    const QCommandLineOption verboseOption("verbose", "Writes the readers' debug lines to standard error.");
    parser.addOptions({jsonOption, statsOption, verboseOption});
    parser.addPositionalArgument("FILE", "Image files (ITEX, TIFF) or PNG files written by the programs.", "FILE...");
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "itexinfo: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return outputStatus(0);
    }
    if (parser.isSet("version")) {
        std::printf("itexinfo %s\n", ITEX_VERSION);
        return outputStatus(0);
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        std::fprintf(stderr, "itexinfo: no file given\n%s", qPrintable(parser.helpText()));
        return 2;
    }
#if !ITEX_IMAGE_READERS
    for (const QString& path : files) {
        if (InfoWriter::needsImageReaders(path)) {
            const QByteArray full = QFile::encodeName(QCoreApplication::applicationDirPath() + "/" ITEX_FULL_PROGRAM);
            std::fflush(stdout);
            execv(full.constData(), given.data());
            std::fprintf(stderr, "itexinfo: can not run %s: %s\n", full.constData(), std::strerror(errno));
            return 1;
        }
    }
#endif
    // --verbose: the readers' debug lines, libtiff's messages among them.
    QLoggingCategory::setFilterRules(parser.isSet(verboseOption) ? "itex.tiff.debug=true" : "default.debug=false");

    InfoWriter writer;
    writer.json = parser.isSet(jsonOption);
    writer.stats = parser.isSet(statsOption);
    int status = 0;
    for (const QString& path : files) {
        QByteArray text;
        QString reason;
        if (writer.describe(path, &text, &reason)) {
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        } else {
            // With --json every file's output is one JSON value, also a refused file's.
            if (writer.json) {
                const QByteArray refusal = InfoWriter::refusal(path, reason);
                std::fwrite(refusal.constData(), 1, size_t(refusal.size()), stdout);
            }
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(reason));
            status = 1;
        }
    }
    return outputStatus(status);
}
