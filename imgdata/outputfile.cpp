#include "outputfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bytes through a QSaveFile at path, which must not be a link: QSaveFile writes to where a link
// points. On failure *why says what went wrong and the temporary is gone with the QSaveFile.
bool saveThrough(const QString& path, const QByteArray& bytes, QString* why)
{
    QSaveFile file(path);
    // Writing into the old file in place would leave it cut when the write fails.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *why = file.errorString();
        return false;
    }
    // A write that stops short says why only when asked for the rest.
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            *why = file.errorString();
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    // QSaveFile::commit() flushes without looking at the result, and syncs to disk ignoring errors:
    // a failure there would give the name a cut file, so both are checked here first.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        *why = qt_error_string(errno);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *why = file.errorString();
        return false;
    }
    return true;
}

// A name beside path that nothing has yet.
QString freshNameBeside(const QString& path)
{
    QTemporaryFile probe(path + ".XXXXXX");
    if (!probe.open())
        return QString();
    return probe.fileName(); // removed with the probe
}

} // namespace

QString outputKey(const QString& path)
{
    const QFileInfo info(path);
    QString folder = QDir(info.absolutePath()).canonicalPath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(info.absolutePath());
    return folder.endsWith(u'/') ? folder + info.fileName() : folder + u'/' + info.fileName();
}

bool outputExists(const QString& path)
{
    struct stat entry;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &entry) == 0;
}

bool writeWholeFile(const QString& path, const QByteArray& bytes, Existing existing, QString* reason)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat entry;
    const bool exists = !path.isEmpty() && ::lstat(native.constData(), &entry) == 0;
    if (exists && existing == Existing::Refuse) {
        *reason = "The output file exists already: " + path;
        return false;
    }
    // Saving onto a FIFO would wait for a reader, onto a device write to it.
    if (exists && !S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode)) {
        *reason = "Can not write " + path + ": it is not a regular file";
        return false;
    }
    QString why;
    if (!(exists && S_ISLNK(entry.st_mode))) {
        if (saveThrough(path, bytes, &why))
            return true;
        *reason = "Can not write " + path + ": " + why;
        return false;
    }
    // A link at the name is replaced, never written through: the whole file is made under a name of
    // its own beside it, which then takes the link's place in one rename.
    const QString fresh = freshNameBeside(path);
    if (fresh.isEmpty()) {
        *reason = "Can not write " + path + ": no temporary file beside it";
        return false;
    }
    if (!saveThrough(fresh, bytes, &why)) {
        *reason = "Can not write " + path + ": " + why;
        return false;
    }
    if (std::rename(QFile::encodeName(fresh).constData(), native.constData()) != 0) {
        const int code = errno;
        *reason = "Can not write " + path + ": " + qt_error_string(code);
        QFile::remove(fresh);
        return false;
    }
    return true;
}
