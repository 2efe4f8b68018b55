#pragma once

#include "derivedpicture.h"
#include "imgdata.h"

// A derived picture (floats computed from frames) as a picture to show and measure: its values are handed
// out as doubles a row or a column at a time, as a file's are, and as floats in one block (rawFloats);
// it keeps no 16-bit words. It is made from the picture, never read from a file; fileName is the file the
// picture was made from (the frame on view then), from which Page Down and Page Up step on.
class ImgDataDerived : public ImgData
{
public:
    ImgDataDerived(DerivedPicture picture, const QString& madeFrom);

    bool readHeader(const QString& path, int* width, int* height) override;
    bool readData() override;
    double* readRow(int row, double* buffer) override;
    double* readColumn(int column, double* buffer) override;
    const float* rawFloats() const override;
    const std::uint8_t* saturatedMarks() const override;

    const DerivedPicture& derived() const { return picture; }
    // What the main window lists for it: the name, the size, the inputs, the operation and the corrections.
    QStringList listing() const;
    // The exposure time of a picture of that provenance: the one its frames share (their total for a sum),
    // NaN when they differ, otherwise when it names no frames.
    static double exposureOf(const QJsonObject& provenance, double otherwise);

private:
    DerivedPicture picture;
};
