/*
 * Turns a derived picture into the bytes of a float TIFF, an .npy array or CSV text, and reads
 * float TIFFs back. libtiff works through callbacks: a MemoryFile holds the bytes being written or
 * decoded, while isFloatTiffFile lets it read straight from an open QFile. For writing, the path's
 * suffix chooses the encoder, and the finished bytes go to writeWholeFile in one call. Reading
 * loads the file, checks the page's layout and size, then gathers its rows. The TIFF carries the
 * provenance as JSON in its image description, where a picture read back first looks for its name.
 */
#include "floatfiles.h"

#include "regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A TIFF in memory for libtiff: read from given bytes, or written into a growing array.
struct MemoryFile
{
    QByteArray bytes;
    qint64 pos = 0;
    // The first message libtiff gave; later ones, often consequences of it, are not kept.
    QString lastError;
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t size)
{
    auto* m = static_cast<MemoryFile*>(h);
    // Past the end the difference is negative and becomes 0, so libtiff sees a short read and pos
    // stays where it was.
    const qint64 n = std::max<qint64>(0, std::min<qint64>(size, m->bytes.size() - m->pos));
    if (n > 0)
        std::memcpy(buf, m->bytes.constData() + m->pos, size_t(n));
    m->pos += n;
    return tmsize_t(n);
}

tmsize_t memWrite(thandle_t h, void* buf, tmsize_t size)
{
    auto* m = static_cast<MemoryFile*>(h);
    // A write may land inside bytes already there, as when libtiff goes back to fill in a
    // directory's offset, or beyond the end, where the gap is filled with zeros.
    const qint64 end = m->pos + size;
    if (end > m->bytes.size())
        m->bytes.resize(end, '\0');
    std::memcpy(m->bytes.data() + m->pos, buf, size_t(size));
    m->pos = end;
    return size;
}

toff_t memSeek(thandle_t h, toff_t off, int whence)
{
    auto* m = static_cast<MemoryFile*>(h);
    qint64 base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->bytes.size() : 0;
    // toff_t is unsigned; the cast turns a wrapped negative offset back into a step backwards. A
    // target past the end is accepted, since memWrite grows the array to reach it.
    const qint64 to = base + qint64(off);
    if (to < 0)
        return toff_t(-1);
    m->pos = to;
    return toff_t(to);
}

// Nothing is closed here: the MemoryFile or QFile behind the handle belongs to the caller, who
// still needs it after TIFFClose.
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return toff_t(static_cast<MemoryFile*>(h)->bytes.size()); }
// Returning 0 refuses a mapping, so libtiff fetches everything through the read callback.
int memMap(thandle_t, void**, toff_t*) { return 0; }
void memUnmap(thandle_t, void*, toff_t) {}

int noteError(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* m = static_cast<MemoryFile*>(user);
    if (m->lastError.isEmpty())
        m->lastError = QString::fromLocal8Bit(text);
    Q_UNUSED(module);
    // Nonzero tells libtiff the message is dealt with, so its global handler does not print it as
    // well.
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Pages bigger than this many pixels are not read (1 GB of floats).
const qint64 mostPixels = qint64(1) << 28;

// The MemoryFile is both the handle for the callbacks and the receiver of errors, so it must
// outlive the TIFF returned. The caller closes that TIFF; null means it could not be opened, with
// any message in lastError.
TIFF* openMemory(MemoryFile* m, const char* mode)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, noteError, m);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, m);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(128) << 20);
    TIFF* tif = TIFFClientOpenExt("memory", mode, m, memRead, memWrite, memSeek, memClose, memSize, memMap,
                                  memUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// A TIFF read from an open file as libtiff asks for it: its first directory without the rest.
tmsize_t fileRead(thandle_t h, void* buf, tmsize_t size)
{
    // QFile::read gives -1 on failure; libtiff is told 0 bytes instead and treats it as a short
    // read.
    return tmsize_t(std::max<qint64>(0, static_cast<QFile*>(h)->read(static_cast<char*>(buf), qint64(size))));
}

tmsize_t fileWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t fileSeek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<QFile*>(h);
    const qint64 base = whence == SEEK_CUR ? f->pos() : whence == SEEK_END ? f->size() : 0;
    const qint64 to = base + qint64(off);
    if (to < 0 || !f->seek(to))
        return toff_t(-1);
    return toff_t(to);
}

toff_t fileSize(thandle_t h) { return toff_t(static_cast<QFile*>(h)->size()); }

void appendNumber(QByteArray* out, float v)
{
    // NaN and infinities are spelled out here because printf's spelling of them differs between
    // platforms.
    if (std::isnan(v)) {
        out->append("nan");
        return;
    }
    if (std::isinf(v)) {
        out->append(v > 0 ? "inf" : "-inf");
        return;
    }
    char text[32];
    // Nine significant digits are enough to get the same 32-bit float back when the text is
    // parsed.
    const int n = std::snprintf(text, sizeof text, "%.9g", double(v));
    out->append(text, n);
}

} // namespace

// Empty bytes mean failure, with the cause in reason. Only the size, the values and the provenance
// are stored; the picture's name survives only as part of the provenance.
QByteArray encodeFloatTiff(const DerivedPicture& picture, QString* reason)
{
    MemoryFile m;
    TIFF* tif = openMemory(&m, "w");
    if (!tif) {
        *reason = "the TIFF can not be made: " + m.lastError;
        return {};
    }
    const QByteArray description = QJsonDocument(picture.provenance).toJson(QJsonDocument::Compact);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(picture.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(32));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_IEEEFP));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
    // Strips of about 64 KB, as readers expect.
    const uint32_t rowsPerStrip = std::max<uint32_t>(1, uint32_t(65536 / std::max(1, picture.width * 4)));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.constData());
    TIFFSetField(tif, TIFFTAG_SOFTWARE, picture.provenance.value("software").toString().toUtf8().constData());
    bool ok = true;
    // libtiff takes a non-const buffer, which it may alter, so each row is copied out of the const
    // picture first.
    std::vector<float> row(size_t(std::max(0, picture.width)));
    for (int y = 0; y < picture.height && ok; ++y) {
        std::copy_n(picture.values.data() + size_t(y) * size_t(picture.width), size_t(picture.width), row.data());
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tif) == 1;
    // Closing comes before m.bytes is used, since libtiff may still write while it closes, and it
    // also frees the TIFF after a failed row.
    TIFFClose(tif);
    if (!ok) {
        *reason = "the TIFF can not be made: " + m.lastError;
        return {};
    }
    return m.bytes;
}

QByteArray encodeNpy(const DerivedPicture& picture)
{
    // The shape is rows first, height then width, which with fortran_order False matches values
    // stored row by row.
    QByteArray header = QString("{'descr': '<f4', 'fortran_order': False, 'shape': (%1, %2), }")
                            .arg(picture.height)
                            .arg(picture.width)
                            .toLatin1();
    // Magic, version 1.0, the header's length; the whole header padded with spaces to 64 bytes and a newline.
    const int fixed = 10;
    // Rounds up to a multiple of 64, counting the newline. For 3 wide by 2 high the text has 59
    // characters: 10 + 59 + 1 = 70 becomes 128, so 58 spaces are added.
    const int padded = ((fixed + int(header.size()) + 1 + 63) / 64) * 64;
    header.append(QByteArray(padded - fixed - int(header.size()) - 1, ' '));
    header.append('\n');
    // The length is given explicitly because the last of the 8 bytes is a zero, which would
    // otherwise end the string.
    QByteArray out("\x93NUMPY\x01\x00", 8);
    const quint16 length = quint16(header.size());
    // The length goes low byte first and counts the padding and newline: 118 in the example above,
    // so 128 bytes precede the floats.
    out.append(char(length & 0xff));
    out.append(char(length >> 8));
    out.append(header);
    const qint64 bytes = qint64(picture.values.size()) * 4;
    const qint64 start = out.size();
    out.resize(start + bytes);
    // The machine is little-endian on every platform the program is built for.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the .npy writer writes the floats as they are in memory");
    if (bytes > 0)
        std::memcpy(out.data() + start, picture.values.data(), size_t(bytes));
    return out;
}

QByteArray encodeCsv(const DerivedPicture& picture)
{
    QByteArray out;
    // Twelve bytes a value is only an estimate to spare reallocations; longer numbers still fit,
    // as the array grows.
    out.reserve(qsizetype(picture.values.size()) * 12);
    for (int y = 0; y < picture.height; ++y) {
        const float* row = picture.values.data() + size_t(y) * size_t(picture.width);
        for (int x = 0; x < picture.width; ++x) {
            if (x > 0)
                out.append(',');
            appendNumber(&out, row[x]);
        }
        out.append('\n');
    }
    return out;
}

DerivedFileKind derivedFileKind(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "tif" || suffix == "tiff")
        return DerivedFileKind::FloatTiff;
    if (suffix == "npy")
        return DerivedFileKind::Npy;
    if (suffix == "csv")
        return DerivedFileKind::Csv;
    return DerivedFileKind::None;
}

// The bytes are complete before writeWholeFile is called, so an unknown suffix or a failed TIFF
// encoding returns without the path being written.
bool writeDerivedPicture(const QString& path, const DerivedPicture& picture, Existing existing, QString* reason)
{
    QByteArray bytes;
    switch (derivedFileKind(path)) {
    case DerivedFileKind::FloatTiff:
        bytes = encodeFloatTiff(picture, reason);
        if (bytes.isEmpty())
            return false;
        break;
    case DerivedFileKind::Npy:
        bytes = encodeNpy(picture);
        break;
    case DerivedFileKind::Csv:
        bytes = encodeCsv(picture);
        break;
    case DerivedFileKind::None:
        *reason = "Can not write " + path + ": the name ends in none of .tif, .tiff, .npy, .csv";
        return false;
    }
    return writeWholeFile(path, bytes, existing, reason);
}

// Whether the open TIFF's first page is one channel of 32-bit floats; the TIFF is closed.
static bool closedFloatPage(TIFF* tif)
{
    uint16_t bits = 0, samples = 1, format = SAMPLEFORMAT_UINT;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    // The defaulted getters supply the standard's values for absent tags: one sample, unsigned
    // integers. A 32-bit page that names no sample format is therefore not taken for floats.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFClose(tif);
    return bits == 32 && samples == 1 && format == SAMPLEFORMAT_IEEEFP;
}

bool isFloatTiff(const QByteArray& bytes)
{
    // A TIFF header is 8 bytes long and begins with its byte order, II for little-endian or MM for
    // big-endian.
    if (bytes.size() < 8 || !(bytes.startsWith("II") || bytes.startsWith("MM")))
        return false;
    MemoryFile m;
    m.bytes = bytes;
    TIFF* tif = openMemory(&m, "rm");
    if (!tif)
        return false;
    return closedFloatPage(tif);
}

bool isFloatTiffFile(const QString& path)
{
    QFile file;
    if (!openRegularFile(&file, path))
        return false;
    // An ITEX file or series is not read whole to be told from a TIFF by its first two bytes.
    const QByteArray start = file.peek(2);
    if (start != "II" && start != "MM")
        return false;
    // Nor is a TIFF of many camera pages: its first directory tells.
    MemoryFile errors;
    // The handle is the QFile here, so only the file callbacks fit it; messages go to a separate
    // MemoryFile, because noteError casts its user pointer to that type.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, noteError, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, &errors);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(128) << 20);
    TIFF* tif = TIFFClientOpenExt("file", "rm", &file, fileRead, fileWrite, fileSeek, memClose, fileSize, memMap,
                                  memUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return false;
    return closedFloatPage(tif);
}

// The caller's picture is assigned only after every row was read, so a refusal leaves it as it was
// and sets reason.
bool decodeFloatTiff(const QByteArray& bytes, DerivedPicture* picture, QString* reason)
{
    MemoryFile m;
    m.bytes = bytes;
    TIFF* tif = openMemory(&m, "rm");
    if (!tif) {
        *reason = m.lastError.isEmpty() ? QString("not a TIFF file") : "not a readable TIFF file: " + m.lastError;
        return false;
    }
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // Each refusal after the open goes through here, so the TIFF is closed on every failing path.
    auto refuse = [&](const QString& why) {
        TIFFClose(tif);
        *reason = why;
        return false;
    };
    if (bits != 32 || samples != 1 || format != SAMPLEFORMAT_IEEEFP)
        return refuse(QString("not a float TIFF of one channel (%1 samples of %2 bits, sample format %3)")
                          .arg(samples).arg(bits).arg(format));
    if (TIFFIsTiled(tif))
        return refuse("tiled float TIFFs are not read");
    // The product may equal the limit: 16384 × 16384 is exactly 2^28 and is read, one more row is
    // not. The separate bounds keep both sides within int for the casts below.
    if (width == 0 || height == 0 || qint64(width) * qint64(height) > mostPixels || width > 0x7fffffffu
        || height > 0x7fffffffu)
        return refuse(QString("a float TIFF of %1 × %2 pixels is not read").arg(width).arg(height));
    // TIFFReadScanline writes a whole scanline into row, which holds width floats; this equality
    // keeps it within the buffer.
    if (TIFFScanlineSize64(tif) != uint64_t(width) * 4)
        return refuse("the float TIFF's rows are not of its width");
    DerivedPicture p;
    p.width = int(width);
    p.height = int(height);
    std::vector<float> row(width);
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) != 1)
            return refuse(QString("row %1 of the float TIFF can not be read: %2").arg(y).arg(m.lastError));
        // Rows are added as they are read, so a file that claims many rows and holds few costs little.
        p.values.insert(p.values.end(), row.begin(), row.end());
    }
    char* description = nullptr;
    // The text belongs to libtiff and goes with TIFFClose, so it is parsed before that. A
    // description that is no JSON object, as other programs write, leaves the provenance empty
    // without a refusal.
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && description) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(description));
        if (doc.isObject())
            p.provenance = doc.object();
    }
    TIFFClose(tif);
    *picture = std::move(p);
    return true;
}

bool readFloatTiff(const QString& path, DerivedPicture* picture, QString* reason)
{
    QFile file;
    if (!openRegularFile(&file, path)) {
        *reason = "can not be opened: " + file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (!decodeFloatTiff(bytes, picture, reason))
        return false;
    // The name comes from the provenance written by encodeFloatTiff; a float TIFF without one is
    // called by its file name.
    picture->name = picture->provenance.value("name").toString();
    if (picture->name.isEmpty())
        picture->name = QFileInfo(path).fileName();
    return true;
}
