/*
 * Checks free functions that take text lines apart, group digits, build file names and create
 * directories. Most checks come in pairs: a table function lists inputs with expected results, and
 * the slot of the same name fetches one row and compares. The slots share no state, so the rows
 * can run in any order. Several slots have the name of the function they test, which hides it
 * inside the class; the leading :: reaches the global one.
 */
#include "messagelog.h"
#include "textitems.h"

#include <QTemporaryDir>
#include <QtTest>

class TestTextItems : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs private slots as tests and pairs them by name: X_data fills the table, then X
    // runs once per row. Renaming only one of the two breaks the pair.
    void takeItem_data();
    void takeItem();
    void takeItemOverwritesItem();
    void itemsAfterPrefix_data();
    void itemsAfterPrefix();
    void stripComment_data();
    void stripComment();
    void isBlankOrComment_data();
    void isBlankOrComment();
    void hasPrefix_data();
    void hasPrefix();
    void prefixedItems();

    void withoutContinuation_data();
    void withoutContinuation();
    void stripContinuation();
    void groupThousands_data();
    void groupThousands();
    void fileNames();
    void makeParentDir();
};

void TestTextItems::takeItem_data()
{
    // QFETCH looks a column up by this name and type at run time, so both must match the variable
    // fetched in takeItem().
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<QString>("message"); // %1 stands for the line

    const QString unclosed("In a line [%1] item is started from quote but not ended by quote");
    const QString endQuote("In a line [%1] item is started from not quote but ended by quote");
    QTest::newRow("blank") << "   " << "" << "" << "";
    QTest::newRow("empty") << "" << "" << "" << "";
    // The quotes go, the space inside stays, and the rest starts right behind the closing quote,
    // so it keeps its leading space. The next row feeds that rest back in, as a loop over a line
    // would.
    QTest::newRow("quoted with space") << "  \"a b\" c" << "a b" << " c" << "";
    QTest::newRow("rest of quoted") << " c" << "c" << "" << "";
    // An empty item does not mean the line is used up: here "x y" is still to come.
    QTest::newRow("adjacent quotes") << "\"\"x y" << "" << "x y" << "";
    QTest::newRow("unclosed quote") << "\"a b" << "a b" << "" << unclosed;
    // A quote that ends an item without having started it stays in the item and is reported. One
    // in the middle, as in a"b below, is kept silently.
    QTest::newRow("ended by quote") << "ab\" cd" << "ab\"" << " cd" << endQuote;
    QTest::newRow("ended by quote, last") << "ab\"" << "ab\"" << "" << endQuote;
    // The message quotes the whole line given, its leading white space included.
    QTest::newRow("unclosed quote after spaces") << "   \"a b" << "a b" << "" << unclosed;
    QTest::newRow("ended by quote after spaces") << "  ab\" cd" << "ab\"" << " cd" << endQuote;
    QTest::newRow("inner quote") << "a\"b c" << "a\"b" << " c" << "";
    QTest::newRow("tab separates") << "a\tb" << "a" << "\tb" << "";
    // \x0b is the vertical tab again; the hex escape stops at "v", which is no hex digit, so the
    // rest is a tab and the letter v.
    QTest::newRow("all ascii spaces") << "\r\n\v\fk\x0bv" << "k" << "\x0bv" << "";
    QTest::newRow("no-break space is no separator") << QString("a\u00a0b c") << QString("a\u00a0b") << " c" << "";
}

void TestTextItems::takeItem()
{
    QFETCH(QString, line);
    QFETCH(QString, item);
    QFETCH(QString, rest);
    QFETCH(QString, message);
    // A value no row expects, so a call that leaves the item unset fails even where the item
    // should be empty.
    QString got("stale");
    MessageLog log;
    QCOMPARE(::takeItem(line, got), rest);
    QCOMPARE(got, item);
    if (message.isEmpty()) {
        // Rows without a message also require silence.
        QVERIFY(log.lines.isEmpty());
    } else {
        // One operand, a string: Qt's stream quotes it and escapes inner quotes.
        QString text = message.arg(line);
        text.replace("\"", "\\\"");
        QCOMPARE(log.lines, QStringList{"\"" + text + "\""});
    }
}

void TestTextItems::takeItemOverwritesItem()
{
    QString item("old");
    ::takeItem("", item);
    QVERIFY(item.isEmpty());
}

void TestTextItems::itemsAfterPrefix_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("items");
    // A blank line still gives one empty item, while a line with nothing behind its prefix gives
    // none.
    QTest::newRow("blank, empty prefix") << "   " << "" << QStringList{""};
    QTest::newRow("one value") << "Prop_ImageWidth=1344" << "Prop_ImageWidth=" << QStringList{"1344"};
    QTest::newRow("prefix alone") << "Prop_ImageWidth=" << "Prop_ImageWidth=" << QStringList();
    // After "34" a single space is left; it is not empty, so it yields one more item, "".
    QTest::newRow("trailing space gives empty item") << " 12 34 " << "" << QStringList{"12", "34", ""};
    // Only the length of the prefix counts: two characters are dropped from "abcd 5", leaving "cd
    // 5".
    QTest::newRow("prefix not tested") << "abcd 5" << "xy" << QStringList{"cd", "5"};
}

void TestTextItems::itemsAfterPrefix()
{
    QFETCH(QString, line);
    QFETCH(QString, prefix);
    QFETCH(QStringList, items);
    QCOMPARE(::itemsAfterPrefix(line, prefix), items);
}

void TestTextItems::stripComment_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("stripped");
    QTest::newRow("plain comment") << "key value # note" << "key value ";
    QTest::newRow("hash in quotes") << "key \"a#b\" # c" << "key \"a#b\" ";
    // The apostrophe opens a quote that never closes, so the # counts as quoted and stays.
    QTest::newRow("apostrophe never closed") << "it's # x" << "it's # x";
    // Either quote character closes a quote opened by the other, so this # starts a comment.
    QTest::newRow("apostrophe closes quote") << "'a\" # b" << "'a\" ";
    QTest::newRow("no comment") << "a b" << "a b";
}

void TestTextItems::stripComment()
{
    QFETCH(QString, line);
    QFETCH(QString, stripped);
    QCOMPARE(::stripComment(line), stripped);
}

void TestTextItems::isBlankOrComment_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("blank");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("null") << QString() << true;
    QTest::newRow("spaces") << "   " << true;
    QTest::newRow("comment") << "# only a comment" << true;
    QTest::newRow("tab comment") << "  \t# x" << true;
    QTest::newRow("entry") << "a # b" << false;
}

void TestTextItems::isBlankOrComment()
{
    QFETCH(QString, line);
    QFETCH(bool, blank);
    QCOMPARE(::isBlankOrComment(line), blank);
}

void TestTextItems::hasPrefix_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("result");
    QTest::newRow("match") << "Prop_ImageWidth=1344" << "Prop_ImageWidth=" << true;
    QTest::newRow("case differs") << "Prop_ImageWidth=1344" << "prop_imagewidth=" << false;
    QTest::newRow("line shorter") << "Prop_" << "Prop_ImageWidth=" << false;
    QTest::newRow("empty prefix, empty line") << "" << "" << true;
    QTest::newRow("not at start") << " Prop_ImageWidth=1" << "Prop_ImageWidth=" << false;
}

void TestTextItems::hasPrefix()
{
    QFETCH(QString, line);
    QFETCH(QString, prefix);
    QFETCH(bool, result);
    QCOMPARE(::hasPrefix(line, prefix), result);
}

void TestTextItems::prefixedItems()
{
    QStringList items{"kept"};
    // A line with another prefix gives false and leaves the list as it was.
    QVERIFY(!::prefixedItems("X=1 2", items, 1, "Y="));
    QCOMPARE(items, QStringList{"kept"});
    QVERIFY(::prefixedItems("X=1 2", items, 2, "X="));
    // The found items replace "kept" rather than follow it. The extra parentheses keep the comma
    // in the braces from splitting the macro's arguments.
    QCOMPARE(items, (QStringList{"1", "2"}));
    // The prefix fits, but two items are found where three are asked for.
    QVERIFY(!::prefixedItems("X=1 2", items, 3, "X="));
    QCOMPARE(items, (QStringList{"1", "2"}));
}

void TestTextItems::withoutContinuation_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("result");
    QTest::newRow("one mark") << "a b \\" << "a b ";
    QTest::newRow("two marks") << "a \\ \\" << "a ";
    QTest::newRow("no mark") << "a b" << "a b";
    QTest::newRow("mark alone") << " \\" << " ";
    QTest::newRow("mark then spaces") << "x\\  " << "x";
    QTest::newRow("empty") << "" << "";
}

void TestTextItems::withoutContinuation()
{
    QFETCH(QString, line);
    QFETCH(QString, result);
    QCOMPARE(::withoutContinuation(line), result);
}

void TestTextItems::stripContinuation()
{
    QString line("a \\ x");
    // A backslash with text behind it is no continuation, so the line must stay unchanged.
    QVERIFY(!::stripContinuation(line));
    QCOMPARE(line, QString("a \\ x"));
    line = "a \\\t";
    QVERIFY(::stripContinuation(line));
    QCOMPARE(line, QString("a "));
}

void TestTextItems::groupThousands_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("grouped");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("short with point") << "12.5" << "12.5";
    QTest::newRow("fraction not grouped") << "1234.5678" << "1,234.5678";
    QTest::newRow("millions") << "1234567.891" << "1,234,567.891";
    QTest::newRow("six digits") << "123456" << "123,456";
    QTest::newRow("four digits") << "1234" << "1,234";
    QTest::newRow("three digits") << "123" << "123";
    // The sign is not counted as a digit; otherwise "-123" below would become "-,123".
    QTest::newRow("negative") << "-123456" << "-123,456";
    QTest::newRow("negative short") << "-123" << "-123";
    QTest::newRow("positive sign") << "+1234567" << "+1,234,567";
}

void TestTextItems::groupThousands()
{
    QFETCH(QString, number);
    QFETCH(QString, grouped);
    QCOMPARE(::groupThousands(number), grouped);
}

void TestTextItems::fileNames()
{
    // Only the last suffix is replaced; ".frame" belongs to the name.
    QCOMPARE(withSuffix("/d/run1.frame.img", "tif"), QString("/d/run1.frame.tif"));
    QCOMPARE(withTag("/d/run1.img", "bg"), QString("/d/run1-bg.img"));
    QCOMPARE(inSubDirectory("/d/run1.img", "dark"), QString("/d/dark/run1.img"));
    // Unlike withSuffix and withTag below, this one keeps a relative path relative.
    QCOMPARE(inSubDirectory("rel/run1.img", "sub"), QString("rel/sub/run1.img"));
    // A relative path gives an absolute one, in the working directory.
    const QString here = QDir::currentPath();
    QCOMPARE(withSuffix("rel/run1.frame.img", "tif"), here + "/rel/run1.frame.tif");
    QCOMPARE(withTag("run1.img", "bg"), here + "/run1-bg.img");
}

void TestTextItems::makeParentDir()
{
    QTemporaryDir dir;
    // filePath only builds the name. Neither "a" nor "a/b" exists yet, so both levels have to be
    // created.
    const QString file = dir.filePath("a/b/c.img");
    ::makeParentDir(file);
    QVERIFY(QDir(dir.filePath("a/b")).exists());
    ::makeParentDir(file); // already there: nothing happens
    QVERIFY(QDir(dir.filePath("a/b")).exists());
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestTextItems)
#include "tst_textitems.moc"
