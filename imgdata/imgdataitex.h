#pragma once

#include "imgdata.h"

#include <QFile>
#include <QtGlobal>

#include <memory>

struct ItexIndex;

// An ITEX camera file: a 64-byte fixed header, a comma-separated header text
// and unsigned 16-bit pixels, row 0 first.
class ImgDataITEX : public ImgData
{
public:
    ImgDataITEX();
    ~ImgDataITEX() override;

    void reset() override;
    QStringList properties() override;
    bool readHeader(const QString& path, int* width, int* height) override;
    bool readData() override;
    double* readRow(int row, double* buffer) override;
    double* readColumn(int column, double* buffer) override;
    const quint16* rawWords() const override;
    quint16* handOverWords(qint64 count, int phase) override;
    // The pictures the file proves it holds (see ItexIndex), known once a header is read.
    int pictureCount() const override;
    Growth checkGrowth() override;
    // "Image Numbers" of the first fixed header: the count the file claims; 0 before a header is read.
    int countedPictures() const;
    // What the headers of one picture say, read without its pixels.
    struct PictureHeader
    {
        int width = 0;
        int height = 0;
        double exposureTime = 1.0; // the reader's own when the text names none
        QStringList items;         // the header text's items
    };
    // The headers of the pictures from number first on (0 is the first picture) of the file this load
    // indexed, read through one open of the file; at most count of them (all to the end when count is
    // negative), as many as could be read.
    QList<PictureHeader> pictureHeaders(int first, int count = -1) const;
    // Where the pictures lie; null before a header is read.
    std::shared_ptr<const ItexIndex> pictureIndex() const { return index; }

    // The file being read: opened by readHeader, kept for readData, and for the rows in file mode.
    QFile file;
    int dataOffset = 0;
    quint16* rowRaw = nullptr;
    QStringList propList;
    // The fixed-header words listed under "[Pre Header]", word 1 first; propList holds the title and
    // one line for each of them before the items of the header text.
    QList<quint16> listedWords;
    // The name the listing gives a fixed-header word; empty for the words it names not.
    static QString wordLabel(int word);
    quint16* pixels = nullptr;

private:
    // Opens path into file, closing what it held; false when it cannot be had.
    bool openFile(const QString& path);
    // The headers of the picture whose fixed header is at offset at: the listing, the size, the exposure
    // time and dataOffset; true when they give a usable picture.
    bool readPictureHeader(qint64 at, const QString& path, int* width, int* height, int* textLength);

    QString openedPath; // the path file was opened at
    std::shared_ptr<const ItexIndex> index;
};
