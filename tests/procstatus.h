#pragma once

// One "kB" field of /proc/self/status ("VmSize", "VmHWM", ...); -1 when it cannot be read.

#include <QByteArray>
#include <QFile>

inline long procStatusKiB(const QByteArray& field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = field + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return -1;
}
