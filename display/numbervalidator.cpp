/*
 * Sorts typed text by two patterns, one for what may still grow into a number and one for a
 * complete number, which read() then converts in the C locale; refusal() reuses the second to
 * choose its message.
 */
#include "numbervalidator.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

// What can still grow into a number: sign, digits, one point, an exponent with its sign.
const QRegularExpression numberStart(QStringLiteral("^[+-]?[0-9]*\\.?[0-9]*([eE][+-]?[0-9]*)?$"));
// A whole number in that form.
const QRegularExpression wholeNumber(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));

} // namespace

NumberValidator::NumberValidator(QObject* parent)
    : QValidator(parent)
{
    setLocale(QLocale::c());
}

QValidator::State NumberValidator::validate(QString& input, int&) const
{
    if (!numberStart.match(input).hasMatch())
        return Invalid;
    double v = 0;
    // "1e" is a beginning only, and "1e999" is complete but overflows a double, so read() fails
    // and both stay Intermediate.
    return read(input, &v) ? Acceptable : Intermediate;
}

bool NumberValidator::read(const QString& text, double* value)
{
    if (!wholeNumber.match(text).hasMatch())
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

QString NumberValidator::refusal(const QString& text, const QString& inUse)
{
    if (text.isEmpty())
        return QString("No number typed; %1 stays in use").arg(inUse);
    // Meant for text read() has failed on: a complete form such as "1e999" can then only have
    // failed by its size.
    if (wholeNumber.match(text).hasMatch())
        return QString("\u201c%1\u201d is out of range; %2 stays in use").arg(text, inUse);
    return QString("\u201c%1\u201d is not a number; %2 stays in use").arg(text, inUse);
}
