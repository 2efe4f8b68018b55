/*
 * Treats the style sheet as plain text, finding the first background rule by its exact spelling.
 * Scaling reads three components, multiplies each and writes a new rule, which alone makes up the
 * returned text. A sheet without the rule comes back unchanged.
 */
#include "stylesheetcolor.h"

#include <QRegularExpression>

namespace {
const QString backgroundRule("background-color: rgb(");
}

bool hasRgbBackground(const QString& styleSheet)
{
    return styleSheet.contains(backgroundRule, Qt::CaseSensitive);
}

QList<int> rgbFromStyleSheet(const QString& styleSheet)
{
    // Assumes the rule is present; scaleStyleSheetColor checks that with hasRgbBackground before
    // calling.
    const qsizetype start = styleSheet.indexOf(backgroundRule) + backgroundRule.size();
    qsizetype end = styleSheet.indexOf(u')', start);
    if (end < 0)
        end = styleSheet.size();
    QString inner = styleSheet.mid(start, end - start);
    inner.replace(u',', u' ');
    const QStringList parts = inner.split(QRegularExpression("\\s+"), Qt::KeepEmptyParts);
    QList<int> rgb;
    // The list gets three entries whatever was found: a missing or non-numeric part becomes 0.
    for (int i = 0; i < 3; ++i)
        rgb.append(i < parts.size() ? parts.at(i).toInt(nullptr, 10) : 0);
    return rgb;
}

QString rgbStyleSheet(const QList<int>& rgb)
{
    auto piece = [&rgb](int i, const char* tail) {
        return rgb.size() > i ? QString("%1" + QString(tail)).arg(qint64(rgb.at(i))) : "0" + QString(tail);
    };
    return backgroundRule + piece(0, ", ") + piece(1, ", ") + piece(2, ");");
}

int clampColorComponent(int value)
{
    if (value < 0)
        return 0;
    if (value > 255)
        return 255;
    return value;
}

QString scaleStyleSheetColor(const QString& styleSheet, double factor)
{
    if (!hasRgbBackground(styleSheet))
        return styleSheet;
    QList<int> rgb = rgbFromStyleSheet(styleSheet);
    for (int& c : rgb) {
        // With factor 1.5, rgb(200, 101, 0) becomes rgb(255, 151, 0): 300 is capped and 151.5
        // loses its fraction. A NaN product gives 0.
        const double scaled = c * factor;
        // Truncation of a value beyond the int range is undefined; those clamp anyway.
        if (!(scaled > 0))
            c = 0;
        else if (scaled >= 255)
            c = 255;
        else
            c = int(scaled);
    }
    return rgbStyleSheet(rgb);
}
