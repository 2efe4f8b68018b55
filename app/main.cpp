/*
 * Answers help and version requests first, then builds the application, opens the named files and
 * runs the event loop.
 */
#include "body.h"
#include "commandline.h"
#include "itexversion.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (answerHelpOrVersion(argc, argv, "itexviewer", ITEX_VERSION) == 0)
        return 0;
    // QApplication takes Qt's own options (-platform, -style, ...) out of the command line first.
    QApplication app(argc, argv);
    // Name and version must be set before parseCommandLine(), whose version answer prints both.
    QApplication::setApplicationName("itexviewer");
    QApplication::setApplicationVersion(ITEX_VERSION);
    QStringList files;
    const int status = parseCommandLine(QApplication::arguments(), &files);
    if (status >= 0)
        return status;
    int result = 0;
    {
        // The window is destroyed at this block's end, while app still exists, as widgets need.
        Body body;
        body.show();
        body.chooseFiles(files);
        result = app.exec();
    }
    return result;
}
