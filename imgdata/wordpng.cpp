#include "wordpng.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <png.h>

#include <algorithm>
#include <csetjmp>

namespace {

// The zlib level of Qt's writer at quality 50, (100 - 50) * 9 / 91.
const int compressedLevel = 4;

struct Sink
{
    QByteArray* bytes;
};

void append(png_structp png, png_bytep data, size_t length)
{
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    sink->bytes->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void flushNothing(png_structp)
{
}

// libpng's message of a failed write, kept in the buffer the write was given.
const int errorSize = 200;

void failed(png_structp png, png_const_charp message)
{
    qstrncpy(static_cast<char*>(png_get_error_ptr(png)), message ? message : "", errorSize);
    png_longjmp(png, 1);
}

void warned(png_structp, png_const_charp)
{
}

// The PNG of the rows of 16-bit words, signature to IEND, without any ancillary chunk. Only plain
// values live in this frame, which libpng's error path leaves through longjmp.
bool writeRows(const QImage* picture, bool stored, QByteArray* out, char* error)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, failed, warned);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    Sink sink{out};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, append, flushNothing);
    png_set_IHDR(png, info, png_uint_32(picture->width()), png_uint_32(picture->height()), 16, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (stored) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, 0);
    } else {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        png_set_compression_level(png, compressedLevel);
    }
    // Fewer, longer IDAT chunks: a chunk's length, type and check sum for every megabyte, not every 8 KB.
    png_set_compression_buffer_size(png, size_t(1) << 20);
    png_write_info(png, info);
    if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
        png_set_swap(png);
    for (int r = 0; r < picture->height(); ++r)
        png_write_row(png, const_cast<png_bytep>(picture->constScanLine(r)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The chunks of a PNG between its IHDR and its first IDAT.
QByteArray chunksBeforeData(const QByteArray& png)
{
    const qsizetype afterHeader = 8 + 12 + 13;
    qsizetype at = afterHeader;
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == "IDAT")
            break;
        at += 12 + qsizetype(length);
    }
    return png.mid(afterHeader, std::min(at, png.size()) - afterHeader);
}

} // namespace

namespace WordPng {

Choice choose(const QImage& picture)
{
    const int width = picture.width();
    const int height = picture.height();
    const int rows = std::min(height, 32);
    QByteArray sample;
    sample.reserve(qsizetype(rows) * width * 2);
    for (int k = 0; k < rows; ++k) {
        const auto* line = reinterpret_cast<const quint16*>(picture.constScanLine(int(qint64(k) * height / rows)));
        quint16 left = 0;
        for (int j = 0; j < width; ++j) {
            const quint16 d = quint16(line[j] - left);
            left = line[j];
            sample.append(char(d >> 8));
            sample.append(char(d & 0xff));
        }
    }
    const qsizetype packed = qCompress(sample, 1).size() - 4;
    return packed * 100 > sample.size() * 97 ? Choice::Stored : Choice::Compressed;
}

QByteArray encode(const QImage& picture, Choice choice, QString* why)
{
    if (picture.format() != QImage::Format_Grayscale16 || picture.isNull()) {
        *why = "not a picture of 16-bit words";
        return QByteArray();
    }
    // The chunks Qt's writer gives this picture (its text, its density), from a picture of one pixel
    // that carries the same: they do not depend on the pixels.
    QImage carrier(1, 1, QImage::Format_Grayscale16);
    carrier.fill(0);
    carrier.setDotsPerMeterX(picture.dotsPerMeterX());
    carrier.setDotsPerMeterY(picture.dotsPerMeterY());
    for (const QString& key : picture.textKeys())
        carrier.setText(key, picture.text(key));
    QByteArray qtBytes;
    {
        QBuffer buffer(&qtBytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(carrier)) {
            *why = writer.errorString();
            return QByteArray();
        }
    }
    QByteArray bytes;
    // Stored words take their own size and a few bytes a row; compressed ones rarely more than half.
    bytes.reserve(qsizetype(picture.height()) * (qsizetype(picture.width()) * 2 + 1) / (choice == Choice::Stored ? 1 : 2)
                  + 4096);
    char error[errorSize] = {};
    if (!writeRows(&picture, choice == Choice::Stored, &bytes, error)) {
        *why = error[0] ? QString::fromLatin1(error) : QString("the PNG encoder failed");
        return QByteArray();
    }
    bytes.insert(8 + 12 + 13, chunksBeforeData(qtBytes));
    return bytes;
}

} // namespace WordPng
