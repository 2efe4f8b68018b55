#include "imgdatatiff.h"

ImgDataTiff::ImgDataTiff()
{
    reset();
}

void ImgDataTiff::reset()
{
}

bool ImgDataTiff::readHeader(const QString&, int*, int*)
{
    return true;
}

bool ImgDataTiff::readData()
{
    return true;
}

double* ImgDataTiff::readRow(int, double* buffer)
{
    return buffer;
}

double* ImgDataTiff::readColumn(int, double* buffer)
{
    return buffer;
}
