/*
 * Checks how command-line arguments and config text become entries of a ParamStore, and pins the
 * exact results of debugTrace and interpolate. A test with a _data partner runs once per row of
 * that partner's table. The store tests flatten the complete log with logOf, so a surplus or
 * missing entry fails just as a wrong one does. Tests that look at messages create their
 * MessageLog before the call under test and compare its lines exactly.
 */
#include "debugtrace.h"
#include "messagelog.h"
#include "paramstore.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <vector>

namespace {

// One row of the store's three parallel log lists, with the equality that comparing two
// QList<Entry> needs.
struct Entry
{
    QString key, value, value2;
    bool operator==(const Entry& o) const { return key == o.key && value == o.value && value2 == o.value2; }
};

// Joins allKeys, allValues and allValues2 by index. The length comes from allKeys alone, so the
// other two lists must be at least as long.
QList<Entry> logOf(const ParamStore& s)
{
    QList<Entry> out;
    for (qsizetype i = 0; i < s.allKeys.size(); ++i)
        out.append({s.allKeys.at(i), s.allValues.at(i), s.allValues2.at(i)});
    return out;
}

// Hands out the array's own buffer without copying. The pointer is good only while the array lives
// unchanged, and the callee must not write through it.
char* toC(const QByteArray& a)
{
    return const_cast<char*>(a.constData());
}

} // namespace

// Lets Entry travel through the meta-type system, which carries the values of the test tables. It
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Entry)

namespace QTest {
// Qt Test frees the returned text with delete[], so it must be a qstrdup copy; the qPrintable
// buffer dies with the statement. The entry -a, 1, 1 prints as (-a|1|1).
template<> char* toString(const Entry& e)
{
    return qstrdup(qPrintable("(" + e.key + "|" + e.value + "|" + e.value2 + ")"));
}
} // namespace QTest

class TestParams : public QObject
{
    Q_OBJECT

private slots:
    void parseArgs_data();
    void parseArgs();
    void nullArgument();
    void caseViews();
    void sameKeyTwice();
    void valuesOf();
    void valuesOfShortLists();
    void globalStoreStartsEmpty();

    void readConfig_data();
    void readConfig();
    void readConfigUnterminatedQuote();
    void readConfigMissingFile();

    void debugTrace();
    void interpolate_data();
    void interpolate();
};

void TestParams::parseArgs_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<Entry>>("entries");
    // -a takes 1; -b is followed by another option and stays empty; -c takes x; y then has no
    // option left to belong to and is dropped.
    QTest::newRow("options, values and strays")
        << QStringList{"prog", "-a", "1", "-b", "-c", "x", "y"}
        << QList<Entry>{{"-a", "1", "1"}, {"-b", "", ""}, {"-c", "x", "x"}};
    QTest::newRow("last option without value") << QStringList{"prog", "-v"} << QList<Entry>{{"-v", "", ""}};
    // A leading minus makes a key, so a negative number cannot be the value of the option before
    // it.
    QTest::newRow("value beginning with minus") << QStringList{"prog", "-n", "-5"}
                                                << QList<Entry>{{"-n", "", ""}, {"-5", "", ""}};
    QTest::newRow("lone minus") << QStringList{"prog", "-", "v"} << QList<Entry>{{"-", "v", "v"}};
    // The stray z shows that the empty string was consumed as the value: had it been skipped, -k
    // would have taken z.
    QTest::newRow("empty argument is a value") << QStringList{"prog", "-k", "", "z"} << QList<Entry>{{"-k", "", ""}};
    // The scan starts at index 0, not after the program name.
    QTest::newRow("program path may be an option") << QStringList{"-p", "x"} << QList<Entry>{{"-p", "x", "x"}};
    QTest::newRow("utf-8") << QStringList{"p", "-dir", "/daten/größe"} << QList<Entry>{{"-dir", "/daten/größe", "/daten/größe"}};
    QTest::newRow("nothing") << QStringList{"prog", "a", "b"} << QList<Entry>{};
}

void TestParams::parseArgs()
{
    QFETCH(QStringList, args);
    QFETCH(QList<Entry>, entries);
    // Owns the text that argv points into, so it must outlive the parseArgs call.
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(toC(b));
    // Ends the array with a null pointer as C does for main; the count passed below does not
    // include it.
    argv.push_back(nullptr);
    ParamStore store;
    store.parseArgs(int(args.size()), argv.data());
    QCOMPARE(logOf(store), entries);
    // One flag per entry, all false: parsing by itself marks nothing as used.
    QCOMPARE(store.used, QList<bool>(entries.size(), false));
}

// The count of 2 covers the null pointer, so the parser meets it where a value would stand and
// must treat the option as having none.
void TestParams::nullArgument()
{
    char a[] = "-a";
    char* argv[] = {a, nullptr};
    ParamStore store;
    store.parseArgs(2, argv);
    QCOMPARE(logOf(store), (QList<Entry>{{"-a", "", ""}}));
}

// Keys differing in case stay apart in keys but fall together in upperKeys, where the first entry
// wins. The all-lists keep both, in order.
void TestParams::caseViews()
{
    ParamStore s;
    s.add("-Dir", "a", "a2");
    s.add("-dir", "b", "b2");
    QCOMPARE(s.keys, (QStringList{"-Dir", "-dir"}));
    QCOMPARE(s.values, (QStringList{"a", "b"}));
    QCOMPARE(s.upperKeys, QStringList{"-DIR"});
    QCOMPARE(s.upperValues, QStringList{"a"});
    QCOMPARE(s.upperValues2, QStringList{"a2"});
    QCOMPARE(s.allKeys, (QStringList{"-Dir", "-dir"}));
    QCOMPARE(s.allUpperKeys, (QStringList{"-DIR", "-DIR"}));
    QCOMPARE(s.allValues2, (QStringList{"a2", "b2"}));
}

// A repeated key keeps its first values in the short lists, while the log takes both entries; used
// follows the log, hence 2 flags.
void TestParams::sameKeyTwice()
{
    ParamStore s;
    s.add("k", "1", "one");
    s.add("k", "2", "two");
    QCOMPARE(s.keys, QStringList{"k"});
    QCOMPARE(s.values, QStringList{"1"});
    QCOMPARE(s.values2, QStringList{"one"});
    QCOMPARE(s.allValues, (QStringList{"1", "2"}));
    QCOMPARE(s.used.size(), 2);
}

// A lookup collects the values at the matching positions and sets the used flags there. Flags add
// up over lookups, and a miss sets none.
void TestParams::valuesOf()
{
    ParamStore s;
    s.add("-a", "1", "x");
    s.add("-b", "2", "y");
    s.add("-A", "3", "z");
    QVERIFY(s.valuesOf("-c", s.allKeys, s.allValues).isEmpty());
    QCOMPARE(s.used, (QList<bool>{false, false, false}));
    // Searching the upper-case list finds -a and -A, at positions 0 and 2.
    QCOMPARE(s.valuesOf("-A", s.allUpperKeys, s.allValues2), (QStringList{"x", "z"}));
    QCOMPARE(s.used, (QList<bool>{true, false, true}));
    QCOMPARE(s.valuesOf("-b", s.allKeys, s.allValues), QStringList{"2"});
    QCOMPARE(s.used, (QList<bool>{true, true, true}));
}

void TestParams::valuesOfShortLists()
{
    ParamStore s;
    s.add("k", "1", "");
    s.add("k", "2", "");
    s.add("j", "3", "");
    // The exact-key lists are shorter than the log: only their reach is walked.
    QCOMPARE(s.valuesOf("j", s.keys, s.values), QStringList{"3"});
    // The flag set is the one at the position in the list searched: j stands at 1 in keys, though
    // at 2 in the log.
    QCOMPARE(s.used, (QList<bool>{false, true, false}));
    QCOMPARE(s.valuesOf("k", s.allKeys, QStringList{"only"}), QStringList{"only"});
    // The list is k, k, j, k, k, but the log has 3 entries, so the walk ends before the last two.
    QStringList longer = s.allKeys + QStringList{"k", "k"};
    QCOMPARE(s.valuesOf("k", longer, longer), (QStringList{"k", "k"}));
}

// Holds as long as no other test here fills the global store.
void TestParams::globalStoreStartsEmpty()
{
    QVERIFY(params.allKeys.isEmpty());
    QVERIFY(params.keys.isEmpty());
}

void TestParams::readConfig_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<Entry>>("entries");
    // The first value is the bare item; the second is the raw rest of the line up to the hash,
    // blanks included.
    QTest::newRow("comment after value") << QByteArray("Gain 4 # gain factor\n") << QList<Entry>{{"Gain", "4", " 4 "}};
    QTest::newRow("key alone") << QByteArray("Verbose\n") << QList<Entry>{{"Verbose", "", ""}};
    QTest::newRow("more items") << QByteArray("Range 0 100\n") << QList<Entry>{{"Range", "0", " 0 100"}};
    QTest::newRow("quoted key") << QByteArray("\"my key\" 12\n") << QList<Entry>{{"my key", "12", " 12"}};
    // Quotes shield the hash. They are stripped from the first value and kept in the second.
    QTest::newRow("hash inside quotes") << QByteArray("Title \"a # b\" # note\n")
                                        << QList<Entry>{{"Title", "a # b", " \"a # b\" "}};
    QTest::newRow("blank and comment lines") << QByteArray("\n   \n# only\n\t# x\nA 1\n") << QList<Entry>{{"A", "1", " 1"}};
    QTest::newRow("last line without line end") << QByteArray("A 1\nB 2") << QList<Entry>{{"A", "1", " 1"}, {"B", "2", " 2"}};
    QTest::newRow("windows line ends") << QByteArray("A 1\r\nB 2\r\n") << QList<Entry>{{"A", "1", " 1"}, {"B", "2", " 2"}};
    QTest::newRow("leading white space") << QByteArray("  \tK  v\n") << QList<Entry>{{"K", "v", "  v"}};
}

void TestParams::readConfig()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<Entry>, entries);
    QTemporaryDir dir;
    QFile file(dir.filePath("c.cfg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing flushes the text to disk before the store opens the file by name.
    file.close();
    ParamStore s;
    MessageLog log;
    s.readConfig(file.fileName());
    QCOMPARE(logOf(s), entries);
    QVERIFY(log.lines.isEmpty());
}

// Without a closing quote the rest of the line becomes the key, and a message is logged.
void TestParams::readConfigUnterminatedQuote()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("q.cfg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\"open key 5\n");
    file.close();
    ParamStore s;
    MessageLog log;
    s.readConfig(file.fileName());
    QCOMPARE(logOf(s), (QList<Entry>{{"open key 5", "", ""}}));
    // The logged text carries the outer quotes and the escaped inner quote that QDebug gives a
    // QString.
    QCOMPARE(log.lines, QStringList{"\"In a line [\\\"open key 5] item is started from quote but not ended by quote\""});
}

void TestParams::readConfigMissingFile()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("none.cfg");
    ParamStore s;
    MessageLog log;
    s.readConfig(missing);
    QCOMPARE(log.lines, QStringList{"Can't open config file :  \"" + missing + "\""});
    QVERIFY(s.allKeys.isEmpty());
}

// The number counts repeats of the last text: a new text starts at 0, an empty or null one repeats
// the last. The first line expects 1 because the remembered text starts out empty, so nothing in
// the process may trace earlier.
void TestParams::debugTrace()
{
    MessageLog log;
    ::debugTrace("");
    ::debugTrace("load");
    ::debugTrace("");
    ::debugTrace(QString());
    ::debugTrace("a\"b");
    QCOMPARE(log.lines, (QStringList{"\"\" 1", "\"load\" 0", "\"load\" 1", "\"load\" 2", "\"a\\\"b\" 0"}));
}

void TestParams::interpolate_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("y0");
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("y1");
    QTest::addColumn<double>("y");
    QTest::newRow("inside") << 5.0 << 0.0 << 10.0 << 10.0 << 20.0 << 15.0;
    // With x0 equal to x1 there is no slope; the result is (10 + 20) / 2 = 15 whatever x is.
    QTest::newRow("equal x gives the mean") << 5.0 << 2.0 << 10.0 << 2.0 << 20.0 << 15.0;
    QTest::newRow("equal x, x far away") << 1e9 << 2.0 << 10.0 << 2.0 << 20.0 << 15.0;
    // The line goes on past its end points: (20 - 0) * (10 / 10) + 10 = 30.
    QTest::newRow("extrapolate right") << 20.0 << 0.0 << 10.0 << 10.0 << 20.0 << 30.0;
    QTest::newRow("extrapolate left") << -10.0 << 0.0 << 10.0 << 10.0 << 20.0 << 0.0;
    QTest::newRow("falling line") << 1.0 << 0.0 << 3.0 << 3.0 << 0.0 << 2.0;
    // (x - x0) × (dy / dx) + y0: on this row (x - x0) × dy / dx + y0 ends one bit away.
    QTest::newRow("order of operations") << 0.3 << 1.0 << 0.5 << 7.0 << 7.0 << (0.3 - 1) * (6.5 / 6) + 0.5;
}

void TestParams::interpolate()
{
    QFETCH(double, x);
    QFETCH(double, x0);
    QFETCH(double, y0);
    QFETCH(double, x1);
    QFETCH(double, y1);
    QFETCH(double, y);
    // Compares with ==, where QCOMPARE would be fuzzy for doubles and let the one-bit difference
    // of the last row pass.
    QCOMPARE_EQ(::interpolate(x, x0, y0, x1, y1), y);
    // NaN is unequal even to itself, so the result has to be tested with isnan.
    QVERIFY(std::isnan(::interpolate(1, NAN, 0, 1, 1)));
}

QTEST_GUILESS_MAIN(TestParams)
#include "tst_params.moc"
