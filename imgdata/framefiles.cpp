#include "framefiles.h"

#include "imageformat.h"
#include "regularfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

namespace {

qsizetype digitRunEnd(const QString& s, qsizetype i)
{
    while (i < s.size() && s[i].isDigit())
        ++i;
    return i;
}

// The first digit of a run that is not a leading zero (the last digit of a run of zeros).
qsizetype significantStart(const QString& s, qsizetype i, qsizetype end)
{
    while (i < end - 1 && s[i].digitValue() == 0)
        ++i;
    return i;
}

int sign(qsizetype v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

int naturalCompare(const QString& a, const QString& b)
{
    // QCollator's numeric mode does nothing under the C locale, so the order is worked out here.
    qsizetype i = 0;
    qsizetype j = 0;
    int tie = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype endA = digitRunEnd(a, i);
            const qsizetype endB = digitRunEnd(b, j);
            const qsizetype startA = significantStart(a, i, endA);
            const qsizetype startB = significantStart(b, j, endB);
            if (endA - startA != endB - startB)
                return sign((endA - startA) - (endB - startB));
            for (qsizetype k = 0; k < endA - startA; ++k) {
                const int d = a[startA + k].digitValue() - b[startB + k].digitValue();
                if (d != 0)
                    return sign(d);
            }
            if (tie == 0)
                tie = sign((endA - i) - (endB - j));
            i = endA;
            j = endB;
            continue;
        }
        const QChar foldedA = a[i].toCaseFolded();
        const QChar foldedB = b[j].toCaseFolded();
        if (foldedA != foldedB)
            return foldedA < foldedB ? -1 : 1;
        if (tie == 0 && a[i] != b[j])
            tie = a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return tie;
}

bool isFrameName(const QString& name)
{
    for (const ImageFormat& format : imageFormats())
        if (format.series && format.hasSuffix(name))
            return true;
    return false;
}

namespace {

// What tells that a folder's entries are unchanged: the same folder (device, inode) with the same
// modification time, which every creation, removal and rename of an entry sets.
struct FolderStamp
{
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};

    bool operator==(const FolderStamp& o) const
    {
        return valid && o.valid && device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec
            && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FolderStamp stampOf(const QString& folder)
{
    FolderStamp s;
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return s;
    s.valid = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.modified = st.st_mtim;
    return s;
}

// A folder's time stamps are coarse (a clock tick, seconds on some file systems): an entry made
// within the same tick as the change before it leaves the time as it was. A listing is therefore
// kept only when the folder had not changed for this long when it was read.
const qint64 settledNanoseconds = 2'000'000'000;

bool settledBefore(const FolderStamp& s, const timespec& now)
{
    const qint64 age = (qint64(now.tv_sec) - qint64(s.modified.tv_sec)) * 1'000'000'000
        + (qint64(now.tv_nsec) - qint64(s.modified.tv_nsec));
    return age >= settledNanoseconds;
}

// The frame names of the folder stepped through last, in natural order, while its stamp holds.
struct FolderListing
{
    std::mutex mutex;
    QString folder;
    FolderStamp stamp;
    std::vector<QString> names;
};

FolderListing& lastListing()
{
    static FolderListing listing;
    return listing;
}

bool before(const QString& a, const QString& b)
{
    return naturalCompare(a, b) < 0;
}

// The nearest name of a naturally ordered list on the wanted side of name, or an empty string.
QString nearestIn(const std::vector<QString>& sorted, const QString& name, int direction)
{
    if (direction > 0) {
        const auto it = std::upper_bound(sorted.begin(), sorted.end(), name, before);
        return it == sorted.end() ? QString() : *it;
    }
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), name, before);
    return it == sorted.begin() ? QString() : *(it - 1);
}

// The frame files of folder whose names are not valid UTF-8, as Qt reads the names; *linked
// is set when one is a link.
QStringList framesNotValidUtf8(const QString& folder, bool* linked)
{
    QStringList names;
    const QByteArray at = QFile::encodeName(folder) + '/';
    DIR* entries = ::opendir(at.constData());
    if (!entries)
        return names;
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray bytes(entry->d_name);
        if (bytes.startsWith('.'))
            continue;
        const QString read = QFile::decodeName(bytes);
        if (QFile::encodeName(read) == bytes || !isFrameName(read))
            continue;
        struct stat info;
        if (::lstat((at + bytes).constData(), &info) != 0)
            continue;
        if (S_ISLNK(info.st_mode)) {
            *linked = true;
            if (::stat((at + bytes).constData(), &info) != 0)
                continue;
        }
        if (S_ISREG(info.st_mode))
            names.append(read);
    }
    ::closedir(entries);
    return names;
}

} // namespace

QString neighbourFrame(const QString& path, int direction)
{
    const QFileInfo at(path);
    const QDir dir = at.absoluteDir();
    const QString folder = dir.absolutePath();
    const QString name = at.fileName();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const FolderStamp stamp = stampOf(folder);
    FolderListing& kept = lastListing();
    {
        std::lock_guard<std::mutex> lock(kept.mutex);
        if (kept.folder == folder && kept.stamp == stamp) {
            const QString next = nearestIn(kept.names, name, direction);
            // The folder is unchanged, so an end is an end; a name found is still looked at, as
            // whatever made it unsuitable in between leaves the folder's time alone.
            if (next.isEmpty())
                return QString();
            if (QFileInfo(dir.filePath(next)).isFile() || nameNotValidUtf8(dir.filePath(next)))
                return dir.filePath(next);
        }
    }
    // One pass for the nearest name on the wanted side; the list is sorted only to be kept.
    std::vector<QString> names;
    bool linked = false;
    QString best;
    const auto consider = [&](const QString& entry) {
        names.push_back(entry);
        const int c = naturalCompare(entry, name);
        if (direction > 0 ? c <= 0 : c >= 0)
            return;
        if (best.isEmpty() || (direction > 0 ? naturalCompare(entry, best) < 0 : naturalCompare(entry, best) > 0))
            best = entry;
    };
    // Every entry but the hidden ones, broken links included: a frame is a file or a link to one.
    QDirIterator entries(folder, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QString entry = entries.fileName();
        if (!isFrameName(entry))
            continue;
        const QFileInfo info = entries.fileInfo();
        // Where a link leads can change without any change to this folder.
        linked = linked || info.isSymLink();
        if (!info.isFile())
            continue;
        consider(entry);
    }
    // Qt's listing leaves out the names that are not valid UTF-8. Such a frame cannot be read,
    // but the step comes to it and its refusal says why, instead of passing it by without a word.
    for (const QString& entry : framesNotValidUtf8(folder, &linked))
        consider(entry);
    std::lock_guard<std::mutex> lock(kept.mutex);
    kept.folder.clear();
    kept.names.clear();
    if (stamp.valid && !linked && settledBefore(stamp, now)) {
        std::sort(names.begin(), names.end(), before);
        kept.folder = folder;
        kept.stamp = stamp;
        kept.names = std::move(names);
    }
    return best.isEmpty() ? QString() : dir.filePath(best);
}
