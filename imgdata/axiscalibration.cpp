/*
 * Converts between pixel indexes and physical values along an image axis, and keeps the conversion
 * of a folder's two axes in a JSON file. An axis comes from linear, polynomial, fromTable or
 * fromJson; parseTable and readTableFile turn text into rows and end in fromTable, as does a table
 * read from JSON. value maps an index forward, and indexOf maps back, solving lines and tables
 * directly and polynomials by bisection once monotonicOver has ruled out a turn. Failing readers
 * return false with *error set and leave *out as it was, and each caller puts its own context,
 * such as a path, in front of the message.
 */
#include "axiscalibration.h"

#include "outputfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Ten significant digits without trailing zeros, for messages and descriptions only; toJson stores
// the doubles themselves.
QString number(double v)
{
    return QString::number(v, 'g', 10);
}

// The roots of the derivative of a polynomial of degree up to 3 strictly between lo and hi where its sign
// changes (a double root of the derivative does not turn the polynomial back).
std::vector<double> turningPoints(const std::vector<double>& c, double lo, double hi)
{
    std::vector<double> found;
    // The derivative is a·x² + b·x + d. Powers the vector does not hold count as 0, so shorter
    // polynomials take the same path.
    const double a = c.size() > 3 ? 3 * c[3] : 0;
    const double b = c.size() > 2 ? 2 * c[2] : 0;
    const double d = c.size() > 1 ? c[1] : 0;
    std::vector<double> roots;
    if (a == 0) {
        if (b != 0)
            roots.push_back(-d / b);
    } else {
        // Zero means a double root, where the slope touches 0 without changing sign; below zero
        // the slope has no real root. Neither turns the curve back.
        const double disc = b * b - 4 * a * d;
        if (disc > 0) {
            const double s = std::sqrt(disc);
            // The stable form of the two roots.
            const double q = -0.5 * (b + (b >= 0 ? s : -s));
            // q adds two terms of the same sign, so nothing cancels; the other root follows from
            // the product of the roots, d / a. For the slope 3x² - 12x + 9, s is 6 and q is 9,
            // giving 3 and then 1: the roots are not in rising order.
            roots.push_back(q / a);
            if (q != 0)
                roots.push_back(d / q);
        }
    }
    // The ends are excluded because a turn exactly at lo or hi leaves the stretch between them
    // monotonic.
    for (double r : roots)
        if (r > lo && r < hi)
            found.push_back(r);
    return found;
}

} // namespace

// A step of 0 is accepted here, unlike in fromJson; monotonicOver and indexOf test for it
// themselves.
AxisCalibration AxisCalibration::linear(const QString& unit, double offset, double step)
{
    AxisCalibration a;
    a.type = Linear;
    a.unitName = unit;
    a.coeffs = {offset, step};
    return a;
}

AxisCalibration AxisCalibration::polynomial(const QString& unit, const std::vector<double>& coefficients)
{
    AxisCalibration a;
    a.type = Polynomial;
    a.unitName = unit;
    a.coeffs = coefficients;
    // Keeps one to four coefficients: an empty list becomes the constant 0, and powers above the
    // third are dropped. value, describe and monotonicOver read coeffs[0] or start from
    // coeffs.begin() + 1, so the vector must not be empty.
    a.coeffs.resize(std::clamp<size_t>(a.coeffs.size(), 1, 4), 0.0);
    return a;
}

// The one place where an axis becomes a Table. value and indexOf rely on what is checked here:
// they pick a segment between two rows and divide by its difference in index or value without
// testing for 0.
bool AxisCalibration::fromTable(const QString& unit, const std::vector<QPointF>& rows, AxisCalibration* out,
                                QString* error)
{
    if (rows.size() < 2) {
        *error = QStringLiteral("A table needs two rows or more, it has %1").arg(rows.size());
        return false;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        // Done before the row is compared with its neighbour, and for the first row too, which has
        // no neighbour to be compared with.
        if (!std::isfinite(rows[i].x()) || !std::isfinite(rows[i].y())) {
            *error = QStringLiteral("Row %1: a number that is not finite").arg(i + 1);
            return false;
        }
        if (i == 0)
            continue;
        if (!(rows[i].x() > rows[i - 1].x())) {
            *error = QStringLiteral("Row %1: the pixel %2 does not follow %3").arg(i + 1).arg(number(rows[i].x()),
                                                                                      number(rows[i - 1].x()));
            return false;
        }
        // The first two rows set the direction for the whole table. If their values are equal,
        // rising is false and row 2 is refused as not strictly decreasing.
        const bool rising = rows[1].y() > rows[0].y();
        const bool ok = rising ? rows[i].y() > rows[i - 1].y() : rows[i].y() < rows[i - 1].y();
        if (!ok) {
            *error = QStringLiteral("Row %1: the value %2 after %3 is not strictly %4")
                         .arg(i + 1)
                         .arg(number(rows[i].y()), number(rows[i - 1].y()), rising ? "increasing" : "decreasing");
            return false;
        }
    }
    AxisCalibration a;
    a.type = Table;
    a.unitName = unit;
    a.table = rows;
    *out = a;
    return true;
}

bool AxisCalibration::parseTable(const QByteArray& text, const QString& unit, AxisCalibration* out,
                                 QString* error)
{
    // A comma separates even between digits, so "1,5;2" makes three parts and is not a row.
    static const QRegularExpression separator(QStringLiteral("\\s*[,;\\t ]\\s*"));
    std::vector<QPointF> rows;
    // Runs parallel to rows: lineOf[k] is the line, counted from 1, that gave rows[k]. Skipped
    // lines make the two counts drift apart.
    std::vector<int> lineOf;
    const QList<QByteArray> lines = text.split('\n');
    bool first = true;
    for (int n = 0; n < lines.size(); ++n) {
        // Trimming also takes the carriage return off lines that end in CR LF.
        const QString line = QString::fromUtf8(lines[n]).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList parts = line.split(separator, Qt::SkipEmptyParts);
        bool okX = false, okY = false;
        // With any other number of parts both flags stay false, so the line fails the same test as
        // one with unreadable numbers.
        const double x = parts.size() == 2 ? parts[0].toDouble(&okX) : 0;
        const double y = parts.size() == 2 ? parts[1].toDouble(&okY) : 0;
        if (!okX || !okY) {
            // Only the first line that is neither empty nor a "#" line can pass as a heading;
            // after it, a line that is not two numbers ends the parse.
            if (first) {
                first = false;
                continue;
            }
            *error = QStringLiteral("Line %1: not two numbers: %2").arg(n + 1).arg(line.left(60));
            return false;
        }
        first = false;
        rows.push_back({x, y});
        lineOf.push_back(n + 1);
    }
    QString rowError;
    if (fromTable(unit, rows, out, &rowError))
        return true;
    // The row named by fromTable, told as the file's line.
    static const QRegularExpression rowNumber(QStringLiteral("^Row (\\d+)"));
    const auto m = rowNumber.match(rowError);
    if (m.hasMatch()) {
        const int row = m.captured(1).toInt();
        rowError.replace(0, m.capturedLength(), QStringLiteral("Line %1").arg(lineOf[size_t(row - 1)]));
    }
    *error = rowError;
    return false;
}

bool AxisCalibration::readTableFile(const QString& path, const QString& unit, AxisCalibration* out,
                                    QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    // A table of a few thousand rows at most; anything far larger is not one.
    constexpr qint64 most = 16 << 20;
    if (file.size() > most) {
        *error = QStringLiteral("%1: larger than a table of pixels").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // The read is bounded as well, so it takes no more than 16 MiB whatever size was reported
    // above.
    const QByteArray text = file.read(most);
    QString why;
    if (parseTable(text, unit, out, &why))
        return true;
    *error = QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), why);
    return false;
}

QString AxisCalibration::unit() const
{
    return type == None ? QStringLiteral("px") : unitName;
}

double AxisCalibration::value(double index) const
{
    switch (type) {
    case None:
        return index;
    case Linear:
        return coeffs[0] + coeffs[1] * index;
    case Polynomial: {
        double v = 0;
        // Horner's scheme, from the highest power down: for 1 + 2i + 3i² at i = 2, v goes 3, 8,
        // 17. k-- > 0 tests before it decrements, so the unsigned k stops cleanly after 0.
        for (size_t k = coeffs.size(); k-- > 0;)
            v = v * index + coeffs[k];
        return v;
    }
    case Table: {
        // The segment that holds index, or the first or last one beyond the table's ends.
        auto it = std::upper_bound(table.begin(), table.end(), index,
                                   [](double x, const QPointF& row) { return x < row.x(); });
        // i is the segment's right-hand row. With rows at 0, 10 and 20, index 25 gives 3, clamped
        // to 2, and index -5 gives 0, clamped to 1, so the end segments are extended. The clamp
        // needs at least two rows, or its bounds would cross.
        size_t i = size_t(std::clamp<std::ptrdiff_t>(it - table.begin(), 1, std::ptrdiff_t(table.size()) - 1));
        const QPointF& a = table[i - 1];
        const QPointF& b = table[i];
        return a.y() + (index - a.x()) * (b.y() - a.y()) / (b.x() - a.x());
    }
    }
    return index;
}

// Pixels and tables need no search: the first are the index itself, and the second were checked
// for strict order when built.
bool AxisCalibration::monotonicOver(double lo, double hi, double* turn) const
{
    bool flat = type == Linear && coeffs[1] == 0;
    if (type == Polynomial) {
        const std::vector<double> points = turningPoints(coeffs, lo, hi);
        if (!points.empty()) {
            // The first root found, not necessarily the one nearest to lo.
            if (turn)
                *turn = points.front();
            return false;
        }
        // No turn inside: strictly monotonic unless the polynomial is constant.
        flat = std::all_of(coeffs.begin() + 1, coeffs.end(), [](double c) { return c == 0; });
    }
    // A constant axis has no turning point to name, so lo stands for it.
    if (flat && turn)
        *turn = lo;
    return !flat;
}

// Go by the return value alone: for pixels, lines and tables *index is also written when the
// result lies outside lo to hi and the answer is false.
bool AxisCalibration::indexOf(double v, double lo, double hi, double* index) const
{
    if (!std::isfinite(v))
        return false;
    switch (type) {
    case None:
        *index = v;
        return v >= lo && v <= hi;
    case Linear:
        // A constant line has no single index for a value, and the division below would be by 0.
        if (coeffs[1] == 0)
            return false;
        *index = (v - coeffs[0]) / coeffs[1];
        return *index >= lo && *index <= hi;
    case Table: {
        // The values are monotonic, so the segment is found by their order.
        const bool rising = table[1].y() > table[0].y();
        // The comparison flips for falling tables, since lower_bound needs the rows that come
        // before v first. With values 30, 20, 10 at indexes 0, 1, 2 and v = 15, it stops at row 2,
        // and the segment from 1 to 2 gives 1 + (-5 × 1) / -10 = 1.5.
        auto before = [rising](const QPointF& row, double value) { return rising ? row.y() < value : row.y() > value; };
        auto it = std::lower_bound(table.begin(), table.end(), v, before);
        size_t i = size_t(std::clamp<std::ptrdiff_t>(it - table.begin(), 1, std::ptrdiff_t(table.size()) - 1));
        const QPointF& a = table[i - 1];
        const QPointF& b = table[i];
        *index = a.x() + (v - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
        return *index >= lo && *index <= hi;
    }
    case Polynomial:
        break;
    }
    // Bisection finds one crossing, so a polynomial that turns between lo and hi is refused even
    // where it does reach v.
    if (!monotonicOver(lo, hi))
        return false;
    double a = lo, b = hi;
    double fa = value(a) - v;
    const double fb = value(b) - v;
    // An exact hit at an end is settled first; the sign test that follows needs both differences
    // to be non-zero.
    if (fa == 0 || fb == 0) {
        *index = fa == 0 ? a : b;
        return true;
    }
    // Both ends lie on the same side of v, and a monotonic curve then does not reach it in
    // between.
    if ((fa < 0) == (fb < 0))
        return false;
    // Bisection to the last bit: the value is monotonic between lo and hi.
    for (int i = 0; i < 200; ++i) {
        const double m = 0.5 * (a + b);
        // Once a and b are neighbouring doubles, their midpoint rounds to one of them and no
        // further step is possible.
        if (m <= a || m >= b)
            break;
        const double fm = value(m) - v;
        if (fm == 0) {
            // Closing both ends on m makes the final average return m itself.
            a = b = m;
            break;
        }
        // The half whose ends still differ in sign is kept. fa follows a; b's sign is the opposite
        // one throughout, so it needs no updating.
        if ((fm < 0) == (fa < 0)) {
            a = m;
            fa = fm;
        } else {
            b = m;
        }
    }
    *index = 0.5 * (a + b);
    return true;
}

QString AxisCalibration::describe() const
{
    switch (type) {
    case None:
        return QStringLiteral("px");
    case Linear:
        return QStringLiteral("%1: %2 + %3 × i").arg(unitName, number(coeffs[0]), number(coeffs[1]));
    case Polynomial: {
        QString text = number(coeffs[0]);
        for (size_t k = 1; k < coeffs.size(); ++k) {
            // The sign is written as the operator and the number without it: 400, 0.5, -0.001 in
            // nm gives "nm: 400 + 0.5 × i − 0.001 × i^2". Terms with a coefficient of 0 are
            // written too.
            text += coeffs[k] < 0 ? QStringLiteral(" − ") : QStringLiteral(" + ");
            text += number(std::abs(coeffs[k])) + QStringLiteral(" × i");
            if (k > 1)
                text += QStringLiteral("^%1").arg(k);
        }
        return QStringLiteral("%1: %2").arg(unitName, text);
    }
    case Table:
        return QStringLiteral("%1: table of %2 rows").arg(unitName).arg(table.size());
    }
    return QString();
}

QJsonObject AxisCalibration::toJson() const
{
    QJsonObject o;
    switch (type) {
    case None:
        o["kind"] = "pixels";
        // Returns before the unit is added; fromJson accepts "pixels" before it asks for a unit.
        return o;
    case Linear:
        o["kind"] = "linear";
        o["offset"] = coeffs[0];
        o["step"] = coeffs[1];
        break;
    case Polynomial: {
        o["kind"] = "polynomial";
        QJsonArray c;
        for (double v : coeffs)
            c.append(v);
        o["coefficients"] = c;
        break;
    }
    case Table: {
        o["kind"] = "table";
        QJsonArray rows;
        for (const QPointF& p : table)
            rows.append(QJsonArray{p.x(), p.y()});
        o["table"] = rows;
        break;
    }
    }
    o["unit"] = unitName;
    return o;
}

bool AxisCalibration::fromJson(const QJsonObject& o, AxisCalibration* out, QString* error)
{
    const QString kind = o.value("kind").toString();
    const QString unit = o.value("unit").toString();
    auto isNumber = [](const QJsonValue& v) { return v.isDouble() && std::isfinite(v.toDouble()); };
    // An empty object counts as an axis that is not set, which is how FolderCalibration::fromJson
    // passes on a missing one. An object with content but no kind is refused further down.
    if (kind == "pixels" || (kind.isEmpty() && o.isEmpty())) {
        *out = AxisCalibration();
        return true;
    }
    if (unit.isEmpty()) {
        *error = QStringLiteral("an axis without a unit");
        return false;
    }
    if (kind == "linear") {
        if (!isNumber(o.value("offset")) || !isNumber(o.value("step")) || o.value("step").toDouble() == 0) {
            *error = QStringLiteral("a linear axis needs an offset and a step other than 0");
            return false;
        }
        *out = linear(unit, o.value("offset").toDouble(), o.value("step").toDouble());
        return true;
    }
    if (kind == "polynomial") {
        const QJsonArray c = o.value("coefficients").toArray();
        // Checked here because polynomial would pad or cut the list without an error.
        if (c.isEmpty() || c.size() > 4) {
            *error = QStringLiteral("a polynomial axis needs one to four coefficients");
            return false;
        }
        std::vector<double> values;
        for (const QJsonValue& v : c) {
            if (!isNumber(v)) {
                *error = QStringLiteral("a coefficient that is not a number");
                return false;
            }
            values.push_back(v.toDouble());
        }
        *out = polynomial(unit, values);
        return true;
    }
    if (kind == "table") {
        std::vector<QPointF> rows;
        // A missing or wrongly typed "table" reads as an empty array, so fromTable reports it as
        // having too few rows.
        for (const QJsonValue& r : o.value("table").toArray()) {
            const QJsonArray pair = r.toArray();
            if (pair.size() != 2 || !isNumber(pair[0]) || !isNumber(pair[1])) {
                *error = QStringLiteral("row %1 of the table is not two numbers").arg(rows.size() + 1);
                return false;
            }
            rows.push_back({pair[0].toDouble(), pair[1].toDouble()});
        }
        return fromTable(unit, rows, out, error);
    }
    *error = QStringLiteral("an axis of unknown kind \"%1\"").arg(kind);
    return false;
}

// Two unset axes are equal whatever else they hold. Coefficients compare exactly and by count, so
// {1, 2} and {1, 2, 0} differ although they give the same values; table points use QPointF's
// approximate comparison.
bool AxisCalibration::operator==(const AxisCalibration& other) const
{
    return type == other.type && (type == None || (unitName == other.unitName && coeffs == other.coeffs &&
                                                   table == other.table));
}

QString FolderCalibration::fileName()
{
    return QStringLiteral("itex-axes.json");
}

QString FolderCalibration::pathBeside(const QString& imagePath)
{
    return QFileInfo(imagePath).absoluteDir().filePath(fileName());
}

bool FolderCalibration::read(const QString& folder, FolderCalibration* out, QString* error)
{
    const QString path = QDir(folder).filePath(fileName());
    QFile file(path);
    // A folder without the file is a normal case, so it succeeds with both axes in pixels instead
    // of failing at open.
    if (!file.exists()) {
        *out = FolderCalibration();
        return true;
    }
    constexpr qint64 most = 16 << 20;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    if (file.size() > most) {
        *error = QStringLiteral("%1: too large for a calibration").arg(QDir::toNativeSeparators(path));
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(most), &parseError);
    // Covers both text that does not parse, which yields a null document, and valid JSON whose top
    // level is an array; the message tells them apart.
    if (!doc.isObject()) {
        *error = QStringLiteral("%1: not a calibration (%2)")
                     .arg(QDir::toNativeSeparators(path),
                          parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                        : QStringLiteral("no object"));
        return false;
    }
    QString why;
    if (!fromJson(doc.object(), out, &why)) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    }
    return true;
}

// A calibration with neither axis set is written as well, as two "pixels" axes; only remove takes
// the file away.
bool FolderCalibration::write(const QString& folder, QString* error) const
{
    const QByteArray bytes = QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
    return writeWholeFile(QDir(folder).filePath(fileName()), bytes, Existing::Replace, error);
}

bool FolderCalibration::remove(const QString& folder, QString* error)
{
    QFile file(QDir(folder).filePath(fileName()));
    // A file that is already absent counts as removed, so calling this twice succeeds.
    if (!file.exists() || file.remove())
        return true;
    *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
    return false;
}

QString FolderCalibration::listingLine() const
{
    return QStringLiteral("Axes\t :\t columns %1; rows %2").arg(columns.describe(), rows.describe());
}

QJsonObject FolderCalibration::toJson() const
{
    return QJsonObject{{"columns", columns.toJson()}, {"rows", rows.toJson()}};
}

bool FolderCalibration::fromJson(const QJsonObject& object, FolderCalibration* out, QString* error)
{
    // Both axes are read into a local copy, so a bad "rows" does not leave *out with only its
    // columns changed.
    FolderCalibration c;
    auto readAxis = [&](const QString& name, AxisCalibration* axis) {
        const QJsonValue value = object.value(name);
        QString why;
        // A missing or null axis passes on to toObject, which gives an empty object and so an axis
        // in pixels. A number, string or array is refused here, as toObject would turn it into the
        // same empty object.
        if (!value.isUndefined() && !value.isNull() && !value.isObject())
            why = QStringLiteral("not an axis");
        else if (AxisCalibration::fromJson(value.toObject(), axis, &why))
            return true;
        *error = name + QStringLiteral(": ") + why;
        return false;
    };
    // Stops at the first axis that fails, so *error names just that one, as in "columns: an axis
    // without a unit".
    if (!readAxis(QStringLiteral("columns"), &c.columns) || !readAxis(QStringLiteral("rows"), &c.rows))
        return false;
    *out = c;
    return true;
}
