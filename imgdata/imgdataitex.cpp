#include "imgdataitex.h"

#include "regularfile.h"
#include "textitems.h"
#include "wordscan.h"

#include <QDebug>
#include <QtEndian>

#include <climits>
#include <iterator>
#include <cstring>
#include <new>
#include <utility>

namespace {

const int fixedHeaderSize = 64;
const int listedHeaderBytes = 40;

const char* const wordLabels[] = {
    "Magic No",
    "Header Size",
    "Image Width",
    "Image Height",
    "Image Offset X",
    "Image Offset Y",
    "Image Type ( 0: char, 1: int16, 2: uint16, 3: int32, 4: float32 )",
    "Image Numbers",
};

quint16 wordAt(const unsigned char* bytes, int word)
{
    return quint16(bytes[2 * word] | (bytes[2 * word + 1] << 8));
}

void wordsToDoubles(const quint16* words, qint64 count, qint64 stride, double* out)
{
    for (qint64 i = 0; i < count; ++i)
        out[i] = double(words[i * stride]);
}

// x1 - x0 of a source area; a difference beyond the int range is no usable size.
int difference(int x1, int x0)
{
    const qint64 d = qint64(x1) - qint64(x0);
    return d > INT_MAX || d < INT_MIN ? 0 : int(d);
}

} // namespace

ImgDataITEX::ImgDataITEX()
{
    reset();
}

ImgDataITEX::~ImgDataITEX()
{
    if (file.isOpen())
        file.close();
    delete[] rowRaw;
    freeWords(pixels);
}

void ImgDataITEX::reset()
{
    pixels = nullptr;
    rowRaw = nullptr;
    dataOffset = 0;
}

QString ImgDataITEX::wordLabel(int word)
{
    return word >= 0 && word < int(std::size(wordLabels)) ? QString(wordLabels[word]) : QString();
}

QStringList ImgDataITEX::properties()
{
    return propList;
}

bool ImgDataITEX::readHeader(const QString& path, int* width, int* height)
{
    *width = 0;
    *height = 0;
    dataOffset = 0;
    propList.clear();
    listedWords.clear();

    // Fixed header, header text and pixels are read through one descriptor: one open, and all three
    // from the same file even when another one takes its name in between.
    if (!openFile(path)) {
        failed(LoadFailure::NotOpened, "Can not open ITEX file to read props.", path);
        return false;
    }
    // Words beyond the end of a short file list as 0.
    unsigned char header[listedHeaderBytes] = {};
    const qint64 got = file.read(reinterpret_cast<char*>(header), listedHeaderBytes);
    if (got < 10) {
        failed(LoadFailure::Truncated, "Error on reading ITEX file props.", path);
        file.close();
        return false;
    }

    const int textLength = wordAt(header, 1);
    dataOffset = fixedHeaderSize + textLength;
    int areaWidth = wordAt(header, 2);
    int areaHeight = wordAt(header, 3);

    propList.append("[Pre Header]");
    for (int word = 1; word < listedHeaderBytes / 2; ++word) {
        const int offset = 2 * word;
        const QString label = wordLabel(word);
        listedWords.append(wordAt(header, word));
        propList.append(QString("Pos(%1,%2) = %3 \t %4")
                            .arg(offset + 1)
                            .arg(offset)
                            .arg(wordAt(header, word), 6)
                            .arg(label));
    }

    // Word 1 counts bytes: exactly those are the text, whatever characters they encode.
    // They are decoded as UTF-8, and carriage returns are dropped as a text-mode read would.
    QByteArray bytes;
    if (textLength > 0 && file.seek(fixedHeaderSize))
        bytes = file.read(textLength);
    const bool complete = bytes.size() == textLength;
    QString text = QString::fromUtf8(bytes);
    text.remove(u'\r');

    QString item;
    bool quoted = false;
    for (const QChar ch : std::as_const(text)) {
        if (ch == u'"')
            quoted = !quoted;
        if (ch == u',' && !quoted) {
            propList.append(item);
            applyProperty(item, width, height, &areaWidth, &areaHeight);
            item.clear();
        } else {
            item += ch;
        }
    }
    if (!complete) {
        // The file ends within the text: the items so far are listed, the size is unusable.
        noteFailure(LoadFailure::Truncated, "The file ends within its header text");
        *width = 0;
        *height = 0;
        areaWidth = 0;
        areaHeight = 0;
    }

    if (*width <= 0)
        *width = areaWidth;
    if (*height <= 0)
        *height = areaHeight;

    if (dataOffset <= fixedHeaderSize)
        noteFailure(LoadFailure::BadHeader, "The header text is empty");
    else if (*width <= 0 || *height <= 0)
        noteFailure(LoadFailure::BadHeader, "The picture size is not positive");
    const bool usable = *width > 0 && *height > 0 && dataOffset > fixedHeaderSize;
    // The pixels are read from the open file; a header that does not lead to them needs it no more.
    if (!usable)
        file.close();
    return usable;
}

bool ImgDataITEX::openFile(const QString& path)
{
    if (file.isOpen())
        file.close();
    openedPath.clear();
    file.setFileName(path);
    // Unbuffered: the header takes a few reads of its own sizes, the pixels one read straight into their
    // block, and rows read in file mode come from the file as it is at the time.
    if (!openRegularFile(&file, path, true))
        return false;
    openedPath = path;
    return true;
}

void ImgDataITEX::applyProperty(const QString& item, int* width, int* height, int* areaWidth, int* areaHeight)
{
    static const QString widthKey("Prop_ImageWidth=");
    static const QString heightKey("Prop_ImageHeight=");
    static const QString exposure1Key("Prop_ExposureTime1=");
    static const QString exposure2Key("Prop_ExposureTime2=");
    static const QString areaKey("areSource=");

    // A prefix with nothing after it has no first value; it counts as 0.
    auto firstValue = [&item](const QString& key) {
        const QStringList values = itemsAfterPrefix(item, key);
        return values.isEmpty() ? QString() : values.first();
    };

    if (hasPrefix(item, widthKey))
        *width = firstValue(widthKey).toInt();
    if (hasPrefix(item, heightKey))
        *height = firstValue(heightKey).toInt();
    if (hasPrefix(item, exposure1Key))
        exposureTime = firstValue(exposure1Key).toDouble();
    if (hasPrefix(item, exposure2Key))
        exposureTime = firstValue(exposure2Key).toDouble();
    if (hasPrefix(item, areaKey)) {
        QString text = item.mid(areaKey.size());
        text.replace(u',', u' ');
        text.remove(u'"');
        QString a, b, c, d;
        text = takeItem(text, a);
        text = takeItem(text, b);
        text = takeItem(text, c);
        text = takeItem(text, d);
        *areaWidth = difference(c.toInt(), a.toInt());
        *areaHeight = difference(d.toInt(), b.toInt());
    }
}

bool ImgDataITEX::readData()
{
    // Opened by the header's reading, unless this is a reading of its own.
    if ((!file.isOpen() || openedPath != fileName) && !openFile(fileName)) {
        failed(LoadFailure::NotOpened, "Can not open ITEX file", fileName);
        return false;
    }
    // The sizes come from the file itself: never allocate more than the file can fill.
    const qint64 words = qint64(width) * qint64(height);
    if (file.size() - dataOffset < words * 2) {
        failed(LoadFailure::Truncated, "ITEX file is shorter than its picture", fileName);
        file.close();
        return false;
    }
    // The buffers are the last thing that can refuse the file; the frame before may then give up its block.
    if (!makeLineBuffers()) {
        file.close();
        return false;
    }
    if (inMemory) {
        const int phase = int(dataOffset % 4096);
        pixels = wordDonor ? wordDonor->handOverWords(words, phase) : nullptr;
        if (!pixels)
            pixels = allocateWords(words, phase);
        if (!pixels) {
            noteFailure(LoadFailure::NoMemory, "Not enough memory for the picture");
            failed(LoadFailure::NoMemory, "Can not open ITEX file", fileName);
            file.close();
            return false;
        }
        file.seek(dataOffset);
        const qint64 got = file.read(reinterpret_cast<char*>(pixels), words * 2);
        if (got < words * 2)
            std::memset(reinterpret_cast<char*>(pixels) + qMax<qint64>(got, 0), 0, size_t(words * 2 - qMax<qint64>(got, 0)));
        qFromLittleEndian<quint16>(pixels, words, pixels);
        // Rows are served from memory from now on; an open file per image would run
        // a big collection into the limit of open files.
        file.close();
    } else {
        rowRaw = new (std::nothrow) quint16[size_t(width)];
        if (!rowRaw) {
            noteFailure(LoadFailure::NoMemory, "Not enough memory for the picture");
            failed(LoadFailure::NoMemory, "Can not open ITEX file", fileName);
            file.close();
            return false;
        }
    }
    return true;
}

const quint16* ImgDataITEX::rawWords() const
{
    return inMemory ? pixels : nullptr;
}

quint16* ImgDataITEX::handOverWords(qint64 count, int phase)
{
    return inMemory ? handOverBlock(&pixels, count, phase) : nullptr;
}

double* ImgDataITEX::readRow(int row, double* buffer)
{
    const quint16* source = nullptr;
    if (inMemory) {
        source = pixels + qint64(row) * width;
    } else {
        const qint64 bytes = qint64(width) * 2;
        file.seek(dataOffset + qint64(row) * bytes);
        const qint64 got = qMax<qint64>(file.read(reinterpret_cast<char*>(rowRaw), bytes), 0);
        std::memset(reinterpret_cast<char*>(rowRaw) + got, 0, size_t(bytes - got));
        source = rowRaw;
    }
    wordsToDoubles(source, width, 1, buffer);
    return buffer;
}

double* ImgDataITEX::readColumn(int column, double* buffer)
{
    if (inMemory) {
        wordsToDoubles(pixels + column, height, width, buffer);
        return buffer;
    }
    const qint64 bytes = qint64(width) * height * 2;
    quint16* block = new (std::nothrow) quint16[size_t(qint64(width) * height)];
    if (!block) {
        // No room for the whole block: the column is read a word at a time.
        for (int j = 0; j < height; ++j) {
            quint16 word = 0;
            file.seek(dataOffset + (qint64(j) * width + column) * 2);
            if (file.read(reinterpret_cast<char*>(&word), 2) == 2)
                buffer[j] = double(qFromLittleEndian(word));
            else
                buffer[j] = 0.0;
        }
        return buffer;
    }
    file.seek(dataOffset);
    const qint64 got = qMax<qint64>(file.read(reinterpret_cast<char*>(block), bytes), 0);
    std::memset(reinterpret_cast<char*>(block) + got, 0, size_t(bytes - got));
    wordsToDoubles(block + column, height, width, buffer);
    delete[] block;
    return buffer;
}
