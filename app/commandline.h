#pragma once

#include <QStringList>

// Reads the viewer's command line, "itexviewer [options] [FILE...]", after QApplication has
// taken Qt's own options out of it. Returns -1 to go on, with the file arguments made
// absolute against the working directory in *files, in the order given; otherwise the
// status to exit with: 0 after --help or --version (printed on standard output), 2 after
// an unknown option (the parser's error and the usage on standard error).
int parseCommandLine(const QStringList& arguments, QStringList* files);

// Answers --help and --version (and -h, -v) before any window system is asked for, so that
// they work where there is no display: 0 after printing, -1 when neither was asked for.
int answerHelpOrVersion(int argc, char** argv, const QString& name, const QString& version);
