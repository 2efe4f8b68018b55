/*
 * Declares free functions that cut lines of text into items and work out file names from their
 * arguments alone; of them, only makeParentDir changes anything on disk.
 */
#pragma once

#include <QString>
#include <QStringList>

// Quote-aware tokenizer for header texts and configuration lines.
QString takeItem(const QString& line, QString& item);
QString stripComment(const QString& line);
bool isBlankOrComment(const QString& line);
bool hasPrefix(const QString& line, const QString& prefix);
QStringList itemsAfterPrefix(const QString& line, const QString& prefix);
bool prefixedItems(const QString& line, QStringList& items, int minCount, const QString& prefix);

// String and file-name helpers.
bool stripContinuation(QString& line);
// Takes a copy, so the caller's line stays whole, whereas stripContinuation shortens the line it
// is given.
QString withoutContinuation(QString line);
QString groupThousands(QString number);
QString withSuffix(const QString& path, const QString& suffix);
QString withTag(const QString& path, const QString& tag);
QString inSubDirectory(const QString& path, const QString& subDir);
void makeParentDir(const QString& path);
