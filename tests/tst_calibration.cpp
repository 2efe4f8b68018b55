/*
 * Checks that pixel axes can be given units: a formula or a table maps a pixel index to a value
 * and back, a folder keeps the two axes in a file, and a dialog edits them. The first tests call
 * the mapping alone. The later ones go through files in a temporary folder of their own, so they
 * can run in any order. Refusals are checked as closely as successes: the error text has to match,
 * and what the caller or the folder had before has to survive.
 */
#include "axesdialog.h"
#include "axiscalibration.h"

#include <QComboBox>
#include <QLineEdit>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>

// Makes the type known to QVariant, in which QTest carries the cells of a data column of this
// type.
Q_DECLARE_METATYPE(AxisCalibration)

namespace {

// Comparing the bits is stricter than ==, which takes 0.0 and -0.0 as equal. The copy through
// memcpy reads the double's bytes without breaking the aliasing rules.
quint64 bitsOf(double v)
{
    quint64 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A failing QVERIFY or QCOMPARE returns from this helper alone: the failure is recorded, but the
// calling test goes on. The file is closed when f goes out of scope, so the bytes are there for
// whoever reads the path next.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A wavelength table of a grating: 400 nm at pixel 0, growing faster than linearly.
AxisCalibration gratingTable()
{
    std::vector<QPointF> rows;
    // Eleven rows, at the pixels 0, 100, ... 1000. Row 300, for example, is 400 + 90 + 9 = 499 nm.
    // The tests below rely on these numbers.
    for (int i = 0; i <= 1000; i += 100)
        rows.push_back({double(i), 400 + 0.3 * i + 1e-4 * i * i});
    AxisCalibration a;
    QString error;
    // QVERIFY can not stand here, as it returns without a value; a table that is refused ends the
    // program instead.
    if (!AxisCalibration::fromTable("nm", rows, &a, &error))
        qFatal("%s", qPrintable(error));
    return a;
}

} // namespace

// QTest calls the private slots in the order of their declaration. A slot whose name ends in _data
// fills a table first, and the test of that name then runs once for each row of it.
class TestCalibration : public QObject
{
    Q_OBJECT

private slots:
    void mapsBothWays_data();
    void mapsBothWays();
    void tableInterpolatesBetweenRows();
    void polynomialTurningBackIsNoInverse();
    void tableFile_data();
    void tableFile();
    void folderFileReadBack();
    void folderFileRefusals_data();
    void folderFileRefusals();
    void dialogWritesAndRemoves();
    void dialogKeepsWhatCannotBeUsed();
};

void TestCalibration::mapsBothWays_data()
{
    QTest::addColumn<AxisCalibration>("axis");
    QTest::addColumn<double>("index");
    QTest::addColumn<double>("value");
    QTest::newRow("pixels") << AxisCalibration() << 12.5 << 12.5;
    QTest::newRow("linear") << AxisCalibration::linear("ps", -20, 0.25) << 100.0 << 5.0;
    // 1 + 2·3 + 0.5·9 + 0.01·27
    QTest::newRow("cubic") << AxisCalibration::polynomial("nm", {1, 2, 0.5, 0.01}) << 3.0 << 11.77;
    // 3 − 0.001·500 − 1e-9·500³ is 3 − 0.5 − 0.125 = 2.375. The values fall as the index rises, so
    // an inverse that takes rising values for granted fails here.
    QTest::newRow("decreasing cubic") << AxisCalibration::polynomial("eV", {3, -1e-3, 0, -1e-9}) << 500.0
                                      << 3 - 0.5 - 0.125;
    // Between the rows 200 (464 nm) and 300 (499 nm).
    QTest::newRow("table") << gratingTable() << 250.0 << 481.5;
    // Beyond the last row, the last segment goes on: 900 → 751, 1000 → 800.
    QTest::newRow("table beyond its end") << gratingTable() << 1100.0 << 849.0;
}

void TestCalibration::mapsBothWays()
{
    QFETCH(AxisCalibration, axis);
    QFETCH(double, index);
    QFETCH(double, value);
    // The tolerance is relative for values above 1 and absolute below, so that a value near zero
    // does not ask for more digits than a double can give.
    QVERIFY(std::abs(axis.value(index) - value) <= 1e-12 * std::max(1.0, std::abs(value)));
    double back = -1;
    // The way back starts from the computed value, not from the expected one, so an error of the
    // forward mapping does not count twice. The range 0 to 2000 holds the index of every row, 1100
    // being the largest.
    QVERIFY(axis.indexOf(axis.value(index), 0, 2000, &back));
    QVERIFY2(std::abs(back - index) <= 1e-9 * std::max(1.0, std::abs(index)), qPrintable(QString::number(back, 'g', 17)));
    // A value the range does not reach has no index there.
    QVERIFY(!axis.indexOf(axis.value(index), index + 1, index + 2, &back));
}

void TestCalibration::tableInterpolatesBetweenRows()
{
    const AxisCalibration a = gratingTable();
    // Exactly at rows, and linear between them (not the quadratic the rows were made from).
    QCOMPARE_EQ(a.value(300), 400 + 90 + 9.0);
    // The rows 300 and 400 hold 499 and 536, so the middle is 517.5. The quadratic itself gives
    // 400 + 105 + 12.25 = 517.25 at 350, far enough away to tell the two apart.
    const double mid = 0.5 * (a.value(300) + a.value(400));
    QCOMPARE_EQ(a.value(350), mid);
    QVERIFY(a.value(350) != 400 + 0.3 * 350 + 1e-4 * 350 * 350);
    QCOMPARE(a.describe(), QString("nm: table of 11 rows"));
}

void TestCalibration::polynomialTurningBackIsNoInverse()
{
    // 10 + 4i − i²: rises to 14 at i = 2, then falls back.
    const AxisCalibration a = AxisCalibration::polynomial("mm", {10, 4, -1});
    double turn = 0;
    // The slope 4 − 2i is zero at i = 2, and that is the pixel reported through the third
    // argument, which may be left out as in the two calls that follow.
    QVERIFY(!a.monotonicOver(0, 5, &turn));
    QCOMPARE(turn, 2.0);
    QVERIFY(a.monotonicOver(0, 1.9));
    QVERIFY(a.monotonicOver(2.1, 50));
    double index = 0;
    // 13 is reached twice between 0 and 5, at i = 1 and at i = 3, so there is no single answer and
    // the call refuses. Up to the turn at 2 only i = 1 is left.
    QVERIFY(!a.indexOf(13, 0, 5, &index));
    QVERIFY(a.indexOf(13, 0, 2, &index));
    QCOMPARE(index, 1.0);
    // A constant gives 7 at every pixel, so no value leads back to one index; it counts as not
    // monotonic.
    QVERIFY(!AxisCalibration::polynomial("mm", {7}).monotonicOver(0, 10));
}

void TestCalibration::tableFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    // Four rows are left once the heading, the comment and the empty line are skipped. Each row
    // uses another separator: comma and space, semicolon, tab, space. The last line ends in
    // "\r\n".
    QTest::newRow("heading, comment, separators")
        << QByteArray("pixel,wavelength\n# measured 2026-12-01\n0, 400\n\n10;405\n20\t409.5\n30 413\r\n") << QString();
    QTest::newRow("values turn back") << QByteArray("pixel,nm\n0,400\n10,405\n# note\n20,404\n")
                                      << QString("t.csv: Line 5: the value 404 after 405 is not strictly increasing");
    QTest::newRow("pixels not increasing") << QByteArray("0,400\n10,405\n10,406\n")
                                           << QString("t.csv: Line 3: the pixel 10 does not follow 10");
    // Text passes as a heading in the first line alone; further down it is an error, so that a
    // damaged row is not skipped in silence.
    QTest::newRow("a line of text within") << QByteArray("0,400\n10,405\nabc\n")
                                           << QString("t.csv: Line 3: not two numbers: abc");
    QTest::newRow("three columns") << QByteArray("0,400\n10,405,1\n")
                                   << QString("t.csv: Line 2: not two numbers: 10,405,1");
    QTest::newRow("one row") << QByteArray("0,400\n") << QString("t.csv: A table needs two rows or more, it has 1");
}

void TestCalibration::tableFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath("t.csv");
    writeFile(path, text);
    AxisCalibration a;
    QString why;
    const bool ok = AxisCalibration::readTableFile(path, "nm", &a, &why);
    QCOMPARE(why, error);
    QCOMPARE(ok, error.isEmpty());
    if (ok) {
        QCOMPARE(a.tableRows().size(), size_t(4));
        // Pixel 25 lies halfway between the rows 20 (409.5) and 30 (413), which gives 411.25. A
        // row lost or misread on the way would change it.
        QCOMPARE_EQ(a.value(25), 0.5 * (409.5 + 413));
    } else {
        // A refused file leaves the result unset, not filled with the rows read before the bad
        // line.
        QVERIFY(!a.isSet());
    }
}

void TestCalibration::folderFileReadBack()
{
    QTemporaryDir dir;
    FolderCalibration empty;
    QString error;
    // A folder without a file: both axes in pixels, no error.
    QVERIFY(FolderCalibration::read(dir.path(), &empty, &error));
    QVERIFY(!empty.isSet());

    FolderCalibration c;
    // Values with every bit of a double, to see that none is rounded away on the way.
    c.columns = AxisCalibration::polynomial("nm", {400.1, 0.1 + 0.2, -1.0 / 3, 1e-10 / 7});
    c.rows = gratingTable();
    QVERIFY2(c.write(dir.path(), &error), qPrintable(error));
    // The path is worked out from the name of a picture in the folder. The picture itself need not
    // exist: run001.img is not written here.
    QVERIFY(QFile::exists(FolderCalibration::pathBeside(dir.filePath("run001.img"))));
    FolderCalibration back;
    QVERIFY2(FolderCalibration::read(dir.path(), &back, &error), qPrintable(error));
    QVERIFY(back.columns == c.columns);
    QVERIFY(back.rows == c.rows);
    for (size_t k = 0; k < 4; ++k)
        QCOMPARE_EQ(bitsOf(back.columns.coefficients()[k]), bitsOf(c.columns.coefficients()[k]));
    // The listing rounds to ten significant digits, so 0.1 + 0.2 shows as 0.3, while the stored
    // file keeps the full double. A negative coefficient is written as a subtraction.
    QCOMPARE(back.listingLine(), QString("Axes\t :\t columns nm: 400.1 + 0.3 × i − 0.3333333333 × i^2 + "
                                         "1.428571429e-11 × i^3; rows nm: table of 11 rows"));

    // Taken away, the folder is in pixels again.
    QVERIFY(FolderCalibration::remove(dir.path(), &error));
    QVERIFY(FolderCalibration::read(dir.path(), &back, &error));
    QVERIFY(!back.isSet());
}

void TestCalibration::folderFileRefusals_data()
{
    QTest::addColumn<QByteArray>("json");
    // A part of the message that has to occur in it; the test looks for it with contains().
    QTest::addColumn<QString>("error");
    QTest::newRow("not JSON") << QByteArray("columns: nm") << QString("not a calibration");
    QTest::newRow("no unit") << QByteArray(R"({"columns": {"kind": "linear", "offset": 0, "step": 1}})")
                             << QString("columns: an axis without a unit");
    QTest::newRow("step 0") << QByteArray(R"({"rows": {"kind": "linear", "unit": "ps", "offset": 0, "step": 0}})")
                            << QString("rows: a linear axis needs an offset and a step other than 0");
    // Rows of the stored table are counted from 1, so the third pair, [2, 1.5], is row 3.
    QTest::newRow("table turning back")
        << QByteArray(R"({"rows": {"kind": "table", "unit": "ps", "table": [[0, 1], [1, 2], [2, 1.5]]}})")
        << QString("rows: Row 3: the value 1.5 after 2 is not strictly increasing");
    QTest::newRow("an axis that is a number") << QByteArray(R"({"rows": 5})") << QString("rows: not an axis");
    QTest::newRow("unknown kind") << QByteArray(R"({"columns": {"kind": "spline", "unit": "nm"}})")
                                  << QString("columns: an axis of unknown kind \"spline\"");
}

void TestCalibration::folderFileRefusals()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QTemporaryDir dir;
    writeFile(dir.filePath(FolderCalibration::fileName()), json);
    FolderCalibration c;
    // Set beforehand, so that a read which clears or half fills the result before it fails is
    // noticed.
    c.columns = AxisCalibration::linear("nm", 1, 2);
    QString why;
    QVERIFY(!FolderCalibration::read(dir.path(), &c, &why));
    QVERIFY2(why.contains(error), qPrintable(why));
    // What the caller had stays.
    QVERIFY(c.columns == AxisCalibration::linear("nm", 1, 2));
}

namespace {

// Finds the field by its object name, so renaming a field in the dialog breaks these tests. The
// check returns before a null pointer could be used.
void setField(QWidget* editor, const char* name, const QString& text)
{
    auto* field = editor->findChild<QLineEdit*>(name);
    QVERIFY(field);
    field->setText(text);
}

// As the tests below use them, the positions in the box are 0 for pixels, 1 for linear, 2 for a
// polynomial and 3 for a table.
void setMapping(QWidget* editor, int index)
{
    auto* box = editor->findChild<QComboBox*>("mappingBox");
    QVERIFY(box);
    box->setCurrentIndex(index);
}

} // namespace

void TestCalibration::dialogWritesAndRemoves()
{
    QTemporaryDir dir;
    {
        // The picture is 640 columns by 480 rows, and the size matters: a formula has to be usable
        // over all pixels of its axis. The block ends the first dialog before its file is read
        // back.
        AxesDialog dialog(dir.path(), 640, 480);
        setMapping(dialog.columnsEditor(), 1);
        setField(dialog.columnsEditor(), "unitField", "nm");
        setField(dialog.columnsEditor(), "offsetField", "400");
        setField(dialog.columnsEditor(), "stepField", "0.5");
        setMapping(dialog.rowsEditor(), 3);
        setField(dialog.rowsEditor(), "unitField", "ps");
        writeFile(dir.filePath("t.csv"), "0,0\n100,2.5\n479,20\n");
        QString error;
        QVERIFY2(dialog.rowsEditor()->readTable(dir.filePath("t.csv"), &error), qPrintable(error));
        // accept() is called directly, without showing the dialog. It checks both axes and writes
        // the folder's file before the dialog closes.
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.errorText(), QString());
    }
    FolderCalibration written;
    QString error;
    QVERIFY(FolderCalibration::read(dir.path(), &written, &error));
    QVERIFY(written.columns == AxisCalibration::linear("nm", 400, 0.5));
    QCOMPARE(written.rows.kind(), AxisCalibration::Table);
    QCOMPARE(written.rows.unit(), QString("ps"));
    // Pixel 50 is halfway between the rows 0 (0) and 100 (2.5), so 1.25.
    QCOMPARE_EQ(written.rows.value(50), 1.25);

    // Opened again, it shows what the folder has; both axes set back to pixels take the file away.
    AxesDialog again(dir.path(), 640, 480);
    QVERIFY(again.calibration().columns == written.columns);
    AxisCalibration shown;
    QVERIFY(again.columnsEditor()->axis(&shown, &error));
    QVERIFY(shown == written.columns);
    setMapping(again.columnsEditor(), 0);
    setMapping(again.rowsEditor(), 0);
    again.accept();
    QCOMPARE(again.result(), int(QDialog::Accepted));
    QVERIFY(!QFile::exists(dir.filePath(FolderCalibration::fileName())));
}

void TestCalibration::dialogKeepsWhatCannotBeUsed()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(FolderCalibration::fileName()), "{broken");
    AxesDialog dialog(dir.path(), 640, 480);
    QVERIFY2(dialog.errorText().startsWith("Not used: "), qPrintable(dialog.errorText()));

    // 10 + 4i − i² turns back at pixel 2, inside the 640 columns: not written, the dialog stays.
    setMapping(dialog.columnsEditor(), 2);
    setField(dialog.columnsEditor(), "unitField", "mm");
    setField(dialog.columnsEditor(), "c0Field", "10");
    setField(dialog.columnsEditor(), "c1Field", "4");
    setField(dialog.columnsEditor(), "c2Field", "-1");
    dialog.accept();
    // Rejected is also the result of a dialog that has not been closed yet, so this says that
    // accept() stopped at the error and did not reach the closing step.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.errorText(), QString("Columns: the polynomial turns back at pixel 2, within the picture"));

    // A linear axis without a unit is no calibration either.
    setMapping(dialog.columnsEditor(), 1);
    setField(dialog.columnsEditor(), "unitField", "");
    dialog.accept();
    QCOMPARE(dialog.errorText(), QString("Columns: no unit"));
    // Two refused attempts must not have touched the file: what could not be read is still there
    // for the user to repair.
    QFile file(dir.filePath(FolderCalibration::fileName()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("{broken"));

    // A table that breaks is said, and the fields keep no table.
    writeFile(dir.filePath("t.csv"), "0,1\n5,3\n9,2\n");
    QString error;
    QVERIFY(!dialog.rowsEditor()->readTable(dir.filePath("t.csv"), &error));
    QCOMPARE(error, QString("t.csv: Line 3: the value 2 after 3 is not strictly increasing"));
    setMapping(dialog.rowsEditor(), 3);
    setField(dialog.rowsEditor(), "unitField", "ps");
    // The rejected table must not stay behind in the editor, where a later accept() could store
    // its first rows. With no table, the mapping has nothing to give.
    AxisCalibration none;
    QVERIFY(!dialog.rowsEditor()->axis(&none, &error));
    QCOMPARE(error, QString("no table read"));
}

// Supplies main() with the application object that the dialogs need. The moc output is included
// below because the class with Q_OBJECT is declared in a source file.
QTEST_MAIN(TestCalibration)
#include "tst_calibration.moc"
