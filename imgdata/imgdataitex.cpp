#include "imgdataitex.h"

#include "itexindex.h"

#include "regularfile.h"
#include "wordscan.h"

#include <QDebug>
#include <QtEndian>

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
    index.reset();

    // Fixed header, header text and pixels are read through one descriptor: one open, and all three
    // from the same file even when another one takes its name in between.
    if (!openFile(path)) {
        failed(LoadFailure::NotOpened, "Can not open ITEX file to read props.", path);
        return false;
    }
    // A later picture is found through the index of the file; for one the file does not hold, the first
    // picture's headers are read, and the caller refuses the number with the count.
    const int number = picture();
    qint64 at = 0;
    if (number > 0) {
        index = itexIndex(&file);
        if (index && number < index->count())
            at = index->pictures[number].header;
    }
    int textLength = 0;
    const bool usable = readPictureHeader(at, path, width, height, &textLength);
    if (usable && number <= 0) {
        ItexPictureSpot first;
        first.textLength = textLength;
        first.width = *width;
        first.height = *height;
        index = itexIndex(&file, &first);
    }
    // The pixels are read from the open file; a header that does not lead to them needs it no more.
    if (!usable)
        file.close();
    return usable;
}

bool ImgDataITEX::readPictureHeader(qint64 at, const QString& path, int* width, int* height, int* textLength)
{
    // Words beyond the end of a short file list as 0.
    unsigned char header[listedHeaderBytes] = {};
    const qint64 got = file.seek(at) ? file.read(reinterpret_cast<char*>(header), listedHeaderBytes) : -1;
    if (got < 10) {
        failed(LoadFailure::Truncated, "Error on reading ITEX file props.", path);
        return false;
    }

    *textLength = wordAt(header, 1);
    dataOffset = at + fixedHeaderSize + *textLength;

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

    QByteArray bytes;
    if (*textLength > 0 && file.seek(at + fixedHeaderSize))
        bytes = file.read(*textLength);
    const ItexHeaderText text = readItexHeaderText(bytes, *textLength, wordAt(header, 2), wordAt(header, 3));
    propList.append(text.items);
    if (text.exposureGiven)
        exposureTime = text.exposureTime;
    if (!text.complete)
        noteFailure(LoadFailure::Truncated, "The file ends within its header text");
    *width = text.width;
    *height = text.height;

    if (*textLength <= 0)
        noteFailure(LoadFailure::BadHeader, "The header text is empty");
    else if (*width <= 0 || *height <= 0)
        noteFailure(LoadFailure::BadHeader, "The picture size is not positive");
    return *width > 0 && *height > 0 && *textLength > 0;
}

int ImgDataITEX::pictureCount() const
{
    return index && index->count() > 0 ? index->count() : 1;
}

int ImgDataITEX::countedPictures() const
{
    return index ? index->counted : 0;
}

QList<ImgDataITEX::PictureHeader> ImgDataITEX::pictureHeaders(int first, int count) const
{
    QList<PictureHeader> headers;
    QFile in;
    if (!index || first >= index->count() || count == 0 || !openRegularFile(&in, fileName, true))
        return headers;
    const int from = qMax(first, 0);
    const int end = count < 0 ? index->count() : int(qMin<qint64>(index->count(), qint64(from) + count));
    for (int number = from; number < end; ++number) {
        const ItexPictureSpot& spot = index->pictures[number];
        if (!in.seek(spot.header))
            break;
        const QByteArray bytes = in.read(fixedHeaderSize + spot.textLength);
        if (bytes.size() != fixedHeaderSize + spot.textLength)
            break;
        const auto* words = reinterpret_cast<const unsigned char*>(bytes.constData());
        const ItexHeaderText text = readItexHeaderText(bytes.mid(fixedHeaderSize), spot.textLength,
                                                       wordAt(words, 2), wordAt(words, 3));
        PictureHeader header;
        header.width = text.width;
        header.height = text.height;
        header.exposureTime = text.exposureGiven ? text.exposureTime : 1.0;
        header.items = text.items;
        headers.append(header);
    }
    return headers;
}

ImgData::Growth ImgDataITEX::checkGrowth()
{
    QFile now;
    if (!index || !openRegularFile(&now, fileName, true))
        return Growth::Changed;
    std::shared_ptr<const ItexIndex> grown;
    switch (itexGrowth(&now, index, &grown)) {
    case ItexGrowth::Same:
        return Growth::Same;
    case ItexGrowth::Grown:
        index = grown;
        return Growth::Grown;
    default:
        return Growth::Changed;
    }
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
