#include "loadfailure.h"

#include <QDebug>

void LoadFailure::writeLine(const QString& path) const
{
    QByteArray line = text.toUtf8();
    if (reason == UnknownType || reason == NameNotUtf8)
        line += " : ";
    // A fixed text goes out as it is, the path in quotes.
    qDebug() << line.constData() << path;
}
