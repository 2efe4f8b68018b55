/*
 * Loads one picture from an image file and answers for its value range and histogram. loadImgFile
 * finds the file's type, makes the reader for it and calls loadPicture, which takes the subclass
 * through readHeader, pictureCount and readData in that order, since each step relies on what the
 * one before has set. Range and histogram are worked out when first asked for, from the block of
 * words or floats where the subclass has one and row by row otherwise, and the next load that
 * reaches its pixels drops both.
 */
#include "imgdata.h"

#include "histogram.h"

#include "regularfile.h"
#include "wordscan.h"
#include "workerpool.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>

#include <QDebug>

namespace {

const double largestDouble = 1.7976931348623157e308;

// The smallest and largest finite value of count floats, split over the pool; both 0 when none is finite.
void floatRange(const float* values, qint64 count, double* lowest, double* highest)
{
    const int parts = WorkerPool::mostPieces();
    QVarLengthArray<float, 8> lo(parts, std::numeric_limits<float>::infinity());
    QVarLengthArray<float, 8> hi(parts, -std::numeric_limits<float>::infinity());
    WorkerPool::run(count, 64, [&](int piece, qint64 begin, qint64 end) {
        // Each piece works on its own pair and writes it back once at the end, so no two pieces
        // share a place.
        float a = lo[piece], b = hi[piece];
        for (qint64 i = begin; i < end; ++i) {
            const float v = values[i];
            // NaN and the infinities are no part of the range.
            if (std::isfinite(v)) {
                a = std::min(a, v);
                b = std::max(b, v);
            }
        }
        lo[piece] = a;
        hi[piece] = b;
    });
    // With no finite value every place still holds its start value, so a is +infinity and b is
    // -infinity; a <= b then fails and both results become 0.
    const float a = *std::min_element(lo.begin(), lo.end());
    const float b = *std::max_element(hi.begin(), hi.end());
    *lowest = a <= b ? double(a) : 0.0;
    *highest = a <= b ? double(b) : 0.0;
}

} // namespace

ImgData::ImgData()
{
    // A constructor only reaches the base version; subclasses call their own reset().
    ImgData::reset();
}

ImgData::~ImgData()
{
    delete[] columnBuffer;
    delete[] rowBuffer;
}

void ImgData::reset()
{
    loaded = false;
    inMemory = true;
    exposureTime = 1.0;
    width = 0;
    height = 0;
    rangeKnown = false;
    hist.reset();
    // The ends start the wrong way round, so the first value compared replaces both of them.
    minValue = largestDouble;
    maxValue = -largestDouble;
    rowBuffer = nullptr;
    columnBuffer = nullptr;
    pictureRefused = false;
}

QStringList ImgData::properties()
{
    return QStringList();
}

int ImgData::pictureCount() const
{
    return 1;
}

ImgData::Growth ImgData::checkGrowth()
{
    return Growth::Changed;
}

bool ImgData::load(ImgData* donor)
{
    return loadPicture(0, donor);
}

// The number is stored before readHeader runs because a reader may look it up through picture() to
// find the right header. Every way out before the end leaves loaded false.
bool ImgData::loadPicture(int number, ImgData* donor)
{
    loaded = false;
    lastFailure = LoadFailure();
    pictureNumber = number;
    // makeLineBuffers() keeps buffers it finds, so those of the picture before must go first or
    // they would have the wrong length for a new size.
    freeLineBuffers();
    const QString path = fileName;
    if (!readHeader(path, &width, &height))
        return false;
    // A step back onto a file shows its last picture: the header read once more, for the picture counted.
    if (number == lastPicture) {
        // lastPicture is negative, so it can never be a real number. In a file of 5 pictures the
        // first header gives the count, number becomes 4, and the second reading fetches the
        // header of that picture.
        pictureNumber = number = pictureCount() - 1;
        if (!readHeader(path, &width, &height))
            return false;
    }
    // Valid numbers run from 0 to pictureCount() - 1: number 5 of a file with 5 pictures is
    // refused as "no picture 6".
    if (number < 0 || number >= pictureCount()) {
        // Counted from 1, as the viewer and the programs number pictures.
        failed(LoadFailure::NoSuchPicture,
               QString("There is no picture %1 in the file (it holds %2)").arg(number + 1).arg(pictureCount()), path);
        return false;
    }
    rangeKnown = false;
    hist.reset();
    // The donor is known only while readData() runs, so no pointer to it outlives the load; a
    // picture is never its own donor.
    wordDonor = donor != this ? donor : nullptr;
    const bool read = readData();
    wordDonor = nullptr;
    // A kind whose reading did not make the buffers gets them now.
    if (read && makeLineBuffers()) {
        loaded = true;
        return true;
    }
    // readData() may have made the buffers before it failed. The general text below is kept as the
    // reason only if no more exact one was noted earlier.
    freeLineBuffers();
    failed(LoadFailure::Unreadable, "Can not open ImgData", fileName);
    return false;
}

// May run twice in one load: a second call finds both buffers and changes nothing. If only one can
// be had, it stays until freeLineBuffers() or the destructor deletes it.
bool ImgData::makeLineBuffers()
{
    // The sizes come from the file: a buffer that cannot be had fails the load, it does not throw.
    if (!rowBuffer)
        rowBuffer = new (std::nothrow) double[size_t(width)];
    if (!columnBuffer)
        columnBuffer = new (std::nothrow) double[size_t(height)];
    if (rowBuffer && columnBuffer)
        return true;
    noteFailure(LoadFailure::NoMemory, "Not enough memory for the picture");
    return false;
}

void ImgData::freeLineBuffers()
{
    // The pointers are set to null after this so that makeLineBuffers() allocates again and the
    // destructor does not delete the same memory twice.
    delete[] rowBuffer;
    delete[] columnBuffer;
    rowBuffer = nullptr;
    columnBuffer = nullptr;
}

quint16* ImgData::handOverWords(qint64, int)
{
    return nullptr;
}

quint16* ImgData::handOverBlock(quint16** words, qint64 count, int phase)
{
    // Only a loaded picture gives its block away. When rephaseWords returns null, *words and the
    // flags stay as they were.
    quint16* block = loaded ? rephaseWords(*words, count, phase) : nullptr;
    if (block) {
        *words = nullptr;
        // With both flags off, getRange() answers 0 and 0 instead of reading words that now belong
        // to another picture.
        loaded = false;
        rangeKnown = false;
    }
    return block;
}

void ImgData::failed(LoadFailure::Reason reason, const QString& text, const QString& path)
{
    LoadFailure{reason, text}.writeLine(path);
    noteFailure(reason, text);
}

void ImgData::noteFailure(LoadFailure::Reason reason, const QString& text)
{
    // The first failure is usually the closest to the cause: "Not enough memory for the picture"
    // is not replaced by a later "Can not open".
    if (!lastFailure.failed())
        lastFailure = LoadFailure{reason, text};
}

const quint16* ImgData::rawWords() const
{
    return nullptr;
}

const float* ImgData::rawFloats() const
{
    return nullptr;
}

const std::uint8_t* ImgData::saturatedMarks() const
{
    return nullptr;
}

// Needs a loaded picture: the branch by rows reads through rowBuffer.
void ImgData::computeRange()
{
    minValue = largestDouble;
    maxValue = -largestDouble;
    if (const quint16* words = rawWords()) {
        // Every word converts to its double exactly, so the range of the words is the range of the values.
        const qint64 count = qint64(width) * height;
        if (count > 0) {
            // One place per piece the pool can split the pass into; a piece left empty keeps its start values.
            const int places = WorkerPool::mostPieces();
            QVarLengthArray<quint16, 8> lo(places, 0xFFFF);
            QVarLengthArray<quint16, 8> hi(places, 0);
            WorkerPool::run(count, 64, [&](int piece, qint64 begin, qint64 end) {
                if (end > begin)
                    wordRange(words + begin, end - begin, &lo[piece], &hi[piece]);
            });
            // Pieces with 100 to 4000 and 90 to 3500 and an unused one at 65535 to 0 give 90 to
            // 4000.
            minValue = *std::min_element(lo.begin(), lo.end());
            maxValue = *std::max_element(hi.begin(), hi.end());
        }
    } else if (const float* values = rawFloats()) {
        floatRange(values, qint64(width) * height, &minValue, &maxValue);
    } else {
        for (int r = 0; r < height; ++r) {
            const double* row = readRow(r, rowBuffer);
            for (int j = 0; j < width; ++j) {
                const double v = row[j];
                // Two separate tests, because the first value must set both ends: in a row 9, 7, 5
                // an else would never record 9 as the highest. A NaN fails both tests and is
                // passed over.
                if (minValue > v)
                    minValue = v;
                if (v > maxValue)
                    maxValue = v;
            }
        }
    }
    rangeKnown = true;
}

const Histogram& ImgData::histogram()
{
    if (!hist) {
        // The blocks are asked for only when loaded. Without data an empty histogram is made and
        // kept until loadPicture() or reset() drops it.
        const quint16* words = loaded ? rawWords() : nullptr;
        const float* values = loaded ? rawFloats() : nullptr;
        if (words)
            hist = Histogram::ofWords(words, qint64(width) * height);
        else if (values)
            hist = Histogram::ofFloats(values, qint64(width) * height, saturatedMarks());
        else if (loaded)
            hist = Histogram::ofRows(this);
        else
            hist = std::make_unique<Histogram>();
    }
    // The reference is good only until the next load or reset, which deletes the histogram.
    return *hist;
}

void ImgData::getRange(double* min, double* max)
{
    if (!rangeKnown) {
        // The zeros are not remembered: rangeKnown stays false, so a call after a successful load
        // computes the real range.
        if (!loaded) {
            *min = 0;
            *max = 0;
            return;
        }
        computeRange();
    }
    *min = minValue;
    *max = maxValue;
}

namespace {

// A null start means that the detection opens the file itself. The result holds either a loaded
// reader or none.
LoadResult loadFrom(const QString& path, const FileStart* start, int picture, ImgData* donor)
{
    LoadResult result;
    // Such a name is refused before the file is opened.
    if (nameNotValidUtf8(path)) {
        result.failure = LoadFailure{LoadFailure::NameNotUtf8, "the file name is not valid UTF-8"};
        result.failure.writeLine(path);
        return result;
    }
    const int type = start ? detectFileType(path, *start, &result.failure) : detectFileType(path, &result.failure);
    result.img.reset(createImgData(type));
    if (!result.img)
        return result;
    result.img->inMemory = true;
    result.img->fileName = path;
    result.img->loaded = result.img->loadPicture(picture, donor);
    // Replaces whatever the detection wrote, and must be copied before the reader that holds it is
    // deleted below.
    result.failure = result.img->failure();
    if (!result.img->loaded)
        result.img.reset();
    return result;
}

} // namespace

LoadResult loadImgFile(const QString& path, int picture, ImgData* donor)
{
    return loadFrom(path, nullptr, picture, donor);
}

LoadResult loadImgFile(const QString& path, const FileStart& start, int picture, ImgData* donor)
{
    return loadFrom(path, &start, picture, donor);
}

ImgData* loadImgData(const QString& path, QString* reason, ImgData* donor)
{
    LoadResult result = loadImgFile(path, 0, donor);
    if (reason)
        *reason = result.failure.text;
    // Ownership passes to the caller, who must delete the reader; null after a failure.
    return result.img.release();
}
