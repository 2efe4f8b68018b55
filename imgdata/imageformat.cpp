#include "imageformat.h"

#include "imgdata.h"
#include "imgdataitex.h"
#include "loadfailure.h"
#include "regularfile.h"

#include <QFile>

#include <algorithm>

namespace {

const int itexType = 0;
const int tiffType = 1;
const int noType = 2;

} // namespace

// The TIFF reader goes through Qt's image reader and so lives with the library's Qt Gui part
// (imgdatatiff.cpp), which every program linked with it has pulled in. A program without that part
// recognises TIFF files and gets no reader for them.
extern "C" ImgData* itexNewTiffReader() __attribute__((weak));

namespace {

std::vector<ImageFormat>& table()
{
    static std::vector<ImageFormat> formats{
        {itexType, "ITEX", 2, [](const QByteArray& start) { return start.startsWith("IM"); },
         []() -> ImgData* { return new ImgDataITEX; }, {".img", ".his"}, "Img file", true},
        {tiffType, "TIFF", 2, [](const QByteArray& start) { return start.startsWith("II") || start.startsWith("MM"); },
         []() -> ImgData* { return itexNewTiffReader ? itexNewTiffReader() : nullptr; }, {".tif", ".tiff"}, "Tiff file", false},
    };
    return formats;
}

int startLength(int atLeast)
{
    int length = atLeast;
    for (const ImageFormat& format : table())
        length = std::max(length, format.probeBytes);
    return length;
}

// A probe of one format on a file of its own opening, as isItexFile and isTiffFile are.
bool fileIsOf(int type, const QString& path)
{
    const ImageFormat* format = imageFormat(type);
    const FileStart start = readFileStart(path);
    if (!start.opened) {
        LoadFailure{LoadFailure::NotOpened, format->notOpenedText()}.writeLine(path);
        return false;
    }
    return format->probe(start.bytes);
}

} // namespace

QString ImageFormat::nameFilter() const
{
    QStringList patterns;
    for (const QString& suffix : suffixes)
        patterns.append("*" + suffix);
    return filterLabel + " (" + patterns.join(u' ') + ")";
}

bool ImageFormat::hasSuffix(const QString& fileName) const
{
    for (const QString& suffix : suffixes)
        if (fileName.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    return false;
}

QString ImageFormat::notOpenedText() const
{
    return "Check File Type (" + name + "):: Can not open";
}

const std::vector<ImageFormat>& imageFormats()
{
    return table();
}

const ImageFormat* imageFormat(int type)
{
    for (const ImageFormat& format : table())
        if (format.type == type)
            return &format;
    return nullptr;
}

QStringList imageNameFilters()
{
    QStringList filters;
    for (const ImageFormat& format : table())
        filters.append(format.nameFilter());
    return filters;
}

FileStart readFileStart(const QString& path, int atLeast)
{
    QFile file;
    // Unbuffered: one read of the bytes the probes look at.
    if (!openRegularFile(&file, path, true))
        return FileStart();
    return readFileStart(&file, atLeast);
}

FileStart readFileStart(QFile* file, int atLeast)
{
    FileStart start;
    if (!file || !file->isOpen())
        return start;
    start.opened = true;
    start.bytes = file->read(startLength(atLeast));
    return start;
}

AddedImageFormat::AddedImageFormat(ImageFormat format)
{
    code = noType + 1;
    for (const ImageFormat& f : table())
        code = std::max(code, f.type + 1);
    format.type = code;
    table().push_back(std::move(format));
}

AddedImageFormat::~AddedImageFormat()
{
    auto& formats = table();
    formats.erase(std::remove_if(formats.begin(), formats.end(), [this](const ImageFormat& f) { return f.type == code; }),
                  formats.end());
}

bool isItexFile(const QString& path)
{
    return fileIsOf(itexType, path);
}

bool isTiffFile(const QString& path)
{
    return fileIsOf(tiffType, path);
}

int detectFileType(const QString& path, LoadFailure* failure)
{
    return detectFileType(path, readFileStart(path), failure);
}

int detectFileType(const QString& path, const FileStart& start, LoadFailure* failure)
{
    const std::vector<ImageFormat>& formats = table();
    const ImageFormat* found = nullptr;
    LoadFailure first;
    // The formats are asked from the last to the first, the order of their lines for a file that cannot
    // be opened; of those that recognise the bytes, the first in the table wins.
    for (auto format = formats.rbegin(); format != formats.rend(); ++format) {
        if (!start.opened) {
            const LoadFailure notOpened{LoadFailure::NotOpened, format->notOpenedText()};
            notOpened.writeLine(path);
            if (!first.failed())
                first = notOpened;
        } else if (format->probe(start.bytes)) {
            found = &*format;
        }
    }
    if (found) {
        if (failure)
            *failure = LoadFailure();
        return found->type;
    }
    const LoadFailure unknown{LoadFailure::UnknownType, "Unknown file type"};
    unknown.writeLine(path);
    if (failure)
        *failure = first.failed() ? first : unknown;
    return noType;
}

ImgData* createImgData(int type)
{
    const ImageFormat* format = imageFormat(type);
    if (!format)
        return nullptr;
    ImgData* img = format->create();
    if (img)
        img->typeCode = type;
    return img;
}
