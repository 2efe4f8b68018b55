#pragma once

#include "imageformat.h"
#include "loadfailure.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QImage;
class ColorScale;
class ColorScaleHolder;
class DeferredRender;
class Histogram;

// One picture read from a camera image file: its size, header properties,
// exposure time and pixel values, handed out as doubles a row or a column at a time.
// A file may hold several pictures; a load reads one of them.
class ImgData
{
public:
    ImgData();
    virtual ~ImgData();

    virtual void reset();
    virtual QStringList properties();
    virtual bool readHeader(const QString& path, int* width, int* height) = 0;
    virtual bool readData() = 0;
    virtual double* readRow(int row, double* buffer) = 0;
    virtual double* readColumn(int column, double* buffer) = 0;
    // The pixel block as unsigned 16-bit words, row 0 first, when the kind keeps it in memory; null otherwise.
    virtual const quint16* rawWords() const;
    // The values as 32-bit floats, row 0 first, for a picture computed from frames; null otherwise.
    virtual const float* rawFloats() const;
    // One mark a pixel, 1 where the pixel was saturated in an input of a computed picture; null when none was.
    virtual const std::uint8_t* saturatedMarks() const;

    // The number of pictures the file holds; 1 for every kind read today. Known once the header is read.
    virtual int pictureCount() const;
    // How the file stands now to what this load found in it: unchanged, grown by whole pictures with the
    // earlier ones kept (pictureCount() then counts them all, perhaps as many as before while the next one
    // is still being written), or changed otherwise and to be read again. Kinds that do not grow: Changed.
    enum class Growth { Same, Grown, Changed };
    virtual Growth checkGrowth();
    // Reads picture number (0 is the first, lastPicture the last) of the file at fileName. A number the file
    // does not hold is
    // refused (NoSuchPicture) once the header is read, before anything of the donor is taken.
    // With a donor (the loaded data of the picture this load is to replace), the new words are read into
    // the donor's pixel block when it was made for as many words, and only once nothing can refuse the
    // file any more (its sizes checked against the file, every buffer had): a series of frames of one
    // size then reads each frame into the memory of the frame before. The donor is left without data
    // (not loaded) when its block was taken, whole otherwise.
    bool loadPicture(int number, ImgData* donor = nullptr);
    // The number that loads the last picture of a file, whatever their count.
    static constexpr int lastPicture = -0x7fffffff - 1;
    // Reads the first picture: loadPicture(0, donor).
    bool load(ImgData* donor = nullptr);
    // The picture the latest load read or was to read.
    int picture() const { return pictureNumber; }
    // Why the latest load failed; no failure after a success. The first failure of a load is kept,
    // later ones only add their debug lines.
    const LoadFailure& failure() const { return lastFailure; }
    // The type code of the format whose reader this is (see createImgData); 2 for a reader made otherwise.
    int fileType() const { return typeCode; }
    // Hands the pixel block over to a load of count words at phase bytes into a page (see allocateWords),
    // leaving this object without data; null, and nothing changed, when the block cannot serve.
    virtual quint16* handOverWords(qint64 count, int phase);
    // Renders through the holder's scale, first handing it the data's range as its ends unless they are fixed.
    void renderImage(QImage* image, ColorScaleHolder* bar, DeferredRender* later = nullptr);
    // Renders through the holder's current scale without touching its ends.
    void renderPixels(QImage* image, const ColorScaleHolder* bar, DeferredRender* later = nullptr);
    // The one rendering of the data into grey indices, shared by the viewer and the converter.
    // With later, the picture is sized and the table made, but the rows of words kept in memory are left
    // to later, which renders them when they are read (the data must stay until then); other rows now.
    void renderPixels(QImage* image, const ColorScale& scale, DeferredRender* later = nullptr);
    void computeRange();
    void getRange(double* min, double* max);
    // The exact histogram, counted at the first call and kept until the next load or reset.
    const Histogram& histogram();
    bool histogramKnown() const { return bool(hist); }

    bool loaded = false;
    bool inMemory = true;
    double exposureTime = 1.0;
    int width = 0;
    int height = 0;
    QString fileName;
    bool rangeKnown = false;
    double minValue = 1.7976931348623157e308;
    double maxValue = -1.7976931348623157e308;
    double* rowBuffer = nullptr;
    double* columnBuffer = nullptr;

protected:
    // Writes the failure's debug line (its text and the path) and keeps it unless the load has one already.
    void failed(LoadFailure::Reason reason, const QString& text, const QString& path);
    // Keeps a failure that writes no line of its own, unless the load has one already.
    void noteFailure(LoadFailure::Reason reason, const QString& text);
    // The row and column buffers for the picture's size; false, with the reason noted, when they cannot
    // be had. load() makes them after readData(), which makes them itself to have them before it takes
    // the donor's block.
    bool makeLineBuffers();
    // handOverWords for a kind whose loaded words are the block *words points at: that block for count words
    // at phase (rephaseWords), *words then null and this object without data; null, nothing changed, otherwise.
    quint16* handOverBlock(quint16** words, qint64 count, int phase);
    // The donor of the load in progress, if any (see load()).
    ImgData* wordDonor = nullptr;

private:
    void freeLineBuffers();

    std::unique_ptr<Histogram> hist;
    bool pictureRefused = false; // the grey picture of this size could not be allocated
    LoadFailure lastFailure;
    int pictureNumber = 0;
    int typeCode = 2;

    friend ImgData* createImgData(int type);

    ImgData(const ImgData&) = delete;
    ImgData& operator=(const ImgData&) = delete;
};

// The detection of a file's type (0 ITEX, 1 TIFF, 2 not recognised) from its first bytes, read once
// and looked at by every format of the table. For a file that cannot be opened each format writes its
// line, then the line of a type not recognised follows; *failure is then the first of them.
bool isItexFile(const QString& path);
bool isTiffFile(const QString& path);
int detectFileType(const QString& path, LoadFailure* failure = nullptr);
// The same on the first bytes of the file read already.
int detectFileType(const QString& path, const FileStart& start, LoadFailure* failure = nullptr);
// A new, empty reader of the type's format, owned by the caller; null for a code without one.
ImgData* createImgData(int type);

// What a load gives: the loaded reader, owned by the caller, or null and why the file was refused.
struct LoadResult
{
    std::unique_ptr<ImgData> img;
    LoadFailure failure;
};
// The load sequence of the loaders: type detection (one open of the file), a new reader of that kind,
// loadPicture with the pixels in memory (one more open, for header and pixels). With a donor, the load
// may take over its pixel block (see ImgData::loadPicture).
LoadResult loadImgFile(const QString& path, int picture = 0, ImgData* donor = nullptr);
// The same for a file whose first bytes the caller has read already.
LoadResult loadImgFile(const QString& path, const FileStart& start, int picture = 0, ImgData* donor = nullptr);
// loadImgFile's first picture, the failure's text in *reason (empty after a success).
ImgData* loadImgData(const QString& path, QString* reason = nullptr, ImgData* donor = nullptr);
