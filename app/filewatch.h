#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

// Watches one file and reports it once it has changed on disk and then stayed as it is (no
// write, no change of size) for settleTime, so that a file still being written is not read
// half-way. A file
// replaced by a rename (a new file under the same name, as acquisition programs write them)
// counts as a change. While inactive it watches nothing and runs no timer.
class FileWatch : public QObject
{
    Q_OBJECT

public:
    explicit FileWatch(QObject* parent = nullptr);

    static constexpr int settleTime = 200; // ms

    // The file to watch; an empty path watches nothing.
    void setFile(const QString& path);
    void setActive(bool on);
    bool isActive() const { return active; }
    bool isSettling() const { return settleTimer.isActive(); }
    QStringList watchedPaths() const { return watcher.files() + watcher.directories(); }

signals:
    void settled(QString path);

private:
    // What the file under the name is and how it was last changed. Times in nanoseconds, as the
    // file system keeps them.
    struct Stamp
    {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modified = 0;
        qint64 changed = 0;
        bool operator==(const Stamp& o) const
        {
            return exists == o.exists && device == o.device && inode == o.inode && size == o.size
                && modified == o.modified && changed == o.changed;
        }
        bool operator!=(const Stamp& o) const { return !(*this == o); }
    };
    Stamp stampNow() const;
    void rewatch();
    void fileChanged();
    void directoryChanged();
    void noticed();
    void settleCheck();

    QFileSystemWatcher watcher;
    QTimer settleTimer;
    QString path;
    bool active = false;
    // The file as it was when last loaded or reported; a notice that finds it so is not ours.
    Stamp seen;
};
