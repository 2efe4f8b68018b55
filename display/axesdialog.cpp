/*
 * Lets the user edit the calibration of a folder's columns and rows, with one editor widget per
 * axis. The dialog reads the folder's calibration when it is built and fills both editors from it;
 * OK turns the fields back into two axes, checks them against the picture size and only then
 * touches the folder's file. Refusals travel up as an error string, or as a signal when a table is
 * chosen by hand, and end in the dialog's error label.
 */
#include "axesdialog.h"

#include "numbervalidator.h"
#include "ui_axesdialog.h"
#include "ui_axiseditor.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

#include <limits>

namespace {

// The values index both mappingBox and the stacked pages, which are connected index to index, so
// the three orders must agree.
enum Page { PixelsPage, LinearPage, PolynomialPage, TablePage };

QString numberText(double v)
{
    // 17 significant digits bring back the same double when the text is read again, so opening the
    // dialog and pressing OK does not shift a coefficient. The price is that 0.1 shows as
    // 0.10000000000000001.
    return QString::number(v, 'g', std::numeric_limits<double>::max_digits10);
}

} // namespace

AxisEditor::AxisEditor(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::AxisEditor)
{
    ui->setupUi(this);
    for (QLineEdit* field : {ui->offsetField, ui->stepField, ui->c0Field, ui->c1Field, ui->c2Field, ui->c3Field})
        field->setValidator(new NumberValidator(field));
    connect(ui->mappingBox, &QComboBox::currentIndexChanged, ui->pages, &QStackedWidget::setCurrentIndex);
    connect(ui->tableButton, &QPushButton::clicked, this, &AxisEditor::chooseTable);
}

AxisEditor::~AxisEditor()
{
    delete ui;
}

// Fills the page of the axis's own kind; the fields of the other pages keep what they held.
void AxisEditor::setAxis(const AxisCalibration& axis)
{
    const std::vector<double>& c = axis.coefficients();
    switch (axis.kind()) {
    case AxisCalibration::None:
        ui->mappingBox->setCurrentIndex(PixelsPage);
        break;
    case AxisCalibration::Linear:
        ui->mappingBox->setCurrentIndex(LinearPage);
        ui->offsetField->setText(numberText(c[0]));
        ui->stepField->setText(numberText(c[1]));
        break;
    case AxisCalibration::Polynomial: {
        ui->mappingBox->setCurrentIndex(PolynomialPage);
        QLineEdit* fields[] = {ui->c0Field, ui->c1Field, ui->c2Field, ui->c3Field};
        // A polynomial with fewer than four coefficients gets zeros for the rest: three
        // coefficients leave c3 at 0.
        for (size_t k = 0; k < 4; ++k)
            fields[k]->setText(numberText(k < c.size() ? c[k] : 0.0));
        break;
    }
    case AxisCalibration::Table:
        ui->mappingBox->setCurrentIndex(TablePage);
        // The label shows only the row count, so the rows themselves are kept here for axis() to
        // use.
        table = axis;
        ui->tableLabel->setText(QStringLiteral("%1 rows").arg(axis.tableRows().size()));
        break;
    }
    // The box signals only a changed index, so the page is also set directly for the case where
    // the box already stood there.
    ui->pages->setCurrentIndex(ui->mappingBox->currentIndex());
    ui->unitField->setText(axis.isSet() ? axis.unit() : QString());
}

bool AxisEditor::axis(AxisCalibration* out, QString* error) const
{
    const int page = ui->mappingBox->currentIndex();
    // Pixels are settled before the unit is looked at, since an axis in pixels needs none.
    if (page == PixelsPage) {
        *out = AxisCalibration();
        return true;
    }
    const QString unit = ui->unitField->text().trimmed();
    if (unit.isEmpty()) {
        *error = QStringLiteral("no unit");
        return false;
    }
    auto read = [error](const QLineEdit* field, const QString& name, double* v) {
        if (NumberValidator::read(field->text().trimmed(), v))
            return true;
        *error = QStringLiteral("%1 is not a number").arg(name);
        return false;
    };
    if (page == LinearPage) {
        double offset = 0, step = 0;
        // Reading stops at the first bad field, so the error names the offset when both are wrong.
        if (!read(ui->offsetField, "the offset", &offset) || !read(ui->stepField, "the step", &step))
            return false;
        if (step == 0) {
            *error = QStringLiteral("a step of 0 maps every pixel to one value");
            return false;
        }
        *out = AxisCalibration::linear(unit, offset, step);
        return true;
    }
    if (page == PolynomialPage) {
        std::vector<double> c(4);
        const QLineEdit* fields[] = {ui->c0Field, ui->c1Field, ui->c2Field, ui->c3Field};
        for (size_t k = 0; k < 4; ++k)
            if (!read(fields[k], QStringLiteral("c%1").arg(k), &c[k]))
                return false;
        *out = AxisCalibration::polynomial(unit, c);
        return true;
    }
    if (!table.isSet()) {
        *error = QStringLiteral("no table read");
        return false;
    }
    // The table's rows, in the unit of the field.
    return AxisCalibration::fromTable(unit, table.tableRows(), out, error);
}

bool AxisEditor::readTable(const QString& path, QString* error)
{
    // The file is read into a local first: a refused file leaves the earlier table, the chosen
    // page and the label as they were.
    AxisCalibration read;
    if (!AxisCalibration::readTableFile(path, ui->unitField->text().trimmed(), &read, error))
        return false;
    table = read;
    ui->mappingBox->setCurrentIndex(TablePage);
    ui->tableLabel->setText(QStringLiteral("%1 rows from %2").arg(read.tableRows().size()).arg(QFileInfo(path).fileName()));
    return true;
}

void AxisEditor::chooseTable()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Read table"), QString(),
                                                      QStringLiteral("CSV files (*.csv *.txt);;All files (*)"));
    // The path is empty when the user cancels, which is no error.
    if (path.isEmpty())
        return;
    QString error;
    if (!readTable(path, &error))
        emit tableRefused(error);
}

AxesDialog::AxesDialog(const QString& folderPath, int pictureWidth, int pictureHeight, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::AxesDialog)
    , folder(folderPath)
    , width(pictureWidth)
    , height(pictureHeight)
{
    ui->setupUi(this);
    columns = new AxisEditor(ui->columnsBox);
    rows = new AxisEditor(ui->rowsBox);
    ui->columnsLayout->addWidget(columns);
    ui->rowsLayout->addWidget(rows);
    ui->folderLabel->setText(QStringLiteral("For every frame of %1").arg(QDir::toNativeSeparators(folder)));
    connect(ui->buttons, &QDialogButtonBox::accepted, this, &AxesDialog::accept);
    connect(ui->buttons, &QDialogButtonBox::rejected, this, &AxesDialog::reject);
    for (AxisEditor* editor : {columns, rows})
        connect(editor, &AxisEditor::tableRefused, ui->errorLabel, &QLabel::setText);
    QString error;
    // A calibration that cannot be read does not keep the dialog from opening: the reason is shown
    // and the editors are filled from current all the same.
    if (!FolderCalibration::read(folder, &current, &error))
        ui->errorLabel->setText(QStringLiteral("Not used: %1").arg(error));
    columns->setAxis(current.columns);
    rows->setAxis(current.rows);
}

AxesDialog::~AxesDialog()
{
    delete ui;
}

QString AxesDialog::errorText() const
{
    return ui->errorLabel->text();
}

// Takes one axis from its editor and puts the axis's name before any refusal, as both axes share
// one error label.
bool AxesDialog::axisFor(const AxisEditor* editor, const QString& name, int size, AxisCalibration* out)
{
    QString error;
    if (!editor->axis(out, &error)) {
        ui->errorLabel->setText(QStringLiteral("%1: %2").arg(name, error));
        return false;
    }
    double turn = 0;
    // The range runs over pixel indexes, 0 to 639 for a size of 640. A single pixel has no
    // interval to turn back in, so it is not checked.
    if (out->kind() == AxisCalibration::Polynomial && size > 1 && !out->monotonicOver(0, size - 1, &turn)) {
        ui->errorLabel->setText(QStringLiteral("%1: the polynomial turns back at pixel %2, within the picture")
                                    .arg(name, QString::number(turn, 'g', 6)));
        return false;
    }
    return true;
}

void AxesDialog::accept()
{
    // Both axes are collected before anything is written, so a bad rows axis leaves the folder's
    // file alone even when the columns are good.
    FolderCalibration next;
    if (!axisFor(columns, QStringLiteral("Columns"), width, &next.columns) ||
        !axisFor(rows, QStringLiteral("Rows"), height, &next.rows))
        return;
    QString error;
    const bool written = next.isSet() ? next.write(folder, &error) : FolderCalibration::remove(folder, &error);
    if (!written) {
        ui->errorLabel->setText(QStringLiteral("Not written: %1").arg(error));
        return;
    }
    // Replaced only after the file was written or removed, so calibration() does not report a
    // change that failed.
    current = next;
    ui->errorLabel->clear();
    QDialog::accept();
}
