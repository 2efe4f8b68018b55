#pragma once

#include <QValidator>

// Accepts the numbers a user types for a value: what QString::number(v, 'g', 6) writes ("-1.5e+06",
// "0.05", "120"), read in the C locale whatever the user's locale, finite. The beginnings of such a
// number ("-", "1e", ".") are intermediate; any other character is refused as it is typed.
class NumberValidator : public QValidator
{
    Q_OBJECT

public:
    explicit NumberValidator(QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;

    // The number text stands for, when it is one.
    static bool read(const QString& text, double* value);
    // Why text is not a number to use, for a field that keeps inUse instead.
    static QString refusal(const QString& text, const QString& inUse);
};
