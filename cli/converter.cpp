/*
 * Turns one picture of an image file into a PNG, TIFF, CSV or figure file. parseFormat,
 * pictureCount and outputPath settle what to write, how many pictures there are and where each
 * goes; convert then does the work. It loads the picture and branches on the format: CSV and
 * figures are written and returned early, while the 8-bit and 16-bit pictures share the remaining
 * steps. The settings are only read here, and each conversion keeps its image, scale and result in
 * locals.
 */
#include "converter.h"

#include "axiscalibration.h"
#include "colorscale.h"
#include "exportinfo.h"
#include "figure.h"
#include "imgdata.h"
#include "outputfile.h"
#include "pixelstats.h"
#include "wordpng.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <memory>

namespace {

// zlib's middle level: a 2048 x 2048 frame of 16-bit camera words compresses six times faster than
// at the default level, for 0.04 % more bytes (see bench/README.md).
const int pngQuality = 50;
// Copies the picture's values unscaled into a 16-bit grey image; a null image means it could not
// be allocated, which convert reports.
QImage wordPicture(ImgData* img)
{
    QImage picture(img->width, img->height, QImage::Format_Grayscale16);
    if (picture.isNull())
        return picture;
    const quint16* words = img->rawWords();
    // Goes row by row because QImage pads each line to a multiple of four bytes: three words take
    // 6 bytes, but the line takes 8.
    for (int r = 0; r < img->height; ++r) {
        auto* line = reinterpret_cast<quint16*>(picture.scanLine(r));
        if (words) {
            std::copy(words + qint64(r) * img->width, words + qint64(r + 1) * img->width, line);
        } else {
            // Without a block of raw words the values come as doubles, and the cast drops any
            // fraction: 12.9 becomes 12.
            const double* row = img->readRow(r, img->rowBuffer);
            for (int j = 0; j < img->width; ++j)
                line[j] = quint16(row[j]);
        }
    }
    return picture;
}

// Builds the whole table in memory, one line per picture row; a null axes leaves out both the
// calibrated first row and the calibrated first column.
QByteArray csvText(ImgData* img, const FolderCalibration* axes)
{
    QByteArray text;
    // Words take at most six characters with their separator.
    text.reserve(qsizetype(img->width) * img->height * 6);
    if (axes) {
        // The calibrated value of each column as the first row, under a corner cell naming both units.
        text.append(QStringLiteral("rows (%1) \\ columns (%2)").arg(axes->rows.unit(), axes->columns.unit()).toUtf8());
        // The comma goes before every value here, since the corner cell already fills the first
        // column.
        for (int j = 0; j < img->width; ++j)
            text.append(',').append(QByteArray::number(axes->columns.value(j), 'g', 17));
        text.append('\n');
    }
    for (int r = 0; r < img->height; ++r) {
        const double* row = img->readRow(r, img->rowBuffer);
        if (axes)
            text.append(QByteArray::number(axes->rows.value(r), 'g', 17)).append(',');
        for (int j = 0; j < img->width; ++j) {
            if (j > 0)
                text.append(',');
            // Seventeen significant digits let a double be read back exactly, while a whole number
            // stays short: 65535 is written as 65535.
            text.append(QByteArray::number(row[j], 'g', 17));
        }
        text.append('\n');
    }
    return text;
}

} // namespace

bool Converter::parseFormat(const QString& text, Format* format)
{
    // The position in this list is cast to Format, so the order must match the enum: "csv" is at
    // index 3, the value of Csv. An unknown name leaves *format untouched.
    const QStringList names{"png8", "png16", "tiff16", "csv", "figure-png", "figure-svg", "figure-pdf"};
    const int k = int(names.indexOf(text));
    if (k < 0)
        return false;
    *format = Format(k);
    return true;
}

// The default covers png8, png16 and figure-png, so these three give the same output name for one
// input.
QString Converter::suffix() const
{
    switch (format) {
    case Tiff16:
        return "tif";
    case Csv:
        return "csv";
    case FigureSvg:
        return "svg";
    case FigurePdf:
        return "pdf";
    default:
        return "png";
    }
}

QString Converter::outputPath(const QString& input, int picture, int pictures) const
{
    const QFileInfo info(input);
    const QDir dir(outDir.isEmpty() ? info.absolutePath() : outDir);
    // Only the last suffix is dropped: run.a.img gives run.a.
    QString name = info.completeBaseName();
    // With 120 pictures the width is 3, so picture 0 becomes _001 and picture 119 becomes _120.
    if (pictures > 1)
        name += QString("_%1").arg(picture + 1, int(QString::number(pictures).size()), 10, QChar(u'0'));
    return QDir::cleanPath(dir.absoluteFilePath(name + "." + suffix()));
}

int Converter::pictureCount(const QString& input)
{
    // The headers alone: a refused file's reason is for its conversion to give, and its lines too.
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    int count = 1;
    std::unique_ptr<ImgData> img(createImgData(detectFileType(input)));
    if (img) {
        img->fileName = input;
        int width = 0, height = 0;
        if (img->readHeader(input, &width, &height))
            count = std::max(img->pictureCount(), 1);
    }
    // The message handler belongs to the whole process, so the earlier one must be put back on
    // every path; a return added above this line would leave messages silenced.
    qInstallMessageHandler(before);
    return count;
}

// Chooses the two ends of the scale from the limits, the percentiles or the data; stretch and
// gamma apply in all three cases.
ColorScale Converter::scaleFor(ImgData* img) const
{
    ColorScale scale;
    if (ends == Limits) {
        scale.minV = low;
        scale.maxV = high;
    } else if (ends == Percentiles) {
        // Here low and high are percentages: 1 and 99 put the ends at the 1st and 99th percentiles
        // of this picture's values.
        const PixelStats stats(img, PixelStats::Percentiles);
        scale.minV = stats.percentile(low);
        scale.maxV = stats.percentile(high);
    } else {
        // As a load in the viewer with the bar's ends following the data.
        img->getRange(&scale.minV, &scale.maxV);
    }
    scale.stretch = stretch;
    scale.gamma = gamma;
    return scale;
}

// Every failure returns false with a reason set here or by the writer that was called. The check
// for an existing output comes first, so that a refused conversion does not load the picture.
bool Converter::convert(const QString& input, const QString& output, QString* reason, int number) const
{
    // A link at the name, also one leading nowhere, is a file there.
    if (!overwrite && outputExists(output)) {
        *reason = "The output file exists already: " + output;
        return false;
    }
    LoadResult loaded = loadImgFile(input, number);
    if (!loaded.img) {
        *reason = loaded.failure.text;
        return false;
    }
    const std::unique_ptr<ImgData> img = std::move(loaded.img);
    if (img->width <= 0 || img->height <= 0) {
        *reason = "The file holds no picture";
        return false;
    }

    // The rule is handed to the writers as well, because the output may appear between the check
    // above and the write.
    const Existing existing = overwrite ? Existing::Replace : Existing::Refuse;
    if (format == Csv) {
        FolderCalibration calibration;
        QString why;
        // The calibration is read only when axes are wanted, so an unusable one does not stop a
        // plain table.
        if (axes && !FolderCalibration::read(QFileInfo(input).absolutePath(), &calibration, &why)) {
            *reason = "The folder's calibration can not be used: " + why;
            return false;
        }
        return writeWholeFile(output, csvText(img.get(), axes ? &calibration : nullptr), existing, reason);
    }
    ExportInfo info;
    info.sourcePath = QFileInfo(input).absoluteFilePath();
    info.sourceSize = QFileInfo(input).size();
    info.scale = scaleFor(img.get());
    info.software = software;
    info.picture = img->picture();
    info.pictures = img->pictureCount();
    QImage picture;
    if (isFigure()) {
        Figure figure;
        FolderCalibration calibration;
        QString why;
        if (!FolderCalibration::read(QFileInfo(input).absolutePath(), &calibration, &why)) {
            *reason = "The folder's calibration can not be used: " + why;
            return false;
        }
        img->renderPixels(&figure.picture, info.scale);
        if (figure.picture.isNull()) {
            *reason = "Not enough memory for the picture";
            return false;
        }
        // The view is in picture pixels and spans the whole picture.
        figure.view = QRectF(0, 0, img->width, img->height);
        figure.map = map;
        figure.colours = map.levelColours();
        figure.scale = info.scale;
        figure.axes = calibration;
        figure.peaks = peaks;
        // The name is set only for a coloured map, so a grey figure leaves mapName as it was.
        if (!map.isGrey())
            info.mapName = ColorMap::names().at(map.kind) + (map.inverted ? "-inverted" : "");
        figure.info = info;
        figure.title = figureTitle(QFileInfo(input).fileName(), info.picture, info.pictures);
        const Figure::Format kind = format == FigurePng ? Figure::Png : format == FigureSvg ? Figure::Svg : Figure::Pdf;
        return writeFigure(output, figure, kind, dpi, existing, reason);
    }
    if (format == Png8) {
        img->renderPixels(&picture, info.scale);
        // In a map the grey levels become the indices of a palette PNG: the same bytes, their colours named.
        if (!map.isGrey() && !picture.isNull()) {
            // Changes only the meaning of the bytes, without converting pixels: level 200 becomes
            // index 200, and the table set next gives its colour.
            picture.reinterpretAsFormat(QImage::Format_Indexed8);
            picture.setColorTable(map.levelColours());
            info.mapName = ColorMap::names().at(map.kind) + (map.inverted ? "-inverted" : "");
        }
    } else {
        picture = wordPicture(img.get());
        info.rawWords = true;
    }
    // One check serves both branches, as renderPixels and wordPicture each leave a null image when
    // memory runs out.
    if (picture.isNull()) {
        *reason = "Not enough memory for the picture";
        return false;
    }
    // TIFF leaves before the info is attached to the picture, so that info goes only into the
    // PNGs.
    if (format == Tiff16)
        return writeImageFile(output, picture, "tiff", -1, existing, reason);
    // Must come before the encoding below, which works from the picture as it stands then.
    info.writeTo(&picture);
    if (format == Png16) {
        QString why;
        const QByteArray bytes = WordPng::encode(picture, WordPng::choose(picture), &why);
        if (bytes.isEmpty()) {
            *reason = "Can not write " + output + ": " + why;
            return false;
        }
        return writeWholeFile(output, bytes, existing, reason);
    }
    // Only png8 gets this far.
    return writeImageFile(output, picture, "png", pngQuality, existing, reason);
}
