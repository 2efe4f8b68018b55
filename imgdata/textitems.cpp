/*
 * Splits lines into items at white space and double quotes, cuts off comments and trailing
 * backslashes, and derives file names. takeItem takes one item and returns the rest of the line;
 * itemsAfterPrefix feeds that rest back until it is empty, and prefixedItems puts a prefix check
 * before it and a count check after it. Nothing is kept between calls.
 */
#include "textitems.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QChar quote(u'"');

// The white space of the tokenizer is what "\s" matches, and only ASCII:
// tab, line feed, vertical tab, form feed, carriage return and space.
bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == 32 || (u >= 9 && u <= 13);
}

int firstNonSpace(const QString& s, int from)
{
    for (int i = from; i < s.size(); ++i)
        if (!isSpace(s.at(i)))
            return i;
    return -1;
}

int firstSpace(const QString& s, int from)
{
    for (int i = from; i < s.size(); ++i)
        if (isSpace(s.at(i)))
            return i;
    return -1;
}

int lastNonSpace(const QString& s)
{
    for (int i = s.size() - 1; i >= 0; --i)
        if (!isSpace(s.at(i)))
            return i;
    return -1;
}

void reportEndQuote(const QString& line)
{
    qDebug() << QString("In a line [%1] item is started from not quote but ended by quote").arg(line);
}

} // namespace

// For the line "a b" c, quotes included, the item is a b without its quotes, and the rest is c
// with the space before it. The item is set on every path, also for a blank line.
QString takeItem(const QString& line, QString& item)
{
    const int c = firstNonSpace(line, 0);
    if (c < 0) {
        item = QString();
        return QString();
    }
    if (line.at(c) == quote) {
        const int q = line.indexOf(quote, c + 1);
        if (q >= 0) {
            item = line.mid(c + 1, q - c - 1);
            return line.mid(q + 1);
        }
        qDebug() << QString("In a line [%1] item is started from quote but not ended by quote").arg(line);
        item = line.mid(c + 1);
        return QString();
    }
    const int w = firstSpace(line, c);
    if (w >= 0) {
        item = line.mid(c, w - c);
        // The item has at least one character, so w - 1 is never before c. The closing quote stays
        // part of the item.
        if (line.at(w - 1) == quote)
            reportEndQuote(line);
        return line.mid(w);
    }
    item = line.mid(c);
    if (line.endsWith(quote))
        reportEndQuote(line);
    return QString();
}

// The # of a quoted "#1" stays; the first # outside quotes ends the line.
QString stripComment(const QString& line)
{
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar ch = line.at(i);
        if (ch == quote || ch == u'\'')
            quoted = !quoted;
        if (ch == u'#' && !quoted)
            return line.left(i);
    }
    return line;
}

bool isBlankOrComment(const QString& line)
{
    return stripComment(line).simplified().isEmpty();
}

// Compares characters, not words: KEYS has the prefix KEY.
bool hasPrefix(const QString& line, const QString& prefix)
{
    return line.size() >= prefix.size() && QStringView(line).left(prefix.size()) == prefix;
}

// Drops as many characters as the prefix has without comparing them, so the caller checks the
// prefix first.
QStringList itemsAfterPrefix(const QString& line, const QString& prefix)
{
    QString rest = line.mid(prefix.size());
    QStringList items;
    QString item;
    while (!rest.isEmpty()) {
        rest = takeItem(rest, item);
        items.append(item);
    }
    return items;
}

// Without the prefix, items is left as it was; with too few items it is filled all the same.
bool prefixedItems(const QString& line, QStringList& items, int minCount, const QString& prefix)
{
    if (!hasPrefix(line, prefix))
        return false;
    items = itemsAfterPrefix(line, prefix);
    return items.size() >= minCount;
}

// White space after the backslash goes with it, while that before it stays. A line that does not
// end so is not changed.
bool stripContinuation(QString& line)
{
    const int last = lastNonSpace(line);
    if (last < 0 || line.at(last) != u'\\')
        return false;
    line.truncate(last);
    return true;
}

// Takes off up to two trailing backslashes, even with white space between them; a third would
// stay.
QString withoutContinuation(QString line)
{
    if (!stripContinuation(line))
        return line;
    const int last = lastNonSpace(line);
    if (last >= 0 && line.at(last) == u'\\')
        return line.left(last);
    return line;
}

QString groupThousands(QString number)
{
    int start = 0;
    if (number.startsWith(u'+') || number.startsWith(u'-'))
        start = 1;
    int p = number.indexOf(u'.');
    if (p < 0)
        p = number.size();
    // From the right, so that an insertion does not shift the places still to come. For
    // -1234567.89 the point is at 8, and commas go in at 5 and 2, giving -1,234,567.89; k > start
    // keeps a comma from following the sign.
    for (int k = p - 3; k > start; k -= 3)
        number.insert(k, u',');
    return number;
}

// Only the last suffix is replaced: a.tar.gz with txt becomes a.tar.txt, as an absolute path.
QString withSuffix(const QString& path, const QString& suffix)
{
    const QFileInfo info(path);
    const QString name = info.completeBaseName() + "." + suffix;
    return QFileInfo(QDir(info.absolutePath()), name).absoluteFilePath();
}

QString withTag(const QString& path, const QString& tag)
{
    const QFileInfo info(path);
    const QString name = info.completeBaseName() + "-" + tag + "." + info.suffix();
    return QFileInfo(QDir(info.absolutePath()), name).absoluteFilePath();
}

// Unlike withSuffix and withTag, keeps a relative path relative: x/a.txt with sub becomes
// x/sub/a.txt.
QString inSubDirectory(const QString& path, const QString& subDir)
{
    const QFileInfo info(path);
    return QFileInfo(QDir(info.path() + "/" + subDir), info.fileName()).filePath();
}

void makeParentDir(const QString& path)
{
    const QDir dir = QFileInfo(path).absoluteDir();
    if (!dir.exists())
        QDir().mkpath(dir.absolutePath());
}
