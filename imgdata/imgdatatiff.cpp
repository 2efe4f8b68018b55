#include "imgdatatiff.h"

#include "regularfile.h"
#include "wordscan.h"

#include <QImage>
#include <QLoggingCategory>
#include <QMetaEnum>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <tiffio.h>

Q_LOGGING_CATEGORY(tiffLibraryLog, "itex.tiff", QtWarningMsg)

namespace {

// The file Qt's TIFF reader is reading on this thread, for libtiff's messages.
thread_local QString tiffReading;

// libtiff's own errors and warnings while Qt's reader reads a file. Left to libtiff they go to standard
// error, under the name Qt's reader gives every file ("foo"), beside the reason the load gives anyway: here
// they are debug lines of the category "itex.tiff" (off unless asked for), naming the file.
void tiffLibraryMessage(const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    QString message = QString::fromLocal8Bit(text);
    if (message.startsWith(QLatin1String("foo: ")))
        message = message.mid(5);
    qCDebug(tiffLibraryLog).noquote() << QString("libtiff: %1: %2").arg(QString::fromLocal8Bit(module ? module : ""), message)
                                      << ('"' + tiffReading + '"');
}

void keepTiffLibraryMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(tiffLibraryMessage);
        TIFFSetWarningHandler(tiffLibraryMessage);
    });
}

// Names the file for libtiff's messages while Qt's reader works on it.
struct ReadingTiff
{
    explicit ReadingTiff(const QString& path)
    {
        keepTiffLibraryMessages();
        tiffReading = path;
    }
    ~ReadingTiff() { tiffReading.clear(); }
};

QString formatName(QImage::Format format)
{
    QString name = QString::fromLatin1(QMetaEnum::fromType<QImage::Format>().valueToKey(format));
    if (name.startsWith("Format_"))
        name = name.mid(7);
    return name.isEmpty() ? QString::number(int(format)) : name;
}

} // namespace

// The format table's maker of TIFF readers (see imageformat.cpp).
extern "C" ImgData* itexNewTiffReader()
{
    return new ImgDataTiff;
}

ImgDataTiff::ImgDataTiff()
{
    reset();
}

ImgDataTiff::~ImgDataTiff()
{
    close();
    freeWords(pixels);
}

void ImgDataTiff::reset()
{
    pixels = nullptr;
    pages = 0;
    bits = 0;
}

void ImgDataTiff::close()
{
    reader.reset();
    if (file.isOpen())
        file.close();
    openedPath.clear();
}

QString ImgDataTiff::refusedKindText(QImage::Format format)
{
    QString kind;
    switch (format) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return QString();
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        kind = "of one bit a pixel";
        break;
    case QImage::Format_Indexed8:
        // Qt's reader gives palette pages, and grey ones whose 0 is white, as indices into a table of colours.
        kind = "indexed (a palette or white-is-zero grey)";
        break;
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        kind = "floating point";
        break;
    default:
        kind = "colour";
        break;
    }
    return QString("The TIFF picture is %1 (%2), not one grey channel of 8 or 16 bits").arg(kind, formatName(format));
}

bool ImgDataTiff::readHeader(const QString& path, int* width, int* height)
{
    *width = 0;
    *height = 0;
    pages = 0;
    bits = 0;
    close();
    // One open for the page count, the page's size and its pixels.
    file.setFileName(path);
    if (!openRegularFile(&file, path)) {
        failed(LoadFailure::NotOpened, "Can not open TIFF file", path);
        return false;
    }
    openedPath = path;
    const ReadingTiff reading(path);
    reader = std::make_unique<QImageReader>(&file, QByteArray("tiff"));
    reader->setDecideFormatFromContent(false);
    // The values are the file's own, in the order the file stores them.
    reader->setAutoTransform(false);
    pages = reader->canRead() ? reader->imageCount() : 0;
    if (pages <= 0) {
        QString why = reader->errorString();
        failed(LoadFailure::Unreadable, "The TIFF file can not be read: " + why, path);
        close();
        pages = 0;
        return false;
    }
    // A number the file does not hold is refused by the caller, with the count.
    const int number = picture();
    if (number < 0 || number >= pages)
        return true;
    if (number > 0 && !reader->jumpToImage(number)) {
        failed(LoadFailure::Unreadable, "The TIFF file can not be read: " + reader->errorString(), path);
        close();
        return false;
    }
    if (reader->imageFormat() == QImage::Format_Invalid) {
        // The page's directory gives no format Qt reads: its reading says why.
        QImage page;
        const QString why = reader->read(&page) ? refusedKindText(page.format()) : reader->errorString();
        failed(LoadFailure::Unreadable, "The TIFF file can not be read: " + why, path);
        close();
        return false;
    }
    const QString refused = refusedKindText(reader->imageFormat());
    if (!refused.isEmpty()) {
        failed(LoadFailure::UnsupportedKind, refused, path);
        close();
        return false;
    }
    const QSize size = reader->size();
    if (size.width() <= 0 || size.height() <= 0) {
        failed(LoadFailure::BadHeader, "The TIFF picture size is not positive", path);
        close();
        return false;
    }
    *width = size.width();
    *height = size.height();
    return true;
}

bool ImgDataTiff::readData()
{
    if (!reader || openedPath != fileName) {
        failed(LoadFailure::NotOpened, "Can not open TIFF file", fileName);
        close();
        return false;
    }
    QImage page;
    const ReadingTiff reading(fileName);
    const bool read = reader->read(&page);
    const QString why = reader->errorString();
    close();
    if (!read || page.isNull()) {
        failed(LoadFailure::Unreadable, "The TIFF file can not be read: " + why, fileName);
        return false;
    }
    // The reader could still give another format than it announced: only the two grey ones are taken.
    const QString refused = refusedKindText(page.format());
    if (!refused.isEmpty()) {
        failed(LoadFailure::UnsupportedKind, refused, fileName);
        return false;
    }
    if (page.width() != width || page.height() != height) {
        failed(LoadFailure::BadHeader, "The TIFF picture is not of the size its header gives", fileName);
        return false;
    }
    // The buffers are the last thing that can refuse the file; the frame before may then give up its block.
    if (!makeLineBuffers())
        return false;
    const qint64 words = qint64(width) * height;
    pixels = wordDonor ? wordDonor->handOverWords(words, 0) : nullptr;
    if (!pixels)
        pixels = allocateWords(words);
    if (!pixels) {
        noteFailure(LoadFailure::NoMemory, "Not enough memory for the picture");
        failed(LoadFailure::NoMemory, "Can not open TIFF file", fileName);
        return false;
    }
    bits = page.format() == QImage::Format_Grayscale16 ? 16 : 8;
    for (int r = 0; r < height; ++r) {
        quint16* out = pixels + qint64(r) * width;
        if (bits == 16) {
            std::memcpy(out, page.constScanLine(r), size_t(width) * 2);
        } else {
            const uchar* in = page.constScanLine(r);
            for (int j = 0; j < width; ++j)
                out[j] = in[j];
        }
    }
    return true;
}

QStringList ImgDataTiff::properties()
{
    if (!loaded && !pixels)
        return QStringList();
    return QStringList{"[TIFF]", QString("Page=%1 of %2").arg(picture() + 1).arg(pages),
                       QString("Pixels=%1-bit grey").arg(bits)};
}

int ImgDataTiff::pictureCount() const
{
    return pages;
}

const quint16* ImgDataTiff::rawWords() const
{
    return pixels;
}

quint16* ImgDataTiff::handOverWords(qint64 count, int phase)
{
    return handOverBlock(&pixels, count, phase);
}

double* ImgDataTiff::readRow(int row, double* buffer)
{
    const quint16* source = pixels + qint64(row) * width;
    for (int j = 0; j < width; ++j)
        buffer[j] = double(source[j]);
    return buffer;
}

double* ImgDataTiff::readColumn(int column, double* buffer)
{
    for (int j = 0; j < height; ++j)
        buffer[j] = double(pixels[qint64(j) * width + column]);
    return buffer;
}
