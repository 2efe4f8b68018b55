#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QImage;
class ColorScale;
class ColorScaleHolder;
class DeferredRender;
class Histogram;

// One picture read from a camera image file: its size, header properties,
// exposure time and pixel values, handed out as doubles a row or a column at a time.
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

    // With a donor (the loaded data of the picture this load is to replace), the new words are read into
    // the donor's pixel block when it was made for as many words, and only once nothing can refuse the
    // file any more (its sizes checked against the file, every buffer had): a series of frames of one
    // size then reads each frame into the memory of the frame before. The donor is left without data
    // (not loaded) when its block was taken, whole otherwise.
    bool load(ImgData* donor = nullptr);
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
    // Why the latest load() failed: the text of its first failure line without the path,
    // or a text of its own for a failure that writes no line; empty after a success.
    QString failReason;

protected:
    // Writes the failure line of text and path to the debug output and keeps text as the reason.
    void failed(const char* text, const QString& path);
    // Keeps the first reason of a load; later failures of the same load only add debug lines.
    void noteFailure(const QString& reason);
    // The row and column buffers for the picture's size; false, with the reason noted, when they cannot
    // be had. load() makes them after readData(), which makes them itself to have them before it takes
    // the donor's block.
    bool makeLineBuffers();
    // The donor of the load in progress, if any (see load()).
    ImgData* wordDonor = nullptr;

private:
    void freeLineBuffers();

    std::unique_ptr<Histogram> hist;
    bool pictureRefused = false; // the grey picture of this size could not be allocated

    ImgData(const ImgData&) = delete;
    ImgData& operator=(const ImgData&) = delete;
};

bool isItexFile(const QString& path);
bool isTiffFile(const QString& path);
int detectFileType(const QString& path);
// The same, keeping in *reason the text of the first failure line when the type is not recognised.
int detectFileType(const QString& path, QString* reason);
ImgData* createImgData(int type);
// The load sequence of the loaders: type detection, a new object of that kind, load() with the
// pixels in memory. Returns the loaded object, owned by the caller, or null with *reason set.
// With a donor, the load may take over its pixel block (see ImgData::load).
ImgData* loadImgData(const QString& path, QString* reason = nullptr, ImgData* donor = nullptr);
// The text of a debug line as a reason for the user: without the trailing " : " that leads to the path.
QString failureText(const char* lineText);
