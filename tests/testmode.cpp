// Linked into every test program: Qt's own settings (the file dialogs' history among them)
// go to a test location from the first line of main on, never into the user's configuration.

#include <QStandardPaths>

namespace {

const bool testMode = [] {
    QStandardPaths::setTestModeEnabled(true);
    return true;
}();

} // namespace
