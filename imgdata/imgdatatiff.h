#pragma once

#include "imgdata.h"

// A TIFF file: recognised by its signature, loaded as an empty picture without properties.
class ImgDataTiff : public ImgData
{
public:
    ImgDataTiff();

    void reset() override;
    bool readHeader(const QString& path, int* width, int* height) override;
    bool readData() override;
    double* readRow(int row, double* buffer) override;
    double* readColumn(int column, double* buffer) override;
};
