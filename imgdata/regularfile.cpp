/*
 * Opens a path for reading only if it proves to be a regular file both before and after the open,
 * and tells a path with an undecodable name from one that is merely absent. openRegularFile checks
 * the path and opens it, then adoptRegular checks the descriptor and hands it to the QFile.
 * nameNotValidUtf8 stands apart: it walks the path from the root to the first missing name.
 */
#include "regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Hands a descriptor of a regular file, made blocking again, to file; false (and closed) otherwise.
bool adoptRegular(QFile* file, int fd, QIODevice::OpenMode mode)
{
    struct stat info;
    // Asked of the descriptor, since the path may have come to name something else after the
    // caller's stat.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // From here on the QFile closes the descriptor; if the open fails, that is still up to this
    // function.
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

bool openRegularFile(QFile* file, const QString& path, bool unbuffered)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    // Opening a FIFO blocks until a writer comes, and opening a device may have effects of its own.
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const QIODevice::OpenMode mode = unbuffered ? QIODevice::ReadOnly | QIODevice::Unbuffered : QIODevice::ReadOnly;
    return fd >= 0 && adoptRegular(file, fd, mode);
}

bool nameNotValidUtf8(const QString& path)
{
    if (!path.contains(QChar::ReplacementCharacter))
        return false;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        return false;
    // The first name on the way that is not there decides.
    QByteArray folder;
    for (const QString& name : QFileInfo(path).absoluteFilePath().split(u'/', Qt::SkipEmptyParts)) {
        const QByteArray next = folder + '/' + QFile::encodeName(name);
        // lstat, so that a dangling link counts as present.
        if (::lstat(next.constData(), &info) == 0) {
            folder = next;
            continue;
        }
        if (!name.contains(QChar::ReplacementCharacter))
            return false;
        DIR* entries = ::opendir(folder.isEmpty() ? "/" : folder.constData());
        if (!entries)
            return false;
        bool found = false;
        while (const dirent* entry = ::readdir(entries)) {
            const QByteArray bytes(entry->d_name);
            const QString read = QFile::decodeName(bytes);
            // A byte FF reads as U+FFFD but is written back as EF BF BD, so it differs.
            if (read == name && QFile::encodeName(read) != bytes) {
                found = true;
                break;
            }
        }
        ::closedir(entries);
        return found;
    }
    return false;
}
