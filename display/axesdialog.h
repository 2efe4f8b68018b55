#pragma once

#include "axiscalibration.h"

#include <QDialog>
#include <QWidget>

namespace Ui {
class AxisEditor;
class AxesDialog;
}

// The fields of one axis's calibration: the unit and a linear, polynomial or table mapping.
class AxisEditor : public QWidget
{
    Q_OBJECT

public:
    explicit AxisEditor(QWidget* parent = nullptr);
    ~AxisEditor() override;

    void setAxis(const AxisCalibration& axis);
    // The axis the fields describe; false with *error when they describe none.
    bool axis(AxisCalibration* out, QString* error) const;
    // Reads the table of a two-column CSV file into the fields; false with *error (the line that breaks it).
    bool readTable(const QString& path, QString* error);

signals:
    // A table could not be read, for this reason.
    void tableRefused(const QString& reason);

private:
    void chooseTable();

    Ui::AxisEditor* ui;
    AxisCalibration table;
};

// "Axes…": the calibration of the columns and rows of every frame of a folder, written beside the frames.
// OK writes it (or takes the folder's file away when both axes are in pixels) and closes; a calibration
// that cannot be used or written is said in the dialog, which stays open.
class AxesDialog : public QDialog
{
    Q_OBJECT

public:
    // For the folder of the frames, whose pictures are width × height pixels (the range a polynomial must
    // be monotonic over).
    AxesDialog(const QString& folder, int width, int height, QWidget* parent = nullptr);
    ~AxesDialog() override;

    // The calibration as it was read, then as written by OK.
    const FolderCalibration& calibration() const { return current; }
    AxisEditor* columnsEditor() const { return columns; }
    AxisEditor* rowsEditor() const { return rows; }
    // What is said in the dialog about the calibration that was not used; empty when none.
    QString errorText() const;

    void accept() override;

private:
    bool axisFor(const AxisEditor* editor, const QString& name, int size, AxisCalibration* out);

    Ui::AxesDialog* ui;
    AxisEditor* columns;
    AxisEditor* rows;
    QString folder;
    int width;
    int height;
    FolderCalibration current;
};
