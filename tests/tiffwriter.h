#pragma once

// TIFF files for the tests: single pages through Qt's own writer, and files of several pages
// (which Qt's writer cannot make) written here, uncompressed, one strip a page.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QVector>

#include <cstring>

namespace TiffFile {

// A grey picture of 8 or 16 bits holding values, row 0 first.
inline QImage grey(int width, int height, int bits, const QVector<quint16>& values)
{
    QImage image(width, height, bits == 16 ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
    for (int r = 0; r < height; ++r)
        for (int j = 0; j < width; ++j) {
            const quint16 v = values[qsizetype(r) * width + j];
            if (bits == 16)
                reinterpret_cast<quint16*>(image.scanLine(r))[j] = v;
            else
                image.scanLine(r)[j] = uchar(v);
        }
    return image;
}

// Writes image through Qt's TIFF writer; the path, or an empty string when it could not be written.
inline QString writeQt(const QString& path, const QImage& image)
{
    QImageWriter writer(path, "tiff");
    return writer.write(image) ? path : QString();
}

struct Page
{
    int width = 0;
    int height = 0;
    int bits = 16;    // per sample
    int samples = 1;  // 1 grey, 3 RGB
    QVector<quint16> values; // width * height * samples, row 0 first
};

// A little-endian TIFF of the pages, in order.
inline QByteArray pages(const QVector<Page>& list)
{
    QByteArray out("II*\0\0\0\0\0", 8);
    auto put16 = [&out](int at, quint16 v) { out[at] = char(v & 0xff); out[at + 1] = char(v >> 8); };
    auto put32 = [&out](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = char((v >> (8 * i)) & 0xff);
    };
    int link = 4; // where the offset of the next page's directory goes
    for (const Page& page : list) {
        const int stripAt = int(out.size());
        for (quint16 v : page.values) {
            out.append(char(v & 0xff));
            if (page.bits == 16)
                out.append(char(v >> 8));
        }
        const qint64 stripBytes = out.size() - stripAt;
        if (out.size() % 2)
            out.append('\0');
        // BitsPerSample of three samples lives outside the directory.
        int bitsAt = 0;
        if (page.samples > 1) {
            bitsAt = int(out.size());
            for (int s = 0; s < page.samples; ++s)
                out.append(char(page.bits)).append('\0');
        }
        struct Entry { quint16 tag, type; quint32 count, value; };
        const QVector<Entry> entries{
            {256, 4, 1, quint32(page.width)},
            {257, 4, 1, quint32(page.height)},
            {258, 3, quint32(page.samples), page.samples > 1 ? quint32(bitsAt) : quint32(page.bits)},
            {259, 3, 1, 1},
            {262, 3, 1, page.samples > 1 ? 2u : 1u},
            {273, 4, 1, quint32(stripAt)},
            {277, 3, 1, quint32(page.samples)},
            {278, 4, 1, quint32(page.height)},
            {279, 4, 1, quint32(stripBytes)},
            {284, 3, 1, 1},
        };
        const int dirAt = int(out.size());
        put32(link, quint32(dirAt));
        out.append(QByteArray(2 + entries.size() * 12 + 4, '\0'));
        put16(dirAt, quint16(entries.size()));
        for (int i = 0; i < entries.size(); ++i) {
            const int at = dirAt + 2 + i * 12;
            put16(at, entries[i].tag);
            put16(at + 2, entries[i].type);
            put32(at + 4, entries[i].count);
            if (entries[i].type == 3 && entries[i].count == 1)
                put16(at + 8, quint16(entries[i].value));
            else
                put32(at + 8, entries[i].value);
        }
        link = dirAt + 2 + int(entries.size()) * 12;
    }
    return out;
}

} // namespace TiffFile
