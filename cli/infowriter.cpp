#include "infowriter.h"

#include "axiscalibration.h"
#if ITEX_IMAGE_READERS
#include "derivedstats.h"
#include "floatfiles.h"
#endif
#include "imageformat.h"
#include "imgdata.h"
#include "imgdataitex.h"
#include "infoline.h"
#include "pixelstats.h"
#include "regularfile.h"

#include <QFile>
#include <QFileInfo>
#if ITEX_IMAGE_READERS
#include <QImage>
#include <QImageReader>
#endif
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

QString number(double v)
{
    return QString::number(v, 'g', 6);
}

// A header text is the camera's to choose: its control bytes (an escape sequence, a bell, a line
// break) would act on the terminal, so they are written as \xHH; tab separates the columns.
QByteArray terminalText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const uchar u = uchar(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray plainLines(const QList<InfoLine>& lines)
{
    QByteArray text;
    for (const InfoLine& line : lines)
        text += terminalText(line.text) + "\n";
    return text;
}

QByteArray jsonLine(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n";
}

QJsonObject keyAndValue(const QString& key, const QJsonValue& value)
{
    return QJsonObject{{"key", key}, {"value", value}};
}

// The figures of the pixels of a picture, or of every picture of a file together.
struct FileFigures
{
    qint64 count = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
    double stdDev = 0;
};

// The figures of all pictures of the file first was loaded from (its first picture), the later ones read
// one after the other into the memory of the one before; pictures without pixels add none. False with
// *reason when a picture cannot be read or no picture has pixels.
bool fileFigures(const QString& path, ImgData* first, FileFigures* out, QString* reason)
{
    std::vector<FileFigures> parts;
    auto measure = [&parts](ImgData* img) {
        if (qint64(img->width) * img->height <= 0)
            return;
        const PixelStats p(img);
        if (p.count > 0)
            parts.push_back({p.count, p.min, p.max, p.mean, p.stdDev});
    };
    measure(first);
    const int count = first->pictureCount();
    std::unique_ptr<ImgData> held;
    for (int k = 1; k < count; ++k) {
        LoadResult next = loadImgFile(path, k, held.get());
        if (!next.img) {
            *reason = QString("picture %1 of %2: %3").arg(k + 1).arg(count).arg(next.failure.text);
            return false;
        }
        held = std::move(next.img);
        measure(held.get());
    }
    if (parts.empty())
        return false;
    if (parts.size() == 1) {
        *out = parts[0];
        return true;
    }
    // Each picture's spread about the mean of them all: its own variance and its mean's distance.
    qint64 pixels = 0;
    double sum = 0;
    out->min = parts[0].min;
    out->max = parts[0].max;
    for (const FileFigures& p : parts) {
        pixels += p.count;
        sum += double(p.count) * p.mean;
        out->min = std::min(out->min, p.min);
        out->max = std::max(out->max, p.max);
    }
    out->count = pixels;
    out->mean = sum / double(pixels);
    double squares = 0;
    for (const FileFigures& p : parts)
        squares += double(p.count) * (p.stdDev * p.stdDev + (p.mean - out->mean) * (p.mean - out->mean));
    out->stdDev = std::sqrt(squares / double(pixels));
    return true;
}

} // namespace

bool InfoWriter::describe(const QString& path, QByteArray* text, QString* reason) const
{
    FileStart start;
    {
        // A FIFO or a device given as the path is no PNG, and looking must not wait on it. A PNG
        // is read from the file that was looked at, not opened again by its name; for an image file
        // the bytes looked at are the type detection's.
        QFile file;
        openRegularFile(&file, path);
        start = readFileStart(&file, int(pngSignature.size()));
#if ITEX_IMAGE_READERS
        if (start.bytes.startsWith(pngSignature) && file.seek(0))
            return describePng(&file, path, text, reason);
#endif
    }
#if ITEX_IMAGE_READERS
    // A float TIFF (a stack's result) is no camera frame: its values and provenance are described instead.
    if (start.bytes.startsWith("II") || start.bytes.startsWith("MM")) {
        DerivedPicture picture;
        QString why;
        if (isFloatTiffFile(path) && readFloatTiff(path, &picture, &why))
            return describeFloatTiff(picture, path, text);
    }
#endif
    LoadResult loaded = loadImgFile(path, start);
    if (!loaded.img) {
        *reason = loaded.failure.text;
        return false;
    }
    const std::unique_ptr<ImgData> img = std::move(loaded.img);
    const ImageFormat* format = imageFormat(img->fileType());

    QList<InfoLine> lines = infoLines(path, img.get());
    // The figures are of the file: of the pixels of all its pictures, not of the first alone.
    FileFigures figures;
    bool measured = false;
    if (stats) {
        QString why;
        measured = fileFigures(path, img.get(), &figures, &why);
        if (!measured && !why.isEmpty()) {
            *reason = why;
            return false;
        }
    }
    if (!json) {
        if (measured) {
            lines.append({InfoLine::Heading, "Minimum\t :\t " + number(figures.min)});
            lines.append({InfoLine::Heading, "Maximum\t :\t " + number(figures.max)});
            lines.append({InfoLine::Heading, "Mean\t :\t " + number(figures.mean)});
            lines.append({InfoLine::Heading, "Standard deviation\t :\t " + number(figures.stdDev)});
        }
        *text = plainLines(lines);
        return true;
    }

    QJsonObject object{{"path", path},
                       {"size", double(QFileInfo(img->fileName).size())},
                       {"type", format ? format->name : QString()},
                       {"width", img->width},
                       {"height", img->height},
                       {"exposureTime", img->exposureTime}};
    QStringList propertyLines = img->properties();
    if (const auto* itex = dynamic_cast<const ImgDataITEX*>(img.get())) {
        // The fixed-header words as numbers with their names, instead of their listing lines.
        QJsonArray words;
        for (int i = 0; i < itex->listedWords.size(); ++i)
            words.append(QJsonObject{{"word", i + 1},
                                     {"label", ImgDataITEX::wordLabel(i + 1)},
                                     {"value", int(itex->listedWords[i])}});
        object["words"] = words;
        if (!itex->listedWords.isEmpty())
            propertyLines.remove(0, qMin(propertyLines.size(), 1 + itex->listedWords.size()));
        // Every picture of the file with its own size, exposure time and header text, the later ones read
        // from their headers alone.
        ImgDataITEX::PictureHeader first;
        first.width = img->width;
        first.height = img->height;
        first.exposureTime = img->exposureTime;
        first.items = propertyLines;
        const QList<ImgDataITEX::PictureHeader> headers
            = QList<ImgDataITEX::PictureHeader>{first} + itex->pictureHeaders(1);
        QJsonArray pictures;
        for (int k = 0; k < headers.size(); ++k) {
            QJsonArray items;
            for (const QString& item : std::as_const(headers[k].items)) {
                const qsizetype p = item.indexOf(u'=');
                items.append(p < 0 ? keyAndValue(item, QJsonValue()) : keyAndValue(item.left(p), item.mid(p + 1)));
            }
            pictures.append(QJsonObject{{"picture", k + 1},
                                        {"width", headers[k].width},
                                        {"height", headers[k].height},
                                        {"exposureTime", headers[k].exposureTime},
                                        {"properties", items}});
        }
        object["pictures"] = pictures;
        object["countedPictures"] = itex->countedPictures();
    }
    object["pictureCount"] = img->pictureCount();
    QJsonArray properties;
    // Header lines without "=" (section titles) keep their place, with a null value.
    for (const QString& line : std::as_const(propertyLines)) {
        const qsizetype p = line.indexOf(u'=');
        properties.append(p < 0 ? keyAndValue(line, QJsonValue()) : keyAndValue(line.left(p), line.mid(p + 1)));
    }
    object["properties"] = properties;
    // The calibration of the file's folder: null where it has none, its error where it cannot be used.
    FolderCalibration axes;
    QString axesError;
    if (!FolderCalibration::read(QFileInfo(path).absolutePath(), &axes, &axesError))
        object["axes"] = QJsonObject{{"error", axesError}};
    else
        object["axes"] = axes.isSet() ? QJsonValue(axes.toJson()) : QJsonValue();
    if (stats && !measured) {
        object["stats"] = QJsonValue();
    } else if (measured) {
        object["stats"] = QJsonObject{{"min", figures.min},
                                      {"max", figures.max},
                                      {"mean", figures.mean},
                                      {"stddev", figures.stdDev}};
    }
    *text = jsonLine(object);
    return true;
}

QByteArray InfoWriter::refusal(const QString& path, const QString& reason)
{
    return jsonLine(QJsonObject{{"path", path}, {"error", reason}});
}

bool InfoWriter::needsImageReaders(const QString& path)
{
    // The file as describe() looks at it first.
    QFile file;
    openRegularFile(&file, path);
    const FileStart start = readFileStart(&file, int(pngSignature.size()));
    return start.bytes.startsWith(pngSignature) || start.bytes.startsWith("II") || start.bytes.startsWith("MM");
}

#if ITEX_IMAGE_READERS
bool InfoWriter::describePng(QFile* file, const QString& path, QByteArray* text, QString* reason) const
{
    QImageReader reader(file, "png");
    const QImage image = reader.read();
    if (image.isNull()) {
        *reason = "Can not read the PNG file";
        return false;
    }
    const qint64 size = file->size();
    if (!json) {
        QList<InfoLine> lines{{InfoLine::Heading, QString("File Name\t :\t %1").arg(path)},
                              {InfoLine::Heading, QString("File Size\t :\t %1").arg(size)}};
        for (const QString& key : image.textKeys())
            lines.append({InfoLine::Property, "\t" + key + "\t" + image.text(key)});
        *text = plainLines(lines);
        return true;
    }
    QJsonArray properties;
    for (const QString& key : image.textKeys())
        properties.append(keyAndValue(key, image.text(key)));
    *text = jsonLine(QJsonObject{{"path", path},
                                 {"size", double(size)},
                                 {"type", "PNG"},
                                 {"width", image.width()},
                                 {"height", image.height()},
                                 {"properties", properties}});
    return true;
}

bool InfoWriter::describeFloatTiff(const DerivedPicture& picture, const QString& path, QByteArray* text) const
{
    const qint64 size = QFileInfo(path).size();
    const QString provenance = QString::fromUtf8(QJsonDocument(picture.provenance).toJson(QJsonDocument::Compact));
    DerivedStats s;
    if (stats)
        s = derivedStats(picture);
    // A picture of no finite value (a flat of zeros) has no minimum, maximum or mean: "nan", null in JSON,
    // not the zeros the figures start from.
    const bool measured = s.finite > 0;
    auto figure = [measured](double v) { return measured ? QJsonValue(v) : QJsonValue(); };
    if (!measured)
        s.min = s.max = s.mean = s.stdDev = qQNaN();
    if (!json) {
        QList<InfoLine> lines{{InfoLine::Heading, QString("File Name\t :\t %1").arg(path)},
                              {InfoLine::Heading, QString("File Size\t :\t %1").arg(size)},
                              {InfoLine::Heading, "Type\t :\t 32-bit float TIFF"},
                              {InfoLine::Heading, QString("Image Size\t :\t %1 x %2").arg(picture.width).arg(picture.height)},
                              {InfoLine::Heading, "Name\t :\t " + picture.name}};
        if (!picture.provenance.isEmpty())
            lines.append({InfoLine::Property, "\tProvenance\t" + provenance});
        if (stats) {
            lines.append({InfoLine::Heading, "Minimum\t :\t " + number(s.min)});
            lines.append({InfoLine::Heading, "Maximum\t :\t " + number(s.max)});
            lines.append({InfoLine::Heading, "Mean\t :\t " + number(s.mean)});
            lines.append({InfoLine::Heading, "Standard deviation\t :\t " + number(s.stdDev)});
            lines.append({InfoLine::Heading, QString("Not finite\t :\t %1").arg(s.notFinite)});
        }
        *text = plainLines(lines);
        return true;
    }
    QJsonObject object{{"path", path},
                       {"size", double(size)},
                       {"type", "float TIFF"},
                       {"width", picture.width},
                       {"height", picture.height},
                       {"name", picture.name},
                       {"provenance", picture.provenance}};
    if (stats)
        object["stats"] = QJsonObject{{"min", figure(s.min)},
                                      {"max", figure(s.max)},
                                      {"mean", figure(s.mean)},
                                      {"stddev", figure(s.stdDev)},
                                      {"notFinite", double(s.notFinite)}};
    *text = jsonLine(object);
    return true;
}
#endif
