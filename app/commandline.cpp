#include "commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

void print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int parseCommandLine(const QStringList& arguments, QStringList* files)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("Viewer for ITEX camera images (.img, .his).");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument("FILE", "Image files to open, in order; the last one stays on view.",
                                 "[FILE...]");
    // process() would exit with status 1 on an error; a wrong command line is status 2,
    // as for other command-line tools.
    if (!parser.parse(arguments)) {
        print(stderr, parser.errorText() + "\n\n" + parser.helpText());
        return 2;
    }
    // Qt's own options are listed only by the parser's own handling, which ends the process.
    if (parser.isSet("help-all"))
        parser.process(arguments);
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QCoreApplication::applicationName() + " " + QCoreApplication::applicationVersion() + "\n");
        return 0;
    }
    files->clear();
    for (const QString& name : parser.positionalArguments())
        files->append(QFileInfo(name).absoluteFilePath());
    return -1;
}
