#pragma once

#include <QObject>

class QFileDialog;
class QFileSystemModel;

// Lets a file dialog's listing watch its folder only while the dialog is on screen. Qt's dialog keeps
// watching the folder it shows also while hidden, and reads the whole folder again after every change
// there (a camera writing frame after frame, a build), on its own threads and the GUI thread, for as
// long as the program runs. Watched through this, a hidden (or minimised) dialog watches nothing;
// shown, it reads its folder once more and then follows it as before, at the folder, history of
// folders and selection it had.
class FileDialogWatch : public QObject
{
    Q_OBJECT

public:
    // Installs the watch on dialog, as its child; a hidden dialog stops watching at once.
    static void install(QFileDialog* dialog);
    // The dialog's listing of its folder; null for a dialog of the platform's own, which Qt does not list.
    static QFileSystemModel* listingOf(const QFileDialog* dialog);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FileDialogWatch(QFileDialog* dialog);
    void stopWatching();
    void startWatching();

    QFileDialog* dialog;
};
