#include "filedialogwatch.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSignalBlocker>

FileDialogWatch::FileDialogWatch(QFileDialog* dialog)
    : QObject(dialog)
    , dialog(dialog)
{
}

void FileDialogWatch::install(QFileDialog* dialog)
{
    auto* watch = new FileDialogWatch(dialog);
    dialog->installEventFilter(watch);
    if (!dialog->isVisible())
        watch->stopWatching();
}

QFileSystemModel* FileDialogWatch::listingOf(const QFileDialog* dialog)
{
    // Looked up every time: a dialog that falls back from the platform's own makes its listing late.
    return dialog->findChild<QFileSystemModel*>(QString(), Qt::FindDirectChildrenOnly);
}

bool FileDialogWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dialog) {
        if (event->type() == QEvent::Show)
            startWatching();
        else if (event->type() == QEvent::Hide)
            stopWatching();
    }
    return QObject::eventFilter(watched, event);
}

void FileDialogWatch::stopWatching()
{
    if (QFileSystemModel* listing = listingOf(dialog))
        listing->setOption(QFileSystemModel::DontWatchForChanges, true);
}

void FileDialogWatch::startWatching()
{
    QFileSystemModel* listing = listingOf(dialog);
    if (!listing || !listing->testOption(QFileSystemModel::DontWatchForChanges))
        return;
    listing->setOption(QFileSystemModel::DontWatchForChanges, false);
    // Watching again does not read the folder again, nor watch it: the model does both only when a
    // folder becomes its root. So it leaves its folder for the list of drives (which it neither reads
    // as a folder nor watches) and comes back. The dialog is not told, or it would count both moves in
    // its history of folders (the Back button); the model sends nothing else until it has read the
    // folder, and then adds and removes rows as after any change. A folder gone meanwhile is left as
    // the dialog shows it.
    const QString folder = listing->rootPath();
    if (folder.isEmpty() || folder == "." || !QFileInfo(folder).isDir())
        return;
    const QSignalBlocker toldNothing(listing);
    listing->setRootPath(QString());
    listing->setRootPath(folder);
}
