#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Named parameters from the command line and configuration files, kept by exact
// key, by upper-case key and as a full log of every entry.
class ParamStore
{
public:
    void add(QString key, QString value, QString value2);
    void parseArgs(int argc, char** argv);
    void readConfig(QString path);
    QStringList valuesOf(QString key, QStringList keyList, QStringList valueList);

    QStringList keys;
    QStringList values;
    QStringList values2;
    QStringList upperKeys;
    QStringList upperValues;
    QStringList upperValues2;
    QStringList allKeys;
    QStringList allUpperKeys;
    QStringList allValues;
    QStringList allValues2;
    QList<bool> used;
};

extern ParamStore params;
