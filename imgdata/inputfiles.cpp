#include "inputfiles.h"

#include "outputfile.h"

#include <QFile>

#include <sys/stat.h>

void InputFiles::add(const QString& path, int index)
{
    names.insert(outputKey(path), index);
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        files.insert({quint64(info.st_dev), quint64(info.st_ino)}, index);
}

int InputFiles::replacedBy(const QString& output) const
{
    const auto name = names.constFind(outputKey(output));
    if (name != names.constEnd())
        return *name;
    // A write replaces the entry at the name itself: a link there is no input, whatever it leads to.
    struct stat info;
    if (::lstat(QFile::encodeName(output).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return files.value({quint64(info.st_dev), quint64(info.st_ino)}, -1);
}

bool outputIsInput(const QString& output, const QString& input)
{
    InputFiles inputs;
    inputs.add(input, 0);
    return inputs.replacedBy(output) == 0;
}
