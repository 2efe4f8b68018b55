#pragma once

#include <QHash>
#include <QPair>
#include <QString>

// The files a run reads, to tell whether a write at some name would replace one of them: through
// the name it was given (folder resolved, own name as given, as outputKey() makes it) or as the
// same file on disk (through links, other names of it, other mounts).
class InputFiles
{
public:
    void add(const QString& path, int index);
    // The index of the input a write at output would replace, or -1.
    int replacedBy(const QString& output) const;

private:
    QHash<QString, int> names;
    QHash<QPair<quint64, quint64>, int> files;
};

// Whether a write at output would replace input.
bool outputIsInput(const QString& output, const QString& input);
