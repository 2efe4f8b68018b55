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

struct Options
{
    QCommandLineOption help;
    QCommandLineOption version;
};

Options addOptions(QCommandLineParser* parser)
{
    parser->setApplicationDescription("Viewer for ITEX camera images (.img, .his).");
    const QCommandLineOption help = parser->addHelpOption();
    const QCommandLineOption version = parser->addVersionOption();
    parser->addPositionalArgument("FILE", "Image files to open, in order; the last one stays on view.",
                                  "[FILE...]");
    return {help, version};
}

// Prints the help or the version when asked for; false when neither is.
bool answered(const QCommandLineParser& parser, const Options& options)
{
    if (parser.isSet(options.help)) {
        print(stdout, parser.helpText());
        return true;
    }
    if (parser.isSet(options.version)) {
        print(stdout, QCoreApplication::applicationName() + " " + QCoreApplication::applicationVersion() + "\n");
        return true;
    }
    return false;
}

} // namespace

int parseCommandLine(const QStringList& arguments, QStringList* files)
{
    QCommandLineParser parser;
    const Options options = addOptions(&parser);
    // process() would exit with status 1 on an error; a wrong command line is status 2,
    // as for other command-line tools.
    if (!parser.parse(arguments)) {
        print(stderr, parser.errorText() + "\n\n" + parser.helpText());
        return 2;
    }
    // Qt's own options are listed only by the parser's own handling, which ends the process.
    if (parser.isSet("help-all"))
        parser.process(arguments);
    if (answered(parser, options))
        return 0;
    files->clear();
    for (const QString& name : parser.positionalArguments())
        files->append(QFileInfo(name).absoluteFilePath());
    return -1;
}

int answerHelpOrVersion(int argc, char** argv, const QString& name, const QString& version)
{
    bool asked = false;
    for (int i = 1; i < argc && !asked; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--")
            break;
        asked = arg == "-h" || arg == "--help" || arg == "-v" || arg == "--version";
    }
    // A start without them builds no application object before the viewer's own.
    if (!asked)
        return -1;
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(version);
    QCommandLineParser parser;
    const Options options = addOptions(&parser);
    // Qt's window-system options (-platform, -style, ...) are still on this command line, unknown to
    // the parser: they are no error here, and as long options none of their letters reads as -h or -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.parse(QCoreApplication::arguments());
    return answered(parser, options) ? 0 : -1;
}
