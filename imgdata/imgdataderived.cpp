/*
 * Presents a picture already computed as floats through the same interface as one read from a
 * file. The constructor checks the values against the size and then goes through header, data and
 * line buffers itself, as a load would, without opening a file. Rows and columns are converted
 * from the float block on request, while the exposure time and the text listing are drawn from the
 * JSON provenance kept with the picture.
 */
#include "imgdataderived.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonValue>

#include <limits>

ImgDataDerived::ImgDataDerived(DerivedPicture p, const QString& madeFrom)
    : picture(std::move(p))
{
    fileName = madeFrom;
    // A picture whose values do not fill its size is taken as empty rather than read beyond them.
    if (picture.width < 0 || picture.height < 0
        || picture.values.size() != std::size_t(picture.width) * std::size_t(picture.height)) {
        // A 4 x 3 picture with 11 values becomes 0 x 0. Negative sizes are tested first, as they
        // would turn into huge numbers when converted to size_t.
        picture.width = picture.height = 0;
        picture.values.clear();
    }
    // Marks are matched to values by position, so a list of another length is dropped whole and
    // saturatedMarks() gives null.
    if (picture.saturated.size() != picture.values.size())
        picture.saturated.clear();
    // The order matters: readHeader fills width and height, from which makeLineBuffers takes its
    // lengths. Virtual calls in a constructor reach this class's own versions. An empty picture
    // counts as loaded too.
    loaded = readHeader(madeFrom, &width, &height) && readData() && makeLineBuffers();
}

// An "exposureTime" of the picture itself goes before anything its inputs say; one that is not a
// number gives otherwise.
double ImgDataDerived::exposureOf(const QJsonObject& provenance, double otherwise)
{
    if (provenance.contains("exposureTime"))
        return provenance.value("exposureTime").toDouble(otherwise);
    // The exposure time its frames share; a sum gathers the light of all of them. Frames of different
    // exposure times give the picture none.
    const QJsonArray inputs = provenance.value("inputs").toArray();
    if (inputs.isEmpty())
        return otherwise;
    const double first = inputs.first().toObject().value("exposure").toDouble(otherwise);
    double total = 0;
    for (const QJsonValue& input : inputs) {
        // An input without an exposure counts as having otherwise. The comparison is exact, and a
        // NaN differs even from itself, so it makes the result NaN.
        const double e = input.toObject().value("exposure").toDouble(otherwise);
        if (e != first)
            return std::numeric_limits<double>::quiet_NaN();
        total += e;
    }
    // Three frames of 2 give 6 for a sum and 2 for any other operation.
    return provenance.value("operation").toString() == "sum" ? total : first;
}

bool ImgDataDerived::readHeader(const QString&, int* w, int* h)
{
    *w = picture.width;
    *h = picture.height;
    // The present value is the fallback, which during construction is the 1.0 set by the base
    // class.
    exposureTime = exposureOf(picture.provenance, exposureTime);
    return true;
}

bool ImgDataDerived::readData()
{
    // The values came with the constructor, so nothing is left to read.
    return true;
}

double* ImgDataDerived::readRow(int row, double* buffer)
{
    // Row 2 of a picture 640 wide starts at value 1280. The row must lie within the height and the
    // buffer must hold width doubles; neither is checked here.
    const float* v = picture.values.data() + std::size_t(row) * std::size_t(width);
    for (int j = 0; j < width; ++j)
        buffer[j] = v[j];
    return buffer;
}

double* ImgDataDerived::readColumn(int column, double* buffer)
{
    const float* v = picture.values.data() + column;
    // Values of one column lie width apart in the block; the buffer must hold height doubles.
    for (int r = 0; r < height; ++r)
        buffer[r] = v[std::size_t(r) * std::size_t(width)];
    return buffer;
}

const float* ImgDataDerived::rawFloats() const
{
    // Null for an empty picture sends computeRange() to its branch by rows, which then has no row
    // to read.
    return picture.values.empty() ? nullptr : picture.values.data();
}

const std::uint8_t* ImgDataDerived::saturatedMarks() const
{
    return picture.saturated.empty() ? nullptr : picture.saturated.data();
}

QStringList ImgDataDerived::listing() const
{
    const QJsonObject& p = picture.provenance;
    QStringList lines;
    lines << "Derived picture: " + picture.name;
    lines << QString("Size: %1 x %2 values (32-bit floating point)").arg(width).arg(height);
    // The files by name, their folder once when they share one; a long list by its first and last three.
    auto names = [](const QJsonValue& v) {
        QStringList out;
        QStringList folders;
        QStringList paths;
        // All paths are gathered before any name is built, because a name needs its number as soon
        // as its path occurs again later in the list.
        for (const QJsonValue& item : v.toArray())
            paths << (item.isString() ? item.toString() : item.toObject().value("path").toString());
        for (const QJsonValue& item : v.toArray()) {
            const QJsonObject o = item.toObject();
            const QString path = item.isString() ? item.toString() : o.value("path").toString();
            const QFileInfo file(path);
            QString name = file.fileName();
            // Pictures are counted from 1; the number is named past the first or where a file gives several.
            const int picture = o.value("picture").toInt(1);
            // Pictures 1 and 2 of a.img are listed as "a.img #1, a.img #2", a lone first picture
            // as "a.img".
            if (picture > 1 || paths.count(path) > 1)
                name += QString(" #%1").arg(picture);
            out << name;
            if (!folders.contains(file.path()))
                folders << file.path();
        }
        // Eight names are still listed in full; nine become the first three, the ellipsis and the
        // last three.
        if (out.size() > 8)
            out = out.mid(0, 3) + QStringList{"…"} + out.mid(out.size() - 3);
        QString text = out.join(", ");
        if (folders.size() == 1 && !out.isEmpty())
            text += " in " + folders.first();
        // A missing or empty list gives an empty text, which the dark and flat lines below show as
        // "none".
        return text;
    };
    // Counted from the provenance, so the number stays right when the names are shortened.
    const qsizetype inputCount = p.value("inputs").toArray().size();
    if (inputCount)
        lines << QString("Inputs (%1): %2").arg(inputCount).arg(names(p.value("inputs")));
    if (p.contains("operation")) {
        QString op = "Operation: " + p.value("operation").toString();
        if (p.contains("kappa"))
            op += QString(", outliers beyond %1 standard deviations left out")
                      .arg(QString::number(p.value("kappa").toDouble(), 'g', 6));
        lines << op;
    }
    // A missing "dark" reads as an empty object and ends at "Dark: none". A folder goes before a
    // name, and a name before a list of inputs.
    const QJsonObject dark = p.value("dark").toObject();
    const QString darks = names(dark.value("inputs"));
    if (dark.contains("folder"))
        lines << "Dark: per exposure time from " + dark.value("folder").toString() + (darks.isEmpty() ? "" : ": " + darks);
    else if (dark.contains("name"))
        lines << "Dark: " + dark.value("name").toString();
    else
        lines << (darks.isEmpty() ? QString("Dark: none") : "Dark: mean of " + darks);
    const QString flats = names(p.value("flat").toObject().value("inputs"));
    lines << (flats.isEmpty() ? QString("Flat: none") : "Flat: mean of " + flats);
    return lines;
}
