#include "framefiles.h"

#include <QDir>
#include <QFileInfo>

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
    return name.endsWith(".img", Qt::CaseInsensitive) || name.endsWith(".his", Qt::CaseInsensitive);
}

QString neighbourFrame(const QString& path, int direction)
{
    const QFileInfo at(path);
    const QDir dir = at.absoluteDir();
    const QString name = at.fileName();
    // One pass for the nearest name on the wanted side; no sorting of the whole folder.
    QString best;
    for (const QString& entry : dir.entryList(QDir::Files, QDir::NoSort)) {
        if (!isFrameName(entry))
            continue;
        const int c = naturalCompare(entry, name);
        if (direction > 0 ? c <= 0 : c >= 0)
            continue;
        if (best.isEmpty() || (direction > 0 ? naturalCompare(entry, best) < 0 : naturalCompare(entry, best) > 0))
            best = entry;
    }
    return best.isEmpty() ? QString() : dir.filePath(best);
}
