#include "filewatch.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

FileWatch::FileWatch(QObject* parent)
    : QObject(parent)
{
    settleTimer.setSingleShot(true);
    settleTimer.setTimerType(Qt::PreciseTimer);
    settleTimer.setInterval(settleTime);
    connect(&settleTimer, &QTimer::timeout, this, &FileWatch::settleCheck);
    connect(&watcher, &QFileSystemWatcher::fileChanged, this, &FileWatch::fileChanged);
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, &FileWatch::directoryChanged);
}

void FileWatch::setFile(const QString& file)
{
    path = file;
    seen = stampNow();
    settleTimer.stop();
    rewatch();
}

void FileWatch::setActive(bool on)
{
    active = on;
    seen = stampNow();
    settleTimer.stop();
    rewatch();
}

FileWatch::Stamp FileWatch::stampNow() const
{
    Stamp s;
    if (path.isEmpty())
        return s;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return s;
    s.exists = true;
    // A file renamed onto the name is another file, even when it has the old one's size and was
    // written within the same tick of the file system's clock, so that every time is the same.
    s.device = quint64(info.st_dev);
    s.inode = quint64(info.st_ino);
    s.size = info.st_size;
    s.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    s.changed = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return s;
}

void FileWatch::rewatch()
{
    const QStringList old = watchedPaths();
    if (!old.isEmpty())
        watcher.removePaths(old);
    if (!active || path.isEmpty())
        return;
    // The folder tells when a new file takes the name; the file itself when it is written to.
    const QFileInfo info(path);
    watcher.addPath(info.absolutePath());
    if (info.exists())
        watcher.addPath(path);
}

void FileWatch::fileChanged()
{
    // A watch follows the inode: after a rename onto the name it would still watch the old
    // file, so it is set up again on whatever now has the name.
    watcher.removePath(path);
    if (QFileInfo::exists(path))
        watcher.addPath(path);
    noticed();
}

void FileWatch::directoryChanged()
{
    if (!watcher.files().contains(path) && QFileInfo::exists(path))
        watcher.addPath(path);
    noticed();
}

void FileWatch::noticed()
{
    // Other files of the folder change too; only a change of this one starts the wait.
    // Every further change while waiting (another write, a new size) starts it again.
    if (!settleTimer.isActive() && stampNow() == seen)
        return;
    settleTimer.start();
}

void FileWatch::settleCheck()
{
    const Stamp now = stampNow();
    seen = now;
    // A file that is gone has nothing to read; it counts again when it comes back.
    if (!now.exists)
        return;
    emit settled(path);
}
