#pragma once

#include "imgdata.h"

#include <QFile>
#include <QtGlobal>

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

    QFile file;
    int dataOffset = 0;
    quint16* rowRaw = nullptr;
    QStringList propList;
    quint16* pixels = nullptr;

private:
    void applyProperty(const QString& item, int* width, int* height, int* areaWidth, int* areaHeight);
};
