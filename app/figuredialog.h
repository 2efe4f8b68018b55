#pragma once

#include "figure.h"
#include "ui_figuredialog.h"

#include <QDialog>

// "Export figure…": the figure's format (PNG, SVG, PDF, or by the file name's suffix), the PNG's resolution and
// whether it has a scale bar. The file is chosen after it.
class FigureDialog : public QDialog, public Ui_FigureDialog
{
    Q_OBJECT

public:
    explicit FigureDialog(QWidget* parent = nullptr);

    // The format chosen; false for "by the file name's suffix".
    bool chosenFormat(Figure::Format* format) const;
    // The format a figure written at path takes: the one chosen, else its suffix's; false when the suffix names
    // none.
    bool formatFor(const QString& path, Figure::Format* format) const;
    int dpi() const { return DpiBox->value(); }
    bool scaleBar() const { return ScaleBarBox->isChecked(); }
};
