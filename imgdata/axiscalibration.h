#pragma once

#include <QJsonObject>
#include <QPointF>
#include <QString>

#include <vector>

// One axis of the picture in a physical unit: the value at a pixel index (a column or a row, fractions
// allowed, pixel i centred on index i). Linear (offset + step × index), a polynomial of degree up to 3
// in the index, or a table of (index, value) rows interpolated linearly between rows and extended by its
// first and last segment beyond them. An axis that is not set is in pixels.
class AxisCalibration
{
public:
    enum Kind { None, Linear, Polynomial, Table };

    AxisCalibration() = default;
    static AxisCalibration linear(const QString& unit, double offset, double step);
    // coefficients[k] multiplies index^k; at most four (degree 3), at least one.
    static AxisCalibration polynomial(const QString& unit, const std::vector<double>& coefficients);
    // From table rows: false, with *error naming the row (from 1) that breaks it, unless there are two rows
    // or more, the indexes strictly increase and the values strictly increase or strictly decrease.
    static bool fromTable(const QString& unit, const std::vector<QPointF>& rows, AxisCalibration* out,
                          QString* error);
    // The table of a two-column CSV file (index, value per line; "," ";" tab or spaces between them; a first
    // line that is not two numbers is a heading; empty lines and lines from "#" are skipped): false, with
    // *error naming the file's line that breaks it.
    static bool readTableFile(const QString& path, const QString& unit, AxisCalibration* out, QString* error);
    static bool parseTable(const QByteArray& text, const QString& unit, AxisCalibration* out, QString* error);

    Kind kind() const { return type; }
    bool isSet() const { return type != None; }
    // The unit's name; "px" for an axis that is not set.
    QString unit() const;
    const std::vector<double>& coefficients() const { return coeffs; }
    const std::vector<QPointF>& tableRows() const { return table; }

    // The calibrated value at a pixel index.
    double value(double index) const;
    // The pixel index whose value is v, looked for between the indexes lo and hi; false when v is not
    // reached there or the axis turns back in between.
    bool indexOf(double v, double lo, double hi, double* index) const;
    // Whether the value strictly increases or strictly decreases from index lo to index hi; where it
    // does not, *turn is an index where it turns back.
    bool monotonicOver(double lo, double hi, double* turn = nullptr) const;

    // "nm: 400 + 0.5 × i", "ps: table of 12 rows", "px".
    QString describe() const;
    QJsonObject toJson() const;
    static bool fromJson(const QJsonObject& object, AxisCalibration* out, QString* error);

    bool operator==(const AxisCalibration& other) const;

private:
    Kind type = None;
    QString unitName;
    std::vector<double> coeffs; // Linear: offset, step; Polynomial: by power
    std::vector<QPointF> table;
};

// The calibration of the columns (x) and rows (y) of every frame of a folder, kept beside the frames in a
// small JSON file of that folder, so that it travels with them.
class FolderCalibration
{
public:
    AxisCalibration columns;
    AxisCalibration rows;

    // The name of the file in the folder: "itex-axes.json".
    static QString fileName();
    // The calibration file of the folder that holds the image file at imagePath.
    static QString pathBeside(const QString& imagePath);
    // Reads the folder's file. True with nothing set when the folder has none; false with *error when the
    // file is there but cannot be used (then *out is not set either).
    static bool read(const QString& folder, FolderCalibration* out, QString* error);
    // Writes the file into the folder whole, or leaves what was there: false with *error.
    bool write(const QString& folder, QString* error) const;
    // Takes the folder's file away (both axes in pixels again); false with *error when it stays.
    static bool remove(const QString& folder, QString* error);

    bool isSet() const { return columns.isSet() || rows.isSet(); }
    // The line of the main window's listing, after the file size: "Axes\t :\t columns nm: 400 + 0.5 × i; rows px".
    QString listingLine() const;
    QJsonObject toJson() const;
    static bool fromJson(const QJsonObject& object, FolderCalibration* out, QString* error);
};
