/*
 * Writes how an exported picture was made into the text entries of a QImage and reads it back.
 * writeTo() and readFrom() share the keys and fixed texts below, so changing one of them makes
 * entries in existing files unreadable. The scale travels as its full-scale ends and window
 * fractions, from which it is restored; the window's data values are written as well but not read
 * back. Optional entries are left out when they do not apply, and reading then keeps the defaults.
 */
#include "exportinfo.h"

#include <QImage>
#include <QLocale>

namespace {

const char sourceKey[] = "Source File";
const char sizeKey[] = "Source Size";
const char endsKey[] = "Scale Ends";
const char fractionsKey[] = "Window Fractions";
const char windowKey[] = "Grey Window";
const char pixelsKey[] = "Pixels";
const char viewKey[] = "View Rectangle";
const char softwareKey[] = "Software";
const char pictureKey[] = "Source Picture";
const char stretchKey[] = "Stretch";
const char mapKey[] = "Colour Map";
const char computedKey[] = "Computed Picture";
const char computationKey[] = "Computation";

// Follows the stretch name in the same entry; readFrom() has to cut it off first, as
// parseStretch() would reject the name with it attached.
const char outOfRangeNote[] = ", levels 0 and 255 below and above the window";

const char greyPixels[] = "grey index through the scale";
const char wordPixels[] = "16-bit words of the file";

// The shortest text that reads back as the very same double.
QString exact(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString pair(double a, double b)
{
    // QString::number() writes a decimal point whatever the locale, so the comma can only be the
    // separator.
    return exact(a) + "," + exact(b);
}

bool readPair(const QString& text, double* a, double* b)
{
    // A missing entry arrives as empty text, which splits into one part and fails the size check,
    // leaving a and b untouched.
    const QStringList parts = text.split(u',');
    if (parts.size() != 2)
        return false;
    bool okA = false, okB = false;
    *a = parts[0].toDouble(&okA);
    *b = parts[1].toDouble(&okB);
    return okA && okB;
}

} // namespace

double ExportInfo::windowLow() const
{
    // For ends 100 and 1100 and a lower fraction of 0.25 this is 100 + 1000 * 0.25 = 350. With a
    // reversed scale or window it can be greater than windowHigh().
    return scale.minV + (scale.maxV - scale.minV) * scale.lowerFrac;
}

double ExportInfo::windowHigh() const
{
    return scale.minV + (scale.maxV - scale.minV) * scale.upperFrac;
}

void ExportInfo::writeTo(QImage* image) const
{
    image->setText(sourceKey, sourcePath);
    image->setText(sizeKey, QString::number(sourceSize));
    image->setText(endsKey, pair(scale.minV, scale.maxV));
    image->setText(fractionsKey, pair(scale.lowerFrac, scale.upperFrac));
    image->setText(windowKey, pair(windowLow(), windowHigh()));
    image->setText(pixelsKey, rawWords ? wordPixels : greyPixels);
    if (!view.isNull())
        image->setText(viewKey, QString("%1,%2,%3,%4").arg(view.x()).arg(view.y()).arg(view.width()).arg(view.height()));
    // Only where the levels are not the linear window's, so that a grey picture's file stays as it was.
    if (!rawWords && (scale.stretch != ColorScale::Linear || scale.outOfRange)) {
        QString stretch = ColorScale::stretchNames().at(scale.stretch);
        // 17 significant digits are enough for any double to read back unchanged; an exponent of
        // 0.5 gives "gamma:0.5".
        if (scale.stretch == ColorScale::Gamma)
            stretch += ":" + QString::number(scale.gamma, 'g', 17);
        if (scale.outOfRange)
            stretch += outOfRangeNote;
        image->setText(stretchKey, stretch);
    }
    if (!mapName.isEmpty())
        image->setText(mapKey, mapName);
    image->setText(softwareKey, software);
    // Counted from 1 in the text: picture 0 of 3 is written as "1 of 3", and readFrom() takes the
    // 1 off again.
    if (pictures > 1)
        image->setText(pictureKey, QString("%1 of %2").arg(picture + 1).arg(pictures));
    if (!computed.isEmpty())
        image->setText(computedKey, computed);
    if (!computation.isEmpty())
        image->setText(computationKey, computation);
}

// Source path, scale ends and window fractions are required, the rest is optional. A false return
// can leave fields already filled from the image, so check the result before using them.
bool ExportInfo::readFrom(const QImage& image)
{
    *this = ExportInfo();
    sourcePath = image.text(sourceKey);
    sourceSize = image.text(sizeKey).toLongLong();
    software = image.text(softwareKey);
    rawWords = image.text(pixelsKey) == wordPixels;
    const QStringList p = image.text(pictureKey).split(" of ");
    // A number outside its count, such as "5 of 3", is ignored, and the defaults (the first
    // picture of one) stay.
    if (p.size() == 2 && p[0].toInt() >= 1 && p[1].toInt() >= p[0].toInt()) {
        picture = p[0].toInt() - 1;
        pictures = p[1].toInt();
    }
    const QStringList v = image.text(viewKey).split(u',');
    if (v.size() == 4)
        view = QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
    mapName = image.text(mapKey);
    computed = image.text(computedKey);
    computation = image.text(computationKey);
    // No chunk: the linear window. One that names no stretch of ours is not taken for the linear one.
    QString stretch = image.text(stretchKey);
    // The note is removed before the name is parsed: "sqrt" with the note sets outOfRange and
    // leaves "sqrt" for parseStretch().
    if (!stretch.isEmpty()) {
        if (stretch.endsWith(QLatin1String(outOfRangeNote))) {
            stretch.chop(int(qstrlen(outOfRangeNote)));
            scale.outOfRange = true;
        }
        if (!ColorScale::parseStretch(stretch, &scale.stretch, &scale.gamma))
            return false;
    }
    return !sourcePath.isEmpty() && readPair(image.text(endsKey), &scale.minV, &scale.maxV)
        && readPair(image.text(fractionsKey), &scale.lowerFrac, &scale.upperFrac);
}
