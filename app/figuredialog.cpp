/*
 * Maps the format box's choice to a figure format, falling back on the file name's suffix.
 */
#include "figuredialog.h"

FigureDialog::FigureDialog(QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
}

bool FigureDialog::chosenFormat(Figure::Format* format) const
{
    const int k = FormatBox->currentIndex();
    // Row 0 leaves it to the suffix; row 1 is enum value 0.
    if (k <= 0)
        return false;
    *format = Figure::Format(k - 1);
    return true;
}

bool FigureDialog::formatFor(const QString& path, Figure::Format* format) const
{
    return chosenFormat(format) || Figure::formatOfName(path, format);
}
