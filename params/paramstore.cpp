/*
 * Collects key and value entries from arguments and config files through one function, which feeds
 * three sets of parallel lists. The exact-key and upper-case lists keep the first entry of a key,
 * while the log keeps every entry in order. Lookups by key walk the lists the caller passes and
 * mark log entries as used.
 */
#include "paramstore.h"

#include "textitems.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

#include <algorithm>

ParamStore params;

void ParamStore::add(QString key, QString value, QString value2)
{
    const QString up = key.toUpper();
    if (!keys.contains(key)) {
        keys.append(key);
        values.append(value);
        values2.append(value2);
    }
    // Tested apart from the exact key: after "-a" and then "-A", keys holds both, but upperKeys
    // holds one "-A" with the value of "-a".
    if (!upperKeys.contains(up)) {
        upperKeys.append(up);
        upperValues.append(value);
        upperValues2.append(value2);
    }
    allKeys.append(key);
    allUpperKeys.append(up);
    allValues.append(value);
    allValues2.append(value2);
    // Grows with the log, so used[j] belongs to log entry j.
    used.append(false);
}

void ParamStore::parseArgs(int argc, char** argv)
{
    auto argument = [argc, argv](int i) {
        return i < argc && argv[i] ? QString::fromUtf8(argv[i]) : QString();
    };
    for (int i = 0; i < argc; ++i) {
        const QString arg = argument(i);
        const QString next = i < argc - 1 ? argument(i + 1) : QString();
        if (arg.left(1) != QLatin1String("-"))
            continue;
        QString value;
        // A value starting with "-" is taken as the next key, so "-x -5" gives two keys with empty
        // values.
        if (next.left(1) != QLatin1String("-")) {
            value = next;
            ++i;
        }
        add(arg, value, value);
    }
}

void ParamStore::readConfig(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Can't open config file : " << path;
        return;
    }
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        QString line = stripComment(stream.readLine());
        if (isBlankOrComment(line))
            continue;
        QString key;
        QString value;
        const QString rest = takeItem(line, key);
        takeItem(rest, value);
        // Here value is the first item after the key and value2 all the text after it.
        add(key, value, rest);
    }
    file.close();
}

QStringList ParamStore::valuesOf(QString key, QStringList keyList, QStringList valueList)
{
    // Lists of other lengths than the log (the exact-key lists, say) are walked
    // only as far as all three reach.
    const qsizetype n = std::min({keyList.size(), valueList.size(), used.size()});
    QStringList result;
    for (qsizetype j = 0; j < n; ++j) {
        if (keyList.at(j) == key) {
            used[j] = true;
            result.append(valueList.at(j));
        }
    }
    return result;
}
