/*
 * Drives a fresh Body for each test row the way a user would: a file is chosen by emitting the
 * file dialog's signal, and keys and clicks then go to the image window. What the colour bar's
 * fields, the contrast label and the contrast buttons show is compared with values worked out from
 * pictures whose pixel counts are known. The image window has to be shown and active before a key
 * is sent, because its native window handle and its focus are needed for delivery. The validator's
 * test alone works on text without using the windows.
 */
#include "body.h"
#include "colorbar.h"
#include "datawindow.h"
#include "events.h"
#include "imgdata.h"
#include "itexwriter.h"
#include "numbervalidator.h"
#include "selectaimgfile.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cfloat>

namespace {

// 999 pixels from 100 to 109 (10 at 100, 122 each at 101..108, 13 at 109) and one hot pixel, plus offset.
QVector<quint16> hotPixelPicture(int offset = 0)
{
    // Gives 10 + 8 × 122 + 13 + 1 = 1000 values, which is exactly the 40 × 25 picture the tests
    // build from them.
    QVector<quint16> w;
    // The offset is added before the cast to 16 bits, so value plus offset has to stay below 65536
    // or it wraps.
    auto add = [&](int v, int n) { w.insert(w.size(), n, quint16(v + offset)); };
    add(100, 10);
    for (int v = 101; v <= 108; ++v)
        add(v, 122);
    add(109, 13);
    // The hot pixel takes no offset: the maximum stays 65535 in each frame while the other values
    // move, so Min/Max and the percentiles differ clearly.
    w.insert(517, quint16(65535));
    return w;
}

// Finds the drawing area by object name; the result is null if the widget has no such child.
DispA* areaOf(QWidget* w)
{
    return w->findChild<DispA*>("dispA");
}

QString g6(double v)
{
    // Six significant digits, the form in which the tests expect the fields to show a value, for
    // example 1234567 as 1.23457e+06.
    return QString::number(v, 'g', 6);
}

} // namespace

// The bar's fields and the grey window as the user reaches them: keys go to the focused widget
// through the window, as Qt delivers them.
class TestFields : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after each test function, and for a data-driven one
    // around each row, so no row sees the state another left.
    void init();
    void cleanup();

    void keysAfterTypingInMin_data();
    void keysAfterTypingInMin();
    void notANumberNeverApplied_data();
    void notANumberNeverApplied();
    void validatorTakesWhatNumbersWrite_data();
    void validatorTakesWhatNumbersWrite();
    void windowAndContrastShownAfterEachChange();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    void choose(const QString& file) { emit sel->fileDialog.fileSelected(file); }
    // Null until the window has been created natively, so activateImageWindow() comes before
    // press() and typeInto().
    QWindow* window() const { return sel->imgWindow.windowHandle(); }
    void activateImageWindow();
    // Clicks into the field, selects what it holds and types text, each key through the window.
    void typeInto(QLineEdit* field, const QString& text);
    void press(Qt::Key key) { QTest::keyClick(window(), key); }
    // The two window fields, the contrast named beside them and the one button checked.
    void checkShown(const QString& low, const QString& high, const QString& contrast);

    // Shared by all tests of the class and removed with it; a file written under a name used
    // before replaces the earlier one.
    QTemporaryDir dir;
    Body* body = nullptr;
    // Belongs to body, as does the bar reached through it; both pointers dangle after cleanup()
    // until init() sets them again.
    SelectAImgFile* sel = nullptr;
    ColorBar* bar = nullptr;
};

void TestFields::init()
{
    QVERIFY(dir.isValid());
    body = new Body;
    sel = body->findChild<SelectAImgFile*>("SelImgFile");
    QVERIFY(sel);
    bar = sel->imgWindow.CBar;
}

void TestFields::cleanup()
{
    // Deleting null does nothing, so this also holds when init() stopped before making a Body.
    delete body;
    body = nullptr;
}

void TestFields::activateImageWindow()
{
    sel->imgWindow.show();
    sel->imgWindow.activateWindow();
    // Keys sent before the window is active could miss the focused field, so the wait is part of
    // the setup.
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow));
}

void TestFields::typeInto(QLineEdit* field, const QString& text)
{
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(field->width() / 2, field->height() / 2));
    // A failed check returns from this helper only; the calling test runs on with the failure
    // recorded.
    QCOMPARE(QApplication::focusWidget(), field);
    // Select all and Backspace empty the field first, so typing an empty text leaves it empty
    // rather than unchanged.
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window(), Qt::Key_Backspace);
    for (QChar c : text)
        QTest::keyClick(window(), c.toLatin1());
}

void TestFields::checkShown(const QString& low, const QString& high, const QString& contrast)
{
    QCOMPARE(bar->CLowLE->text(), low);
    QCOMPARE(bar->CHighLE->text(), high);
    QCOMPARE(bar->CContrastLbl->text(), contrast);
    // Collects every checked button instead of looking for the expected one, so a second button
    // left checked fails the comparison too.
    QStringList checked;
    for (QAbstractButton* b : sel->dataWindow.ContrastGroup->buttons())
        if (b->isChecked())
            checked << b->text();
    QCOMPARE(checked, QStringList{contrast});
}

void TestFields::keysAfterTypingInMin_data()
{
    QTest::addColumn<QString>("leave");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("contrast");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    // Of the 1000 sorted values ten are 100 and fourteen exceed 108. Leaving out 25 at each end
    // lands on 101 and 108 (95 %), leaving out 5 lands on 100 and 109 (99 %), and leaving out half
    // a pixel keeps the hot pixel as the top (99.9 %). The row for H has empty texts because that
    // key is checked separately.
    const struct
    {
        Qt::Key key;
        const char* contrast;
        const char* low;
        const char* high;
    } keys[] = {{Qt::Key_H, "", "", ""},
                {Qt::Key_0, "Min/Max", "100", "65535"},
                {Qt::Key_1, "99.9 %", "100", "65535"},
                {Qt::Key_2, "99 %", "100", "109"},
                {Qt::Key_3, "95 %", "101", "108"}};
    for (const char* leave : {"Enter", "Escape", "click on the picture", "click on the bar"})
        for (const auto& k : keys)
            QTest::addRow("%s, then %s", leave, qPrintable(QKeySequence(k.key).toString()))
                << QString(leave) << k.key << QString(k.contrast) << QString(k.low) << QString(k.high);
    // A letter that is no part of a number is the window's key also while the field has the focus.
    QTest::newRow("H without Enter") << QString() << Qt::Key_H << QString() << QString() << QString();
}

void TestFields::keysAfterTypingInMin()
{
    QFETCH(QString, leave);
    QFETCH(Qt::Key, key);
    QFETCH(QString, contrast);
    QFETCH(QString, low);
    QFETCH(QString, high);
    choose(ItexFile::picture(40, 25, hotPixelPicture()).write(path("hot.img")));
    activateImageWindow();
    typeInto(bar->CMinLE, "120");
    QCOMPARE(bar->CMinLE->text(), QString("120"));
    if (leave == "Enter")
        press(Qt::Key_Return);
    else if (leave == "Escape")
        press(Qt::Key_Escape);
    else if (leave == "click on the picture")
        QTest::mouseClick(areaOf(&sel->imgWindow), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    else if (leave == "click on the bar")
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(5, bar->height() / 2));
    if (!leave.isEmpty()) {
        // Leaving the field has to give up the focus, otherwise the next digit would be typed into
        // it instead of choosing a contrast.
        QVERIFY(QApplication::focusWidget() != bar->CMinLE);
        // Escape drops the typed 120 and returns to the data's minimum of 100; the other three
        // ways apply it. The window's low end shows the same value because it lies at the bottom
        // of the bar.
        const double inUse = leave == "Escape" ? 100 : 120;
        QCOMPARE_EQ(bar->minV, inUse);
        QCOMPARE(bar->CMinLE->text(), g6(inUse));
        QCOMPARE(bar->CLowLE->text(), g6(inUse));
    }

    QVERIFY(!sel->dataWindow.isVisible());
    press(key);
    if (key == Qt::Key_H) {
        QVERIFY(sel->dataWindow.isVisible());
        // The letter has to reach the window without also being entered in the field.
        QVERIFY(!bar->CMinLE->text().contains('h', Qt::CaseInsensitive));
        // Where a window manager gives the data window the keys, they choose the contrast there.
        sel->dataWindow.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&sel->dataWindow));
        QTest::keyClick(sel->dataWindow.windowHandle(), Qt::Key_2);
        checkShown("100", "109", "99 %");
        return;
    }
    // Choosing a contrast resets a typed minimum: 120 gives way to 100 again.
    QCOMPARE(bar->CMinLE->text(), QString("100"));
    checkShown(low, high, contrast);
}

void TestFields::notANumberNeverApplied_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byClick");
    QTest::addColumn<QString>("applied");
    QTest::addColumn<QString>("reason");
    // Each text is tried with both ways of leaving the field. The reason needs to be only the
    // beginning of the tooltip, so some rows leave out the part about the value that stays in use.
    for (bool byClick : {false, true}) {
        const char* how = byClick ? "click on the picture" : "Enter";
        QTest::addRow("sign alone, %s", how) << "-" << byClick << "" << "\u201c-\u201d is not a number; 7 stays in use";
        QTest::addRow("exponent without digits, %s", how) << "2e-" << byClick << "" << "\u201c2e-\u201d is not a number";
        QTest::addRow("point alone, %s", how) << "." << byClick << "" << "\u201c.\u201d is not a number";
        QTest::addRow("nothing, %s", how) << "" << byClick << "" << "No number typed; 7 stays in use";
        QTest::addRow("too large, %s", how) << "1e999" << byClick << "" << "\u201c1e999\u201d is out of range";
        // The letter is the window's key, never part of the number.
        QTest::addRow("400h, %s", how) << "400h" << byClick << "400" << "";
        QTest::addRow("letters, %s", how) << "abc" << byClick << "" << "No number typed";
    }
}

void TestFields::notANumberNeverApplied()
{
    QFETCH(QString, typed);
    QFETCH(bool, byClick);
    QFETCH(QString, applied);
    QFETCH(QString, reason);
    // Values run from 7 to 7 + 3071 × 3 = 9220, so 7 is the minimum in use before anything is
    // typed and nothing wraps in 16 bits.
    QVector<quint16> words(64 * 48);
    for (int i = 0; i < words.size(); ++i)
        words[i] = quint16(7 + i * 3);
    choose(ItexFile::picture(64, 48, words).write(path("ramp.img")));
    activateImageWindow();
    // A deep copy, so that later drawing into the window's picture can't change what it is
    // compared with.
    const QImage before = sel->imgWindow.picture().copy();
    // Made after the picture is loaded, so that signals sent while loading are not counted.
    QSignalSpy changed(bar, &ColorBar::newBar);
    typeInto(bar->CMinLE, typed);
    if (byClick)
        QTest::mouseClick(areaOf(&sel->imgWindow), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    else
        press(Qt::Key_Return);
    QVERIFY(QApplication::focusWidget() != bar->CMinLE);
    if (!applied.isEmpty()) {
        QCOMPARE(bar->minV, applied.toDouble());
        QCOMPARE(bar->CMinLE->text(), applied);
        QVERIFY(bar->CMinLE->toolTip().isEmpty());
        QVERIFY(sel->imgWindow.picture() != before);
        return;
    }
    // The end in use stays, the field shows it, marked, with the reason.
    QCOMPARE_EQ(bar->minV, 7.0);
    QCOMPARE(bar->CMinLE->text(), QString("7"));
    QVERIFY2(bar->CMinLE->toolTip().startsWith(reason), qPrintable(bar->CMinLE->toolTip()));
    QVERIFY(bar->CMinLE->styleSheet().contains("border: 2px solid rgb(255, 0, 0)"));
    QCOMPARE(changed.count(), 0);
    QVERIFY(sel->imgWindow.picture() == before);
    // A number typed next is applied, and the mark goes.
    typeInto(bar->CMinLE, "100");
    press(Qt::Key_Enter);
    QCOMPARE_EQ(bar->minV, 100.0);
    QVERIFY(bar->CMinLE->toolTip().isEmpty());
    QVERIFY(!bar->CMinLE->styleSheet().contains("border"));
}

void TestFields::validatorTakesWhatNumbersWrite_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    // The texts are what g6() writes. DBL_MAX becomes 1.79769e+308, rounded down and so still
    // finite when read back; rounding up would overflow.
    for (double v : {0.0, -0.0025, 1234567.0, -1.2345678e308, DBL_MAX, -DBL_MAX, 1e-300, 65535.0, 0.05, -7.25,
                     2.5e-10, 20138.0, 1e21})
        QTest::addRow("%s", qPrintable(g6(v))) << g6(v) << int(QValidator::Acceptable);
    QTest::newRow("leading plus") << "+12" << int(QValidator::Acceptable);
    QTest::newRow("trailing point") << "12." << int(QValidator::Acceptable);
    QTest::newRow("leading point") << ".5" << int(QValidator::Acceptable);
    QTest::newRow("capital exponent") << "1E5" << int(QValidator::Acceptable);
    QTest::newRow("minus") << "-" << int(QValidator::Intermediate);
    QTest::newRow("open exponent") << "1e+" << int(QValidator::Intermediate);
    QTest::newRow("empty") << "" << int(QValidator::Intermediate);
    // Well formed but beyond a double's range, so it may stand while typing continues but is not
    // accepted.
    QTest::newRow("overflow") << "1e400" << int(QValidator::Intermediate);
    QTest::newRow("decimal comma") << "2,5" << int(QValidator::Invalid);
    QTest::newRow("grouping") << "1,000" << int(QValidator::Invalid);
    QTest::newRow("letter") << "400h" << int(QValidator::Invalid);
    QTest::newRow("inf") << "inf" << int(QValidator::Invalid);
    QTest::newRow("nan") << "nan" << int(QValidator::Invalid);
    QTest::newRow("space") << " 5" << int(QValidator::Invalid);
    QTest::newRow("two points") << "1.2.3" << int(QValidator::Invalid);
    QTest::newRow("two exponents") << "1e2e3" << int(QValidator::Invalid);
}

void TestFields::validatorTakesWhatNumbersWrite()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    // The user's locale writes numbers another way; the fields read them as the program writes them.
    const QLocale saved;
    // German writes 2,5 for two and a half, so a validator that followed the default locale would
    // swap the results of the comma and point rows.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    NumberValidator v;
    QString input = text;
    int pos = int(text.size());
    const int got = int(v.validate(input, pos));
    // Restored before the first check, since a failing QCOMPARE returns at once and would leave
    // the German default to later rows.
    QLocale::setDefault(saved);
    QCOMPARE(got, state);
    double read = 0;
    // read() has to succeed for exactly the texts that validate() calls acceptable; an
    // intermediate one such as "1e+" gives no number.
    QCOMPARE(NumberValidator::read(text, &read), state == QValidator::Acceptable);
    if (state == QValidator::Acceptable)
        QCOMPARE_EQ(read, QLocale::c().toDouble(text));
}

void TestFields::windowAndContrastShownAfterEachChange()
{
    QCOMPARE(bar->CContrastLbl->text(), QString("Min/Max"));
    choose(ItexFile::picture(40, 25, hotPixelPicture()).write(path("a.img")));
    checkShown("100", "65535", "Min/Max");
    activateImageWindow();

    press(Qt::Key_2);
    checkShown("100", "109", "99 %");

    // The upper end, just above the lower one at the bottom, dragged to the middle: its value shows
    // during the drag and after it.
    const int h = bar->height();
    QVERIFY(h > 100);
    // 109 lies only 9 / 65435 of the height above 100, so both ends fall on the bottom row, and
    // the press there has to take the upper one.
    pressAt(bar, QPointF(5, h - 1));
    moveTo(bar, QPointF(5, h / 3), Qt::NoModifier, Qt::LeftButton);
    // The fraction counts from the bottom while y counts from the top. With h = 300 the end is
    // dropped at y = 100, so f = 200 / 300 and the value is 100 + 0.6667 × 65435, about 43723.3.
    const double f = double(h - h / 3) / h;
    QVERIFY(bar->dragging);
    checkShown("100", g6(100 + f * 65435), "99 %");
    releaseAt(bar, QPointF(5, h / 3));
    checkShown("100", g6(100 + f * 65435), "99 %");

    // A typed end moves the window with it.
    typeInto(bar->CMaxLE, "1100");
    press(Qt::Key_Return);
    // The ends keep their fractions of the bar: with f = 2/3 and the range now 100 to 1100, the
    // upper one shows 766.667. The contrast's name stays as chosen.
    checkShown("100", g6(100 + f * 1000), "99 %");

    // The next frame takes the chosen percentile of its own data.
    choose(ItexFile::picture(40, 25, hotPixelPicture(1000)).write(path("b.img")));
    checkShown("1100", "1109", "99 %");

    press(Qt::Key_0);
    checkShown("1100", "65535", "Min/Max");
    choose(ItexFile::picture(40, 25, hotPixelPicture(2000)).write(path("c.img")));
    checkShown("2100", "65535", "Min/Max");

    // The data window's buttons choose as the keys do.
    sel->showDataWindow();
    QTest::mouseClick(sel->dataWindow.P95, Qt::LeftButton);
    checkShown("2101", "2108", "95 %");
    // A line of the histogram dragged moves the window too.
    bar->setFractions(0, 0.5);
    checkShown("2100", g6(2100 + 0.5 * (65535 - 2100)), "95 %");
}

QTEST_MAIN(TestFields)
#include "tst_fields.moc"
