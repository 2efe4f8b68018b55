#pragma once

#include "imgdata.h"

#include <QFile>
#include <QImageReader>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// A TIFF file, read through Qt's image reader: each page is a picture. Pages of one grey channel of
// 8 or 16 bits are read as their own values (8-bit values as they are, 0 to 255), kept in memory as
// unsigned 16-bit words, row 0 first. Pages of other kinds (colour, palette, floating point, one bit a
// pixel) are refused with the kind named.
class ImgDataTiff : public ImgData
{
public:
    ImgDataTiff();
    ~ImgDataTiff() override;

    void reset() override;
    QStringList properties() override;
    bool readHeader(const QString& path, int* width, int* height) override;
    bool readData() override;
    double* readRow(int row, double* buffer) override;
    double* readColumn(int column, double* buffer) override;
    const quint16* rawWords() const override;
    quint16* handOverWords(qint64 count, int phase) override;
    int pictureCount() const override;

    // The text a refused page kind is given: why a page of that format is not read; empty for the two
    // grey formats that are.
    static QString refusedKindText(QImage::Format format);

private:
    void close();

    QFile file;
    std::unique_ptr<QImageReader> reader; // on file, from readHeader to readData
    QString openedPath;
    int pages = 0;
    int bits = 0; // bits of the grey channel of the page read: 8 or 16
    quint16* pixels = nullptr;
};
