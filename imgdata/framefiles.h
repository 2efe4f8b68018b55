#pragma once

#include <QString>

// The frames of a series: the files of one folder in natural order whose suffix is that of a format
// of series (ImageFormat::series; ".img" and ".his").

// Natural order of file names: runs of digits compare as numbers ("run2" before "run10"),
// everything else case-insensitively; names equal so far are ordered by fewer leading zeros,
// then case-sensitively, so that distinct names never compare equal. Negative, zero or
// positive as for QString::compare. It does not depend on the locale.
int naturalCompare(const QString& a, const QString& b);

// The suffix is one of a format of series (".img" or ".his"), in any case.
bool isFrameName(const QString& name);

// The frame file next to path in its folder: the first one after path's name when direction
// is positive, the last one before it otherwise; an empty string at either end. path itself
// need not exist any more. The frame names of the folder read last are kept, in natural order,
// while the folder's modification time stays as it was, when the folder had not changed for 2 s
// before it was read and holds no links; a kept name is still checked to be a file.
QString neighbourFrame(const QString& path, int direction);
